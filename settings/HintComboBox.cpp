#include "HintComboBox.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent)
{
    view()->viewport()->installEventFilter(this);
    view()->installEventFilter(this);
    view()->setMouseTracking(true);
}

TComboBox::~TComboBox()
{
    delete FHintWin;
}

void TComboBox::showPopup()
{
    emit dropDown();
    QComboBox::showPopup();
}

void TComboBox::hidePopup()
{
    hideHint();
    QComboBox::hidePopup();
}

bool TComboBox::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
        if (watched == view()->viewport()) {
            const auto* e = static_cast<QMouseEvent*>(event);
            showHintAt(e->position().toPoint(), e->globalPosition().toPoint());
        }
        break;
    case QEvent::Leave:
    case QEvent::Hide:
        hideHint();
        break;
    default:
        break;
    }
    return QComboBox::eventFilter(watched, event);
}

void TComboBox::showHintAt(const QPoint& viewPos, const QPoint& globalPos)
{
    const QModelIndex at = view()->indexAt(viewPos);
    // Outside the entries, or an entry without a hint line: the hint stays as it was.
    if (!at.isValid() || at.row() >= FHintList.size())
        return;
    QString text = FHintList.at(at.row());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.isEmpty()) {
        hideHint();
        return;
    }
    if (!FHintWin) {
        FHintWin = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        FHintWin->setObjectName(QStringLiteral("HintWindow"));
        FHintWin->setWordWrap(true);
        FHintWin->setMargin(2);
        FHintWin->setFrameShape(QFrame::Box);
        FHintWin->setAutoFillBackground(true);
        FHintWin->setBackgroundRole(QPalette::Base);
    }
    FHintWin->setText(text);
    // As wide as the text needs up to the hint width; a longer text wraps into more lines.
    const int natural = FHintWin->fontMetrics().boundingRect(QRect(0, 0, 10000, 10000), 0, text).width();
    FHintWin->setFixedWidth(std::min(natural, kHintWidth) + 2 * FHintWin->margin() + 5);
    FHintWin->adjustSize();
    // Below the pointer, clear of it and of the entry it points at.
    FHintWin->move(globalPos + QPoint(0, 21));
    FHintWin->show();
    FHintWin->raise();
}

void TComboBox::hideHint()
{
    if (FHintWin)
        FHintWin->hide();
}
