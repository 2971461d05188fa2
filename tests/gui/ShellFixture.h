#pragma once

// A panel on the default tree whose desktop calls are recorded instead of made, whose boxes are
// recorded, and whose search path holds only the programs a test puts there (the menu panel's).

#include "PanelTree.h"
#include "TrayMenuFixture.h"
#include "platform/Shell.h"

#include <QFile>

namespace shelltest
{

using Call = platform::RecordingShell::Call;

struct ShellPanel : traytest::MenuPanel {
    platform::RecordingShell shell;
    paneltest::RecordingDialogs boxes;

    ShellPanel()
    {
        platform::setShell(&shell);
        platform::setDialogs(&boxes);
    }
    ~ShellPanel()
    {
        platform::setShell(nullptr);
        platform::setDialogs(nullptr);
    }

    // An executable file of the tree (or of the search path with onPath); returns its full path.
    QString program(const QString& rel, bool onPath = false)
    {
        const QString path = (onPath ? bin : tree.tree).write(rel, "#!/bin/sh\n");
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeUser);
        return path;
    }
    QString file(const QString& rel, const QByteArray& bytes = "x\n") { return tree.tree.write(rel, bytes); }
    QString root() const { return tree.root(); }

    QList<Call> take()
    {
        QList<Call> out = shell.calls;
        shell.calls.clear();
        return out;
    }
};

inline Call url(const QString& u)
{
    return {QStringLiteral("url"), u, {}, {}};
}
inline Call file(const QString& f)
{
    return {QStringLiteral("file"), f, {}, {}};
}
inline Call explore(const QString& f)
{
    return {QStringLiteral("explore"), f, {}, {}};
}
inline Call program(const QString& p, const QStringList& args = {}, const QString& dir = {})
{
    return {QStringLiteral("program"), p, args, dir};
}
inline Call command(const QString& c, const QString& dir)
{
    return {QStringLiteral("command"), c, {}, dir};
}

} // namespace shelltest

namespace platform
{
inline void PrintTo(const RecordingShell::Call& c, std::ostream* os)
{
    *os << c.kind.toStdString() << " " << c.target.toStdString() << " [" << c.args.join("|").toStdString() << "] in "
        << c.workDir.toStdString();
}
} // namespace platform
