#pragma once

#include <QWidget>

class QProgressBar;

// The progress window without taskbar progress.
class TForm1 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    QProgressBar* ProgressBar1 = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;
};

extern TForm1* Form1;
