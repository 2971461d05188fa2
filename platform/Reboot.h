#pragma once

#include <QString>

namespace platform
{

// Restarts the computer. The desktop's way is logind; tests install a recording stand-in so that no
// test can ever restart the machine it runs on.
class Rebooter
{
public:
    virtual ~Rebooter() = default;
    // False with the cause in *error when the restart was not accepted.
    virtual bool reboot(QString* error) = 0;
};

// logind's Reboot over the system bus, interactive: polkit may ask for a password where the system wants
// one (the panel's own question came before).
class LogindRebooter : public Rebooter
{
public:
    bool reboot(QString* error) override;
};

// Restarts nothing and counts the requests.
class RecordingRebooter : public Rebooter
{
public:
    int requests = 0;
    bool reboot(QString* error) override;
};

// The implementation in use: logind until setRebooter() installs another (not owned; nullptr returns
// to logind). Main thread only.
Rebooter& rebooter();
void setRebooter(Rebooter* r);

} // namespace platform
