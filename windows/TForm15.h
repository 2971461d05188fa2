#pragma once

#include <QWidget>

class QProgressBar;

// The taskbar progress of a window: the values the desktop's launcher shows on the panel's entry.
struct TTaskbar {
    int ProgressMaxValue = 0;
    int ProgressValue = 0;

    // Hands the fraction to the desktop's launcher (the LauncherEntry signal on the session bus),
    // shown while visible; without a session bus nothing happens.
    void publish(bool visible) const;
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
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
};

extern TForm15* Form15;

// The address of the panel on the launcher: its desktop entry.
QString launcherAppUri();
