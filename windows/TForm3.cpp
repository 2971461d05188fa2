#include "TForm3.h"

#include "app/general.h"
#include "core/IniFile.h"
#include "core/Log.h"
#include "platform/Guard.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>

TForm3* Form3 = nullptr;

TForm3::TForm3(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
    auto* row = new QHBoxLayout(this);
    const struct {
        QPushButton** button;
        const char* name;
        QString caption;
        QString lang;
    } buttons[] = {
        {&BitBtn1, "BitBtn1", QStringLiteral("Русский"), QStringLiteral("Russian")},
        {&BitBtn2, "BitBtn2", QStringLiteral("Українська"), QStringLiteral("Ukrainian")},
        {&BitBtn3, "BitBtn3", QStringLiteral("English"), QStringLiteral("English")},
    };
    for (const auto& b : buttons) {
        *b.button = new QPushButton(b.caption, this);
        (*b.button)->setObjectName(QString::fromLatin1(b.name));
        row->addWidget(*b.button);
        const QString lang = b.lang;
        connect(*b.button, &QPushButton::clicked, this, [this, lang] { platform::guard([&] { choose(lang); }); });
    }
    Form3 = this;
}

TForm3::~TForm3()
{
    if (Form3 == this)
        Form3 = nullptr;
}

void TForm3::choose(const QString& langName)
{
    hide();
    const QString ini = core::globals().RootDir + QStringLiteral("/userdata/init.ini");
    QString error;
    if (!core::IniFile::writeValue(ini, QStringLiteral("main"), QStringLiteral("lang"), langName, &error))
        core::logLine(QStringLiteral("Cannot write %1: %2").arg(ini, error));
    if (Form4)
        Form4->LangName = langName;
}

void TForm3::closeEvent(QCloseEvent* e)
{
    // Closing by the frame is "no choice": the picker only hides and the panel ends.
    e->ignore();
    hide();
    if (Form4)
        platform::guard([] { Form4->MExit(Form3); });
}
