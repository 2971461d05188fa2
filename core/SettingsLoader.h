#pragma once

#include "AssocArray.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

namespace core
{

// A setting that the loader needs as a number or a flag holds something else, a server version is not
// a folder name, or a settings or language file cannot be read. The message names the file and the key.
class ESettingsError : public std::runtime_error
{
public:
    explicit ESettingsError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// What the loader reads besides the files: the state that the start-up has settled.
struct LoaderInput {
    QString RootDir;     // program folder, no trailing slash
    QString ProfileName; // userdata/profiles/<ProfileName>.ini
    QString InstallKey;  // source of the installation's default web-page credential
    QString WinDir = QStringLiteral("/");
    bool VirtualDiskNeeded = false;
    bool IsVistaOrLater = true;
    bool DebugMode = false;
};

// The new settings map and the globals that the main window takes over from one run.
struct LoaderResult {
    TAssocArray Settings;
    QString WebPanelPort;
    QString WebPanelLogin;
    QString WebPanelPassword;
    bool WebPanelEnabled = false;
    QString DnsTtl;
    QString LangName;
    QString RealSiteDir;
    bool HostsWritable = false;
    bool CheckUpdate = false;  // the hourly update check is on
    QStringList LanguageNames; // the languages offered in the settings window
};

// Builds the whole settings map: the profile, init.ini, the derived keys and the language texts, in
// that order. Nothing outside is changed, so a failing run (ESettingsError) leaves the caller's map
// as it was.
LoaderResult LoadSettings(const LoaderInput& in);

// The texts of a language file, each handed to put with its key ("%" already made a line break); raises
// ESettingsError when the file cannot be read or is not valid XML.
void readLanguageFile(const QString& path, const std::function<void(const QString&, const QString&)>& put);

// "Whole number" and "flag" as the settings files write them. Both raise ESettingsError naming the
// key and the file when the text does not parse (the empty text of a missing key included).
int settingInt(const QString& value, const QString& key, const QString& file);
bool settingBool(const QString& value, const QString& key, const QString& file);

// The profile keys of section "main", in the order the loader reads them.
const QStringList& profileMainKeys();
const QStringList& profileSendmailKeys();
const QStringList& initMainKeys();

} // namespace core
