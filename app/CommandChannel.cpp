#include "CommandChannel.h"

#include "core/Log.h"
#include "platform/Dialogs.h"
#include "platform/Guard.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QScopedValueRollback>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>

#include <sys/socket.h>

namespace channel
{

QString runtimeFolder()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return dir.isEmpty() ? QDir::tempPath() : dir;
}

QString socketPathFor(const QString& instanceCaption)
{
    return runtimeFolder() + QLatin1Char('/') + instanceCaption;
}

QByteArray encodeCommand(const QString& text)
{
    QByteArray bytes(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    bytes.append(2, '\0');
    return bytes;
}

QString decodeCommand(const QByteArray& bytes)
{
    const int units = static_cast<int>(bytes.size() / 2);
    const auto* data = reinterpret_cast<const char16_t*>(bytes.constData());
    int n = 0;
    while (n < units && data[n] != 0)
        ++n;
    return QString::fromUtf16(data, n);
}

Reaction reactionTo(const QString& text, TServerState state)
{
    if (text == QLatin1String("/start"))
        return state == stStopped ? Reaction{Action::Defer, ccStart} : Reaction{};
    if (text == QLatin1String("/restart"))
        return state == stRunning ? Reaction{Action::Defer, ccStart} : Reaction{};
    if (text == QLatin1String("/stop"))
        return state == stRunning ? Reaction{Action::Defer, ccStop} : Reaction{};
    if (text == QLatin1String("/exit"))
        return {Action::Defer, ccExit};
    if (text == QLatin1String("/hide"))
        return {Action::HideTray, ccNone};
    if (text == QLatin1String("/show"))
        return {Action::ShowTray, ccNone};
    if (text == QLatin1String("/setup"))
        return {Action::Defer, ccSetupProgress};
    if (text == QLatin1String("/nosetup"))
        return {Action::Defer, ccNoSetup};
    if (text == QLatin1String("/end"))
        return {Action::EndSetup, ccNone};
    return {};
}

bool sendCommand(const QString& socketPath, const QString& text, std::chrono::milliseconds timeout)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(static_cast<int>(timeout.count())))
        return false;
    socket.write(encodeCommand(text));
    if (!socket.waitForBytesWritten(static_cast<int>(timeout.count())))
        return false;
    // Like a synchronous window message: return only once the panel's handler has returned.
    const bool acknowledged = socket.waitForReadyRead(static_cast<int>(timeout.count())) && !socket.read(1).isEmpty();
    socket.disconnectFromServer();
    return acknowledged;
}

CommandChannel::CommandChannel(Handler handler, QObject* parent) : QObject(parent), handler_(std::move(handler))
{
    watch_ = new QTimer(this);
    watch_->setInterval(kWatchInterval);
    connect(watch_, &QTimer::timeout, this, [this] { platform::guard([this] { keepListening(); }); });
}

CommandChannel::~CommandChannel()
{
    close();
}

bool CommandChannel::listen(const QString& socketPath)
{
    close();
    path_ = socketPath;
    if (open(false) != Opened::Listening)
        return false;
    watch_->start();
    return true;
}

CommandChannel::Opened CommandChannel::open(bool quiet)
{
    // A panel that answers keeps its name (listening would silently replace its socket file); a file
    // where nobody answers is a leftover of a panel that ended without cleaning up.
    {
        QLocalSocket probe;
        probe.connectToServer(path_);
        if (probe.waitForConnected(1000)) {
            probe.abort();
            return Opened::Taken;
        }
    }
    QLocalServer::removeServer(path_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path_)) {
        if (!quiet)
            core::logLine(QStringLiteral("Не удалось открыть канал команд: ") + server_->errorString());
        delete server_;
        server_ = nullptr;
        return Opened::Failed;
    }
    connect(server_, &QLocalServer::newConnection, this, &CommandChannel::accept);
    return Opened::Listening;
}

void CommandChannel::keepListening()
{
    if (isListening())
        return;
    // Gone before the new one listens: its close removes the socket file it still names.
    delete server_;
    server_ = nullptr;
    switch (open(lost_)) {
    case Opened::Listening:
        lost_ = false;
        core::debugLine(QStringLiteral("Канал команд открыт заново"));
        return;
    case Opened::Taken:
        // Another copy has taken the name meanwhile: it is left alone, and this one stops trying.
        core::logLine(QStringLiteral("Канал команд занят другой копией: ") + path_);
        watch_->stop();
        return;
    case Opened::Failed:
        break;
    }
    lost_ = true; // logged once; tried again every second
}

void CommandChannel::close()
{
    if (watch_ != nullptr)
        watch_->stop();
    lost_ = false;
    if (server_ == nullptr)
        return;
    server_->close(); // removes the socket file
    delete server_;
    server_ = nullptr;
}

bool CommandChannel::isListening() const
{
    // A server that closed itself after a failed accept still says it listens; its socket is gone.
    return server_ != nullptr && server_->isListening() && server_->socketDescriptor() != -1;
}

void CommandChannel::accept()
{
    while (server_ != nullptr && server_->hasPendingConnections()) {
        QLocalSocket* socket = server_->nextPendingConnection();
        socket->setParent(this);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // A peer that connects and never completes a record is dropped.
        QTimer::singleShot(std::chrono::seconds(30), socket, [socket] { socket->abort(); });
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void CommandChannel::readFrom(QLocalSocket* socket)
{
    if (socket->property("taken").toBool())
        return;
    QByteArray record = socket->property("record").toByteArray();
    record += socket->read(kMaxRecordBytes - record.size());
    bool complete = record.size() >= kMaxRecordBytes;
    for (qsizetype i = 0; i + 1 < record.size() && !complete; i += 2)
        complete = record.at(i) == 0 && record.at(i + 1) == 0;
    if (!complete) {
        socket->setProperty("record", record);
        return;
    }
    socket->setProperty("taken", true);
    const QPointer<QLocalSocket> alive(socket);
    ucred cred{};
    socklen_t len = sizeof cred;
    const bool known =
        ::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0;
    {
        // A handler that waits may take another record meanwhile: each sees its own sender.
        const QScopedValueRollback<qint64> sender(senderPid_, known ? cred.pid : 0);
        platform::guard([&] { handler_(decodeCommand(record)); });
    }
    if (alive.isNull())
        return;
    alive->write("\1", 1);
    alive->flush();
    alive->disconnectFromServer();
}

} // namespace channel

// The receiver: deferred commands run from Timer4, the tray icon's visibility changes at once.
void TForm4::WMCopyData(const QString& text)
{
    // The copy that announces the installers: the progress display ends once it has gone, even
    // without its "/end".
    if (text == QLatin1String("/setup") && Channel != nullptr)
        NoteSetupHelper(Channel->senderPid());
    if (!StartupDone) {
        SleepS(2, 10);
        if (!StartupDone)
            return;
    }
    core::debugLine(QStringLiteral("Получена команда: ") + text);
    const channel::Reaction r = channel::reactionTo(text, ServerState);
    switch (r.action) {
    case channel::Action::Ignore:
        break;
    case channel::Action::Defer:
        PendingCommand = r.code; // a newer command replaces one that has not run yet
        PendingSwitch = text;
        Timer4->start();
        break;
    case channel::Action::HideTray:
        TrayIcon1->hide();
        break;
    case channel::Action::ShowTray:
        TrayIcon1->show();
        SetTrayImage(ServerState == stBusy ? 0 : 1);
        SetTrayImage(ServerState);
        break;
    case channel::Action::EndSetup:
        SetupRunning = false;
        break;
    }
}

void TForm4::SendCommandMessage(const QString& command)
{
    // No running panel: nothing is sent, and this copy ends all the same.
    channel::sendCommand(channel::socketPathFor(InstanceCaption), command);
}

void TForm4::ListenForCommands()
{
    if (Channel == nullptr)
        Channel = new channel::CommandChannel([this](const QString& text) { WMCopyData(text); }, this);
    Channel->listen(channel::socketPathFor(InstanceCaption));
}

namespace
{

const char* commandName(TCommandCode c)
{
    switch (c) {
    case ccSetupProgress:
        return "setup";
    case ccStart:
        return "start";
    case ccStop:
        return "stop";
    case ccExit:
        return "exit";
    case ccNoSetup:
        return "nosetup";
    case ccNone:
        break;
    }
    return "none";
}

} // namespace

// The executor. A command never runs inside another procedure (a start, a stop, a watchdog tick, a
// tray-menu rebuild or another command): it stays pending and the timer looks again half a second later.
void TForm4::Timer4Timer(QObject*)
{
    Timer4->stop();
    if (ExitAfterStart && PendingCommand == ccNone)
        PendingCommand = ccExit;
    if (PendingCommand == ccNone)
        return;
    if (CommandRunning || WatchdogRunning || MenuRebuilding || ServerState == stBusy) {
        Timer4->start();
        return;
    }
    const TCommandCode code = ExitAfterStart ? ccExit : PendingCommand;
    const QString sw = ExitAfterStart ? QString() : PendingSwitch;
    PendingCommand = ccNone;
    PendingSwitch.clear();
    ExitAfterStart = false;
    // A command that waited meets the state the procedures before it left: "/start" after a start from
    // the tray finds the servers running, and a restart then would be one nobody asked for.
    if (!sw.isEmpty()) {
        const channel::Reaction now = channel::reactionTo(sw, ServerState);
        if (now.action != channel::Action::Defer || now.code != code) {
            core::debugLine(QStringLiteral("Команда отброшена, состояние серверов её больше не допускает: ") + sw);
            return;
        }
    }
    core::debugLine(QStringLiteral("Выполнение команды: ") + QLatin1String(commandName(code)));
    {
        const QScopedValueRollback<bool> running(CommandRunning, true);
        switch (code) {
        case ccStart:
            MStart(this);
            break;
        case ccStop:
            MStop(this);
            break;
        case ccExit:
            MExit(this);
            break;
        case ccNoSetup: {
            platform::Message m;
            m.type = platform::MsgType::Error;
            m.text = core::langText(QStringLiteral("sv146"));
            m.caption = AppTitle;
            platform::messageBox(m);
            break;
        }
        case ccSetupProgress:
            ShowSetupProgress();
            break;
        case ccNone:
            break;
        }
    }
    // A command that came while this one ran waits for the timer; a procedure may have stopped it.
    ResumeDeferredCommand();
}

void TForm4::ResumeDeferredCommand()
{
    if ((PendingCommand != ccNone || ExitAfterStart) && Timer4 != nullptr && !Timer4->isActive())
        Timer4->start();
}
