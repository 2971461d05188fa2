#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class MessageBoxDialogs;
class TForm1;
class TForm10;
class TForm13;
class TForm15;
class TForm3;
class TForm4;
class TForm5;
class TForm7;
class TForm8;

namespace platform
{
class SessionSignals;
}

// The panel as one object: the main window and the eight secondary windows in their creation order,
// the message boxes, the error report and the session-end signals. main() runs it; tests create it
// to run the start-up on a fixture tree.
class PanelApplication
{
public:
    PanelApplication();
    ~PanelApplication();

    // The start-up procedure for this program file and first argument: the exit code when the program
    // is to end, nothing when the panel is up.
    std::optional<int> start(const QString& programFile, const QString& firstArg);
    // start(), then the message loop until the panel ends; the process's exit code.
    int run(const QString& programFile, const QString& firstArg);

    TForm4& form() { return *form4_; }

private:
    // A new settings window in place of the current one, for the reload.
    void renewSettingsWindow();

    std::unique_ptr<MessageBoxDialogs> dialogs_;
    std::unique_ptr<TForm4> form4_;
    std::unique_ptr<TForm3> form3_;
    std::unique_ptr<TForm15> form15_;
    std::unique_ptr<TForm5> form5_;
    std::unique_ptr<TForm7> form7_;
    QList<QPointer<QWidget>> retiredForm7_; // replaced settings windows not yet deleted by the event loop
    std::unique_ptr<TForm8> form8_;
    std::unique_ptr<TForm10> form10_;
    std::unique_ptr<TForm13> form13_;
    std::unique_ptr<TForm1> form1_;
    std::unique_ptr<platform::SessionSignals> signals_;
};
