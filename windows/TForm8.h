#pragma once

#include <QList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDialog;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

// The log viewer: one page per log file, page 0 the panel's own main.log. The loader
// (TForm4::openlogs) fills it; the window itself only deletes, searches and asks for a reload.
class TForm8 : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPageCount = 16;

    explicit TForm8(QWidget* parent = nullptr);
    ~TForm8() override;

    QTabWidget* PageControl1 = nullptr; // the 16 pages, then the bar's empty end (never chosen)
    QList<QPlainTextEdit*> Memos;       // Memos[i] is "Memo" + (i + 1), on tab i
    QPushButton* Button1 = nullptr;     // close
    QPushButton* Button2 = nullptr;     // refresh
    QPushButton* Button3 = nullptr;     // delete the shown page's log
    QPushButton* Button4 = nullptr;     // delete all logs
    QComboBox* ComboBox1 = nullptr;     // "ANSI" / "UTF8" for the pages that follow it
    QDialog* FindDialog1 = nullptr;
    QLineEdit* FindText = nullptr;
    QCheckBox* FindMatchCase = nullptr;
    QRadioButton* FindDown = nullptr;

    bool FindDialogOpen = false;
    bool NotFoundShowing = false;

    // The window's and pages' captions from the language texts.
    void applyTexts();
    bool utf8Chosen() const;
    // The encoding list is there only on the pages whose encoding follows it.
    void updateEncodingList();

    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void PageControl1Change();
    bool RepeatFind();
    void FindDialog1Find();
    void Memo14DblClick();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The pages above the row of buttons, each button as wide as its text needs.
    void layOut();
    void reload();
    QPlainTextEdit* activeMemo() const;
};

extern TForm8* Form8;
