#include "Pickers.h"

#include "core/Helpers.h"
#include "windows/Named.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>

namespace settings
{

void showReadOnly(QLineEdit* box)
{
    box->setReadOnly(true);
    // Qt draws a read-only field like one that takes typing: without a field's own background it reads
    // as a shown value. A sheet of the widget's own adds to the style's sheet, whichever style is in use.
    box->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
}

QPushButton* pickerButton(QWidget* parent, const char* name)
{
    auto* b = named<QPushButton>(parent, name);
    b->setText(QStringLiteral(" ... "));
    const QFontMetrics fm(b->font());
    b->setMaximumWidth(fm.horizontalAdvance(QStringLiteral(" ... ")) + 16);
    return b;
}

namespace
{

Picker& installed()
{
    static Picker picker;
    return picker;
}

QString realDialog(const PickRequest& r)
{
    QFileDialog dialog(nullptr);
    preparePickDialog(dialog, r);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return QDir::cleanPath(dialog.selectedFiles().constFirst());
}

// Which files a program dialog lists. The dialog's own permission filter cannot do it: its file model
// reads QDir::Executable as "hide what is readable", which hides every entry. Folders always show, so
// the user can move through them; with the programs entry only the files the user may run, with the
// scripts entry the ".sh" files the name pattern chose, executable or not (the shell runs them).
class ProgramFiles : public QSortFilterProxyModel
{
public:
    explicit ProgramFiles(QObject* parent) : QSortFilterProxyModel(parent)
    {
        setSortCaseSensitivity(Qt::CaseInsensitive);
    }

    void showScripts(bool scripts)
    {
        if (scripts_ == scripts)
            return;
        scripts_ = scripts;
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (files == nullptr || scripts_)
            return true;
        const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
        return info.isDir() || info.isExecutable();
    }

    // The dialog sorts through this model: folders first, as it lists them without one.
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (files != nullptr && files->isDir(left) != files->isDir(right))
            return files->isDir(left);
        return QSortFilterProxyModel::lessThan(left, right);
    }

private:
    bool scripts_ = false;
};

void useFileType(QFileDialog& dialog, ProgramFiles* files, const QString& filter)
{
    files->showScripts(dialog.nameFilters().indexOf(filter) == 1);
}

void replaceAll(QString& p, const QString& from, const QString& to)
{
    if (!from.isEmpty())
        p.replace(from, to, Qt::CaseInsensitive);
}

void squeezeSlashes(QString& p)
{
    p.replace(QStringLiteral("//"), QStringLiteral("/"));
    p.replace(QStringLiteral("//"), QStringLiteral("/"));
}

// Steps shared by the FTP and link folders: the site folder under either of its names.
void siteDirToPlaceholder(QString& p, const PickerPaths& paths)
{
    p += QLatin1Char('/');
    replaceAll(p, paths.realSiteDir + QLatin1Char('/'), QStringLiteral("%sitedir%/"));
    replaceAll(p, paths.siteDir + QLatin1Char('/'), QStringLiteral("%sitedir%/"));
}

} // namespace

QStringList pickerFilters(const PickRequest& r)
{
    if (r.kind == PickRequest::Folder)
        return {};
    QStringList filters{r.filterName + QStringLiteral(" (*)")};
    if (r.kind == PickRequest::ProgramOrScript)
        filters << r.scriptFilterName + QStringLiteral(" (*.sh)");
    return filters;
}

void preparePickDialog(QFileDialog& dialog, const PickRequest& r)
{
    dialog.setWindowTitle(r.title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (r.kind == PickRequest::Folder) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral("OK"));
        dialog.setDirectory(r.startDir);
        return;
    }
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Before the folder is set, so that its first listing already goes through the filter.
    auto* files = new ProgramFiles(&dialog);
    dialog.setProxyModel(files);
    dialog.setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
    const QStringList filters = pickerFilters(r);
    dialog.setNameFilters(filters);
    dialog.setDirectory(r.startDir);
    useFileType(dialog, files, filters.constFirst());
    QObject::connect(&dialog, &QFileDialog::filterSelected, files,
                     [&dialog, files](const QString& filter) { useFileType(dialog, files, filter); });
}

void setPicker(Picker picker)
{
    installed() = std::move(picker);
}

QString pick(const PickRequest& request)
{
    return installed() ? installed()(request) : realDialog(request);
}

QString ftpFolder(QString p, const PickerPaths& paths)
{
    siteDirToPlaceholder(p, paths);
    replaceAll(p, paths.rootDir, QStringLiteral("%progdir%/"));
    squeezeSlashes(p);
    return p;
}

QString linkFolder(QString p, const PickerPaths& paths)
{
    siteDirToPlaceholder(p, paths);
    replaceAll(p, paths.rootDir, QStringLiteral("%realprogdir%"));
    squeezeSlashes(p);
    if (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

QString webRoot(QString p, const PickerPaths& paths)
{
    if (p.compare(paths.rootDir, Qt::CaseInsensitive) == 0)
        return QString();
    replaceAll(p, paths.rootDir + QLatin1Char('/'), QString());
    if (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

QString domainFolder(QString p, const PickerPaths& paths)
{
    replaceAll(p, paths.realSiteDir, QString());
    return p.isEmpty() ? QStringLiteral("/") : p;
}

QString hostFromFolder(const QString& domainFolder)
{
    const QStringList pieces = core::Split(QStringLiteral("/"), domainFolder);
    return pieces.isEmpty() ? QString() : pieces.constLast();
}

QString programPath(QString p, const PickerPaths& paths)
{
    replaceAll(p, paths.rootDir, QStringLiteral("%realprogdir%"));
    return p;
}

} // namespace settings
