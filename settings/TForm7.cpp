#include "TForm7.h"

#include "windows/Named.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

TForm7* Form7 = nullptr;

TForm7::TForm7(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Form7"));
    setWindowFlags(Qt::Window);
    PageControl1 = named<QTabWidget>(this, "PageControl1");
    for (int i = 0; i < kPageCount; ++i) {
        auto* page = new QWidget(PageControl1);
        page->setObjectName(QStringLiteral("TabSheet%1").arg(i + 1));
        PageControl1->addTab(page, QString());
    }
    QWidget* general = PageControl1->widget(0);
    auto* generalLayout = new QVBoxLayout(general);
    ComboBoxEx1 = named<QComboBox>(general, "ComboBoxEx1");
    generalLayout->addWidget(ComboBoxEx1);
    ListBox1 = named<QListWidget>(general, "ListBox1");
    generalLayout->addWidget(ListBox1);
    ListBox2 = named<QListWidget>(general, "ListBox2");
    generalLayout->addWidget(ListBox2);

    auto* buttons = new QHBoxLayout;
    for (auto [slot, name] :
         {std::pair{&Button2, "Button2"}, std::pair{&Button7, "Button7"}, std::pair{&Button8, "Button8"},
          std::pair{&Button9, "Button9"}, std::pair{&Button10, "Button10"}}) {
        *slot = named<QPushButton>(this, name);
        buttons->addWidget(*slot);
    }
    auto* col = new QVBoxLayout(this);
    col->addWidget(PageControl1);
    col->addLayout(buttons);
    resize(700, 520);
    Form7 = this;
}

TForm7::~TForm7()
{
    if (Form7 == this)
        Form7 = nullptr;
}
