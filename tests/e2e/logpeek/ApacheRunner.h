#pragma once

// A real Debian httpd for the module's end-to-end tests: its own folder, configuration and port on
// 127.0.0.1, the built module loaded from the build tree, stopped (with everything it started) when
// the runner goes.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace logpeek_e2e
{

class ApacheRunner
{
public:
    ApacheRunner();
    ~ApacheRunner();
    ApacheRunner(const ApacheRunner&) = delete;
    ApacheRunner& operator=(const ApacheRunner&) = delete;

    // Writes httpd.conf (the fixed test layout plus `extraConfig`) and starts the server; false with
    // the reason in lastError() when it does not come up.
    bool start(const std::string& extraConfig = {});
    void stop();
    // Runs the server's configuration check on the layout plus `extraConfig`; returns its exit code
    // and its output in *output.
    int checkConfig(const std::string& extraConfig, std::string* output);

    int port() const { return port_; }
    const std::string& root() const { return root_; }
    std::string path(const std::string& rel) const { return root_ + "/" + rel; }
    // Writes a file under the root, world-readable so the server's user can read it.
    std::string writeFile(const std::string& rel, const std::string& bytes, int mode = 0644) const;
    void appendFile(const std::string& rel, const std::string& bytes) const;
    std::string mkdir(const std::string& rel) const;
    std::string errorLog() const;
    const std::string& lastError() const { return lastError_; }
    // From the server's status page: the workers busy with a request, and those of them running a
    // handler (writing an answer); this status request is one of each. -1 when the page fails.
    int busyWorkers() const;
    int writingWorkers() const;

private:
    std::string config(const std::string& extraConfig) const;
    bool waitForPort(int timeoutMs);

    std::string root_;
    std::string binary_;
    int port_ = 0;
    pid_t pid_ = -1;
    std::string lastError_;
};

// A port on 127.0.0.1 that was free a moment ago.
int freePort();

// Asks `done` every 20 ms until it holds; false when it still does not after `timeout`.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

} // namespace logpeek_e2e
