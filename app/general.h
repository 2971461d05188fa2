#pragma once

// The panel's main object: the hidden main window that owns the tray icon, the menu, the timers, the
// web control page and the panel-wide state. Its commands are declared here once and defined in the
// folder of their subsystem (servers/, traymenu/, settings/, windows/).

#include "core/AssocArray.h"
#include "core/Globals.h"

#include <QString>
#include <QStringList>
#include <QWidget>

class QMenu;
class QSystemTrayIcon;
class QTimer;

enum TServerState { stStopped = 0, stBusy = 1, stRunning = 2 };
enum TCommandCode { ccNone = 0, ccSetupProgress = 1, ccStart = 2, ccStop = 3, ccExit = 4, ccNoSetup = 5 };

class TForm4 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm4(QWidget* parent = nullptr);
    ~TForm4() override;

    // The panel-wide state (the settings map, RootDir and DebugMode live in core::globals()).
    core::TAssocArray& Settings() { return core::globals().Settings; }
    QString& RootDir() { return core::globals().RootDir; }

    TServerState ServerState = stStopped;
    TCommandCode PendingCommand = ccNone;
    QString InstanceCaption;
    QString ProfileName;
    QString LangName;
    QString InstallKey;
    QString ExeHash;
    QString RealSiteDir;
    QString SystemPath;
    QString WinDir;
    QString ProgramFilesDir;
    QString ToolsHost;
    QString TempCopyDir;
    QString DnsTtl = QStringLiteral("60");
    int KnownVersion = 0;
    int RootDriveType = 0;
    qint64 OwnPid = 0;
    bool Exiting = false;
    bool IsAdmin = false;
    bool IsVistaOrLater = true;
    bool VirtualDiskNeeded = false;
    bool HostsWritable = false;
    bool StartupDone = false;
    bool WebPanelEnabled = false;
    QString WebPanelPort = QStringLiteral("1515");
    QString WebPanelLogin;
    QString WebPanelPassword;
    double DpiScale = 1.0;

    // Site tables and the menu's site list.
    core::TAssocArray dm1, dm2, dm3, alias1, alias2;
    QStringList DomainList;

    // Settings and language loader: rebuilds Settings from the profile, init.ini and the language file.
    // Throws core::ESettingsError (settings left as they were) when a file or value cannot be used.
    void ChangeLang(QObject* sender);
    // Rebuilds dm1, dm2, dm3, alias1 and alias2; returns the number of site groups.
    int BuildDomainLists();

    // Thin forwards to the core services, under the names the rest of the panel uses.
    static void Log(const QString& line);
    static void SleepS(int pause, int count);
    static void SleepM(int pause);
};

extern TForm4* Form4;
