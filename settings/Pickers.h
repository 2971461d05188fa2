#pragma once

#include <QString>

#include <functional>

class QFileDialog;
class QLineEdit;
class QPushButton;
class QWidget;

// The folder and program pickers of the settings window: which dialog each opens, and how the picked
// path is written into its box so that the settings stay valid when the program folder moves.
namespace settings
{

struct PickRequest {
    // ProgramOrScript: a program, or a shell script (".sh"), which needs no execute bit: it runs
    // through the shell.
    enum Kind { Folder, Program, ProgramOrScript };
    Kind kind = Folder;
    QString title;
    QString startDir;
    QString filterName;       // program pickers: the name of the programs entry
    QString scriptFilterName; // ProgramOrScript: the name of the shell scripts entry
};

// The entries of a program picker's file-type list: programs (any file with the execute bit), then for
// ProgramOrScript shell scripts.
QStringList pickerFilters(const PickRequest& r);
// Sets the dialog up for the request: mode, title, start folder and, for programs, the file-type list.
// Every picker lists the folders; the programs entry lists the files the user may run, the scripts
// entry every ".sh" file, executable or not.
void preparePickDialog(QFileDialog& dialog, const PickRequest& r);

// A path box that only its picker fills: read-only, and looking it (the window's background shows
// through it, in every style), so nobody types into it in vain.
void showReadOnly(QLineEdit* box);

// The small " ... " button beside a path box that opens its picker, as wide as its caption needs.
QPushButton* pickerButton(QWidget* parent, const char* name);

// Opens the dialog and returns the chosen path, empty when the user cancelled. The real dialogs are
// used until a test installs its own answerer (nullptr returns to the real dialogs).
using Picker = std::function<QString(const PickRequest&)>;
void setPicker(Picker picker);
QString pick(const PickRequest& request);

// The paths the rewrites need: the program folder and the site folder without a trailing slash, and
// the site folder as the servers see it (through the virtual drive when it is in use).
struct PickerPaths {
    QString rootDir;
    QString realSiteDir;
    QString siteDir;
};

// FTP user folder: "%sitedir%/..." below the site folder, "%progdir%/..." elsewhere in the program
// folder, else the full path; always with a trailing slash.
QString ftpFolder(QString p, const PickerPaths& paths);
// Link target folder: as the FTP folder but "%realprogdir%" for the program folder, and without the
// trailing slash (the file system's root keeps it).
QString linkFolder(QString p, const PickerPaths& paths);
// Web root: relative to the program folder when inside it, else the full path; nullopt-like empty
// result when the program folder itself was picked (the box keeps its value).
QString webRoot(QString p, const PickerPaths& paths);
// Domain folder: relative to the site folder ("/" + path); "/" for the site folder itself.
QString domainFolder(QString p, const PickerPaths& paths);
// The host name a domain folder proposes: its last name.
QString hostFromFolder(const QString& domainFolder);
// A program: "%realprogdir%" for the program folder.
QString programPath(QString p, const PickerPaths& paths);

} // namespace settings
