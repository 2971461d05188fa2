// Every text the user meets is in the interface's language: after a first start in which the language was
// chosen in the picker, and after each switch of the language in the settings window (English to Russian
// and back). Looked at: the About, update, converter and log windows, every page of the settings window,
// the progress windows and the panel's own question boxes as the windowed dialogs show them. No text may
// be another language's (LanguageChecks.h tells them apart).

#include "LanguageChecks.h"
#include "PanelTree.h"
#include "app/Display.h"
#include "app/MessageBoxDialogs.h"
#include "app/PanelApplication.h"
#include "app/general.h"
#include "core/Text.h"
#include "settings/TForm7.h"
#include "windows/TForm1.h"
#include "windows/TForm10.h"
#include "windows/TForm13.h"
#include "windows/TForm15.h"
#include "windows/TForm3.h"
#include "windows/TForm5.h"
#include "windows/TForm8.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace
{

// The settings window's lists whose entries are names: versions, drive letters, addresses, charsets,
// languages, styles, site folders' names and the sites.
const QStringList kSettingsNameLists{"ComboBox3",  "ComboBox4",  "ComboBox12",  "ComboBox5",  "ComboBox13",
                                     "ComboBox17", "ComboBox21", "ComboBox18",  "ComboBox11", "ComboBox19",
                                     "ComboBox6",  "ComboBox7",  "ComboBoxEx1", "ComboBox22", "ComboBox20",
                                     "ComboBox1",  "ComboBox2"};

// A panel on a copy of the default tree, run through its start-up as the program runs it.
struct Session {
    paneltest::PanelTree t;
    paneltest::RecordingDialogs boxes;
    std::unique_ptr<PanelApplication> panel;

    Session()
    {
        qputenv("TAVRIX_HOSTS_FILE", t.tree.write(QStringLiteral("etc/hosts"), "127.0.0.1 localhost\n").toUtf8());
        // The settings window offers the versions of these folders and refuses to open without them.
        t.tree.mkdir(QStringLiteral("modules/php/PHP-8.2"));
        t.tree.mkdir(QStringLiteral("modules/http/Apache-2.4"));
        paneltest::setIni(t.tree, t.profile(), QStringLiteral("httpdriver"), QStringLiteral("none"));
        paneltest::setIni(t.tree, t.profile(), QStringLiteral("crdomain"), QStringLiteral("0"));
        paneltest::setIni(t.tree, t.profile(), QStringLiteral("balloon"), QStringLiteral("0"));
        setHasDisplayForTests(true);
        panel = std::make_unique<PanelApplication>();
        platform::setDialogs(&boxes);
    }
    ~Session()
    {
        panel.reset();
        platform::setDialogs(nullptr);
        setHasDisplayForTests(std::nullopt);
        qunsetenv("TAVRIX_HOSTS_FILE");
        // A panel that ended asked the application loop to end; one turn of the loop takes that request.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
    TForm4& f() { return panel->form(); }

    // A first start: no language yet, so the picker asks, and the user presses one of its buttons.
    ::testing::AssertionResult startChoosing(QPushButton* TForm3::*button)
    {
        paneltest::setIni(t.tree, t.init(), QStringLiteral("lang"), QString());
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (Form3 && Form3->isVisible()) {
                poll.stop();
                (Form3->*button)->click();
            }
        });
        poll.start();
        const std::optional<int> end = panel->start(t.program(), QString());
        if (end.has_value())
            return ::testing::AssertionFailure() << "the start ended with " << *end;
        return ::testing::AssertionSuccess();
    }

    // The language chosen in the settings window and saved, as the user switches it; the panel reloads
    // and opens a new settings window.
    ::testing::AssertionResult switchTo(const QString& language)
    {
        f().MSettings(&f());
        TForm7* old = Form7;
        const int at = Form7->ComboBoxEx1->findData(language);
        if (at < 0)
            return ::testing::AssertionFailure() << "no language " << language.toStdString();
        Form7->ComboBoxEx1->setCurrentIndex(at);
        Form7->Button2->click();
        if (!testsupport::waitUntil([&] { return f().LangName == language && Form7 != old && Form7->isVisible(); }))
            return ::testing::AssertionFailure()
                   << "no reload into " << language.toStdString() << "; boxes: " << boxTexts().join('|').toStdString();
        return ::testing::AssertionSuccess();
    }
    QStringList boxTexts() const
    {
        QStringList out;
        for (const platform::Message& m : boxes.shown)
            out << m.text;
        return out;
    }

    // What the windowed dialogs show of a question with these buttons (the save question's text).
    QStringList questionBox(platform::Buttons buttons)
    {
        platform::Message m;
        m.type = platform::MsgType::Warning;
        m.text = core::langText(QStringLiteral("sv205"));
        m.caption = f().AppTitle;
        m.buttons = buttons;
        QStringList texts;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                poll.stop();
                texts = langcheck::visibleTexts(box);
                box->reject();
            }
        });
        poll.start();
        MessageBoxDialogs windowed;
        windowed.show(m);
        return texts;
    }

    // The words of another language than language in every window and box, each with where it stands.
    QStringList foreignWords(const QString& language)
    {
        f().MSettings(&f()); // the settings window, as the tray menu opens it
        const struct {
            QWidget* window;
            QStringList nameLists;
        } windows[] = {
            {Form5, {}}, {Form7, kSettingsNameLists}, {Form8, {"ComboBox1"}}, {Form10, {}}, {Form13, {}}, {Form15, {}},
            {Form1, {}}};
        QStringList out;
        for (const auto& w : windows) {
            for (const QString& word :
                 langcheck::foreignWords(langcheck::visibleTexts(w.window, w.nameLists), language))
                out << w.window->objectName() + QStringLiteral(": ") + word;
        }
        for (const platform::Buttons buttons : {platform::Button::OK | platform::Button::Cancel,
                                                platform::Buttons(platform::Button::Yes | platform::Button::No),
                                                platform::Buttons(platform::Button::OK)}) {
            for (const QString& word : langcheck::foreignWords(questionBox(buttons), language))
                out << QStringLiteral("question box: ") + word;
        }
        return out;
    }
};

} // namespace

// The FTP page's check box before the login was made before any language was loaded; it, the About
// window, the start-up window and every other text follow the language the picker chose.
TEST(LanguageTexts, AFirstStartSpeaksTheLanguageChosenInThePicker)
{
    const struct {
        const char* language;
        QPushButton* TForm3::*button;
    } cases[] = {{"Russian", &TForm3::BitBtn1}, {"English", &TForm3::BitBtn3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        Session s;
        ASSERT_TRUE(s.startChoosing(c.button));
        ASSERT_EQ(s.f().LangName, QString::fromLatin1(c.language));
        EXPECT_EQ(s.foreignWords(QString::fromLatin1(c.language)), QStringList());
        EXPECT_EQ(Form7->CheckBox30->text(), core::langText(QStringLiteral("sv286")));
        EXPECT_FALSE(Form7->CheckBox30->text().isEmpty());
        // The About window's description stands once, in the language's own words.
        EXPECT_EQ(langcheck::visibleTexts(Form5).filter(core::langText(QStringLiteral("sv23"))).size(), 1);
    }
}

TEST(LanguageTexts, EverySwitchInTheSettingsWindowReachesEveryText)
{
    Session s;
    ASSERT_TRUE(s.startChoosing(&TForm3::BitBtn3));
    for (const char* language : {"Russian", "English", "Russian"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(s.switchTo(QString::fromLatin1(language)));
        EXPECT_EQ(s.foreignWords(QString::fromLatin1(language)), QStringList());
        EXPECT_EQ(Form7->CheckBox30->text(), core::langText(QStringLiteral("sv286")));
    }
}
