// TEMPORARY: a minimal settings and language load until the real loader lands; deleted then.
#include "general.h"

#include "core/IniFile.h"

#include <QFile>
#include <QXmlStreamReader>

void TForm4::ChangeLang(QObject*)
{
    core::TAssocArray& s = Settings();
    s.Clear();
    const QString profile = RootDir() + QStringLiteral("/userdata/profiles/") + ProfileName + QStringLiteral(".ini");
    const core::IniFile prof(profile);
    for (const QString& section :
         {QStringLiteral("main"), QStringLiteral("ports"), QStringLiteral("ftp"), QStringLiteral("sendmail")})
        for (const QString& key : prof.keys(section))
            s.SetVar(key, prof.readString(section, key));
    const core::IniFile init(RootDir() + QStringLiteral("/userdata/init.ini"));
    for (const QString& key : init.keys(QStringLiteral("main")))
        s.SetVar(key, init.readString(QStringLiteral("main"), key));
    WebPanelPort = s.value(QStringLiteral("port"), QStringLiteral("1515"));
    WebPanelEnabled = s.value(QStringLiteral("web")).toInt() != 0;
    LangName = s.value(QStringLiteral("lang"), QStringLiteral("Russian"));
    QFile f(RootDir() + QStringLiteral("/modules/system/langs/") + LangName + QStringLiteral(".xml"));
    if (!f.open(QIODevice::ReadOnly))
        return;
    QXmlStreamReader xml(&f);
    if (!xml.readNextStartElement())
        return;
    while (xml.readNextStartElement()) {
        const QString key = xml.name().toString();
        s.SetVar(key, xml.readElementText().replace(QLatin1Char('%'), QStringLiteral("\r\n")));
    }
}

int TForm4::BuildDomainLists()
{
    return 0;
}
