#include "TForm5.h"

#include "Named.h"
#include "TLink.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

TForm5* Form5 = nullptr;

TForm5::TForm5(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Form5"));
    setWindowFlags(Qt::Dialog);
    Label1 = named<QLabel>(this, "Label1");
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label2 = named<QLabel>(this, "Label2");
    Label3 = named<QLabel>(this, "Label3");
    Link1 = named<TLink>(this, "Link1");
    Link1->VLinkColor = Qt::blue;
    Shape1 = named<QFrame>(this, "Shape1");
    Shape1->setFixedHeight(12);
    Shape1->setAutoFillBackground(true);
    QPalette p = Shape1->palette();
    p.setColor(QPalette::Window, QColor(0xE0, 0xE0, 0xE0));
    Shape1->setPalette(p);
    auto* col = new QVBoxLayout(this);
    for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Label2), static_cast<QWidget*>(Label3),
                       static_cast<QWidget*>(Link1), static_cast<QWidget*>(Shape1)})
        col->addWidget(w);
    Form5 = this;
}

TForm5::~TForm5()
{
    if (Form5 == this)
        Form5 = nullptr;
}
