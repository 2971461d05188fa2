#include "Hooks.h"

#include "Launch.h"
#include "StartStages.h"
#include "app/general.h"
#include "core/Environment.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/Setting.h"
#include "core/TemplateEngine.h"
#include "core/Text.h"

#include <QFileInfo>
#include <QProcess>

QString hookAddress(const QString& ip) { return ip == QLatin1String("*") ? QStringLiteral("0.0.0.0") : ip; }

void RunHook(TForm4& f, const QString& name) { RunHook(name, f.Exiting); }

void RunHook(const QString& name, bool exiting)
{
    const bool skippedOnExit = name == QLatin1String("stop") || name == QLatin1String("post_stop");
    if (skippedOnExit && exiting)
        return;
    const auto& g = core::globals();
    const QString tpl = g.RootDir + QStringLiteral("/userdata/") + name + QStringLiteral(".tpl.sh");
    if (!QFileInfo::exists(tpl))
        return;
    if (name == QLatin1String("post_stop"))
        core::debugLine(QStringLiteral("Начало выполнения post stop"));
    else
        core::debugLine(QStringLiteral("Выполнение ") + QString(name).replace(QLatin1Char('_'), QLatin1Char(' ')) +
                        QStringLiteral(" bat"));
    const QString script = g.RootDir + QStringLiteral("/userdata/") + name + QStringLiteral(".sh");
    core::ApplyTemplate(tpl, script, hookAddress(g.Settings.value(QStringLiteral("ip"))), false);
    // Waited for without processing events, as the user's script may prepare what the servers need.
    // With debugmode on the script shows in a terminal, as the servers' debug scripts do.
    const bool visible = core::settingFlag(g.Settings, "debugmode");
    const ServerLaunch shown = terminalLaunch(script);
    QProcess p;
    p.setProgram(visible ? shown.program : QStringLiteral("/bin/sh"));
    p.setArguments(visible ? shown.args : QStringList{script});
    p.setWorkingDirectory(g.RootDir + QLatin1Char('/'));
    p.setProcessEnvironment(core::serverEnvironment());
    p.setStandardInputFile(QProcess::nullDevice());
    if (!visible) {
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
    }
    p.start();
    if (p.waitForStarted(-1))
        p.waitForFinished(-1);
    if (name == QLatin1String("post_stop"))
        core::debugLine(QStringLiteral("Конец выполнения post stop"));
}
