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

    // The stages in their order; each returns false when it ended the start.
    bool guardAndBusy();
    bool clearOldLogs();
    bool announce();
    bool rebuildMenuAndLists();
    bool endLeftovers();
    bool removeOldDrive();
    bool hostsWritable();
    bool clearBatchAndPid();
    bool makeTemporaryFolders();
    bool compatibility();
    bool driveAndOldBlock();
    bool localhostSites();
    bool listenAddress();
    bool busyPorts();
    bool mountDrive();
    bool writeHostsBlock();
    bool configurationFiles();

    TForm4& f;
    const char* stage_ = "MStart";
};
