#include "SaveSettings.h"

#include "ChoiceLists.h"
#include "ControlKeys.h"
#include "GridHelpers.h"
#include "HintComboBox.h"
#include "ListGrid.h"
#include "ProfileFiles.h"
#include "SettingsActions.h"
#include "TForm7.h"

#include "app/WebPanel.h"
#include "app/general.h"
#include "core/Globals.h"
#include "core/IniFile.h"
#include "core/ListRows.h"
#include "core/Log.h"
#include "core/Profiles.h"
#include "core/SettingsSchema.h"
#include "core/Text.h"
#include "core/WebCredential.h"

#include <QCheckBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>

namespace settings
{

namespace
{

const core::SettingKey* schemaRow(const char* key)
{
    for (const core::SettingKey& k : core::settingKeys())
        if (k.saved && !k.defaultOnly && qstrcmp(k.key, key) == 0)
            return &k;
    return nullptr;
}

bool isIntegerKey(const char* key)
{
    const core::SettingKey* row = schemaRow(key);
    return row && row->form == core::SettingForm::Int;
}

// A label's caption as the user reads it: the mnemonic marker taken out.
QString caption(const QLabel* label)
{
    QString text = label->text();
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return core::trimCtl(text);
}

// The label that names a field (its buddy), else the key itself.
QString fieldName(const TForm7& w, const QWidget* field, const char* key)
{
    for (const QLabel* label : w.findChildren<QLabel*>())
        if (label->buddy() == field)
            return caption(label);
    return QString::fromLatin1(key);
}

template <class Fn> void forEachText(Fn fn)
{
    for (const TextKey& t : kEarlyTexts)
        fn(t);
    for (const TextKey& t : kTexts)
        fn(t);
}

// The text each saved key gets, in its written form, taken from the window's controls.
class Values
{
public:
    void put(const char* key, const QString& raw)
    {
        const core::SettingKey* row = schemaRow(key);
        written_.insert(QString::fromLatin1(key), row ? core::formatSetting(row->form, raw) : raw);
    }
    // A plain word written in place of a quoted value ("none", "domains").
    void plain(const char* key, const QString& word) { written_.insert(QString::fromLatin1(key), word); }
    bool has(const char* key) const { return written_.contains(QString::fromLatin1(key)); }
    QString at(const char* key) const { return written_.value(QString::fromLatin1(key)); }

private:
    QHash<QString, QString> written_;
};

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

QString webRootValue(const TForm7& w)
{
    const QString text = core::trimCtl(w.Edit21->text());
    return text.isEmpty() ? QStringLiteral("domains") : text;
}

Values collect(TForm7& w)
{
    Values v;
    forEachText([&](const TextKey& t) {
        // The web root's field shows the stored value; it is written as webdir below.
        if (qstrcmp(t.key, "realwebdir") == 0)
            return;
        QString text = core::trimCtl((w.*t.edit)->text());
        if (isIntegerKey(t.key)) {
            int n = integerField(text).value_or(0); // checked before: always a number here
            if (qstrcmp(t.key, "start") == 0 && n < 5)
                n = 5;
            text = QString::number(n);
        }
        v.put(t.key, text);
    });
    for (const CheckKey& c : kChecks)
        v.put(c.key, flag((w.*c.check)->isChecked() != c.inverted));
    for (const IndexKey& i : kIndexes)
        v.put(i.key, QString::number((w.*i.box)->currentIndex()));

    v.put("vdisk", w.ComboBox11->currentText());
    v.put("ip", listenAddressAsSaved(w.ComboBox19->currentText(), core::langText(QStringLiteral("sv265"))));
    if (core::trimCtl(w.Edit21->text()).isEmpty())
        v.plain("webdir", QStringLiteral("domains"));
    else
        v.put("webdir", webRootValue(w));
    v.put("folders", core::trimCtl(w.ComboBox20->currentText()));
    for (const VersionList& l : versionLists()) {
        const auto* box = w.findChild<TComboBox*>(QLatin1String(l.box));
        if (!box)
            continue;
        if (l.withNone && box->currentIndex() <= 0)
            v.plain(l.key, QStringLiteral("none"));
        else
            v.put(l.key, box->currentText());
    }
    // An own program without a path cannot be used: its switch is saved off.
    const std::pair<const char*, QLineEdit*> ownPrograms[] = {
        {"sbrowser", w.Edit16}, {"sfilebrowser", w.Edit4}, {"stext", w.Edit17}};
    for (const auto& [key, path] : ownPrograms)
        if (core::trimCtl(path->text()).isEmpty())
            v.put(key, flag(false));
    v.put("mysqlcharset", w.ComboBox7->currentText());
    v.put("httpcharset", w.ComboBox6->currentIndex() == 0 ? QStringLiteral("notset") : w.ComboBox6->currentText());

    v.put("port", core::trimCtl(w.Edit45->text()));
    v.put("login", core::trimCtl(w.Edit47->text()));
    v.put("pass", core::trimCtl(w.Edit46->text()));
    v.put("web", flag(w.CheckBox5->isChecked()));
    v.put("lang", core::trimCtl(w.ComboBoxEx1->currentText()));
    v.put("skin", core::trimCtl(w.ComboBox22->currentText()));
    return v;
}

bool failed(TForm4& f, const QString& detail)
{
    const QString text = core::langFormat("sv2551", "The settings could not be saved: {1}", {detail});
    core::logLine(text);
    settingsError(f, text);
    return false;
}

// One settings file, every key the save writes into it, in the schema's order, saved as one step.
bool writeIni(TForm4& f, const QString& path, core::SettingsFile file, const Values& v, bool holdsPasswords)
{
    QString error;
    if (holdsPasswords && !makePrivate(path, &error))
        return failed(f, error);
    core::IniFile ini(path);
    if (!ini.isReadable())
        return failed(f, ini.errorString());
    for (const core::SettingKey& k : core::settingKeys()) {
        if (k.file != file || !k.saved || k.defaultOnly)
            continue;
        if (!v.has(k.key))
            return failed(f, QStringLiteral("%1: no value for %2").arg(path, QLatin1String(k.key)));
        if (!ini.writeString(QLatin1String(k.section), QLatin1String(k.key), v.at(k.key)))
            return failed(f, QStringLiteral("%1: [%2] %3").arg(path, QLatin1String(k.section), QLatin1String(k.key)));
    }
    if (!ini.save())
        return failed(f, ini.errorString());
    return true;
}

bool writeList(TForm4& f, core::ListFile kind, const QList<QStringList>& rows,
               core::TextEncoding asRead = core::TextEncoding::Utf8)
{
    const QString path = core::listFilePath(f.RootDir(), f.ProfileName, kind);
    QString error;
    if (kind == core::ListFile::FtpUsers && !makePrivate(path, &error))
        return failed(f, error);
    if (!core::writeListFile(path, core::listFileSpec(kind), rows, asRead, &error))
        return failed(f, error.contains(path) ? error : path + QStringLiteral(": ") + error);
    return true;
}

bool writeGrid(TForm4& f, TForm7& w, core::ListFile kind)
{
    for (const GridSpec& spec : gridSpecs()) {
        if (spec.file != kind)
            continue;
        const auto* grid = w.findChild<QTableWidget*>(QLatin1String(spec.grid));
        if (!grid)
            return failed(f, QLatin1String(spec.grid));
        return writeList(f, kind, gridRows(grid, core::listFileSpec(kind).keyField));
    }
    return failed(f, QLatin1String(core::listFileSpec(kind).name));
}

bool writeAutostart(TForm4& f, TForm7& w)
{
    QList<QStringList> rows;
    for (int i = 0; i < w.ListBox2->count(); ++i)
        rows << QStringList{w.ListBox2->item(i)->text()};
    const QVariant encoding = w.ListBox2->property("encoding");
    const auto asRead =
        encoding.isValid() ? static_cast<core::TextEncoding>(encoding.toInt()) : core::TextEncoding::Utf8;
    return writeList(f, core::ListFile::Autostart, rows, asRead);
}

// The web control page follows its check box at once; a new port or a change between having and not
// having a password (which decides whether it answers other computers) makes it listen again.
void applyWebPanel(TForm4& f, TForm7& w)
{
    const bool listening = f.HttpServer1 != nullptr;
    const QString password = core::trimCtl(w.Edit46->text());
    const QString word = core::defaultWebCredential(f.InstallKey);
    const bool moved =
        listening && (core::trimCtl(w.Edit45->text()) != f.HttpServer1Port ||
                      webpanel::listenAddress(password, word) != webpanel::listenAddress(f.WebPanelPassword, word));
    f.WebPanelPort = core::trimCtl(w.Edit45->text());
    f.WebPanelLogin = core::trimCtl(w.Edit47->text());
    f.WebPanelPassword = password;
    f.HttpServer1Port = f.WebPanelPort;
    if (w.CheckBox5->isChecked()) {
        if ((!listening || moved) && !f.StartWebPanel())
            core::logLine(core::langText(QStringLiteral("sv29")));
        f.WebPanelEnabled = true;
    } else {
        f.StopWebPanel();
        f.WebPanelEnabled = false;
    }
}

} // namespace

bool CheckSettingsFields(TForm4& f, TForm7& w)
{
    if (!webRootAllowed(w.Edit21->text())) {
        settingsError(f, core::langText(QStringLiteral("sv163")) + QLatin1Char('\n') + caption(w.Label41));
        return false;
    }
    bool ok = true;
    forEachText([&](const TextKey& t) {
        if (!ok || !isIntegerKey(t.key) || integerField((w.*t.edit)->text()))
            return;
        QLineEdit* edit = w.*t.edit;
        settingsError(f, core::langFormat("sv2550", "{1}: a whole number is needed here", {fieldName(w, edit, t.key)}));
        ok = false;
    });
    return ok;
}

bool SaveSettings(TForm4& f, TForm7& w)
{
    // The stop lets events run: a field may have changed since the button's check.
    if (!CheckSettingsFields(f, w))
        return false;
    const Values v = collect(w);
    const QString root = f.RootDir();
    if (!writeIni(f, core::profileIniPath(root, f.ProfileName), core::SettingsFile::ProfileIni, v, true) ||
        !writeAutostart(f, w) || !writeGrid(f, w, core::ListFile::Aliases) ||
        !writeGrid(f, w, core::ListFile::Domains) || !writeGrid(f, w, core::ListFile::Cron) ||
        !writeGrid(f, w, core::ListFile::FtpUsers) ||
        !writeIni(f, core::initIniPath(root), core::SettingsFile::InitIni, v, true))
        return false;
    applyWebPanel(f, w);
    if (!writeGrid(f, w, core::ListFile::Links))
        return false;
    ensureWebRoot(root, webRootValue(w));
    f.AutoRun(w.CheckBox24->isChecked());
    return true;
}

void SaveButtonClick(TForm4& f, TForm7& w)
{
    if (!CheckSettingsFields(f, w))
        return;
    w.Edit21->setText(webRootAsSaved(w.Edit21->text()));
    const StopOutcome stop = StopForChange(f, QStringLiteral("sv205"), false);
    if (!stop.goOn)
        return;
    SaveSettings(f, w);
    HideWindowsAndReload(f, stop.wasRunning);
}

} // namespace settings
