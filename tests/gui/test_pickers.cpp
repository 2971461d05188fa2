// The folder and program pickers as the user meets them: the real file dialog (Qt's own, as the panel
// opens it) on a folder holding a program, a text file, a script without the execute bit and a
// subfolder, for every picker kind and file-type entry; then every program picker button of the
// settings window, in English and Russian, in the platform's look and a dark carried style. On an X
// display (the run through on-x-display) each program picker is also kept as a picture with its list, in
// artifacts/xdisplay.

#include "LanguageChecks.h"
#include "SettingsFixture.h"
#include "app/SettingsLoader.h"
#include "core/IniFile.h"
#include "core/Profiles.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListView>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using settingstest::SettingsPanel;

static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace
{

// A program, a text file and a script (neither executable) and a subfolder.
struct PickFolder {
    testsupport::TempTree tree;

    PickFolder()
    {
        tree.mkdir(QStringLiteral("sub"));
        const QFile::Permissions plain = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        const QFile::Permissions exe = plain | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        for (const auto& [name, mode] :
             {std::pair{"tool", exe}, std::pair{"notes.txt", plain}, std::pair{"backup.sh", plain}}) {
            const QString path = tree.write(QString::fromLatin1(name), "#!/bin/sh\necho hello\n");
            QFile::setPermissions(path, mode);
        }
    }
    QString path() const { return tree.path(); }
};

// The names the dialog's list shows, in its order.
QStringList shownNames(const QFileDialog& dialog)
{
    const auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
    if (list == nullptr)
        return {QStringLiteral("<no list>")};
    const QAbstractItemModel* model = list->model();
    QStringList names;
    for (int r = 0; r < model->rowCount(list->rootIndex()); ++r)
        names << model->index(r, 0, list->rootIndex()).data().toString();
    return names;
}

// What the list shows once the folder is read (on a thread of the dialog's): the expected names, or, when it
// never gets there, what it shows then. A list that reached them is watched a moment longer, so that a late
// entry still shows.
QStringList listing(const QFileDialog& dialog, const QStringList& expected)
{
    testsupport::waitUntil([&] { return shownNames(dialog) == expected; }, std::chrono::seconds(5));
    testsupport::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    return shownNames(dialog);
}

// The next entry of the dialog's file-type list, chosen as with the keyboard.
void chooseNextFileType(QFileDialog& dialog)
{
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(types, &down);
}

bool onX()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// Runs inspect on the modal file dialog that click opens, then closes the dialog as Cancel does.
void withDialogOf(const std::function<void()>& click, const std::function<void(QFileDialog&)>& inspect)
{
    bool seen = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        poll.stop();
        seen = true;
        inspect(*dialog);
        dialog->reject();
    });
    poll.start();
    click();
    EXPECT_TRUE(seen) << "no dialog opened";
}

} // namespace

// Every picker lists the folders, so the user can move through them; the program entry lists the programs
// (the files with the execute bit), the scripts entry the shell scripts, executable or not. A text file is
// offered by none.
TEST(Pickers, TheDialogListsFoldersAndTheFilesOfTheChosenType)
{
    PickFolder folder;
    const struct Case {
        settings::PickRequest::Kind kind;
        QList<QStringList> listsPerFileType; // a folder picker has no file-type list: one listing
    } cases[] = {
        {settings::PickRequest::Folder, {{"sub"}}},
        {settings::PickRequest::Program, {{"sub", "tool"}}},
        {settings::PickRequest::ProgramOrScript, {{"sub", "tool"}, {"sub", "backup.sh"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        settings::PickRequest r;
        r.kind = c.kind;
        r.title = QStringLiteral("Choose");
        r.startDir = folder.path();
        r.filterName = QStringLiteral("Programs");
        r.scriptFilterName = QStringLiteral("Scripts");
        QFileDialog dialog;
        settings::preparePickDialog(dialog, r);
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
        dialog.show();
        ASSERT_EQ(dialog.nameFilters().size(), c.kind == settings::PickRequest::Folder ? 1 : c.listsPerFileType.size());
        for (int type = 0; type < c.listsPerFileType.size(); ++type) {
            if (type > 0)
                chooseNextFileType(dialog);
            SCOPED_TRACE(dialog.selectedNameFilter().toStdString());
            EXPECT_EQ(listing(dialog, c.listsPerFileType[type]), c.listsPerFileType[type]);
        }
        // Each entry of the type list has its own name.
        if (c.kind == settings::PickRequest::ProgramOrScript) {
            EXPECT_EQ(dialog.nameFilters(), QStringList({"Programs (*)", "Scripts (*.sh)"}));
        }
    }
}

// The program pickers of the settings window (own browser, text editor and file manager; the autostart
// program) open the dialog with their title and file types in the interface's language, listing the
// start folder's programs, in the platform's look and in a dark carried style; the folder pickers speak
// the interface's language as well.
TEST(Pickers, EveryProgramPickerShowsItsListInEveryLanguageAndStyle)
{
    PickFolder folder;
    SettingsPanel p;
    settings::setPicker(nullptr); // the real dialogs
    p.f.ProgramFilesDir = folder.path();
    const QString shots = QStringLiteral(TAVRIX_BINARY_DIR "/artifacts/xdisplay");
    if (onX())
        QDir().mkpath(shots);
    for (const char* language : {"English", "Russian"}) {
        ASSERT_TRUE(core::IniFile::writeValue(core::initIniPath(p.tree.root()), "main", "lang", language));
        p.f.ChangeLang(&p.f);
        for (const char* style : {"Windows", "Carbon"}) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(language, style).toStdString());
            p.set("skin", style);
            ApplyLoaderStyleAndSizes(p.f);
            for (const char* key : {"sbrowser", "stext", "sfilebrowser"})
                p.set(key, "1");
            p.open();
            for (const char* button : {"Button4", "Button5", "Button14", "Button20"}) {
                SCOPED_TRACE(button);
                const bool autostart = QByteArray(button) == "Button20";
                QStringList types{p.text("sv178") + " (*)"};
                if (autostart)
                    types << p.text("sv2600") + " (*.sh)";
                withDialogOf(
                    [&] { p.c<QPushButton>(button)->click(); },
                    [&](QFileDialog& dialog) {
                        EXPECT_EQ(dialog.windowTitle(), p.text("sv177"));
                        EXPECT_EQ(dialog.nameFilters(), types);
                        EXPECT_EQ(listing(dialog, {"sub", "tool"}), QStringList({"sub", "tool"}));
                        const QString name = QStringLiteral("%1/picker-%2-%3-%4").arg(shots, style, language, button);
                        if (onX())
                            dialog.grab().save(name + QStringLiteral(".png"));
                        if (autostart) {
                            chooseNextFileType(dialog);
                            EXPECT_EQ(listing(dialog, {"sub", "backup.sh"}), QStringList({"sub", "backup.sh"}));
                            if (onX())
                                dialog.grab().save(name + QStringLiteral("-scripts.png"));
                        }
                        // Qt's own parts of the dialog speak the interface's language too.
                        EXPECT_EQ(langcheck::foreignWords(langcheck::visibleTexts(&dialog, {"lookInCombo"}),
                                                          QString::fromLatin1(language)),
                                  QStringList());
                    });
            }
            // The folder pickers: their title and Qt's own parts in the interface's language too.
            for (const auto& [button, title] : {std::pair{"Button12", "sv193"}, std::pair{"Button13", "sv166"},
                                                std::pair{"Button15", "sv209"}, std::pair{"Button18", "sv222"}}) {
                SCOPED_TRACE(button);
                withDialogOf([&] { p.c<QPushButton>(button)->click(); },
                             [&](QFileDialog& dialog) {
                                 EXPECT_EQ(dialog.windowTitle(), p.text(title));
                                 EXPECT_EQ(langcheck::foreignWords(langcheck::visibleTexts(&dialog, {"lookInCombo"}),
                                                                   QString::fromLatin1(language)),
                                           QStringList());
                             });
            }
            p.w.hide();
        }
    }
    p.set("skin", "Windows");
    ApplyLoaderStyleAndSizes(p.f);
}
