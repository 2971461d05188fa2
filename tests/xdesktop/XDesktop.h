#pragma once

// A desktop of the test's own: an X server (Xvfb) on a display number nobody holds, a window manager,
// tray hosts at a screen edge, and the pointer and keys driven through the X server (xdotool, which
// uses XTest), as a user's mouse would. Every program is the test's child and ends with it.

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace xdesktop
{

// A child program, ended (SIGTERM, then SIGKILL) when the object goes; it also ends when the test
// process dies. Its output goes to a log file of the artifacts folder.
class Child
{
public:
    Child() = default;
    Child(const QStringList& argv, const QString& logName, int keepFd = -1);
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    ~Child() { stop(); }

    bool running() const;
    void stop();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Where the test leaves what a person looks at afterwards (build/test/artifacts/xdesktop).
QString artifactsDir();
// The last lines (at most 2 KiB) of a child's log in that folder.
QString logTail(const QString& logName);

// The X server and the window manager. start() runs before the QApplication exists: it sets DISPLAY
// and makes Qt use it; startWindowManager() once it exists. Both return an error text, empty on success.
class Desktop
{
public:
    QString start();
    QString startWindowManager();
    int display() const { return display_; }

private:
    Child server_;
    Child manager_;
    int display_ = -1;
};

// Runs one X tool to its end (at most 10 s): whether it succeeded, and its standard output.
bool tool(const QStringList& argv, QString* output = nullptr);

// Whether some window of the class is viewable on the display.
bool windowShown(const QString& windowClass);
// Where the X server has the first viewable window of the class (empty when there is none).
QRect windowGeometry(const QString& windowClass);

// A press and a release of the left button at a point of the screen, through the X server.
bool click(QPoint at);
// The pointer moved to a point, no button pressed.
bool pointAt(QPoint at);
// A press and a release of a key, e.g. "Escape".
bool key(const QString& name);

} // namespace xdesktop
