#pragma once

// The database, cache and PHP programs dislike or refuse root: in these tests they run as the server
// user (see RunAs::ServerUser), and the folders they write are handed to that user first.

#include "e2e/common/ServerRun.h"

namespace dbconfigs_e2e
{

using e2e::askLine;
using e2e::findProgram;
using e2e::freePort;
using e2e::handToServerUser;

class Server : public e2e::Server
{
public:
    Server() : e2e::Server(e2e::RunAs::ServerUser) {}
};

inline int runToEnd(const QString& program, const QStringList& args, QString* output = nullptr, int timeoutMs = 30000,
                    const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    return e2e::runToEnd(program, args, output, timeoutMs, env, e2e::RunAs::ServerUser);
}

} // namespace dbconfigs_e2e
