#pragma once

#include <QWidget>

class QProgressBar;

// The progress window without taskbar progress. The user cannot close it: it hides only when a
// caller hides it.
class TForm1 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    QProgressBar* ProgressBar1 = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
};

extern TForm1* Form1;
