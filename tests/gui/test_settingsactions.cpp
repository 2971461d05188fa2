// The settings window's reset and profile buttons on a copy of the default tree: what they ask, what
// they refuse before anything is stopped, the files they leave, and the state the panel is left in.

#include "ShellFixture.h"
#include "core/IniFile.h"
#include "core/ListRows.h"
#include "core/Profiles.h"
#include "core/Text.h"
#include "core/WebCredential.h"
#include "settings/HintComboBox.h"
#include "settings/SettingsActions.h"
#include "settings/TForm7.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

using platform::Button;

namespace
{

// Runs the reset and profile actions against a real settings window and checks what they leave:
// message boxes, files, init.ini keys, the profile list and the server state. The fixture adds a
// second profile, Work, beside Default and fills the list from disk. A test then queues answers in
// boxes.answers, types a name or selects a row, calls the action or clicks its button, and reads
// boxes.shown and the files. The main form f carries the shared state: ProfileName is the current
// profile, and ServerState turns stBusy when a reset, switch or new profile has gone through.
struct ActionsPanel : shelltest::ShellPanel {
    TForm7 window;
    // Declared after window because both initialisers need it as parent; through that parent the
    // window also deletes them.
    QLineEdit* name = new QLineEdit(&window);
    QLabel* nameLabel = new QLabel(QStringLiteral("New profile name"), &window);

    ActionsPanel()
    {
        f.AppTitle = QStringLiteral("Tavrix");
        // NewProfile is handed only the window, so the object name is what ties this field to the
        // action.
        name->setObjectName(QStringLiteral("Edit22"));
        nameLabel->setObjectName(QStringLiteral("Label45"));
        // start=9 and the two alias names are markers: later tests compare these bytes to tell a
        // copied or untouched Work from a rebuilt Default.
        file(QStringLiteral("userdata/profiles/Work.ini"), "[main]\nstart=9\n");
        file(QStringLiteral("userdata/profiles/Work_aliases.txt"), "w.test;v.test\n");
        // Comes last, because Work is listed only if its file is already on disk.
        settings::FillProfileList(f, &window);
    }

    // Reads the file anew on every call, so a test sees what an action wrote and not what the form
    // holds in memory.
    QString init(const char* key) const
    {
        return core::IniFile::readValue(core::initIniPath(root()), QStringLiteral("main"), QString::fromLatin1(key));
    }
    QByteArray read(const char* rel) const { return tree.tree.read(QString::fromUtf8(rel)); }
    bool exists(const char* rel) const { return QFileInfo::exists(tree.tree.file(QString::fromUtf8(rel))); }
    QStringList listed() const
    {
        QStringList out;
        for (int i = 0; i < window.ListBox1->count(); ++i)
            out << window.ListBox1->item(i)->text();
        return out;
    }
    void select(const QString& profile)
    {
        // MatchFixedString alone ignores case in Qt; the second flag makes the match exact.
        const auto items = window.ListBox1->findItems(profile, Qt::MatchFixedString | Qt::MatchCaseSensitive);
        // ASSERT needs a void function, and on failure it leaves only this helper, not the test
        // that called it.
        ASSERT_EQ(items.size(), 1);
        window.ListBox1->setCurrentItem(items.first());
    }
    // Gives an empty string when no box was shown, so failure messages can print it without a
    // check of their own.
    QString lastBox() const { return boxes.shown.isEmpty() ? QString() : boxes.shown.last().text; }
};

// Searches depth first through the submenus. The caption must match whole, so the leading space of
// a profile entry such as " Work" has to be passed too.
bool menuNames(const QMenu* menu, const QString& caption)
{
    for (const QAction* a : menu->actions())
        if (a->text() == caption || (a->menu() && menuNames(a->menu(), caption)))
            return true;
    return false;
}

} // namespace

TEST(SettingsActions, ResetRebuildsDefaultAndSwitchesToIt)
{
    ActionsPanel p;
    // Work is made current so that the move to Default can be seen.
    p.f.ProfileName = QStringLiteral("Work");
    // The two list files meet opposite fates below: the aliases are deleted, the links stay byte
    // for byte, byte order mark included.
    p.file(QStringLiteral("userdata/profiles/Default_aliases.txt"), "a.test;b.test\n");
    p.file(QStringLiteral("userdata/profiles/Default_links.txt"), "\xEF\xBB\xBF"
                                                                  "Docs;-;https://docs.test/\n");
    // A password of the user's own, so that its return to the derived default shows in init.ini.
    paneltest::setIni(p.tree.tree, p.tree.init(), QStringLiteral("pass"), QStringLiteral("\"mine\""));
    // Default.ini must end up equal to this file, byte for byte.
    const QByteArray defaults = p.read("modules/system/confsetup.txt");

    // Cancel: nothing changes, also while the servers are stopped the question comes.
    p.boxes.answers = {Button::Cancel};
    settings::ResetToDefaults(p.f);
    ASSERT_EQ(p.boxes.shown.size(), 1);
    EXPECT_EQ(p.lastBox(), p.text(QStringLiteral("sv195")));
    EXPECT_EQ(p.f.ProfileName, QStringLiteral("Work"));
    EXPECT_TRUE(p.exists("userdata/profiles/Default_aliases.txt"));
    EXPECT_EQ(p.f.ServerState, stStopped);

    // The answer list is set again, since the first call was answered with Cancel.
    p.boxes.answers = {Button::OK};
    settings::ResetToDefaults(p.f);
    EXPECT_EQ(p.f.ProfileName, QStringLiteral("Default"));
    EXPECT_EQ(p.f.ServerState, stBusy) << "busy until the reload";
    EXPECT_EQ(p.read("userdata/profiles/Default.ini"), defaults);
    // The same derived string stands in the row twice, as login and as password.
    const QString ftp = core::defaultFtpCredential(QStringLiteral("K"));
    EXPECT_EQ(p.read("userdata/profiles/Default_ftpusers.txt"), (":;" + ftp + ";" + ftp + ";rw;%sitedir%/\n").toUtf8());
    EXPECT_FALSE(p.exists("userdata/profiles/Default_aliases.txt"));
    EXPECT_EQ(p.read("userdata/profiles/Default_links.txt"), "\xEF\xBB\xBF"
                                                             "Docs;-;https://docs.test/\n");
    // Only Default is rebuilt, even though Work was the current profile when the reset began.
    EXPECT_EQ(p.read("userdata/profiles/Work.ini"), "[main]\nstart=9\n");
    EXPECT_EQ(p.init("profile"), QStringLiteral("Default"));
    EXPECT_EQ(p.init("pass"), core::defaultWebCredential(QStringLiteral("K")));
    EXPECT_EQ(p.init("lang"), QStringLiteral("English"));
}

TEST(SettingsActions, ResetWithoutTheDefaultProfileSaysSoAndStopsNothing)
{
    ActionsPanel p;
    // The reset takes its new Default.ini from this file, so without it there is nothing to build
    // from.
    QFile::remove(p.tree.tree.file(QStringLiteral("modules/system/confsetup.txt")));
    const QByteArray before = p.read("userdata/init.ini");
    settings::ResetToDefaults(p.f);
    ASSERT_EQ(p.boxes.shown.size(), 1);
    EXPECT_EQ(p.boxes.shown.first().type, platform::MsgType::Error);
    // The error has to name the file that is missing.
    EXPECT_TRUE(p.lastBox().contains(QStringLiteral("confsetup.txt"))) << p.lastBox().toStdString();
    EXPECT_EQ(p.f.ServerState, stStopped);
    // A byte comparison also catches a profile or password key written before the refusal.
    EXPECT_EQ(p.read("userdata/init.ini"), before);
}

// One table of new profile names. A refusal comes before anything is stopped or written; a name that
// is taken leaves a profile whose every file can be written again, temporary included.
TEST(SettingsActions, NewProfileNames)
{
    // The limit of 218 counts UTF-8 bytes, not characters: 218 letters n make 218 bytes, and 109
    // two-byte letters make 218 as well. One more of either gives 219 or 220 bytes and the box
    // sv2556.
    const QString maxAscii(218, QLatin1Char('n'));
    const QString maxCyrillic = QString(109, QChar(0x0436)); // "ж", two bytes each
    // Three rules show in the rows. Taken names are compared without regard to case, so "work"
    // clashes with Work. Control characters at the ends are trimmed, but inside the name they are
    // refused: "a\tb" fails, while the row starting with a tab and ending with a line break is
    // made. Dots and slashes are refused; spaces, brackets and +_- are accepted.
    const struct {
        QString typed;
        const char* box; // language key of the error, "" for none, "made" for a profile made
    } cases[] = {
        {"   ", ""},
        {"work", "sv143"},
        {"DEFAULT", "sv143"},
        {"my.profile", "sv163"},
        {"a/b", "sv163"},
        {"..", "sv163"},
        {"a\nb", "sv163"},
        {"a\tb", "sv163"},
        {"a\vb", "sv163"},
        {"a\rb", "sv163"},
        {QStringLiteral("a") + QChar(0x7F) + "b", "sv163"},
        {QStringLiteral("a") + QChar(0x85) + "b", "sv163"},
        {maxAscii + "n", "sv2556"},
        {maxCyrillic + QChar(0x0436), "sv2556"},
        {"\t  Мой (2) {x} [y] +_- \n", "made"},
        {maxAscii, "made"},
        {maxCyrillic, "made"},
    };
    for (const auto& c : cases) {
        // A fresh panel for each row, so a profile made by one cannot make the next name count as
        // taken, and the box list starts empty.
        ActionsPanel p;
        const QByteArray init = p.read("userdata/init.ini");
        // Hidden files are listed too, so a leftover whose name starts with a dot would show up in
        // the comparison below.
        const QStringList files = QDir(core::profilesDir(p.root())).entryList(QDir::Files | QDir::Hidden);
        int checks = 0, saves = 0;
        p.name->setText(c.typed);
        // The first callback is the check of the window's fields, the second the save. The comma
        // operator counts the call and then returns true.
        settings::NewProfile(p.f, &p.window, {[&] { return ++checks, true; }, [&] { return ++saves, true; }});
        const std::string what = c.typed.toStdString();
        // What the action should store: the typed text without its outer blanks and control
        // characters.
        const QString name = core::trimCtl(c.typed);
        // Compares the text; == on two const char pointers would compare addresses.
        if (qstrcmp(c.box, "made") == 0) {
            EXPECT_TRUE(p.boxes.shown.isEmpty()) << what;
            EXPECT_EQ(saves, 1) << what;
            EXPECT_EQ(p.init("profile"), name) << what;
            // Stops here if the profile was not made, since the writes below would create its
            // files and hide that.
            ASSERT_TRUE(core::listProfiles(p.root()).contains(name)) << what;
            // Every file of the profile, written as a save writes it.
            const QString dir = core::profilesDir(p.root());
            QString error;
            // At the 218-byte limit this shows that the longest endings still fit into a file
            // name.
            EXPECT_TRUE(core::IniFile::writeValue(core::profileIniPath(p.root(), name), "main", "start", "7", &error))
                << what << error.toStdString();
            for (const core::ListFileSpec& spec : core::listFiles())
                EXPECT_TRUE(core::writeListFile(core::listFilePath(p.root(), name, spec.kind), spec, {}, {}, &error))
                    << what << spec.ending << error.toStdString();
            continue;
        }
        // A name of blanks trims to nothing and ends quietly, without a box.
        if (*c.box == 0) {
            EXPECT_TRUE(p.boxes.shown.isEmpty()) << what;
        } else {
            ASSERT_EQ(p.boxes.shown.size(), 1) << what;
            EXPECT_EQ(p.boxes.shown.first().type, platform::MsgType::Error);
            // The shown text has its placeholders filled in, so only the part before the first
            // brace is compared. With no brace, section returns the whole text.
            EXPECT_TRUE(p.lastBox().startsWith(p.text(QString::fromLatin1(c.box)).section('{', 0, 0)))
                << what << " " << p.lastBox().toStdString();
        }
        if (qstrcmp(c.box, "sv163") == 0) {
            // The caption at the end comes from Label45, so the user can see which field is meant.
            EXPECT_TRUE(p.lastBox().endsWith(QStringLiteral("\nNew profile name")));
        }
        if (qstrcmp(c.box, "sv2556") == 0) {
            // The user is told the limit itself.
            EXPECT_TRUE(p.lastBox().contains("218")) << p.lastBox().toStdString();
        }
        // Zero calls shows that the name is judged before the window's other fields are looked at.
        EXPECT_EQ(checks, 0) << what;
        EXPECT_EQ(core::listProfiles(p.root()), QStringList({"Default", "Work"})) << what;
        EXPECT_EQ(QDir(core::profilesDir(p.root())).entryList(QDir::Files | QDir::Hidden), files) << what;
        EXPECT_EQ(p.read("userdata/init.ini"), init) << what;
        EXPECT_EQ(p.f.ServerState, stStopped) << what;
    }

    // A field the save refuses (its own box) stops the new profile too.
    ActionsPanel p;
    int checks = 0, saves = 0;
    p.name->setText(QStringLiteral("Fine"));
    // The name is good here, so the check does run, once, and its false ends the action before the
    // copy and the save.
    settings::NewProfile(p.f, &p.window, {[&] { return ++checks, false; }, [&] { return ++saves, true; }});
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(core::listProfiles(p.root()), QStringList({"Default", "Work"}));
    EXPECT_EQ(p.f.ServerState, stStopped);
}

// When the new profile cannot become current (init.ini cannot be written), what the copy made goes.
TEST(SettingsActions, ANewProfileThatCannotBecomeCurrentLeavesNoFile)
{
    ActionsPanel p;
    const QString init = core::initIniPath(p.root());
    ASSERT_TRUE(QFile::remove(init));
    ASSERT_TRUE(QDir().mkdir(init)); // a folder in its place: read and write both fail
    // Taken after init.ini was replaced; that folder lies outside the profiles folder and does not
    // affect the list.
    const QStringList before = QDir(core::profilesDir(p.root())).entryList(QDir::Files | QDir::Hidden);
    p.name->setText(QStringLiteral("Fine"));
    settings::NewProfile(p.f, &p.window, {[] { return true; }, [] { return true; }});
    ASSERT_EQ(p.boxes.shown.size(), 1);
    // The error names the profile that could not be made current.
    EXPECT_TRUE(p.lastBox().contains(QStringLiteral("Fine"))) << p.lastBox().toStdString();
    // Equal lists mean that the copied files were removed again, hidden ones included.
    EXPECT_EQ(QDir(core::profilesDir(p.root())).entryList(QDir::Files | QDir::Hidden), before);
    EXPECT_EQ(p.f.ProfileName, QStringLiteral("Default"));
}

TEST(SettingsActions, NewProfileCopiesTheCurrentOneThenSavesIntoIt)
{
    ActionsPanel p;
    // The copy is taken from the current profile; Work's marker bytes show that it was not
    // Default.
    p.f.ProfileName = QStringLiteral("Work");
    QString savedInto;
    p.name->setText(QStringLiteral("  Мой (2)  "));
    settings::NewProfile(p.f, &p.window,
                         {[] { return true; },
                          [&] {
                              // Captured inside the save callback, because only there can the
                              // order be seen: ProfileName must already be the new one when the
                              // save runs, or the edits would land in Work.
                              savedInto = p.f.ProfileName;
                              return true;
                          }});
    EXPECT_TRUE(p.boxes.shown.isEmpty()) << "no question while the servers are stopped";
    EXPECT_EQ(savedInto, QStringLiteral("Мой (2)"));
    EXPECT_EQ(p.f.ProfileName, QStringLiteral("Мой (2)"));
    // The field is cleared after success, ready for another name.
    EXPECT_TRUE(p.name->text().isEmpty());
    EXPECT_EQ(p.init("profile"), QStringLiteral("Мой (2)"));
    // The save callback writes nothing here, so these bytes can only come from the copy.
    EXPECT_EQ(p.read("userdata/profiles/Мой (2).ini"), "[main]\nstart=9\n");
    EXPECT_EQ(p.read("userdata/profiles/Мой (2)_aliases.txt"), "w.test;v.test\n");
    EXPECT_EQ(p.f.ServerState, stBusy);
}

TEST(SettingsActions, SwitchAsksOnlyWhileRunningAndWritesTheProfile)
{
    ActionsPanel p;
    // Default is already current, so the action returns before any question or change of state.
    p.select(QStringLiteral("Default"));
    settings::SwitchToSelectedProfile(p.f, &p.window);
    EXPECT_TRUE(p.boxes.shown.isEmpty());
    EXPECT_EQ(p.f.ServerState, stStopped) << "the current profile: nothing happens";

    p.select(QStringLiteral("Work"));
    // The state is set by hand; no server has to run for the action to ask.
    p.f.ServerState = stRunning;
    p.boxes.answers = {Button::Cancel};
    settings::SwitchToSelectedProfile(p.f, &p.window);
    ASSERT_EQ(p.boxes.shown.size(), 1);
    EXPECT_EQ(p.lastBox(), p.text(QStringLiteral("sv206")));
    // Cancel must leave both the form and init.ini on the old profile.
    EXPECT_EQ(p.f.ProfileName, QStringLiteral("Default"));
    EXPECT_EQ(p.init("profile"), QStringLiteral("Default"));

    p.f.ServerState = stStopped;
    settings::SwitchToSelectedProfile(p.f, &p.window);
    // The count runs over the whole test: still 1 means that the stopped switch added no box to
    // the earlier one.
    EXPECT_EQ(p.boxes.shown.size(), 1);
    EXPECT_EQ(p.f.ProfileName, QStringLiteral("Work"));
    EXPECT_EQ(p.init("profile"), QStringLiteral("Work"));
    EXPECT_EQ(p.f.ServerState, stBusy);
}

TEST(SettingsActions, DeleteAsksAlwaysAndSparesTheCurrentProfile)
{
    ActionsPanel p;
    // Builds the popup menu, so that the entry for Work is there to disappear.
    p.rebuild();
    ASSERT_TRUE(menuNames(p.f.PopupMenu1, QStringLiteral(" Work")));
    // A list file the fixture did not write, to show that the deletion covers more than the .ini
    // and the aliases.
    p.file(QStringLiteral("userdata/profiles/Work_links.txt"), "x;-;y\n");

    p.select(QStringLiteral("Default"));
    p.f.ProfileName = QStringLiteral("default"); // compared without regard to case
    settings::DeleteSelectedProfile(p.f, &p.window);
    ASSERT_EQ(p.boxes.shown.size(), 1);
    // A refusal with its own text, not the delete question sv202.
    EXPECT_EQ(p.lastBox(), p.text(QStringLiteral("sv144")));
    p.f.ProfileName = QStringLiteral("Default");

    p.select(QStringLiteral("Work"));
    p.boxes.answers = {Button::Cancel};
    settings::DeleteSelectedProfile(p.f, &p.window);
    EXPECT_EQ(p.lastBox(), p.text(QStringLiteral("sv202")));
    EXPECT_TRUE(p.exists("userdata/profiles/Work.ini"));

    p.boxes.answers = {Button::OK};
    settings::DeleteSelectedProfile(p.f, &p.window);
    for (const char* gone :
         {"userdata/profiles/Work.ini", "userdata/profiles/Work_aliases.txt", "userdata/profiles/Work_links.txt"})
        EXPECT_FALSE(p.exists(gone)) << gone;
    // The list and the menu are both refreshed, so neither still offers a profile whose files are
    // gone.
    EXPECT_EQ(p.listed(), QStringList({"Default"}));
    // The selection falls back to the current profile instead of staying empty.
    EXPECT_EQ(p.window.ListBox1->currentItem()->text(), QStringLiteral("Default"));
    EXPECT_FALSE(menuNames(p.f.PopupMenu1, QStringLiteral(" Work")));
    // The delete button must be usable again once the action is over.
    EXPECT_TRUE(p.window.Button10->isEnabled());
    EXPECT_EQ(p.f.ServerState, stStopped);
    EXPECT_EQ(p.f.TrayImageIndex, 0);
}

// While the servers run, the rebuilt menu is in the running state: Start off, Restart and Stop on.
TEST(SettingsActions, DeleteWhileRunningLeavesTheMenuRunning)
{
    ActionsPanel p;
    p.f.ServerState = stRunning;
    // Rebuilt after the state is set, so the menu shows the running state before the deletion.
    p.rebuild();
    p.select(QStringLiteral("Work"));
    p.boxes.answers = {Button::OK};
    settings::DeleteSelectedProfile(p.f, &p.window);
    EXPECT_FALSE(p.exists("userdata/profiles/Work.ini"));
    // Looks the entry up by its translated caption on each call, among the top-level actions only.
    // The return type is spelled out because QAction* and nullptr would not deduce to one type.
    auto entry = [&](const char* key) -> QAction* {
        for (QAction* a : p.f.PopupMenu1->actions())
            if (a->text() == p.text(QString::fromLatin1(key)))
                return a;
        return nullptr;
    };
    // Guards the dereference that follows.
    ASSERT_NE(entry("sv1"), nullptr);
    EXPECT_FALSE(entry("sv1")->isEnabled()) << "Start";
    EXPECT_TRUE(entry("sv2")->isEnabled()) << "Restart";
    EXPECT_TRUE(entry("sv3")->isEnabled()) << "Stop";
    // Deleting a profile that is not current neither stops the servers nor marks the panel busy.
    EXPECT_EQ(p.f.ServerState, stRunning);
    EXPECT_EQ(p.f.TrayImageIndex, stRunning);
}

// A current profile that is not in the list selects nothing, so Delete and Switch have no target.
TEST(SettingsActions, WithoutTheCurrentProfileListedNothingIsSelected)
{
    ActionsPanel p;
    p.f.ProfileName = QStringLiteral("Gone");
    // The second fill of the same list: exactly two names afterwards shows that it replaces the
    // rows and does not append.
    settings::FillProfileList(p.f, &p.window);
    EXPECT_EQ(p.listed(), QStringList({"Default", "Work"}));
    EXPECT_EQ(p.window.ListBox1->currentItem(), nullptr);
    EXPECT_TRUE(p.window.ListBox1->selectedItems().isEmpty());
    // OK is queued on purpose: if the action asked after all, it would go on to delete, and the
    // checks below would notice.
    p.boxes.answers = {Button::OK};
    settings::DeleteSelectedProfile(p.f, &p.window);
    EXPECT_TRUE(p.boxes.shown.isEmpty()) << p.lastBox().toStdString();
    EXPECT_TRUE(p.exists("userdata/profiles/Work.ini"));
    EXPECT_TRUE(p.exists("userdata/profiles/Default.ini"));
}

// The window's buttons reach these actions: each asks its own question (answered Cancel here).
TEST(SettingsActions, WindowButtonsAskTheirQuestions)
{
    ActionsPanel p;
    // Stays selected through both cancelled questions, so the switch at the end still has a target
    // other than the current profile.
    p.select(QStringLiteral("Work"));
    const struct {
        QPushButton* button;
        const char* question;
    } buttons[] = {{p.window.Button7, "sv195"}, {p.window.Button10, "sv202"}};
    for (const auto& b : buttons) {
        p.boxes.answers = {Button::Cancel};
        // click() runs the connected slot before it returns, so the box is already recorded on the
        // next line.
        b.button->click();
        EXPECT_EQ(p.lastBox(), p.text(QString::fromLatin1(b.question))) << b.question;
    }
    // Switching while stopped asks nothing and goes on.
    p.window.Button9->click();
    EXPECT_EQ(p.f.ProfileName, QStringLiteral("Work"));
}

// The autostart page's add and delete act on the window's own list, the one the loader fills and the
// save writes.
TEST(SettingsActions, AutostartPageAddsAndDeletesInTheWindowsList)
{
    ActionsPanel p;
    auto* path = p.window.findChild<QLineEdit*>(QStringLiteral("Edit39"));
    auto* add = p.window.findChild<QPushButton*>(QStringLiteral("Button19"));
    auto* remove = p.window.findChild<QPushButton*>(QStringLiteral("BitBtn6"));
    // findChild returns null for a wrong name or type, so all three are checked before use.
    ASSERT_TRUE(path && add && remove);
    path->setText(QStringLiteral("/usr/bin/b-tool"));
    add->click();
    // Typed second but expected in row 0: a plain append would put it in row 1.
    path->setText(QStringLiteral("/usr/bin/a-tool"));
    add->click();
    ASSERT_EQ(p.window.ListBox2->count(), 2);
    EXPECT_EQ(p.window.ListBox2->item(0)->text(), QStringLiteral("/usr/bin/a-tool"));
    // Remove works on the selected rows, so the row is selected first.
    p.window.ListBox2->item(0)->setSelected(true);
    remove->click();
    ASSERT_EQ(p.window.ListBox2->count(), 1);
    EXPECT_EQ(p.window.ListBox2->item(0)->text(), QStringLiteral("/usr/bin/b-tool"));
}

// The scheduler page's add puts the job into the window's own grid, the one the save writes.
TEST(SettingsActions, SchedulerPageAddsToTheWindowsGrid)
{
    ActionsPanel p;
    // Listed in the order of the finished cron line: five time fields, then the command. 0 and 3
    // with three stars are joined by spaces to "0 3 * * *", which is 03:00 every day.
    const std::pair<const char*, const char*> fields[] = {{"Edit32", "0"}, {"Edit33", "3"}, {"Edit37", "*"},
                                                          {"Edit34", "*"}, {"Edit35", "*"}, {"Edit36", "/usr/bin/job"}};
    for (const auto& [name, value] : fields) {
        auto* edit = p.window.findChild<QLineEdit*>(QString::fromLatin1(name));
        ASSERT_NE(edit, nullptr) << name;
        edit->setText(QString::fromLatin1(value));
    }
    p.window.findChild<QPushButton*>(QStringLiteral("Button17"))->click();
    EXPECT_TRUE(p.boxes.shown.isEmpty()) << p.lastBox().toStdString();
    QTableWidget* jobs = p.window.StringGrid5;
    ASSERT_GE(jobs->rowCount(), 1);
    // QTableWidget::item returns null for a cell that was never filled, so the cell is checked
    // before its text is read.
    ASSERT_NE(jobs->item(0, 1), nullptr);
    EXPECT_EQ(jobs->item(0, 0)->text(), QStringLiteral("0 3 * * *"));
    EXPECT_EQ(jobs->item(0, 1)->text(), QStringLiteral("/usr/bin/job"));
}

// The links page's add puts the link into the window's own grid, the one the save writes.
TEST(SettingsActions, LinksPageAddsToTheWindowsGrid)
{
    ActionsPanel p;
    p.window.findChild<QLineEdit*>(QStringLiteral("Edit27"))->setText(QStringLiteral("Docs"));
    p.window.findChild<QLineEdit*>(QStringLiteral("Edit24"))->setText(QStringLiteral("/usr/share/doc"));
    p.window.findChild<QPushButton*>(QStringLiteral("Button6"))->click();
    EXPECT_TRUE(p.boxes.shown.isEmpty()) << p.lastBox().toStdString();
    QTableWidget* links = p.window.StringGrid3;
    ASSERT_NE(links->item(0, 0), nullptr);
    EXPECT_EQ(links->item(0, 0)->text(), QStringLiteral("Docs"));
    EXPECT_EQ(links->item(0, 2)->text(), QStringLiteral("/usr/share/doc"));
}

// The domain, alias and FTP pages add into the window's own grids, the ones the loader fills and the save
// writes; a new domain is offered on the alias page at once.
TEST(SettingsActions, DomainAliasAndFtpPagesAddToTheWindowsGrids)
{
    ActionsPanel p;
    TForm7& w = p.window;
    w.Edit25->setText(QStringLiteral("shop.test"));
    w.Edit26->setText(QStringLiteral("/shop"));
    w.findChild<QPushButton*>(QStringLiteral("Button16"))->click();
    EXPECT_TRUE(p.boxes.shown.isEmpty()) << p.lastBox().toStdString();
    ASSERT_NE(w.StringGrid4->item(0, 1), nullptr);
    EXPECT_EQ(w.StringGrid4->item(0, 0)->text(), QStringLiteral("shop.test"));
    EXPECT_EQ(w.StringGrid4->item(0, 1)->text(), QStringLiteral("/shop"));
    EXPECT_GE(w.ComboBox2->findText(QStringLiteral("*.shop.test")), 0);
    // findText gives -1 when the text is missing; the index is kept because the alias below needs
    // this very row.
    const int target = w.ComboBox1->findText(QStringLiteral("shop.test"));
    ASSERT_GE(target, 0);

    // The alias is typed as free text, while its target is picked from the known domains.
    w.ComboBox2->setEditText(QStringLiteral("www.shop.test"));
    w.ComboBox1->setCurrentIndex(target);
    w.findChild<QPushButton*>(QStringLiteral("Button3"))->click();
    EXPECT_TRUE(p.boxes.shown.isEmpty()) << p.lastBox().toStdString();
    ASSERT_NE(w.StringGrid1->item(0, 1), nullptr);
    EXPECT_EQ(w.StringGrid1->item(0, 0)->text(), QStringLiteral("www.shop.test"));
    EXPECT_EQ(w.StringGrid1->item(0, 1)->text(), QStringLiteral("shop.test"));

    w.CheckBox30->setChecked(true);
    w.Edit5->setText(QStringLiteral("bob"));
    w.Edit6->setText(QStringLiteral("pw1"));
    w.Edit23->setText(QStringLiteral("%sitedir%/shop"));
    w.ComboBox8->setCurrentIndex(0);
    w.findChild<QPushButton*>(QStringLiteral("Button11"))->click();
    EXPECT_TRUE(p.boxes.shown.isEmpty()) << p.lastBox().toStdString();
    QStringList row;
    // An unfilled cell becomes an empty string, so a missing value shows as a mismatch instead of
    // a null dereference.
    for (int c = 0; c < w.StringGrid2->columnCount(); ++c)
        row << (w.StringGrid2->item(0, c) ? w.StringGrid2->item(0, c)->text() : QString());
    // The ":" in front was not typed; the add supplies it. Index 0 of ComboBox8 comes out as "ro".
    EXPECT_EQ(row, QStringList({":", "bob", "pw1", "ro", "%sitedir%/shop"}));
    // The grid holds the password as plain text while the field goes on masking it.
    EXPECT_EQ(w.Edit6->echoMode(), QLineEdit::Password);

    // Sites from folder names only: the domain list gives way to the empty memo under it.
    w.applyTexts();
    ASSERT_GE(w.ComboBox16->count(), 1);
    w.ComboBox16->setCurrentIndex(0);
    // Called directly because setCurrentIndex emits nothing when row 0 is already the current one.
    w.ComboBox16Change();
    // isHidden asks about the widget's own flag; isVisible would be false for every control here,
    // since the window is never shown.
    EXPECT_TRUE(w.StringGrid4->isHidden());
    EXPECT_FALSE(w.Memo1->isHidden());
    // The memo can only take the grid's place if both have the same parent.
    EXPECT_EQ(w.Memo1->parentWidget(), w.StringGrid4->parentWidget());
}
