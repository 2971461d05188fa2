#pragma once

// Commands between two copies of one installation's panel: the running panel listens on a local socket
// named after its InstanceCaption; a second copy writes its switch there and waits until the panel has
// taken it.

#include "general.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class QLocalServer;
class QLocalSocket;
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

// Sends text to the panel listening at socketPath and waits for its acknowledgement. False when no
// panel listens there (nothing is sent) or it did not answer within the timeout.
bool sendCommand(const QString& socketPath, const QString& text,
                 std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Largest record taken; a sender that never sends a zero gets its text cut here.
inline constexpr int kMaxRecordBytes = 4096;

// The receiving end. Each complete record goes to the handler; the one-byte acknowledgement is sent after
// the handler returns.
class CommandChannel : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(const QString&)>;
    CommandChannel(Handler handler, QObject* parent = nullptr);
    static constexpr std::chrono::milliseconds kWatchInterval{1000};
    ~CommandChannel() override;

    // Listens at socketPath. A socket file left by a panel that no longer runs is replaced; one where a
    // panel answers is kept, and false is returned. Should the server stop listening on its own (Qt's
    // local server closes itself when an accept fails, e.g. with no descriptors left), it listens again
    // within a second.
    bool listen(const QString& socketPath);
    void close();
    bool isListening() const;
    // The process that sent the record the handler is running for (0 outside a handler, or unknown).
    qint64 senderPid() const { return senderPid_; }

private:
    enum class Opened { Listening, Taken, Failed };
    Opened open(bool quiet);
    void keepListening();
    void accept();
    void readFrom(QLocalSocket* socket);

    Handler handler_;
    QLocalServer* server_ = nullptr;
    QString path_;
    QTimer* watch_ = nullptr;
    bool lost_ = false; // listening again has failed since the server went down
    qint64 senderPid_ = 0;
};

} // namespace channel
