#pragma once

// The whole panel object (main window and every secondary window, the settings window owned by it) on a
// copy of the default tree with two profiles, "Default" and "Test Site", whose servers start at once: no
// server but PHP, which the fixture tree lacks a program for, and no wait for readiness.

#include "PanelTree.h"
#include "app/PanelApplication.h"
#include "app/general.h"
#include "core/IniFile.h"
#include "core/Log.h"
#include "platform/Dialogs.h"
#include "settings/TForm7.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <utility>

namespace reloadtest
{

class ReloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        hosts = t.tree.write(QStringLiteral("etc/hosts"), "127.0.0.1 localhost\n");
        qputenv("TAVRIX_HOSTS_FILE", hosts.toUtf8());
        t.tree.mkdir(QStringLiteral("modules/php/PHP-8.2"));
        // The settings window offers the versions of these folders and refuses to open without them.
        t.tree.mkdir(QStringLiteral("modules/http/Apache-2.4"));
        for (const char* key : {"httpdriver", "mysql_driver"})
            setProfile("Default", key, "none");
        setProfile("Default", "crdomain", "0");
        setProfile("Default", "balloon", "0");
        setProfile("Default", "start", "1");
        // The start tests these ports whatever runs: free high ones, not the machine's 80 and 443.
        const int ports = testsupport::freePortRun(2);
        ASSERT_GT(ports, 0);
        setProfile("Default", "httpport", QString::number(ports));
        setProfile("Default", "httpsport", QString::number(ports + 1));
        // The start would clear main.log, whose lines tell the tests what ran.
        paneltest::setIni(t.tree, t.init(), QStringLiteral("clearlogs"), QStringLiteral("0"));
        // The second profile differs from the first in one value the tests can read back.
        for (const char* ending :
             {".ini", "_aliases.txt", "_autostart.txt", "_cron.txt", "_domains.txt", "_ftpusers.txt", "_links.txt"}) {
            const QString from = QStringLiteral("userdata/profiles/Default") + QLatin1String(ending);
            t.tree.write(QStringLiteral("userdata/profiles/Test Site") + QLatin1String(ending), t.tree.read(from));
        }
        setProfile("Test Site", "maxmemcache", "96");
        platform::setDialogs(&dialogs);
        form().RootDir() = t.root();
        form().ProfileName = QStringLiteral("Default");
        form().InstanceCaption = QStringLiteral("0123456789abcdef0123456789abcdef_");
        form().ChangeLang(&form());
        form().PopupMenu1Popup(form().PopupMenu1);
    }
    void TearDown() override
    {
        platform::setDialogs(nullptr);
        qunsetenv("TAVRIX_HOSTS_FILE");
    }

    TForm4& form() { return app.form(); }

    // The boxes shown since the last call.
    QList<platform::Message> boxes() { return std::exchange(dialogs.shown, {}); }

    // A key of a profile's settings file, in the section that already holds it.
    void setProfile(const char* profile, const char* key, const QString& value)
    {
        core::IniFile ini(
            t.tree.file(QStringLiteral("userdata/profiles/") + QLatin1String(profile) + QStringLiteral(".ini")));
        QString section = QStringLiteral("main");
        for (const QString& s : ini.sections()) {
            if (ini.hasKey(s, QLatin1String(key)))
                section = s;
        }
        ASSERT_TRUE(ini.writeString(section, QLatin1String(key), value) && ini.save()) << key;
    }
    void setInit(const char* key, const QString& value)
    {
        ASSERT_TRUE(
            core::IniFile::writeValue(t.tree.file(t.init()), QStringLiteral("main"), QLatin1String(key), value));
    }
    QString initValue(const char* key) const
    {
        return core::IniFile::readValue(t.tree.file(t.init()), QStringLiteral("main"), QLatin1String(key));
    }

    // The five buttons of the current settings window that a running procedure switches off.
    static QList<QPushButton*> fiveButtons()
    {
        QList<QPushButton*> list;
        for (const char* name : {"Button2", "Button7", "Button8", "Button9", "Button10"})
            list << Form7->findChild<QPushButton*>(QLatin1String(name));
        return list;
    }
    static QTabWidget* settingsPages() { return Form7->findChild<QTabWidget*>(QStringLiteral("PageControl1")); }

    QStringList log() const { return QString::fromUtf8(t.tree.read("userdata/logs/main.log")).split('\n'); }
    static QString sv(const char* key) { return core::langText(QLatin1String(key)); }
    qsizetype logCount(const char* key) const
    {
        qsizetype n = 0;
        for (const QString& line : log())
            n += line.endsWith(sv(key)) ? 1 : 0;
        return n;
    }

    paneltest::PanelTree t;
    QString hosts;
    PanelApplication app;
    paneltest::RecordingDialogs dialogs;
};

} // namespace reloadtest
