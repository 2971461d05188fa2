#pragma once

#include <QWidget>

class QProgressBar;

// The taskbar progress of a window: the values the desktop's launcher shows on the panel's entry.
struct TTaskbar {
    int ProgressMaxValue = 0;
    int ProgressValue = 0;
};

// The progress window with taskbar progress. The user cannot close it: it hides only when a caller
// hides it.
class TForm15 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm15(QWidget* parent = nullptr);
    ~TForm15() override;

    QProgressBar* ProgressBar1 = nullptr;
    TTaskbar Taskbar1;

protected:
    void closeEvent(QCloseEvent* e) override;
};

extern TForm15* Form15;
