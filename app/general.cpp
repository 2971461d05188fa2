#include "general.h"

#include "core/Log.h"

TForm4* Form4 = nullptr;

TForm4::TForm4(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Form4"));
    Form4 = this;
}

TForm4::~TForm4()
{
    if (Form4 == this)
        Form4 = nullptr;
}

void TForm4::Log(const QString& line)
{
    core::Log(line);
}

void TForm4::SleepS(int pause, int count)
{
    core::SleepS(pause, count);
}

void TForm4::SleepM(int pause)
{
    core::SleepM(pause);
}
