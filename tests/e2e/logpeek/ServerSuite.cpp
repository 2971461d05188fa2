/*
 * Runs the programs and the server that the end-to-end suites compare. One spawn-and-collect
 * routine runs a program to its end and returns its exit code and both output streams; the tail
 * and grep helpers build on it and turn that output into text or line numbers. The server is held
 * in one static pointer, so it must be started before a test uses it.
 */
#include "ServerSuite.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <sstream>

namespace logpeek_e2e
{

std::unique_ptr<ApacheRunner> ServerSuite::server_;

void ServerSuite::startServer(const std::function<void(ApacheRunner&)>& write, const std::string& extraConfig)
{
    server_ = std::make_unique<ApacheRunner>();
    write(*server_);
    ASSERT_TRUE(server_->start(extraConfig)) << server_->lastError();
}

void ServerSuite::TearDown()
{
    if (HasFailure() && server_)
        std::cerr << "httpd error log:\n" << server_->errorLog();
}

ProgramResult runProgram(const std::vector<std::string>& argv)
{
    ProgramResult result;
    int out[2];
    int err[2];
    if (pipe(out) != 0)
        return result;
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    // Spawned, not forked: a copy of this process's (sanitizer-sized) mappings per run costs more
    // than the run.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // These closes come after the dup2 actions, which need the write ends still open; the child
    // keeps only descriptors 1 and 2 of the pipes.
    for (int fd : {out[0], out[1], err[0], err[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const char* envp[] = {"LC_ALL=C", nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), const_cast<char**>(envp)) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // While the parent holds a write end, read never reports end of file and the loop below would
    // not finish.
    close(out[1]);
    close(err[1]);
    // Both pipes are drained together, since a child blocked on a full one would never close the
    // other.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&result.out, &result.err};
    for (int open = 2; open > 0;) {
        if (poll(fds, 2, -1) < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            // poll skips a negative descriptor, so a finished pipe stays quiet; a hang-up also
            // sets revents, and read then returns 0.
            if (fds[i].fd < 0 || !fds[i].revents)
                continue;
            char buffer[65536];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    // A failed spawn or a death by signal leaves the status at -1.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    return result;
}

std::string tailOf(const std::string& file, long long lines)
{
    const ProgramResult r = runProgram({"/usr/bin/tail", "-n", std::to_string(lines), file});
    EXPECT_EQ(r.status, 0) << "tail -n " << lines << " " << file << ": " << r.err;
    return r.out;
}

std::size_t lineCount(const std::string& text)
{
    std::size_t count = 0;
    for (char c : text)
        count += c == '\n';
    // "a\nb" has one line feed and counts 2; "a\n" counts 1, and empty text 0.
    return count + (!text.empty() && text.back() != '\n');
}

GrepResult grepP(const std::string& pattern, const std::string& file)
{
    // -a keeps grep printing lines that hold non-text bytes, and -e lets a pattern begin with "-".
    const ProgramResult r = runProgram({"/usr/bin/grep", "-n", "-a", "-P", "-e", pattern, file});
    GrepResult result{r.status, {}, r.err};
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        result.numbers.push_back(std::stoul(line.substr(0, line.find(':'))));
    return result;
}

} // namespace logpeek_e2e
