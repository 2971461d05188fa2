// Switching to another profile: stop what runs, record the profile in init.ini, reload everything, and
// start again what ran.
#include "general.h"

#include "core/IniFile.h"
#include "core/Log.h"
#include "core/Profiles.h"
#include "core/Setting.h"
#include "core/SettingsSchema.h"
#include "platform/Dialogs.h"
#include "servers/StartFailure.h"
#include "settings/SettingsActions.h"

#include <QAction>
#include <QScopeGuard>

namespace
{

enum class Ask { WhenRunning, Never };

void showBusy(TForm4& f)
{
    f.SetTrayImage(stBusy);
    setStartButtonsEnabled(false, false);
}

// init.ini names the profile the next start-up loads. False, with the reason logged, when the file cannot
// be written: the panel then stays on its old profile, so it never runs one the next start would not.
bool recordProfile(TForm4& f, const QString& name, Ask ask)
{
    const QString ini = core::initIniPath(f.RootDir());
    QString error;
    if (core::IniFile::writeValue(ini, QStringLiteral("main"), QStringLiteral("profile"),
                                  core::formatSetting(core::SettingForm::Quoted, name), &error))
        return true;
    const QString text =
        core::langFormat("sv2500", "The profile {1} was not switched to: cannot write {2}: {3}", {name, ini, error});
    core::logLine(text);
    // The web page's switch runs inside a request: a box there would hold the answer until someone clicks.
    if (ask == Ask::WhenRunning)
        platform::messageBox(platform::MsgType::Error, text, platform::Button::OK, platform::Button::None, f.AppTitle);
    return false;
}

void switchProfile(TForm4& f, const QString& name, Ask ask)
{
    if (f.ServerState == stBusy || f.Exiting)
        return;
    if (f.ServerState == stRunning && ask == Ask::WhenRunning && !core::settingFlag(f.Settings(), "speed")) {
        const platform::Button answer =
            platform::messageBox(platform::MsgType::Warning, core::langText(QStringLiteral("sv206")),
                                 platform::Button::OK | platform::Button::Cancel, platform::Button::None, f.AppTitle);
        // The box lets other commands run: one of them may have ended the panel or begun a procedure.
        if (answer != platform::Button::OK || f.Exiting || f.ServerState == stBusy)
            return;
    }
    const bool wasRunning = f.ServerState == stRunning;
    settings::OpenWindows o;
    try {
        showBusy(f);
        if (wasRunning)
            f.MStop(&f);
        // The stop gave the buttons back and left the stopped state.
        f.ServerState = stBusy;
        showBusy(f);
        const QString old = f.ProfileName;
        f.ProfileName = name.trimmed();
        if (!recordProfile(f, f.ProfileName, ask))
            f.ProfileName = old;

        o = settings::HideOpenWindows();
    } catch (...) {
        f.ServerState = stStopped;
        f.SetTrayImage(stStopped);
        setStartButtonsEnabled(true, false);
        throw;
    }
    f.ReloadFor(&f, o.com5, o.com13, o.com10, o.com8, o.com7, wasRunning, o.act, o.left, o.top);
}

// The switch rebuilds the menu and switches its entries by position: asked for inside a running rebuild,
// it waits for that one to finish.
void switchBehindRebuild(TForm4& f, const QString& name, Ask ask)
{
    TForm4* form = &f;
    f.QueueBehindMenuRebuild([form, name, ask] { switchProfile(*form, name, ask); });
}

} // namespace

void TForm4::Switchprofile(QObject* Sender)
{
    // The entry's caption is one blank and the profile's name; the entry itself goes with the rebuild.
    const auto* item = qobject_cast<const QAction*>(Sender);
    if (item == nullptr)
        return;
    switchBehindRebuild(*this, item->text(), Ask::WhenRunning);
}

void TForm4::SwitchProfileTo(const QString& Name, const std::function<void()>& Ended)
{
    // The page answers once the switch and the restart have ended, also when it waited for a rebuild.
    TForm4* form = this;
    QueueBehindMenuRebuild([form, Name, Ended] {
        const auto end = qScopeGuard([&Ended] {
            if (Ended)
                Ended();
        });
        switchProfile(*form, Name, Ask::Never);
    });
}

void SwitchProfileTo(const QString& name)
{
    if (Form4 != nullptr)
        Form4->SwitchProfileTo(name);
}
