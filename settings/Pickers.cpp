#include "Pickers.h"

#include "core/Helpers.h"
#include "windows/Named.h"

#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>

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

// Programs are any file with the execute bit (Linux programs have no extension); scripts run through
// the shell and need none.
void useFileType(QFileDialog& dialog, const QString& filter)
{
    const bool scripts = filter.endsWith(QLatin1String("(*.sh)"));
    QDir::Filters kinds = QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot;
    if (!scripts)
        kinds |= QDir::Executable;
    dialog.setFilter(kinds);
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
        filters << r.filterName + QStringLiteral(" (*.sh)");
    return filters;
}

void preparePickDialog(QFileDialog& dialog, const PickRequest& r)
{
    dialog.setWindowTitle(r.title);
    dialog.setDirectory(r.startDir);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (r.kind == PickRequest::Folder) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral("OK"));
        return;
    }
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QStringList filters = pickerFilters(r);
    dialog.setNameFilters(filters);
    useFileType(dialog, filters.constFirst());
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString& filter) { useFileType(dialog, filter); });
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
