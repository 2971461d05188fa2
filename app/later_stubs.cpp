// Members whose subsystems come later; each is replaced by its real definition in its own folder.
#include "general.h"
#include "platform/Dialogs.h"

// clang-format off

void TForm4::MMVC(QObject*) {}
void TForm4::MSettings(QObject*) {}
void TForm4::Timer1Timer(QObject*) {}
void TForm4::ReloadFor(QObject*, bool, bool, bool, bool, bool, bool, int, int, int) {}
int TForm4::RunSetupCopy() { return 0; }
void TForm4::ShowSetupProgress() {}
void TForm4::SwitchProfileTo(const QString&) {}
// clang-format on

// The temporary copy is not made yet: a start from read-only media says so and ends, and so the exit
// never has a copy to delete.
bool TForm4::MakeTempCopy()
{
    platform::messageBox(platform::MsgType::Error,
                         QStringLiteral("The program folder %1 is on a CD or a read-only file system; running "
                                        "from it is not supported yet.\r\nCopy the folder to a writable disk "
                                        "and start the copy.")
                             .arg(RootDir()),
                         platform::Button::OK, platform::Button::None, AppTitle);
    return false;
}
