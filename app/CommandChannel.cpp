#include "CommandChannel.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "platform/Dialogs.h"
#include "platform/Guard.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QScopedValueRollback>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>

#include <memory>

#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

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

Delivery deliverCommand(const QString& socketPath, const QString& text, std::chrono::milliseconds timeout,
                        std::chrono::milliseconds findPanel)
{
    const int waitMs = static_cast<int>(timeout.count());
    QElapsedTimer looking;
    looking.start();
    std::unique_ptr<QLocalSocket> socket;
    for (;;) {
        socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(socketPath);
        if (socket->waitForConnected(waitMs))
            break;
        if (looking.elapsed() >= findPanel.count())
            return Delivery::NoPanel;
        QThread::msleep(100);
    }
    socket->write(encodeCommand(text));
    if (!socket->waitForBytesWritten(waitMs))
        return Delivery::NoAnswer;
    // Like a synchronous window message: return only once the panel's handler has returned.
    const QByteArray answer = socket->waitForReadyRead(waitMs) ? socket->read(1) : QByteArray();
    socket->disconnectFromServer();
    if (answer.isEmpty())
        return Delivery::NoAnswer;
    return answer.at(0) == kRefused ? Delivery::Refused : Delivery::Taken;
}

bool sendCommand(const QString& socketPath, const QString& text, std::chrono::milliseconds timeout)
{
    return deliverCommand(socketPath, text, timeout) == Delivery::Taken;
}

QString deliveryProblem(Delivery delivery, const QString& text, const QString& socketPath)
{
    switch (delivery) {
    case Delivery::Taken:
        break;
    case Delivery::Refused:
        return core::langFormat("sv2940",
                                "The running panel is still starting up and did not take \"{1}\": "
                                "give it again once the panel has started.",
                                {text});
    case Delivery::NoPanel:
        return core::langFormat("sv2941", "No running panel took \"{1}\": none listens at {2}.", {text, socketPath});
    case Delivery::NoAnswer:
        return core::langFormat("sv2942", "The running panel did not answer \"{1}\" in time; it may still act on it later.",
                                {text});
    }
    return {};
}

CommandChannel::CommandChannel(Handler handler, QObject* parent) : QObject(parent), handler_(std::move(handler))
{
    retry_ = new QTimer(this);
    connect(retry_, &QTimer::timeout, this, [this] { platform::guard([this] { keepListening(); }); });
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
    watching_ = true;
    return true;
}

CommandChannel::Opened CommandChannel::open(bool quiet)
{
    // A panel that answers keeps its name (listening would silently replace its socket file); a file
    // where nobody answers is a leftover of a panel that ended without cleaning up, or this one's own
    // that lost its server.
    {
        QLocalSocket probe;
        probe.connectToServer(path_);
        if (probe.waitForConnected(1000)) {
            probe.abort();
            return Opened::Taken;
        }
    }
    // Gone before the new one listens: its close removes what lies at the name, where nobody answers.
    delete server_;
    server_ = nullptr;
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
    struct stat made {
    };
    if (::stat(QFile::encodeName(path_).constData(), &made) == 0) {
        device_ = made.st_dev;
        inode_ = made.st_ino;
    }
    watchPath();
    return Opened::Listening;
}

// The kernel reports the socket file's removal, renaming or change of mode: no look while all is well.
void CommandChannel::watchPath()
{
    if (inotify_ < 0) {
        inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotify_ >= 0) {
            changes_ = new QSocketNotifier(inotify_, QSocketNotifier::Read, this);
            connect(changes_, &QSocketNotifier::activated, this, [this] {
                platform::guard([this] {
                    char events[4096];
                    while (::read(inotify_, events, sizeof events) > 0) {
                    }
                    keepListening();
                });
            });
        }
    }
    const bool watched = inotify_ >= 0 && ::inotify_add_watch(inotify_, QFile::encodeName(path_).constData(),
                                                              IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF) >= 0;
    if (watched) {
        retry_->stop();
        return;
    }
    // No watch to be had (the user's watches all taken, for instance): a look at the tray refresher's pace.
    retry_->start(std::chrono::seconds(3));
}

bool CommandChannel::holdsPath() const
{
    struct stat now {
    };
    return ::stat(QFile::encodeName(path_).constData(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_;
}

void CommandChannel::keepListening()
{
    if (!watching_ || (isListening() && holdsPath()))
        return;
    switch (open(lost_)) {
    case Opened::Listening:
        lost_ = false;
        core::debugLine(QStringLiteral("Канал команд открыт заново"));
        return;
    case Opened::Taken:
        // Another copy has taken the name meanwhile: it is left alone, and this one stops trying.
        core::logLine(QStringLiteral("Канал команд занят другой копией: ") + path_);
        watching_ = false;
        retry_->stop();
        return;
    case Opened::Failed:
        break;
    }
    lost_ = true; // logged once; tried again every second
    retry_->start(std::chrono::seconds(1));
}

void CommandChannel::close()
{
    watching_ = false;
    retry_->stop();
    lost_ = false;
    delete changes_;
    changes_ = nullptr;
    if (inotify_ >= 0)
        ::close(inotify_);
    inotify_ = -1;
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
    bool taken = true;
    {
        // A handler that waits may take another record meanwhile: each sees its own sender.
        const QScopedValueRollback<qint64> sender(senderPid_, known ? cred.pid : 0);
        platform::guard([&] { taken = handler_(decodeCommand(record)); });
    }
    if (alive.isNull())
        return;
    alive->write(taken ? &kTaken : &kRefused, 1);
    alive->flush();
    alive->disconnectFromServer();
}

} // namespace channel

// The receiver: deferred commands run from Timer4, the tray icon's visibility changes at once. A
// command that comes before the start-up has finished, and is still early after one wait of 2 s, is
// dropped, and its sender is told so.
bool TForm4::WMCopyData(const QString& text)
{
    // The copy that announces the installers: the progress display ends once it has gone, even
    // without its "/end".
    if (text == QLatin1String("/setup") && Channel != nullptr)
        NoteSetupHelper(Channel->senderPid());
    if (!StartupDone) {
        SleepS(2, 10);
        if (!StartupDone) {
            core::debugLine(QStringLiteral("Команда отброшена, запуск панели не завершён: ") + text);
            return false;
        }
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
    return true;
}

QString TForm4::SendCommandMessage(const QString& command)
{
    // The copy found running may be a moment away from listening: it is looked for a little longer.
    const QString socket = channel::socketPathFor(InstanceCaption);
    const channel::Delivery delivery =
        channel::deliverCommand(socket, command, std::chrono::seconds(30), std::chrono::seconds(5));
    return channel::deliveryProblem(delivery, command, socket);
}

void TForm4::ListenForCommands()
{
    if (Channel == nullptr)
        Channel = new channel::CommandChannel([this](const QString& text) { return WMCopyData(text); }, this);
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
