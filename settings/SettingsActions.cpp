#include "SettingsActions.h"

#include "ProfileFiles.h"
#include "TForm7.h"

#include "app/WidgetHelpers.h"
#include "app/general.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/Profiles.h"
#include "core/Text.h"
#include "core/WebCredential.h"
#include "platform/Dialogs.h"
#include "servers/StartFailure.h"
#include "windows/TForm10.h"
#include "windows/TForm13.h"
#include "windows/TForm5.h"
#include "windows/TForm8.h"
#include "windows/WindowPlaces.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

namespace settings
{

namespace
{

bool confirmed(TForm4& f, const QString& textKey)
{
    platform::Message m;
    m.type = platform::MsgType::Warning;
    m.text = core::langText(textKey);
    m.caption = f.AppTitle;
    m.buttons = platform::Button::OK | platform::Button::Cancel;
    return platform::messageBox(m) == platform::Button::OK && !f.Exiting;
}

QListWidget* profileList(QWidget* form7)
{
    return form7 ? form7->findChild<QListWidget*>(QStringLiteral("ListBox1")) : nullptr;
}

QString selectedProfile(QWidget* form7)
{
    QListWidget* list = profileList(form7);
    const QListWidgetItem* item = list ? list->currentItem() : nullptr;
    return item ? item->text() : QString();
}

// A step after the stop failed: the user is told, and the reload puts the panel back as it was (the
// servers start again when they ran), so it never stays busy.
void failAfterStop(TForm4& f, const QString& text, bool wasRunning)
{
    core::logLine(text);
    settingsError(f, text);
    HideWindowsAndReload(f, wasRunning);
}

} // namespace

void settingsError(TForm4& f, const QString& text)
{
    platform::Message m;
    m.type = platform::MsgType::Error;
    m.text = text;
    m.caption = f.AppTitle + core::langText(QStringLiteral("sv187"));
    m.buttons = platform::Button::OK;
    platform::messageBox(m);
}

StopOutcome StopForChange(TForm4& f, const QString& textKey, bool askAlways)
{
    if ((askAlways || f.ServerState == stRunning) && !confirmed(f, textKey))
        return {};
    // The box let other events run: a start or stop that began meanwhile owns the stack.
    if (f.ServerState == stBusy || f.Exiting)
        return {};
    const bool wasRunning = f.ServerState == stRunning;
    f.SetTrayImage(stBusy);
    setStartButtonsEnabled(false, false);
    if (wasRunning)
        f.MStop(&f);
    f.ServerState = stBusy;
    f.SetTrayImage(stBusy);
    setStartButtonsEnabled(false, false);
    return {true, wasRunning};
}

OpenWindows HideOpenWindows()
{
    const auto shown = [](QWidget* w) { return w != nullptr && w->isVisible(); };
    OpenWindows open;
    open.com5 = shown(Form5);
    open.com7 = shown(Form7);
    open.com8 = shown(Form8);
    open.com10 = shown(Form10);
    open.com13 = shown(Form13);
    // Their places and stacking, which the reload gives back to what it shows again.
    windowplaces::hideKeepingPlaces({Form5, Form7, Form8, Form10, Form13});
    if (Form7) {
        open.act = Form7->PageControl1 ? Form7->PageControl1->currentIndex() : 0;
        // The client area's corner, which the new window is given back (the frame's would move it).
        open.left = Form7->geometry().x();
        open.top = Form7->geometry().y();
    }
    return open;
}

void HideWindowsAndReload(TForm4& f, bool wasRunning)
{
    const OpenWindows o = HideOpenWindows();
    // The reload destroys the settings window whose button is being handled: it runs after the handler.
    QTimer::singleShot(0, &f, [&f, o, wasRunning] {
        f.ReloadFor(&f, o.com5, o.com13, o.com10, o.com8, o.com7, wasRunning, o.act, o.left, o.top);
    });
}

void ResetToDefaults(TForm4& f)
{
    const QString root = f.RootDir();
    // Without the installation's default profile there is nothing to reset to: said before anything stops.
    if (!QFileInfo(core::defaultProfilePath(root)).isReadable()) {
        settingsError(
            f, core::langFormat("sv2026", "The default profile {1} cannot be read.", {core::defaultProfilePath(root)}));
        return;
    }
    const StopOutcome stop = StopForChange(f, QStringLiteral("sv195"), true);
    if (!stop.goOn)
        return;
    QString error;
    if (!resetDefaultProfile(root, core::defaultFtpCredential(f.InstallKey), &error) ||
        !writePanelDefaults(root, core::defaultWebCredential(f.InstallKey), &error)) {
        failAfterStop(f, core::langFormat("sv2027", "The settings could not be reset: {1}", {error}), stop.wasRunning);
        return;
    }
    if (f.WebPanelEnabled) {
        f.StopWebPanel();
        f.WebPanelEnabled = false;
    }
    f.ProfileName = QStringLiteral("Default");
    HideWindowsAndReload(f, stop.wasRunning);
}

void NewProfile(TForm4& f, QWidget* form7, const SaveSteps& steps)
{
    auto* edit = form7 ? form7->findChild<QLineEdit*>(QStringLiteral("Edit22")) : nullptr;
    if (!edit)
        return;
    const QString name = core::trimCtl(edit->text());
    if (name.isEmpty())
        return;
    const QString root = f.RootDir();
    if (profileExists(root, name)) {
        settingsError(f, core::langText(QStringLiteral("sv143")));
        return;
    }
    if (!profileNameAllowed(name)) {
        const auto* label = form7->findChild<QLabel*>(QStringLiteral("Label45"));
        settingsError(f, core::langText(QStringLiteral("sv163")) + QLatin1Char('\n') +
                             (label ? label->text() : QString()));
        return;
    }
    if (!profileNameFits(name)) {
        settingsError(f, core::langFormat("sv2556",
                                          "The profile name is too long: it may take up to {1} bytes (a Cyrillic "
                                          "letter takes two), and it takes {2}.",
                                          {QString::number(profileNameMaxBytes()),
                                           QString::number(QFile::encodeName(name).size())}));
        return;
    }
    if (steps.check && !steps.check())
        return;
    const StopOutcome stop = StopForChange(f, QStringLiteral("sv207"), false);
    if (!stop.goOn)
        return;
    edit->clear();
    // The new profile becomes current only once its files are there.
    QString error;
    QStringList made;
    if (!copyProfile(root, f.ProfileName, name, &error, &made) || !writeCurrentProfile(root, name, &error)) {
        // A profile that could not become current would stay behind half made: what it got goes again.
        for (const QString& path : made)
            QFile::remove(path);
        failAfterStop(f, core::langFormat("sv2028", "The profile {1} could not be made: {2}", {name, error}),
                      stop.wasRunning);
        return;
    }
    f.ProfileName = name;
    if (steps.save)
        steps.save();
    HideWindowsAndReload(f, stop.wasRunning);
}

void SwitchToSelectedProfile(TForm4& f, QWidget* form7)
{
    const QString selected = selectedProfile(form7);
    if (selected.isEmpty() || selected == f.ProfileName)
        return;
    const StopOutcome stop = StopForChange(f, QStringLiteral("sv206"), false);
    if (!stop.goOn)
        return;
    QString error;
    if (!writeCurrentProfile(f.RootDir(), selected, &error)) {
        failAfterStop(f, error, stop.wasRunning);
        return;
    }
    f.ProfileName = selected;
    HideWindowsAndReload(f, stop.wasRunning);
}

void DeleteSelectedProfile(TForm4& f, QWidget* form7)
{
    const QString selected = selectedProfile(form7);
    if (selected.isEmpty())
        return;
    if (selected.compare(f.ProfileName, Qt::CaseInsensitive) == 0) {
        settingsError(f, core::langText(QStringLiteral("sv144")));
        return;
    }
    if (!confirmed(f, QStringLiteral("sv202")))
        return;
    auto* button = form7->findChild<QPushButton*>(QStringLiteral("Button10"));
    if (button)
        button->setEnabled(false);
    f.SetTrayImage(stBusy);
    deleteProfileFiles(f.RootDir(), selected);
    QPointer<QWidget> window(form7);
    // The menu's profile list loses the profile; a rebuilt menu is in the stopped state.
    f.QueueBehindMenuRebuild([&f, window, button] {
        f.PopupMenu1Popup(f.PopupMenu1);
        if (f.ServerState == stRunning && f.PopupMenu1) {
            // The running state: Start off, the entries that need running servers on.
            setRunningEntries(f.PopupMenu1, true);
            if (!f.PopupMenu1->actions().isEmpty())
                f.PopupMenu1->actions().first()->setEnabled(false);
        }
        if (window) {
            FillProfileList(f, window);
            if (button)
                button->setEnabled(true);
        }
        f.SetTrayImage(f.ServerState);
    });
}

void FillProfileList(TForm4& f, QWidget* form7)
{
    QListWidget* list = profileList(form7);
    if (!list)
        return;
    list->clear();
    list->addItems(core::listProfiles(f.RootDir()));
    const QList<QListWidgetItem*> current =
        list->findItems(f.ProfileName, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    // Without the current profile nothing is selected: a Delete that followed would aim at another profile.
    if (current.isEmpty()) {
        list->setCurrentRow(-1);
        list->clearSelection();
    } else {
        list->setCurrentItem(current.first());
    }
    terrariam(list);
}

} // namespace settings
