#pragma once

// Shortcuts as the desktop keeps them: a ".desktop" launcher (its Exec= line, Desktop Entry quoting,
// field codes dropped) or a symbolic link to a program or document.

#include <QString>
#include <QStringList>

namespace core
{

class TShortCut
{
public:
    TShortCut() = default;
    explicit TShortCut(const QString& LinkPath) { Load(LinkPath); }

    // A file that cannot be read, or is neither a launcher nor a link, leaves the shortcut empty.
    void Load(const QString& Filename);

    // The program or document the shortcut starts ("" when it names none).
    QString Path() const { return argv_.isEmpty() ? QString() : argv_.first(); }
    // What the program gets after its name, one argument per entry.
    QStringList Arguments() const { return argv_.mid(1); }
    QString Description() const { return description_; }
    QString WorkingDirectory() const { return workingDirectory_; }
    QString IconLocation() const { return icon_; }
    // A launcher (read from a ".desktop" file, also through a link) rather than a link to a program.
    bool Launcher() const { return launcher_; }

private:
    QStringList argv_;
    bool launcher_ = false;
    QString description_;
    QString workingDirectory_;
    QString icon_;
};

// The target of one shortcut file; "" for a file that is no shortcut, or that does not exist.
QString GetShortcutTarget(const QString& LinkFile);

// An Exec= value cut into its arguments: blanks separate, double quotes group (inside them "\" escapes
// '"', '`', '$' and '\'), field codes are dropped and "%%" is a "%". An unbalanced quote gives nothing.
QStringList desktopExecArguments(const QString& exec);

} // namespace core
