#include "TForm10.h"

#include "Named.h"
#include "TLink.h"
#include "app/general.h"
#include "core/IniFile.h"
#include "core/Log.h"
#include "platform/Guard.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

TForm10* Form10 = nullptr;

TForm10::TForm10(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Form10"));
    setWindowFlags(Qt::Dialog);
    Label2 = named<QLabel>(this, "Label2");
    Label3 = named<QLabel>(this, "Label3");
    Label4 = named<QLabel>(this, "Label4");
    QFont bold = Label4->font();
    bold.setBold(true);
    Label4->setFont(bold);
    Link1 = named<TLink>(this, "Link1");
    Link1->VLinkColor = Qt::blue;
    Memo1 = named<QPlainTextEdit>(this, "Memo1");
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    CheckBox1 = named<QCheckBox>(this, "CheckBox1");
    Button1 = named<QPushButton>(this, "Button1", QStringLiteral("OK"));
    Button1->setDefault(true);
    Shape1 = named<QFrame>(this, "Shape1");
    Shape1->setFixedHeight(12);
    auto* grid = new QGridLayout(this);
    grid->addWidget(Label3, 0, 0);
    grid->addWidget(Label4, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(Link1, 1, 1);
    grid->addWidget(Memo1, 2, 0, 1, 2);
    grid->addWidget(CheckBox1, 3, 0);
    grid->addWidget(Button1, 3, 1);
    grid->addWidget(Shape1, 4, 0, 1, 2);
    connect(Button1, &QPushButton::clicked, this, [this] { platform::guard([this] { Button1Click(); }); });
    Form10 = this;
}

TForm10::~TForm10()
{
    if (Form10 == this)
        Form10 = nullptr;
}

void TForm10::Button1Click()
{
    hide();
    if (!CheckBox1->isChecked() || !Form4)
        return;
    const QString ini = core::globals().RootDir + QStringLiteral("/userdata/init.ini");
    const QString version = QString::number(Label4->text().remove(QLatin1Char('.')).toInt());
    QString error;
    if (!core::IniFile::writeValue(ini, QStringLiteral("main"), QStringLiteral("version"), version, &error))
        core::logLine(core::langFormat("sv2021", "Cannot write {1}: {2}", {ini, error}));
    Form4->KnownVersion = core::IniFile::readValue(ini, QStringLiteral("main"), QStringLiteral("version")).toInt();
}
