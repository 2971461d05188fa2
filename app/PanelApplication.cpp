#include "PanelApplication.h"

#include "Display.h"
#include "MessageBoxDialogs.h"
#include "core/Log.h"
#include "general.h"
#include "platform/Dialogs.h"
#include "platform/Guard.h"
#include "platform/SessionSignals.h"
#include "settings/TForm7.h"
#include "windows/TForm1.h"
#include "windows/TForm10.h"
#include "windows/TForm13.h"
#include "windows/TForm15.h"
#include "windows/TForm3.h"
#include "windows/TForm5.h"
#include "windows/TForm8.h"
#include "windows/WindowPlaces.h"

#include <QApplication>
#include <QFile>
#include <QSessionManager>

namespace
{

// The framework's standard error message: the error's text, ending in a full stop, as an error box
// with the application title; it also goes to the panel's log.
void reportUnhandledError(const QString& message)
{
    QString text = message;
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    core::logLine(text);
    platform::messageBox(platform::MsgType::Error, text);
}

} // namespace

PanelApplication::PanelApplication()
{
    if (hasDisplay()) {
        dialogs_ = std::make_unique<MessageBoxDialogs>();
        platform::setDialogs(dialogs_.get());
    }
    // A headless box also goes to main.log, but never creates it: a start-up that ends before its
    // first log line leaves no log behind.
    platform::setHeadlessLogHook([](const QString& line) {
        if (!core::globals().RootDir.isEmpty() && QFile::exists(core::logFilePath()))
            core::logLine(line);
    });
    platform::setErrorReporter(reportUnhandledError);

    windowplaces::trackStacking();
    form4_ = std::make_unique<TForm4>();
    form3_ = std::make_unique<TForm3>();
    form15_ = std::make_unique<TForm15>();
    form5_ = std::make_unique<TForm5>();
    form7_ = std::make_unique<TForm7>();
    form8_ = std::make_unique<TForm8>();
    form10_ = std::make_unique<TForm10>();
    form13_ = std::make_unique<TForm13>();
    form1_ = std::make_unique<TForm1>();
    form4_->RenewSettingsWindow = [this] { renewSettingsWindow(); };

    signals_ = std::make_unique<platform::SessionSignals>();
    QObject::connect(signals_.get(), &platform::SessionSignals::sessionEnding, form4_.get(),
                     [this](int) { platform::guard([this] { form4_->WMQueryEndSession(); }); });
    // A desktop log-off may close the display before any signal comes: the session manager's request
    // to save is the session's end as well.
    QObject::connect(qGuiApp, &QGuiApplication::commitDataRequest, form4_.get(),
                     [this](QSessionManager&) { platform::guard([this] { form4_->WMQueryEndSession(); }); });
}

PanelApplication::~PanelApplication()
{
    signals_.reset();
    form1_.reset();
    form13_.reset();
    form10_.reset();
    form8_.reset();
    for (const QPointer<QWidget>& old : std::as_const(retiredForm7_))
        delete old.data();
    form7_.reset();
    form5_.reset();
    form15_.reset();
    form3_.reset();
    form4_.reset();
    platform::setErrorReporter(nullptr);
    platform::setHeadlessLogHook(nullptr);
    platform::setDialogs(nullptr);
}

void PanelApplication::renewSettingsWindow()
{
    if (form7_) {
        // One of the old window's handlers may still be on the stack (a box it opened lets the tray menu and the
        // web page run): it is hidden now and deleted by the event loop once that handler has returned.
        TForm7* old = form7_.release();
        old->hide();
        old->setObjectName(QString());
        old->deleteLater();
        retiredForm7_.removeAll(nullptr);
        retiredForm7_ << QPointer<QWidget>(old);
    }
    form7_ = std::make_unique<TForm7>();
}

std::optional<int> PanelApplication::start(const QString& programFile, const QString& firstArg)
{
    form4_->ProgramFile = programFile;
    form4_->FirstArg = firstArg;
    std::optional<int> result;
    // An error that escapes the start-up is reported like any other, and ends the program.
    if (!platform::guard([&] { result = form4_->MCreate(form4_.get()); }))
        return 1;
    return result;
}

int PanelApplication::run(const QString& programFile, const QString& firstArg)
{
    if (const std::optional<int> end = start(programFile, firstArg))
        return *end;
    // An exit that came while the start-up was still running could not stop a loop not yet started.
    if (form4_->Exiting) {
        // A session end during the start-up's own start waited for it: stop what it started.
        if (form4_->ExitAfterStart) {
            form4_->ExitAfterStart = false;
            platform::guard([this] { form4_->MExit(form4_.get()); });
        }
        return 0;
    }
    return QApplication::exec();
}
