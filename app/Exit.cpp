// The one orderly way out of the panel, and the session's end.
#include "CommandChannel.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "general.h"
#include "platform/Drives.h"
#include "servers/StartFailure.h"
#include "windows/TForm8.h"

#include <QCoreApplication>
#include <QDialog>
#include <QTimer>

#include <stdexcept>

void TForm4::MExit(QObject*)
{
    // A start that is still running would leave servers, hosts lines or a drive link behind: the exit
    // waits for it to end and then stops what it started.
    if (ServerState == stBusy) {
        ExitAfterStart = true;
        Timer4->start();
        return;
    }
    MStop(this);
    // A start that failed before its servers ran may not have got its hosts block or drive link out.
    UndoStartWrites(*this);
    SetTrayImage(1);
    if (WebPanelEnabled) {
        WebPanelEnabled = false;
        StopWebPanel();
    }
    // Only the temporary copy this panel made of a CD and runs from: never the installation itself.
    if (RootDriveType == platform::kDriveCdRom && !TempCopyDir.isEmpty() && RootDir() == TempCopyDir) {
        // The log lies in the copy: a line written while it goes would bring its folders back, so
        // nothing logs from here on (the panel has no folder any more).
        const QString copy = RootDir();
        RootDir().clear();
        try {
            core::DelDir(copy);
        } catch (const std::exception&) {
            // already gone
        }
    }
    Timer1->stop();
    Timer2->stop();
    Timer3->stop();
    Exiting = true;
    if (Form8 != nullptr && Form8->FindDialog1 != nullptr)
        Form8->FindDialog1->close();
    if (Channel != nullptr)
        Channel->close();
    close();
    QCoreApplication::exit(0);
}

void TForm4::WMQueryEndSession()
{
    // The session is ending: the exit skips the user's stop scripts and the graceful database stop.
    Exiting = true;
    MExit(this);
}
