#pragma once

#include <QString>

#include <optional>

class TForm4;

// One run of the start-up: the steps from a freshly started program to the panel in the tray. Each
// step group is one member; a step that ends the program yields its exit code.
class StartupProcedure
{
public:
    explicit StartupProcedure(TForm4& form) : f(form) {}

    // The exit code when the program is to end, nothing when the message loop is to run.
    std::optional<int> run();

private:
    using Outcome = std::optional<int>;

    void identity();
    Outcome refuseForeignTree();
    Outcome checkInitIni();
    void readInitIni();
    void fillWindows();
    void driveAndPath();
    void detectCopies();
    Outcome forward();
    void becomePanel();
    Outcome temporaryCopy();
    void narrowSecrets();
    Outcome chooseLanguage();
    void ensureInstallKey();
    Outcome loadSettings();
    void accessCheck();
    Outcome checkSystem();
    Outcome askElevation();
    Outcome writeTest();
    void prepareFolders();
    void showTray();
    void checkUpdates();
    void cleanLeftovers();
    void startWebPanel();
    void autostart();

    QString initIni() const;
    QString profileIni() const;
    QString errorCaption() const;  // title + ": Ошибка!"
    QString systemCaption() const; // title + the language's error caption
    void errorBox(const QString& text, const QString& caption) const;

    TForm4& f;
    bool secondCopy = false;
    bool adminWish = false;
};
