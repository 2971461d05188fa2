#include "TForm8.h"

#include "Named.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

TForm8* Form8 = nullptr;

TForm8::TForm8(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Form8"));
    setWindowFlags(Qt::Window);
    PageControl1 = named<QTabWidget>(this, "PageControl1");
    for (int i = 0; i < kPageCount; ++i) {
        auto* page = new QWidget(PageControl1);
        page->setObjectName(QStringLiteral("TabSheet%1").arg(i + 1));
        auto* memo = named<QPlainTextEdit>(page, QStringLiteral("Memo%1").arg(i + 1).toLatin1().constData());
        memo->setReadOnly(true);
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);
        (new QVBoxLayout(page))->addWidget(memo);
        PageControl1->addTab(page, QString());
        Memos << memo;
    }
    auto* buttons = new QHBoxLayout;
    for (auto [slot, name] : {std::pair{&Button1, "Button1"}, std::pair{&Button2, "Button2"},
                              std::pair{&Button3, "Button3"}, std::pair{&Button4, "Button4"}}) {
        *slot = named<QPushButton>(this, name);
        buttons->addWidget(*slot);
    }
    auto* col = new QVBoxLayout(this);
    col->addWidget(PageControl1);
    col->addLayout(buttons);
    resize(800, 500);
    Form8 = this;
}

TForm8::~TForm8()
{
    if (Form8 == this)
        Form8 = nullptr;
}
