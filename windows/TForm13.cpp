#include "TForm13.h"

#include "Named.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

TForm13* Form13 = nullptr;

TForm13::TForm13(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Form13"));
    setWindowFlags(Qt::Dialog);
    Label1 = named<QLabel>(this, "Label1");
    Label2 = named<QLabel>(this, "Label2");
    Button1 = named<QPushButton>(this, "Button1");
    Button2 = named<QPushButton>(this, "Button2");
    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0, 1, 2);
    grid->addWidget(Label2, 1, 0, 1, 2);
    grid->addWidget(Button1, 2, 0);
    grid->addWidget(Button2, 2, 1);
    Form13 = this;
}

TForm13::~TForm13()
{
    if (Form13 == this)
        Form13 = nullptr;
}
