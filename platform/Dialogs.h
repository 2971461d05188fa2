#pragma once

#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

enum class MsgType { Information, Warning, Error, Confirmation };

// The buttons a box can have. The declaration order is the order in which a box shows them.
enum class Button : unsigned {
    None = 0,
    Yes = 1u << 0,
    No = 1u << 1,
    OK = 1u << 2,
    Cancel = 1u << 3,
    Abort = 1u << 4,
    Retry = 1u << 5,
    Ignore = 1u << 6,
    All = 1u << 7,
    NoToAll = 1u << 8,
    YesToAll = 1u << 9,
    Help = 1u << 10,
    Close = 1u << 11,
};
Q_DECLARE_FLAGS(Buttons, Button)
Q_DECLARE_OPERATORS_FOR_FLAGS(Buttons)

struct Message {
    MsgType type = MsgType::Information;
    QString text;
    QString caption; // empty: the application title
    Buttons buttons = Button::OK;
    Button defaultButton = Button::None; // None: OK, else Yes, else Retry, else the first button
    QStringList captions;                // own captions for the buttons in shown order; the rest keep theirs
};

// The buttons of a set in the order a box shows them.
QList<Button> orderedButtons(Buttons buttons);
// The button that Enter (and a box nobody can answer) takes.
Button defaultButtonOf(const Message& m);
// The caption a button shows: the message's own one for its position, else Qt's standard one in the
// language of the Qt translations installed (with its access key marked by "&", as Qt writes it).
QString buttonCaption(const Message& m, Button b);
// The window caption: the message's own, else the application name.
QString captionOf(const Message& m);
// One line describing a box and its answer, for standard error and the log.
QString describe(const Message& m, Button answer);

// Shows message boxes. The application installs the windowed implementation when it has a display.
class Dialogs
{
public:
    virtual ~Dialogs() = default;
    // Shows the box modally and returns the chosen button (None when closed without a choice).
    virtual Button show(const Message& m) = 0;
};

// For a run without a display: writes the box to standard error and to the log hook, and takes the
// default button, so nothing ever waits for an answer nobody can give.
class HeadlessDialogs : public Dialogs
{
public:
    Button show(const Message& m) override;
};

// For a run without a display: a tray balloon as one line on standard error, "title (type): text", as
// a box goes there.
void showHeadlessBalloon(const QString& title, const QString& text, MsgType type);

// Also receives the line of every headless box (the application sends it to main.log).
void setHeadlessLogHook(std::function<void(const QString& line)> hook);

// The implementation in use: the headless one until setDialogs() installs another (not owned;
// nullptr returns to the headless one). Main thread only.
Dialogs& dialogs();
void setDialogs(Dialogs* d);

// Shows a box: an answer queued by a test is taken first, otherwise dialogs() asks.
Button messageBox(const Message& m);
Button messageBox(MsgType type, const QString& text, Buttons buttons = Button::OK, Button defaultButton = Button::None,
                  const QString& caption = QString());

// Test seam: answers for the next boxes, oldest first; the boxes they answered can be read back.
void queueAnswer(Button answer);
void clearAnswers();
QList<Message> takeAnsweredMessages();

} // namespace platform
