// Reading the desktop's shortcuts: the argument rules of a launcher's Exec= line, and what a launcher,
// a link, a link to a launcher, a file that is no shortcut and a missing file give.

#include "core/shcut.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using core::desktopExecArguments;
using core::GetShortcutTarget;
using core::TShortCut;

TEST(ShortcutReader, ExecLineArguments)
{
    struct Case {
        const char* exec;
        QStringList args;
    };
    const Case cases[] = {
        {"/usr/bin/gimp %U", {"/usr/bin/gimp"}},
        {"firefox --new-window %u", {"firefox", "--new-window"}},
        {"\"/opt/My App/app\" -x", {"/opt/My App/app", "-x"}},
        {"sh -c \"echo \\\"hi\\\" \\$HOME\"", {"sh", "-c", "echo \"hi\" $HOME"}},
        {"app --file=%f --level=100%%", {"app", "--file=", "--level=100%"}},
        {"  app   two  ", {"app", "two"}},
        {"\"unbalanced", {}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(desktopExecArguments(QString::fromUtf8(c.exec)), c.args) << c.exec;
}

TEST(ShortcutReader, LauncherLinkAndNoShortcut)
{
    testsupport::TempTree t;
    const QString launcher = t.write("Editor.desktop", "[Desktop Action New]\nExec=/bin/false\n"
                                                       "[Desktop Entry]\nType=Application\nName=Editor\n"
                                                       "Comment=Edits text\nIcon=accessories-text-editor\n"
                                                       "Exec=/usr/bin/editor --new %F\nExec=/bin/ignored\n"
                                                       "Path=/srv/work\n");
    const TShortCut s(launcher);
    EXPECT_TRUE(s.Launcher());
    EXPECT_EQ(s.Path(), "/usr/bin/editor");
    EXPECT_EQ(s.Arguments(), QStringList{"--new"});
    EXPECT_EQ(s.WorkingDirectory(), "/srv/work");
    EXPECT_EQ(s.Description(), "Edits text");
    EXPECT_EQ(s.IconLocation(), "accessories-text-editor");

    // A link to a program points at it; a link to a launcher is that launcher.
    const QString program = t.write("bin/tool", "#!/bin/sh\n");
    ASSERT_TRUE(QFile::link(program, t.file("Tool")));
    EXPECT_EQ(GetShortcutTarget(t.file("Tool")), program);
    EXPECT_FALSE(TShortCut(t.file("Tool")).Launcher());
    ASSERT_TRUE(QFile::link(launcher, t.file("Linked")));
    EXPECT_EQ(GetShortcutTarget(t.file("Linked")), "/usr/bin/editor");
    EXPECT_TRUE(TShortCut(t.file("Linked")).Launcher());

    // A text file, a launcher without Exec= (a web link) and a missing file give no target.
    EXPECT_EQ(GetShortcutTarget(t.write("notes.txt", "Exec=/bin/sh\n")), "");
    EXPECT_EQ(GetShortcutTarget(t.write("Web.desktop", "[Desktop Entry]\nType=Link\nURL=http://x/\n")), "");
    EXPECT_EQ(GetShortcutTarget(t.file("missing.desktop")), "");
}
