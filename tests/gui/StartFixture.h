#pragma once

// A loaded panel on a copy of the default tree, ready to start: the settings window and the log
// viewer exist, the hosts file is a temporary file, every server but the web server and PHP is
// switched off and the web server's ports are free high ports.

#include "PanelTree.h"
#include "app/general.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "fake_server/FakeServerLauncher.h"
#include "settings/TForm7.h"
#include "windows/TForm8.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <utility>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

class StartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        hosts = t.tree.write(QStringLiteral("etc/hosts"), "127.0.0.1 localhost\n");
        qputenv("TAVRIX_HOSTS_FILE", hosts.toUtf8());
        form.RootDir() = t.root();
        form.ProfileName = QStringLiteral("Default");
        form.InstanceCaption = QStringLiteral("0123456789abcdef0123456789abcdef_");
        form.ChangeLang(&form);
        form.ServerState = stStopped;
        form.VirtualDiskNeeded = false;
        core::globals().DebugMode = true;
        for (const char* dir : {"modules/php/PHP-8.2", "modules/http/Apache-2.4"})
            t.tree.mkdir(QString::fromLatin1(dir));
        set({{"httpdriver", "Apache-2.4"},
             {"phpdriver", "PHP-8.2"},
             {"mysql_driver", "none"},
             {"pg_driver", "none"},
             {"mongo_driver", "none"},
             {"memcachedriver", "none"},
             {"redisdriver", "none"},
             {"dnsdriver", "none"},
             {"ftp", "0"},
             {"crdomain", "0"}, // the site "localhost" of the tree's sites folder
             {"balloon", "0"},
             {"start", "1"}, // no server program here: the readiness check's wait is kept short
             {"ip", "127.0.0.1"},
             {"real_ip", "127.0.0.1"},
             {"httpport", QString::number(fakeserver::freePort())},
             {"httpsport", QString::number(fakeserver::freePort())}});
        stoppedStateUndone();
    }
    void TearDown() override
    {
        qunsetenv("TAVRIX_HOSTS_FILE");
        core::globals() = core::Globals();
    }

    static void set(std::initializer_list<std::pair<const char*, QString>> values)
    {
        for (const auto& [k, v] : values)
            core::globals().Settings.SetVar(QString::fromLatin1(k), v);
    }

    // The tray menu and the site tables as the start-up leaves them; the start rebuilds both.
    void rebuildSites() { form.PopupMenu1Popup(form.PopupMenu1); }

    // Everything the failure reaction gives back, switched the other way first.
    void stoppedStateUndone()
    {
        rebuildSites();
        for (QPushButton* b : buttons())
            b->setEnabled(false);
        // As while the servers run: the reaction has to switch every entry back by position.
        for (QAction* a : form.PopupMenu1->actions()) {
            a->setEnabled(a != form.PopupMenu1->actions().first());
            if (a->menu()) {
                for (QAction* child : a->menu()->actions())
                    child->setEnabled(true);
            }
        }
        form8.PageControl1->setCurrentIndex(3);
    }

    QList<QPushButton*> buttons()
    {
        return {form7.Button2,  form7.Button7, form7.Button8, form7.Button9,
                form7.Button10, form8.Button3, form8.Button4};
    }

    // main.log without the date and time of each line.
    QStringList log() const
    {
        static const QRegularExpression stamped(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  "));
        QStringList lines = QString::fromUtf8(testsupport::readFile(core::logFilePath())).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        for (QString& l : lines)
            l.remove(stamped);
        return lines;
    }

    static QString sv(const char* key) { return core::langText(QString::fromLatin1(key)); }

    // The state the failure reaction leaves: stopped, buttons enabled, the viewer on main.log, the
    // start entry enabled and the running entries disabled by position.
    void expectFailureReaction()
    {
        EXPECT_EQ(form.ServerState, stStopped);
        EXPECT_EQ(form.TrayImageIndex, 0);
        for (QPushButton* b : buttons())
            EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
        EXPECT_EQ(form8.PageControl1->currentIndex(), 0);
        EXPECT_EQ(form.BalloonText, sv("sv74"));
        const QList<QAction*> items = form.PopupMenu1->actions();
        ASSERT_FALSE(items.isEmpty());
        EXPECT_TRUE(items.first()->isEnabled());
        int separators = 0;
        for (int i = 1; i < items.size() && separators < 2; ++i) {
            if (items.at(i)->isSeparator() && ++separators == 2) {
                ASSERT_LT(i + 1, items.size());
                QMenu* tools = items.at(i + 1)->menu();
                ASSERT_NE(tools, nullptr);
                for (QAction* a : tools->actions()) {
                    if (a->isSeparator())
                        break;
                    EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
                }
                break;
            }
            if (!items.at(i)->isSeparator()) {
                EXPECT_FALSE(items.at(i)->isEnabled()) << items.at(i)->text().toStdString();
            }
        }
        EXPECT_EQ(separators, 2);
    }

    // The cause lines of a failed check: they stand right before the failure text, which ends the log.
    void expectEndsWith(const QStringList& cause)
    {
        const QStringList lines = log();
        QStringList tail = cause;
        tail << sv("sv74");
        ASSERT_GE(lines.size(), tail.size()) << lines.join('\n').toStdString();
        EXPECT_EQ(lines.mid(lines.size() - tail.size()), tail) << lines.join('\n').toStdString();
        expectFailureReaction();
    }

    paneltest::PanelTree t;
    QString hosts;
    TForm7 form7;
    TForm8 form8;
    TForm4 form;
};
