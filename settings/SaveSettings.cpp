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

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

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
    // from is the field the user typed raw into; its label names the value in a refusal.
    void put(const char* key, const QString& raw, const QWidget* from = nullptr)
    {
        const core::SettingKey* row = schemaRow(key);
        written_.insert(QString::fromLatin1(key), row ? core::formatSetting(row->form, raw) : raw);
        if (from)
            typed_.append({key, raw, from});
    }
    // A plain word written in place of a quoted value ("none", "domains").
    void plain(const char* key, const QString& word) { written_.insert(QString::fromLatin1(key), word); }
    bool has(const char* key) const { return written_.contains(QString::fromLatin1(key)); }
    QString at(const char* key) const { return written_.value(QString::fromLatin1(key)); }

    struct Typed {
        const char* key;
        QString raw;
        const QWidget* from;
    };
    const QList<Typed>& typed() const { return typed_; }
    const QWidget* source(const char* key) const
    {
        for (const Typed& t : typed_)
            if (qstrcmp(t.key, key) == 0)
                return t.from;
        return nullptr;
    }

private:
    QHash<QString, QString> written_;
    QList<Typed> typed_;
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
        v.put(t.key, text, w.*t.edit);
    });
    for (const CheckKey& c : kChecks)
        v.put(c.key, flag((w.*c.check)->isChecked() != c.inverted));
    for (const IndexKey& i : kIndexes)
        v.put(i.key, QString::number((w.*i.box)->currentIndex()));

    v.put("vdisk", w.ComboBox11->currentText(), w.ComboBox11);
    v.put("ip", listenAddressAsSaved(w.ComboBox19->currentText(), core::langText(QStringLiteral("sv265"))),
          w.ComboBox19);
    if (core::trimCtl(w.Edit21->text()).isEmpty())
        v.plain("webdir", QStringLiteral("domains"));
    else
        v.put("webdir", webRootValue(w), w.Edit21);
    v.put("folders", core::trimCtl(w.ComboBox20->currentText()), w.ComboBox20);
    for (const VersionList& l : versionLists()) {
        const auto* box = w.findChild<TComboBox*>(QLatin1String(l.box));
        if (!box)
            continue;
        if (l.withNone && box->currentIndex() <= 0)
            v.plain(l.key, QStringLiteral("none"));
        else
            v.put(l.key, box->currentText(), box);
    }
    // An own program without a path cannot be used: its switch is saved off.
    const std::pair<const char*, QLineEdit*> ownPrograms[] = {
        {"sbrowser", w.Edit16}, {"sfilebrowser", w.Edit4}, {"stext", w.Edit17}};
    for (const auto& [key, path] : ownPrograms)
        if (core::trimCtl(path->text()).isEmpty())
            v.put(key, flag(false));
    v.put("mysqlcharset", w.ComboBox7->currentText(), w.ComboBox7);
    v.put("httpcharset", w.ComboBox6->currentIndex() == 0 ? QStringLiteral("notset") : w.ComboBox6->currentText(),
          w.ComboBox6);

    v.put("port", core::trimCtl(w.Edit45->text()), w.Edit45);
    v.put("login", core::trimCtl(w.Edit47->text()), w.Edit47);
    v.put("pass", core::trimCtl(w.Edit46->text()), w.Edit46);
    v.put("web", flag(w.CheckBox5->isChecked()));
    // The box shows each language by its own name; the file name is what is stored.
    const QVariant langFile = w.ComboBoxEx1->currentData();
    v.put("lang", core::trimCtl(langFile.isValid() ? langFile.toString() : w.ComboBoxEx1->currentText()),
          w.ComboBoxEx1);
    v.put("skin", core::trimCtl(w.ComboBox22->currentText()), w.ComboBox22);
    return v;
}

bool failed(TForm4& f, const QString& detail)
{
    const QString text = core::langFormat("sv2551", "The settings could not be saved: {1}", {detail});
    core::logLine(text);
    settingsError(f, text);
    return false;
}

// A refused value or cell: the box that names its field, as the save's other field refusals do.
bool refusedField(TForm4& f, const QString& name)
{
    settingsError(f, core::langText(QStringLiteral("sv163")) + QLatin1Char('\n') + name);
    return false;
}

bool hasControlCharacter(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// A grid cell named for the user: its column's heading and the row's key.
QString cellName(const QTableWidget* grid, int column, const QStringList& row, int keyColumn)
{
    const QTableWidgetItem* heading = grid->horizontalHeaderItem(column);
    const QString head = heading ? heading->text() : QString::number(column + 1);
    return column == keyColumn ? head
                               : head + QStringLiteral(" (") + core::trimCtl(row.value(keyColumn)) + QLatin1Char(')');
}

// Every file the save writes, with its content, made before the first one is written: a value that a
// file refuses stops the save while every file is still as it was.
struct Output {
    QString path;
    QByteArray bytes; // a list file's content
    bool holdsPasswords = false;      // written readable by its owner only
    std::optional<core::IniFile> ini; // a settings file with the saved keys set (IniFile writes it so)
};

std::optional<Output> iniOutput(TForm4& f, TForm7& w, const QString& path, core::SettingsFile file, const Values& v)
{
    Output out{path, {}, true, core::IniFile(path)};
    core::IniFile& ini = *out.ini;
    if (!ini.isReadable()) {
        failed(f, ini.errorString());
        return std::nullopt;
    }
    for (const core::SettingKey& k : core::settingKeys()) {
        if (k.file != file || !k.saved || k.defaultOnly)
            continue;
        if (!v.has(k.key)) {
            failed(f, QStringLiteral("%1: no value for %2").arg(path, QLatin1String(k.key)));
            return std::nullopt;
        }
        if (!ini.writeString(QLatin1String(k.section), QLatin1String(k.key), v.at(k.key))) {
            const QWidget* from = v.source(k.key);
            refusedField(f, from ? fieldName(w, from, k.key) : QString::fromLatin1(k.key));
            return std::nullopt;
        }
    }
    return out;
}

std::optional<Output> listOutput(TForm4& f, core::ListFile kind, const QList<QStringList>& rows,
                                 core::TextEncoding asRead = core::TextEncoding::Utf8)
{
    const core::ListFileSpec& spec = core::listFileSpec(kind);
    const std::optional<QByteArray> bytes = core::listFileBytes(spec, rows, asRead);
    if (!bytes) {
        failed(f, QStringLiteral("a field of %1 holds a line break").arg(QLatin1String(spec.name)));
        return std::nullopt;
    }
    return Output{core::listFilePath(f.RootDir(), f.ProfileName, kind), *bytes, spec.holdsPasswords, std::nullopt};
}

const QTableWidget* gridOf(const TForm7& w, core::ListFile kind, int* keyColumn)
{
    for (const GridSpec& spec : gridSpecs()) {
        if (spec.file == kind) {
            *keyColumn = core::listFileSpec(kind).keyField;
            return w.findChild<QTableWidget*>(QLatin1String(spec.grid));
        }
    }
    return nullptr;
}

std::optional<Output> gridOutput(TForm4& f, TForm7& w, core::ListFile kind)
{
    int keyColumn = 0;
    const QTableWidget* grid = gridOf(w, kind, &keyColumn);
    if (!grid) {
        failed(f, QLatin1String(core::listFileSpec(kind).name));
        return std::nullopt;
    }
    return listOutput(f, kind, gridRows(grid, keyColumn));
}

QList<QStringList> autostartRows(const TForm7& w)
{
    QList<QStringList> rows;
    for (int i = 0; i < w.ListBox2->count(); ++i)
        rows << QStringList{w.ListBox2->item(i)->text()};
    return rows;
}

std::optional<Output> autostartOutput(TForm4& f, TForm7& w)
{
    const QVariant encoding = w.ListBox2->property("encoding");
    const auto asRead =
        encoding.isValid() ? static_cast<core::TextEncoding>(encoding.toInt()) : core::TextEncoding::Utf8;
    return listOutput(f, core::ListFile::Autostart, autostartRows(w), asRead);
}

bool write(TForm4& f, Output& out)
{
    if (out.ini) {
        if (!out.ini->save())
            return failed(f, out.ini->errorString());
        return true;
    }
    QString error;
    if (!core::writeFileWhole(out.path, out.bytes, &error, core::Flush::ToDisk,
                              out.holdsPasswords ? core::Access::OwnerOnly : core::Access::Keep))
        return failed(f, error.contains(out.path) ? error : out.path + QStringLiteral(": ") + error);
    return true;
}

// The first value or list entry that holds a control character (a line break, a tab…), named by its
// field's label or its column's heading; empty when there is none. Trimmed ends are not saved.
QString controlCharacterField(const TForm7& w, const Values& v)
{
    for (const Values::Typed& t : v.typed())
        if (hasControlCharacter(core::trimCtl(t.raw)))
            return fieldName(w, t.from, t.key);
    for (const GridSpec& spec : gridSpecs()) {
        int keyColumn = 0;
        const QTableWidget* grid = gridOf(w, spec.file, &keyColumn);
        if (!grid)
            continue;
        for (const QStringList& row : gridRows(grid, keyColumn))
            for (int c = 0; c < row.size(); ++c)
                if (hasControlCharacter(row[c]))
                    return cellName(grid, c, row, keyColumn);
    }
    for (const QStringList& row : autostartRows(w))
        if (hasControlCharacter(row.value(0)))
            return caption(w.Label71);
    return {};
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
    if (!webRootAllowed(w.Edit21->text()))
        return refusedField(f, caption(w.Label41));
    bool ok = true;
    forEachText([&](const TextKey& t) {
        if (!ok || !isIntegerKey(t.key) || integerField((w.*t.edit)->text()))
            return;
        QLineEdit* edit = w.*t.edit;
        settingsError(f, core::langFormat("sv2550", "{1}: a whole number is needed here", {fieldName(w, edit, t.key)}));
        ok = false;
    });
    if (!ok)
        return false;
    const QString field = controlCharacterField(w, collect(w));
    return field.isEmpty() || refusedField(f, field);
}

bool SaveSettings(TForm4& f, TForm7& w)
{
    // The stop lets events run: a field may have changed since the button's check.
    if (!CheckSettingsFields(f, w))
        return false;
    const Values v = collect(w);
    const QString root = f.RootDir();
    // In the order they are written; the links go last, after the web control page is applied.
    const std::function<std::optional<Output>()> made[] = {
        [&] { return iniOutput(f, w, core::profileIniPath(root, f.ProfileName), core::SettingsFile::ProfileIni, v); },
        [&] { return autostartOutput(f, w); },
        [&] { return gridOutput(f, w, core::ListFile::Aliases); },
        [&] { return gridOutput(f, w, core::ListFile::Domains); },
        [&] { return gridOutput(f, w, core::ListFile::Cron); },
        [&] { return gridOutput(f, w, core::ListFile::FtpUsers); },
        [&] { return iniOutput(f, w, core::initIniPath(root), core::SettingsFile::InitIni, v); },
        [&] { return gridOutput(f, w, core::ListFile::Links); },
    };
    std::vector<Output> outputs;
    for (const auto& make : made) {
        std::optional<Output> out = make();
        if (!out)
            return false; // its box is shown, and no file has been written yet
        outputs.push_back(std::move(*out));
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (i + 1 == outputs.size())
            applyWebPanel(f, w);
        if (!write(f, outputs[i]))
            return false;
    }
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
