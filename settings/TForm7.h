#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class TComboBox;

// The settings window: thirteen pages of every setting and list of the current profile and the
// panel-wide settings. Each control carries the name the rest of the panel finds it by. The loader
// (TForm4::MSettings) fills it; saving, the reset, the profile buttons and the list editors are the
// members at the end, which their own code fills in.
class TForm7 : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPageCount = 13;
    static constexpr int kFtpPage = 5;

    explicit TForm7(QWidget* parent = nullptr);
    ~TForm7() override;

    // Captions, labels, tab titles, grid headings and the fixed choice lists in the current language.
    void applyTexts();

    // Where a window shows that replaces an older one: the older one's client area's top left corner
    // (geometry(), not the frame's). A window given no place opens centred on its screen; either way it
    // opens wholly on the screen.
    void restorePlace(const QPoint& clientTopLeft);

    QTabWidget* PageControl1 = nullptr;
    QPushButton* Button1 = nullptr; // cancel
    QPushButton* Button2 = nullptr; // save
    QPushButton* Button7 = nullptr; // reset to defaults

    // General: panel-wide switches, style, language; profiles.
    QGroupBox *GroupBox7 = nullptr, *GroupBox4 = nullptr;
    QCheckBox *CheckBox6 = nullptr, *CheckBox24 = nullptr, *CheckBox10 = nullptr, *CheckBox7 = nullptr,
              *CheckBox21 = nullptr;
    QLineEdit* Edit48 = nullptr;
    QLabel *Label44 = nullptr, *Label37 = nullptr, *Label34 = nullptr, *Label45 = nullptr;
    TComboBox* ComboBox22 = nullptr;
    QComboBox* ComboBoxEx1 = nullptr; // language choice
    QLineEdit* Edit22 = nullptr;
    QPushButton* Button8 = nullptr;  // new profile
    QPushButton* Button9 = nullptr;  // switch profile
    QPushButton* Button10 = nullptr; // delete profile
    QListWidget* ListBox1 = nullptr; // profiles

    // Server: virtual drive, PATH, switches, address, web root, ports.
    TComboBox *ComboBox14 = nullptr, *ComboBox11 = nullptr, *ComboBox15 = nullptr, *ComboBox19 = nullptr;
    QLabel *Label32 = nullptr, *Label43 = nullptr, *Label33 = nullptr, *Label41 = nullptr;
    QCheckBox *CheckBox8 = nullptr, *CheckBox16 = nullptr, *CheckBox23 = nullptr, *CheckBox22 = nullptr;
    QLineEdit* Edit21 = nullptr;
    QPushButton* Button18 = nullptr;
    QGroupBox* GroupBox5 = nullptr;
    QLabel* BackendLabel = nullptr; // above Edit44
    QLineEdit *Edit20 = nullptr, *Edit28 = nullptr, *Edit31 = nullptr, *Edit51 = nullptr, *Edit38 = nullptr,
              *Edit44 = nullptr, *Edit29 = nullptr, *Edit49 = nullptr, *Edit50 = nullptr, *Edit30 = nullptr,
              *Edit18 = nullptr;

    // Modules: one version list per server kind and its log switch.
    TComboBox *ComboBox3 = nullptr, *ComboBox4 = nullptr, *ComboBox12 = nullptr, *ComboBox5 = nullptr,
              *ComboBox13 = nullptr, *ComboBox17 = nullptr, *ComboBox21 = nullptr, *ComboBox18 = nullptr;
    QLabel *Label5 = nullptr, *Label7 = nullptr, *Label8 = nullptr, *Label6 = nullptr, *Label74 = nullptr,
           *Label78 = nullptr, *Label84 = nullptr, *Label79 = nullptr, *Label85 = nullptr, *Label86 = nullptr,
           *Label9 = nullptr;
    QCheckBox *CheckBox1 = nullptr, *CheckBox25 = nullptr, *CheckBox3 = nullptr, *CheckBox26 = nullptr,
              *CheckBox27 = nullptr, *CheckBox28 = nullptr;
    QGroupBox* GroupBox1 = nullptr;

    // Menu and programs.
    QCheckBox *CheckBox9 = nullptr, *CheckBox12 = nullptr, *CheckBox11 = nullptr, *CheckBox19 = nullptr,
              *CheckBox18 = nullptr, *CheckBox17 = nullptr, *CheckBox13 = nullptr, *CheckBox14 = nullptr,
              *CheckBox15 = nullptr;
    QLineEdit *Edit16 = nullptr, *Edit17 = nullptr, *Edit4 = nullptr;
    QLabel *Label35 = nullptr, *Label36 = nullptr, *Label14 = nullptr;
    QPushButton *Button4 = nullptr, *Button5 = nullptr, *Button14 = nullptr;

    // Charsets.
    QGroupBox *GroupBox2 = nullptr, *GroupBox3 = nullptr;
    TComboBox *ComboBox6 = nullptr, *ComboBox7 = nullptr;
    QLabel *Label10 = nullptr, *Label12 = nullptr, *Label11 = nullptr, *Label13 = nullptr;

    // FTP server and its users.
    QCheckBox *CheckBox4 = nullptr, *CheckBox30 = nullptr, *CheckBox20 = nullptr;
    QLineEdit *Edit3 = nullptr, *Edit2 = nullptr, *Edit5 = nullptr, *Edit6 = nullptr, *Edit23 = nullptr;
    QLabel *Label16 = nullptr, *Label15 = nullptr, *Label18 = nullptr, *Label19 = nullptr, *Label20 = nullptr,
           *Label4 = nullptr;
    TComboBox* ComboBox8 = nullptr;
    QPushButton *Button12 = nullptr, *Button11 = nullptr, *BitBtn1 = nullptr;
    QTableWidget* StringGrid2 = nullptr;

    // Mail.
    TComboBox *ComboBox9 = nullptr, *ComboBox10 = nullptr;
    QCheckBox* CheckBox29 = nullptr;
    QLineEdit *Edit7 = nullptr, *Edit9 = nullptr, *Edit8 = nullptr, *Edit12 = nullptr, *Edit11 = nullptr,
              *Edit15 = nullptr, *Edit14 = nullptr, *Edit13 = nullptr;
    QLabel *Label31 = nullptr, *Label21 = nullptr, *Label22 = nullptr, *Label23 = nullptr, *Label26 = nullptr,
           *Label25 = nullptr, *Label24 = nullptr, *Label29 = nullptr, *Label28 = nullptr, *Label27 = nullptr;
    QGroupBox* GroupBox8 = nullptr;

    // Menu links.
    QLineEdit *Edit27 = nullptr, *Edit1 = nullptr, *Edit24 = nullptr;
    QLabel *Label50 = nullptr, *Label46 = nullptr, *Label47 = nullptr;
    QPushButton *Button13 = nullptr, *Button6 = nullptr, *BitBtn7 = nullptr, *BitBtn2 = nullptr;
    QTableWidget* StringGrid3 = nullptr;

    // Domains.
    TComboBox *ComboBox16 = nullptr, *ComboBox20 = nullptr;
    QLabel *Label75 = nullptr, *Label76 = nullptr, *Label17 = nullptr, *Label38 = nullptr;
    QLineEdit *Edit25 = nullptr, *Edit26 = nullptr;
    QPushButton *Button15 = nullptr, *Button16 = nullptr, *BitBtn3 = nullptr, *BitBtn4 = nullptr;
    QTableWidget* StringGrid4 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

    // Aliases.
    TComboBox *ComboBox2 = nullptr, *ComboBox1 = nullptr;
    QLabel *Label2 = nullptr, *Label1 = nullptr, *Label3 = nullptr;
    QPushButton *Button3 = nullptr, *Mytbutton = nullptr;
    QTableWidget* StringGrid1 = nullptr;
    QPlainTextEdit* Memo2 = nullptr;

    // Scheduler.
    QLineEdit *Edit32 = nullptr, *Edit33 = nullptr, *Edit37 = nullptr, *Edit34 = nullptr, *Edit35 = nullptr,
              *Edit36 = nullptr;
    QLabel *Label53 = nullptr, *Label54 = nullptr, *Label58 = nullptr, *Label55 = nullptr, *Label56 = nullptr,
           *Label57 = nullptr;
    QPushButton *Button17 = nullptr, *BitBtn5 = nullptr;
    QTableWidget* StringGrid5 = nullptr;

    // Advanced values; web control page.
    QLineEdit *Edit40 = nullptr, *Edit43 = nullptr, *Edit41 = nullptr, *Edit52 = nullptr, *Edit19 = nullptr,
              *Edit42 = nullptr, *Edit47 = nullptr, *Edit46 = nullptr, *Edit45 = nullptr;
    QLabel *Label66 = nullptr, *Label69 = nullptr, *Label67 = nullptr, *Label82 = nullptr, *Label39 = nullptr,
           *Label68 = nullptr, *Label73 = nullptr, *Label65 = nullptr, *Label70 = nullptr;
    QLabel* Label87 = nullptr;   // where the installation's own word comes from
    QLineEdit* Edit87 = nullptr; // the command that shows it, to be copied
    QCheckBox *CheckBox2 = nullptr, *CheckBox5 = nullptr;
    QGroupBox* GroupBox6 = nullptr;

    // Autostart programs.
    QLineEdit *Edit10 = nullptr, *Edit39 = nullptr;
    QLabel *Label81 = nullptr, *Label71 = nullptr;
    QPushButton *Button20 = nullptr, *Button19 = nullptr, *BitBtn6 = nullptr;
    QListWidget* ListBox2 = nullptr; // autostart list

    // Enable rules: each sets the controls that depend on one control from that control's state.
    void CheckBox13Click();
    void CheckBox14Click();
    void CheckBox15Click();
    void ComboBox14Change();
    void ComboBox16Change();
    void ComboBox18Change();
    void ComboBox17Change();
    void ComboBox12Change();
    void ComboBox5Change();
    void ComboBox13Change();

    // Hints of the version and address lists, rebuilt each time a list opens.
    void ComboBox3DropDown();
    void ComboBox4DropDown();
    void ComboBox13DropDown();
    void ComboBox19DropDown();
    void ComboBox21DropDown();

    // Pickers: the dialog, then the path rewritten into its box.
    void Button12Click(); // FTP user folder
    void Button13Click(); // link target folder
    void Button18Click(); // web root
    void Button15Click(); // domain folder (and its host name)
    void Button4Click();  // own browser
    void Button5Click();  // own text editor
    void Button14Click(); // own file manager
    void Button20Click(); // autostart program

    void Button1Click(); // cancel: hides; nothing saved, nothing undone

    // Filled in by their own code; the buttons are connected to them already.
    void Button2Click();  // save
    void Button7Click();  // reset to defaults
    void Button8Click();  // new profile
    void Button9Click();  // switch profile
    void Button10Click(); // delete profile

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildGeneralPage(QWidget* page);
    void buildServerPage(QWidget* page);
    void buildModulesPage(QWidget* page);
    void buildMenuPage(QWidget* page);
    void buildCharsetsPage(QWidget* page);
    void buildFtpPage(QWidget* page);
    void buildMailPage(QWidget* page);
    void buildLinksPage(QWidget* page);
    void buildDomainsPage(QWidget* page);
    void buildAliasesPage(QWidget* page);
    void buildSchedulerPage(QWidget* page);
    void buildAdvancedPage(QWidget* page);
    void buildAutostartPage(QWidget* page);
    void connectHandlers();
    void widenDropDowns();
    void keepOnScreen();
    void noteBorder();
    void logSwitchRule(QComboBox* list, QCheckBox* logSwitch);
    void ownProgramRule(QCheckBox* check, QLabel* label, QLineEdit* path, QPushButton* picker);

    bool shownOnce_ = false;
};

extern TForm7* Form7;
