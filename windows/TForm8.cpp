#include "TForm8.h"

#include "LogPages.h"
#include "Named.h"
#include "app/general.h"
#include "core/Globals.h"
#include "core/Setting.h"
#include "platform/Dialogs.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

TForm8* Form8 = nullptr;

namespace
{

// Design client size; the window may not be made smaller.
constexpr int kDesignWidth = 584;
constexpr int kDesignHeight = 382;
// The buttons' design sizes; a text that needs more (another language, a style's padding) widens its button.
constexpr int kButtonWidth = 84;
constexpr int kWideButtonWidth = 124; // "delete all logs"
constexpr int kButtonHeight = 25;
constexpr int kGap = 8;

bool encodingListPage(int page)
{
    return page == 6 || page == 8 || page == 13;
}

// The page bar ends in a tab of no width that is always there. The bar's scrolling measures the tab row
// by its last tab, hidden or not: a hidden last page (Redis unused) kept a stale place there, so the
// arrows stayed grey with pages out of reach, and a click could scroll the row right, leaving a gap
// before "Main".
class PageBar : public QTabBar
{
public:
    using QTabBar::QTabBar;

protected:
    QSize tabSizeHint(int index) const override
    {
        QSize size = QTabBar::tabSizeHint(index);
        if (index == count() - 1)
            size.setWidth(0);
        return size;
    }
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }
};

class PageControl : public QTabWidget
{
public:
    explicit PageControl(QWidget* parent) : QTabWidget(parent) { setTabBar(new PageBar(this)); }
};

} // namespace

TForm8::TForm8(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Form8"));
    setWindowFlags(Qt::Window);
    PageControl1 = named<PageControl>(this, "PageControl1");
    PageControl1->setUsesScrollButtons(true);
    QFont memoFont(QStringLiteral("Verdana"));
    memoFont.setPixelSize(11);
    for (int i = 0; i < kPageCount; ++i) {
        auto* page = new QWidget(PageControl1);
        page->setObjectName(QStringLiteral("TabSheet%1").arg(i + 1));
        auto* memo = named<QPlainTextEdit>(page, QStringLiteral("Memo%1").arg(i + 1).toLatin1().constData());
        memo->setReadOnly(true);
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);
        memo->setFont(memoFont);
        memo->installEventFilter(this);
        memo->viewport()->installEventFilter(this);
        auto* fill = new QVBoxLayout(page);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(memo);
        PageControl1->addTab(page, QString());
        Memos << memo;
    }
    // The bar's end (see PageBar): never chosen, by a click or by the keys.
    PageControl1->addTab(new QWidget(PageControl1), QString());
    PageControl1->setTabEnabled(kPageCount, false);
    Button1 = named<QPushButton>(this, "Button1");
    Button2 = named<QPushButton>(this, "Button2");
    Button3 = named<QPushButton>(this, "Button3");
    Button4 = named<QPushButton>(this, "Button4");
    ComboBox1 = named<QComboBox>(this, "ComboBox1");
    ComboBox1->addItems({QStringLiteral("ANSI"), QStringLiteral("UTF8")});
    ComboBox1->setCurrentIndex(0);
    ComboBox1->setVisible(false);

    FindDialog1 = named<QDialog>(this, "FindDialog1");
    FindDialog1->setWindowFlags(Qt::Dialog);
    FindText = named<QLineEdit>(FindDialog1, "FindText");
    FindMatchCase = named<QCheckBox>(FindDialog1, "FindMatchCase");
    auto* up = named<QRadioButton>(FindDialog1, "FindUp");
    FindDown = named<QRadioButton>(FindDialog1, "FindDown");
    FindDown->setChecked(true);
    auto* next = named<QPushButton>(FindDialog1, "FindNext");
    next->setDefault(true);
    auto* grid = new QGridLayout(FindDialog1);
    grid->addWidget(FindText, 0, 0, 1, 2);
    grid->addWidget(next, 0, 2);
    grid->addWidget(FindMatchCase, 1, 0);
    grid->addWidget(up, 1, 1);
    grid->addWidget(FindDown, 1, 2);
    FindMatchCase->setText(QStringLiteral("Aa"));
    up->setText(QStringLiteral("\u2191"));
    FindDown->setText(QStringLiteral("\u2193"));
    next->setText(QStringLiteral("\u2192"));
    connect(next, &QPushButton::clicked, this, &TForm8::FindDialog1Find);
    connect(FindDialog1, &QDialog::finished, this, [this] {
        FindDialogOpen = false;
        raise();
        activateWindow();
    });

    connect(Button1, &QPushButton::clicked, this, &TForm8::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm8::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm8::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm8::Button4Click);
    connect(ComboBox1, &QComboBox::activated, this, &TForm8::reload);
    connect(PageControl1, &QTabWidget::currentChanged, this, &TForm8::PageControl1Change);
    // The window sees the keys first, whichever of its controls has the focus.
    installEventFilter(this);
    for (QWidget* w :
         {static_cast<QWidget*>(PageControl1), static_cast<QWidget*>(Button1), static_cast<QWidget*>(Button2),
          static_cast<QWidget*>(Button3), static_cast<QWidget*>(Button4), static_cast<QWidget*>(ComboBox1)})
        w->installEventFilter(this);

    ComboBox1->resize(56, 21);
    PageControl1->move(kGap, kGap);
    setMinimumSize(kDesignWidth, kDesignHeight);
    resize(kDesignWidth, kDesignHeight);
    layOut();
    Form8 = this;
}

TForm8::~TForm8()
{
    if (Form8 == this)
        Form8 = nullptr;
}

void TForm8::applyTexts()
{
    const core::TAssocArray& s = core::globals().Settings;
    setWindowTitle(core::langText(QStringLiteral("sv24")));
    Button1->setText(core::langText(QStringLiteral("sv36")));
    Button2->setText(core::langText(QStringLiteral("sv25")));
    Button3->setText(core::langText(QStringLiteral("sv26")));
    Button4->setText(core::langText(QStringLiteral("sv27")));
    const auto captions = logs::pageCaptions(s);
    for (int i = 0; i < kPageCount; ++i)
        PageControl1->setTabText(i, captions[i]);
    layOut();
}

bool TForm8::utf8Chosen() const
{
    return ComboBox1->currentIndex() == 1;
}

void TForm8::updateEncodingList()
{
    ComboBox1->setVisible(encodingListPage(PageControl1->currentIndex()));
}

QPlainTextEdit* TForm8::activeMemo() const
{
    return Memos.value(PageControl1->currentIndex());
}

void TForm8::reload()
{
    if (Form4 != nullptr)
        Form4->openlogs(this);
}

void TForm8::Button1Click()
{
    hide();
}

void TForm8::Button2Click()
{
    reload();
}

void TForm8::Button3Click()
{
    const core::Globals& g = core::globals();
    for (const QString& file : logs::pageFiles(PageControl1->currentIndex(), g.Settings, g.RootDir))
        QFile::remove(file); // a missing or locked file is skipped
    reload();
}

void TForm8::Button4Click()
{
    const core::Globals& g = core::globals();
    const QStringList files = logs::allLogFiles(g.Settings, g.RootDir);
    // The one question before every log of the stack is gone.
    if (platform::messageBox(platform::MsgType::Confirmation,
                             core::langFormat("sv2025", "Delete all {1} logs of the panel and the servers?",
                                              {QString::number(files.size())}),
                             platform::Button::Yes | platform::Button::No,
                             platform::Button::No) != platform::Button::Yes)
        return;
    for (const QString& file : files)
        QFile::remove(file);
    reload();
}

void TForm8::PageControl1Change()
{
    if (QPlainTextEdit* memo = activeMemo())
        logs::ScrollMemoToEnd(memo);
    updateEncodingList();
}

bool TForm8::RepeatFind()
{
    if (FindDialogOpen) {
        FindDialog1Find();
        return true;
    }
    const QRect g = frameGeometry();
    const int x = static_cast<int>(std::nearbyint(g.left() + g.width() / 2.0)) - 200;
    const int y = static_cast<int>(std::nearbyint(g.top() + g.height() / 2.0)) - 50;
    FindDialog1->move(x, y);
    FindDialogOpen = false;
    FindDialog1->show();
    FindDialogOpen = FindDialog1->isVisible();
    if (FindDialogOpen)
        NotFoundShowing = false;
    return true;
}

void TForm8::FindDialog1Find()
{
    const QString needle = FindText->text();
    QPlainTextEdit* memo = activeMemo();
    if (needle.isEmpty() || memo == nullptr)
        return;
    QTextCursor c = memo->textCursor();
    const qsizetype start = c.selectionStart();
    const qsizetype length = c.selectionEnd() - start;
    const qsizetype at =
        logs::findStep(memo->toPlainText(), start, length, needle, FindDown->isChecked(), FindMatchCase->isChecked());
    if (at >= 0) {
        c.setPosition(static_cast<int>(at));
        c.setPosition(static_cast<int>(at + needle.size()), QTextCursor::KeepAnchor);
        memo->setTextCursor(c);
        return;
    }
    if (NotFoundShowing) {
        memo->setFocus();
        return;
    }
    NotFoundShowing = true;
    platform::messageBox(platform::MsgType::Information,
                         core::langText(QStringLiteral("sv268")) + QStringLiteral(" \"") + needle + QLatin1Char('"'));
    if (Form4 == nullptr || !Form4->Exiting)
        NotFoundShowing = false;
}

void TForm8::Memo14DblClick()
{
    if (core::settingFlag(core::globals().Settings, QStringLiteral("email")))
        return;
    const QString line = Memos[logs::kMailPage]->textCursor().block().text();
    const QString mail = logs::mailOfLine(line);
    if (!mail.isEmpty() && Form4 != nullptr)
        Form4->Email(Form4, mail);
}

bool TForm8::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_F && (mods & Qt::ControlModifier)) || key->key() == Qt::Key_F3) {
            RepeatFind();
            return true;
        }
        if (key->key() == Qt::Key_F5) {
            reload();
            return true;
        }
        auto* memo = qobject_cast<QPlainTextEdit*>(watched);
        if (memo != nullptr && key->key() == Qt::Key_A && (mods & Qt::ControlModifier)) {
            // Only Ctrl+A selects all; Ctrl with other modifiers does nothing.
            if (mods == Qt::ControlModifier)
                memo->selectAll();
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonDblClick && watched == Memos[logs::kMailPage]->viewport()) {
        // The memo's own handling first, so that the caret is on the clicked line.
        Memos[logs::kMailPage]->viewport()->removeEventFilter(this);
        QCoreApplication::sendEvent(watched, event);
        Memos[logs::kMailPage]->viewport()->installEventFilter(this);
        Memo14DblClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TForm8::layOut()
{
    // Each button as wide and high as its design size, or as its text needs in the language and style.
    int bh = kButtonHeight;
    for (QPushButton* b : {Button1, Button2, Button3, Button4})
        bh = std::max(bh, b->sizeHint().height());
    const auto widthOf = [](QPushButton* b, int design) { return std::max(design, b->sizeHint().width()); };
    const int w1 = widthOf(Button1, kButtonWidth);
    const int w2 = widthOf(Button2, kButtonWidth);
    const int w3 = widthOf(Button3, kButtonWidth);
    const int w4 = widthOf(Button4, kWideButtonWidth);
    // Wide enough for the row of buttons and the encoding list between them.
    setMinimumWidth(std::max(kDesignWidth, w3 + w4 + ComboBox1->width() + w2 + w1 + 6 * kGap));
    const int w = width();
    const int h = height();
    PageControl1->resize(w - 15, h - bh - 26);
    const int top = h - bh - 9;
    Button1->setGeometry(w - w1 - kGap, top, w1, bh);
    Button2->setGeometry(Button1->x() - kGap - w2, top, w2, bh);
    Button3->setGeometry(kGap, top, w3, bh);
    Button4->setGeometry(Button3->x() + w3 + kGap, top, w4, bh);
    ComboBox1->move(Button2->x() - kGap - ComboBox1->width(), h - ComboBox1->height() - 11);
}

bool TForm8::event(QEvent* event)
{
    // A button whose text or style changed asks its parent for room.
    if (event->type() == QEvent::LayoutRequest)
        layOut();
    return QWidget::event(event);
}

void TForm8::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void TForm8::showEvent(QShowEvent* event)
{
    layOut();
    QWidget::showEvent(event);
}

void TForm8::closeEvent(QCloseEvent* event)
{
    event->ignore();
    hide();
}

void TForm8::hideEvent(QHideEvent* event)
{
    FindDialog1->close();
    QWidget::hideEvent(event);
}
