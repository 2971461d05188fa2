#pragma once

#include <QList>
#include <QWidget>

class QDialog;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

// The log viewer: one page per log file, page 0 the panel's own main.log.
class TForm8 : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPageCount = 16;

    explicit TForm8(QWidget* parent = nullptr);
    ~TForm8() override;

    QTabWidget* PageControl1 = nullptr;
    QList<QPlainTextEdit*> Memos; // Memos[i] is "Memo" + (i + 1), on tab i
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr; // delete the shown page's log
    QPushButton* Button4 = nullptr; // delete the logs that the start's clearing deletes
    QDialog* FindDialog1 = nullptr; // created on first use
};

extern TForm8* Form8;
