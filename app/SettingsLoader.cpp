#include "SettingsLoader.h"

#include "general.h"

#include "core/Log.h"
#include "core/SettingsLoader.h"
#include "settings/TForm7.h"

#include <QComboBox>
#include <QTimer>

namespace
{

// The settings window offers the file names of the language folder; it may not exist yet.
void fillLanguageList(const QStringList& names)
{
    QComboBox* combo = Form7 ? Form7->ComboBoxEx1 : nullptr;
    if (!combo)
        return;
    combo->clear();
    if (combo->isEditable())
        combo->clearEditText();
    combo->addItems(names);
    combo->setCurrentIndex(-1);
}

} // namespace

void ApplyTrayHint(TForm4& /*form*/) {}

void ApplyInterfaceTexts(TForm4& /*form*/) {}

void TForm4::ChangeLang(QObject* /*sender*/)
{
    core::LoaderInput in;
    in.RootDir = RootDir();
    in.ProfileName = ProfileName;
    in.InstallKey = InstallKey;
    in.WinDir = WinDir;
    in.VirtualDiskNeeded = VirtualDiskNeeded;
    in.IsVistaOrLater = IsVistaOrLater;
    in.DebugMode = core::globals().DebugMode;

    // Built whole first: a file that fails to load leaves the running panel's settings untouched.
    core::LoaderResult r = core::LoadSettings(in);
    Settings() = std::move(r.Settings);
    WebPanelPort = r.WebPanelPort;
    WebPanelLogin = r.WebPanelLogin;
    WebPanelPassword = r.WebPanelPassword;
    WebPanelEnabled = r.WebPanelEnabled;
    DnsTtl = r.DnsTtl;
    LangName = r.LangName;
    RealSiteDir = r.RealSiteDir;
    HostsWritable = r.HostsWritable;

    fillLanguageList(r.LanguageNames);
    ApplyLoaderStyleAndSizes(*this);
    ApplyTrayHint(*this);
    core::debugLine(QStringLiteral("Применение выбранного языка"));
    ApplyInterfaceTexts(*this);
    if (Timer1) {
        if (!r.CheckUpdate)
            Timer1->stop();
        else if (!Timer1->isActive())
            Timer1->start();
    }
}
