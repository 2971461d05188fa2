#include "TForm15.h"

#include <QCloseEvent>
#include <QProgressBar>
#include <QVBoxLayout>

TForm15* Form15 = nullptr;

TForm15::TForm15(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Form15"));
    setWindowTitle(QStringLiteral("Starting..."));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    (new QVBoxLayout(this))->addWidget(ProgressBar1);
    resize(380, 60);
    Form15 = this;
}

TForm15::~TForm15()
{
    if (Form15 == this)
        Form15 = nullptr;
}

void TForm15::closeEvent(QCloseEvent* e)
{
    e->ignore();
}
