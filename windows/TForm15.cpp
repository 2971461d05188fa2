#include "TForm15.h"

#include "Progress.h"

#include <QCloseEvent>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QGuiApplication>
#include <QVBoxLayout>

TForm15* Form15 = nullptr;

QString launcherAppUri()
{
    QString entry = QGuiApplication::desktopFileName();
    if (entry.isEmpty())
        entry = QCoreApplication::applicationName().toLower();
    if (!entry.endsWith(QLatin1String(".desktop")))
        entry += QLatin1String(".desktop");
    return QStringLiteral("application://") + entry;
}

namespace
{

// A session bus is there when the session names one or has one at its usual place; asking Qt for it
// otherwise would let the bus library start a bus of its own.
bool sessionBusExists()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

} // namespace

void TTaskbar::publish(bool visible) const
{
    if (!sessionBusExists())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    const QString uri = launcherAppUri();
    // Launchers listen to the signal from any object path; one per entry keeps two panels apart.
    const QString path = QStringLiteral("/com/canonical/unity/launcherentry/") +
                         QString::fromLatin1(QCryptographicHash::hash(uri.toUtf8(), QCryptographicHash::Md5).toHex());
    QDBusMessage m =
        QDBusMessage::createSignal(path, QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    const double fraction =
        ProgressMaxValue > 0 ? qBound(0.0, double(ProgressValue) / double(ProgressMaxValue), 1.0) : 0.0;
    QVariantMap props;
    props.insert(QStringLiteral("progress"), fraction);
    props.insert(QStringLiteral("progress-visible"), visible);
    m << uri << props;
    bus.send(m);
}

TForm15::TForm15(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Form15"));
    setWindowTitle(QStringLiteral("Starting..."));
    // A title bar without a close box: only the driver hides the window.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    ProgressBar1 = new TProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(8, 8, 8, 8);
    box->addWidget(ProgressBar1);
    ProgressBar1->setMinimumSize(484, 17);
    Form15 = this;
}

TForm15::~TForm15()
{
    if (Form15 == this)
        Form15 = nullptr;
}

void TForm15::closeEvent(QCloseEvent* e)
{
    e->ignore();
}

void TForm15::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    Taskbar1.publish(true);
    raise();
    activateWindow();
}

void TForm15::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    Taskbar1.publish(false);
}
