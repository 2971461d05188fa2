#pragma once

// One run of the start: the guard and busy state, the clearing and the checks before anything is
// launched, the virtual drive and the hosts block, the configuration files, then the environment, the
// pre-start hook, the launch and the readiness check. Each stage is one member; a stage that returns
// false has logged its cause and ends the start. An exception in any stage ends the start as well:
// before the launch through the start-failure reaction, after it through the stop procedure, so the
// state never stays busy.

class TForm4;

class StartProcedure
{
public:
    explicit StartProcedure(TForm4& form) : f(form) {}
    void run();

private:
    template <typename F> bool step(const char* name, F&& body);
    bool beforeLaunch();
    void endAfterError(bool launched);

    bool guardAndBusy();         // A1
    bool clearOldLogs();         // A2
    bool announce();             // A3
    bool rebuildMenuAndLists();  // A4
    bool endLeftovers();         // A5, A6
    bool removeOldDrive();       // A7
    bool hostsWritable();        // A8
    bool clearBatchAndPid();     // A9
    bool makeTemporaryFolders(); // A10
    bool compatibility();        // A11
    bool driveAndOldBlock();     // A12
    bool localhostSites();       // A13
    bool listenAddress();        // A14
    bool busyPorts();            // A15
    bool mountDrive();           // A16
    bool writeHostsBlock();      // A17
    bool configurationFiles();   // A18 to S8

    TForm4& f;
    const char* stage_ = "MStart";
};
