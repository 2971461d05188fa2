#include "general.h"

#include "Display.h"
#include "core/Log.h"
#include "platform/Dialogs.h"
#include "platform/Guard.h"
#include "traymenu/TrayClick.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <thread>

TForm4* Form4 = nullptr;

namespace
{

QTimer* makeTimer(TForm4* owner, const char* name, int interval, void (TForm4::*handler)(QObject*))
{
    auto* t = new QTimer(owner);
    t->setObjectName(QString::fromLatin1(name));
    t->setInterval(interval);
    QObject::connect(t, &QTimer::timeout, owner,
                     [owner, t, handler] { platform::guard([&] { (owner->*handler)(t); }); });
    return t;
}

// Until the image list ships its pictures: a plain dot per state, so the tray always has an icon.
QIcon fallbackStateIcon(int index)
{
    static const QColor colours[] = {QColor(0x9e, 0x9e, 0x9e), QColor(0xf0, 0xa0, 0x20), QColor(0x2e, 0xa0, 0x43)};
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colours[qBound(0, index, 2)]);
    p.setPen(Qt::NoPen);
    p.drawEllipse(2, 2, 12, 12);
    return QIcon(pm);
}

// Qt's window of the icon in an X tray (the XEmbed protocol). Qt maps it only once a tray host has
// taken it in; until then it lies at the screen's top left corner, where a balloon would point. Null
// when the icon lives in a tray of the notifier protocol, whose host places the balloons itself.
QWindow* xembedIconWindow()
{
    for (QWindow* w : QGuiApplication::allWindows()) {
        if (w->objectName() == QLatin1String("QSystemTrayIconSysWindow"))
            return w;
    }
    return nullptr;
}

// A balloon asked for right after the icon was shown (the greeting, the first start's messages) waits
// until the tray host has the icon in place, at most 3 s; a host that takes longer gets the balloon
// where Qt puts it.
void waitForIconInTray(const QSystemTrayIcon* icon)
{
    if (!icon->isVisible())
        return;
    QElapsedTimer waited;
    waited.start();
    for (QWindow* w = xembedIconWindow(); w != nullptr && !w->isExposed() && waited.elapsed() < 3000;
         w = xembedIconWindow()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

TForm4::TForm4(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Form4"));
    // Never seen: its caption only identifies the installation's panel.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    setWindowOpacity(0.0);
    setEnabled(false);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    traymenu::openSubmenusAwayFromTheEdge(PopupMenu1);
    TrayIcon1 = new QSystemTrayIcon(this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->setContextMenu(nullptr); // the click handler pops the menu up itself
    connect(TrayIcon1, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason) { platform::guard([this] { TrayIcon1MouseUp(TrayIcon1); }); });

    Timer1 = makeTimer(this, "Timer1", 3600000, &TForm4::Timer1Timer);
    Timer2 = makeTimer(this, "Timer2", 2000, &TForm4::Timer2Timer);
    Timer3 = makeTimer(this, "Timer3", 3000, &TForm4::Timer3Timer);
    Timer4 = makeTimer(this, "Timer4", 500, &TForm4::Timer4Timer);
    Timer5 = makeTimer(this, "Timer5", 1000, &TForm4::Timer5Timer);
    Form4 = this;
}

TForm4::~TForm4()
{
    if (Form4 == this)
        Form4 = nullptr;
}

void TForm4::SetTrayImage(int index)
{
    TrayImageIndex = index;
    TrayIcon1->setIcon(index >= 0 && index < ImageList1.size() ? ImageList1.at(index) : fallbackStateIcon(index));
}

void TForm4::ShowBalloon()
{
    if (!hasDisplay()) {
        const auto type = BalloonIcon == QSystemTrayIcon::Critical  ? platform::MsgType::Error
                          : BalloonIcon == QSystemTrayIcon::Warning ? platform::MsgType::Warning
                                                                    : platform::MsgType::Information;
        platform::showHeadlessBalloon(BalloonTitle, BalloonText, type);
    } else if (QSystemTrayIcon::isSystemTrayAvailable()) {
        waitForIconInTray(TrayIcon1);
        TrayIcon1->showMessage(BalloonTitle, BalloonText, static_cast<QSystemTrayIcon::MessageIcon>(BalloonIcon),
                               BalloonTimeout);
    }
}

void TForm4::Log(const QString& line)
{
    core::Log(line);
}

void TForm4::SleepS(int pause, int count)
{
    core::SleepS(pause, count);
}

void TForm4::SleepM(int pause)
{
    core::SleepM(pause);
}
