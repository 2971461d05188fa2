#pragma once

// Commands between two copies of one installation's panel: the running panel listens on a local socket
// named after its InstanceCaption; a second copy writes its switch there and waits until the panel has
// taken it, or refused it while still starting up.

#include "general.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class QLocalServer;
class QLocalSocket;
class QSocketNotifier;
class QTimer;

namespace channel
{

// The socket's path: InstanceCaption in the user's runtime folder.
QString socketPathFor(const QString& instanceCaption);
// The folder those sockets lie in.
QString runtimeFolder();

// The switch as the wire carries it: UTF-16 (host order) with its terminating zero.
QByteArray encodeCommand(const QString& text);
// The text of a received record: up to its first zero character, never beyond the bytes given.
QString decodeCommand(const QByteArray& bytes);

// What the running panel does with a received text in a given state.
enum class Action { Ignore, Defer, HideTray, ShowTray, EndSetup };
struct Reaction {
    Action action = Action::Ignore;
    TCommandCode code = ccNone; // for Defer
};
Reaction reactionTo(const QString& text, TServerState state);

// What became of a command handed to the running panel.
enum class Delivery {
    Taken,    // the panel took it (and acts on it as its state allows)
    Refused,  // the panel was still starting up and dropped it
    NoPanel,  // no panel listened at the socket
    NoAnswer, // the panel did not answer within the time-out
};

// The answer byte the receiver sends once the handler has returned.
inline constexpr char kTaken = 1;
inline constexpr char kRefused = 2;

// Sends text to the panel listening at socketPath and waits for its answer. A panel that is only about
// to listen (it was found running, but its start-up has not reached the channel yet) is looked for
// again until findPanel has passed.
Delivery deliverCommand(const QString& socketPath, const QString& text,
                        std::chrono::milliseconds timeout = std::chrono::seconds(30),
                        std::chrono::milliseconds findPanel = std::chrono::milliseconds(0));
// Whether the panel at socketPath took text.
bool sendCommand(const QString& socketPath, const QString& text,
                 std::chrono::milliseconds timeout = std::chrono::seconds(30));
// Why a delivery other than Taken failed, for the user who sent text.
QString deliveryProblem(Delivery delivery, const QString& text, const QString& socketPath);

// Largest record taken; a sender that never sends a zero gets its text cut here.
inline constexpr int kMaxRecordBytes = 4096;

// The receiving end. Each complete record goes to the handler, which returns whether it took the
// command; the answer byte is sent after the handler returns.
class CommandChannel : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<bool(const QString&)>;
    CommandChannel(Handler handler, QObject* parent = nullptr);
    ~CommandChannel() override;

    // Listens at socketPath. A socket file left by a panel that no longer runs is replaced; one where a
    // panel answers is kept, and false is returned. Should the socket go (Qt's local server closes
    // itself and removes its file when an accept fails, e.g. with no descriptors left; or the file is
    // removed behind the panel's back), it listens again as soon as the file's change is reported, and
    // tries again every second while that fails. Nothing is looked at while all is well.
    bool listen(const QString& socketPath);
    void close();
    bool isListening() const;
    // The process that sent the record the handler is running for (0 outside a handler, or unknown).
    qint64 senderPid() const { return senderPid_; }

private:
    enum class Opened { Listening, Taken, Failed };
    Opened open(bool quiet);
    void keepListening();
    bool holdsPath() const;
    void watchPath();
    void accept();
    void readFrom(QLocalSocket* socket);

    Handler handler_;
    QLocalServer* server_ = nullptr;
    QString path_;
    QTimer* retry_ = nullptr; // while listening again fails; every 3 s where no file watch is had
    QSocketNotifier* changes_ = nullptr;
    int inotify_ = -1;
    quint64 device_ = 0, inode_ = 0; // of the socket file this server made
    bool watching_ = false;          // listening, or trying to again
    bool lost_ = false;              // listening again has failed since the server went down
    qint64 senderPid_ = 0;
};

} // namespace channel
