// The settings window's loader: every control from the settings map, init.ini, the profile's list
// files and the installation's folders, then the window shown. It writes nothing.

#include "ChoiceLists.h"
#include "ControlKeys.h"
#include "GridHelpers.h"
#include "HintComboBox.h"
#include "SettingsActions.h"
#include "TForm7.h"
#include "app/WidgetHelpers.h"
#include "app/general.h"
#include "core/IPHelper.h"
#include "core/IniFile.h"
#include "core/ListRows.h"
#include "core/ProcessTables.h"
#include "core/Profiles.h"
#include "core/Setting.h"
#include "core/WebCredential.h"

#include <QCheckBox>
#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>

namespace
{

using settings::CheckKey;
using settings::IndexKey;
using settings::kChecks;
using settings::kEarlyTexts;
using settings::kIndexes;
using settings::kTexts;
using settings::TextKey;

class Loader
{
public:
    Loader(TForm4& f, TForm7& w) : f_(f), w_(w), s_(f.Settings()) {}
    void run();

private:
    QString text(const char* key) const { return core::settingText(s_, QString::fromLatin1(key)); }
    QString lang(const char* key) const { return core::langText(QString::fromLatin1(key)); }
    void setIndex(QComboBox* box, const char* key) const;

    void aliasPair();
    void addresses();
    void styles();
    void webPage();
    void folderPresets();
    void versionLists();
    void charsets();
    void grids();
    void driveLetters();
    void profiles();
    void autostartList();
    void languages();

    TForm4& f_;
    TForm7& w_;
    const core::TAssocArray& s_;
};

void Loader::setIndex(QComboBox* box, const char* key) const
{
    const int i = core::settingNumber(s_, QString::fromLatin1(key));
    box->setCurrentIndex(i >= 0 && i < box->count() ? i : -1);
}

void Loader::run()
{
    w_.applyTexts();
    aliasPair();
    addresses();
    styles();
    webPage();
    for (const TextKey& t : kEarlyTexts)
        (w_.*t.edit)->setText(text(t.key));
    folderPresets();
    w_.ComboBox8->setCurrentIndex(w_.ComboBox8->count() > 1 ? 1 : -1);
    for (const IndexKey& i : kIndexes)
        setIndex(w_.*i.box, i.key);
    w_.ComboBox11->setEnabled(w_.ComboBox14->currentIndex() != 0);
    w_.ComboBox16->setEnabled(true);
    for (const TextKey& t : kTexts)
        (w_.*t.edit)->setText(text(t.key));
    for (const CheckKey& c : kChecks)
        (w_.*c.check)->setChecked(core::settingFlag(s_, QString::fromLatin1(c.key)) != c.inverted);
    w_.CheckBox24->setChecked(f_.IsAutoRun());
    // The list editors' input fields and the new profile's name start empty.
    for (QLineEdit* e : {w_.Edit5, w_.Edit6, w_.Edit23, w_.Edit24, w_.Edit27, w_.Edit22, w_.Edit39})
        e->clear();
    grids();
    w_.CheckBox30->setChecked(false);
    driveLetters();
    profiles();
    autostartList();
    languages();
    versionLists();
    charsets();
    // The rules as if the user had set each control: an own program that is off loses its path.
    w_.CheckBox13Click();
    w_.CheckBox14Click();
    w_.CheckBox15Click();
    w_.ComboBox16Change();
}

void Loader::aliasPair()
{
    for (QComboBox* box : {static_cast<QComboBox*>(w_.ComboBox2), static_cast<QComboBox*>(w_.ComboBox1)}) {
        box->clear();
        if (box->isEditable())
            box->clearEditText();
    }
    for (const QString& name : f_.DomainList) {
        w_.ComboBox2->addItems({name, QStringLiteral("*.") + name});
        w_.ComboBox1->addItem(name);
    }
    w_.ComboBox2->setCurrentIndex(-1);
    w_.ComboBox1->setCurrentIndex(-1);
}

void Loader::addresses()
{
    core::FillLocalAddresses();
    core::TAssocArray& table = core::processTables().LocalAddresses;
    const QString realIp = text("real_ip");
    const QString all = lang("sv265");
    const settings::AddressList list = settings::addressList(table, realIp, all);
    // The two fixed entries' hints stay in the table.
    table.SetVar(QStringLiteral("127.0.0.1"), lang("sv263"));
    table.SetVar(all, lang("sv264"));
    QComboBox* box = w_.ComboBox19;
    box->clear();
    box->addItems(list.entries);
    box->setCurrentIndex(list.selected);
    if (list.selected < 0)
        box->setEditText(realIp); // an address no entry has stays shown as typed
}

void Loader::styles()
{
    QComboBox* box = w_.ComboBox22;
    box->setUpdatesEnabled(false);
    box->clear();
    const QStringList names = settings::styleNames();
    box->addItems(names);
    box->setCurrentIndex(static_cast<int>(names.indexOf(settings::styleInUse())));
    box->setUpdatesEnabled(true);
}

void Loader::webPage()
{
    // Read from the file itself: the map holds only what the loader needs of it.
    const core::IniFile ini(core::initIniPath(f_.RootDir()));
    const QString section = QStringLiteral("main");
    const QString credential = core::defaultWebCredential(f_.InstallKey);
    w_.Edit45->setText(ini.readString(section, QStringLiteral("port"), QStringLiteral("1515")));
    w_.Edit47->setText(ini.readString(section, QStringLiteral("login"), credential));
    w_.Edit46->setText(ini.readString(section, QStringLiteral("pass"), credential));
    bool ok = false;
    const int web = ini.readString(section, QStringLiteral("web")).trimmed().toInt(&ok);
    w_.CheckBox5->setChecked(ok && web != 0);
}

void Loader::folderPresets()
{
    QComboBox* box = w_.ComboBox20;
    box->clear();
    box->addItems(settings::folderPresets());
    box->setCurrentIndex(-1);
    box->setEditText(text("folders"));
}

void Loader::versionLists()
{
    const QString none = lang("sv279");
    for (const settings::VersionList& l : settings::versionLists()) {
        auto* box = w_.findChild<TComboBox*>(QLatin1String(l.box));
        const QString folder = f_.RootDir() + QLatin1Char('/') + QLatin1String(l.folder);
        // The web server and PHP are always there: a missing folder is a broken installation.
        if (!l.withNone && !QFileInfo(folder).isDir())
            throw core::ESettingError(core::langFormat(
                "sv2250", "The module folder {1} is missing: the settings window cannot be filled", {folder}));
        const QString value = text(l.key);
        const bool chosen =
            settings::fillVersionList(box, settings::versionFolders(folder, l.markers), value, l.withNone, none);
        if (l.logSwitch) {
            if (auto* logSwitch = w_.findChild<QCheckBox*>(QLatin1String(l.logSwitch)))
                logSwitch->setEnabled(chosen);
        }
    }
}

void Loader::charsets()
{
    w_.ComboBox6->clear();
    w_.ComboBox6->addItem(lang("sv171"));
    w_.ComboBox6->addItems(settings::httpCharsets());
    w_.ComboBox6->setCurrentIndex(settings::charsetIndex(text("httpcharset")));
    w_.ComboBox7->clear();
    w_.ComboBox7->addItems(settings::collations());
    w_.ComboBox7->setCurrentIndex(settings::collationIndex(text("mysqlcharset")));
}

void Loader::grids()
{
    for (const settings::GridSpec& spec : settings::gridSpecs()) {
        auto* grid = w_.findChild<QTableWidget*>(QLatin1String(spec.grid));
        const QString path = core::listFilePath(f_.RootDir(), f_.ProfileName, spec.file);
        settings::fillGridFromFile(grid, spec, path, f_.DpiScale);
    }
}

void Loader::driveLetters()
{
    const settings::DriveLetters d = settings::driveLetters(text("vdisk"), settings::driveLetterTaken);
    w_.ComboBox11->clear();
    w_.ComboBox11->addItems(d.letters);
    w_.ComboBox11->setCurrentIndex(d.selected);
}

void Loader::profiles()
{
    settings::FillProfileList(f_, &w_);
}

void Loader::autostartList()
{
    QListWidget* list = w_.ListBox2;
    list->clear();
    const core::ListFileSpec& spec = core::listFileSpec(core::ListFile::Autostart);
    const QString path = core::listFilePath(f_.RootDir(), f_.ProfileName, core::ListFile::Autostart);
    // Kept for the save, which writes the list back in the encoding it came in.
    core::TextEncoding encoding = core::TextEncoding::Utf8;
    QStringList entries;
    if (QFileInfo::exists(path)) {
        if (auto read = core::readListFile(path, spec)) {
            encoding = read->encoding;
            for (const core::ListRow& r : read->rows)
                entries << r.value(0);
        }
    }
    QCollator collator(QLocale::system()); // the system's order, whatever the interface language
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    list->addItems(entries);
    list->setProperty("encoding", static_cast<int>(encoding));
    terrariam(list);
}

void Loader::languages()
{
    QComboBox* box = w_.ComboBoxEx1;
    const std::pair<const char*, int> images[] = {{"Russian", 38}, {"Ukrainian", 39}, {"English", 40}};
    int selected = -1;
    for (int i = 0; i < box->count(); ++i) {
        const QString name = box->itemData(i).toString();
        for (const auto& [lang, image] : images) {
            if (name == QLatin1String(lang) && image < f_.ImageList1.size())
                box->setItemIcon(i, f_.ImageList1.at(image));
        }
        if (name == f_.LangName)
            selected = i;
    }
    box->setCurrentIndex(selected);
}

} // namespace

void TForm4::MSettings(QObject*)
{
    if (Form7 == nullptr)
        return;
    TForm7& w = *Form7;
    if (!w.isVisible()) {
        // A failed fill leaves the window hidden; the next call fills it again from the start.
        Loader(*this, w).run();
        w.show();
    }
    if (w.isMinimized())
        w.showNormal();
    w.raise();
    w.activateWindow();
}
