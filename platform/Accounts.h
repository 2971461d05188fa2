#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

namespace platform {

// A system user a server runs as when root starts it: the uid, the primary group and the name.
struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
    QString name;
};

// The system user of that name; none when it does not exist (its server package is not installed) or
// names root.
std::optional<Account> findAccount(const QString& name);

// A server started as another user: fork, a session of its own, stdin from /dev/null, stdout and
// stderr to outFd (or /dev/null when below 0), the working folder, the account's uid and group alone
// (no supplementary groups), and with lowPorts the right to bind ports below 1024 kept as an ambient
// capability (nothing else of root's). The program is not the caller's child (it is started through a
// short-lived middle process). False, with the cause, when the program could not be started; it never
// runs with root's rights.
bool startAs(const Account& account, bool lowPorts, const QString& program, const QStringList& args,
             const QString& workDir, const QProcessEnvironment& env, int outFd, QString* why = nullptr);

// Ownership inside the program folder. Every path is relative to root; each folder on the way is opened
// without following a link and must belong to this process's user, so that no other user can turn the
// change elsewhere. Nothing is changed that another user (not root, not the account) owns.

// Makes the folder (created with mode when missing) and what root made inside it the account's. A
// folder that already belongs to the account is left as it is, with its content: the server made that.
// Links are never followed and files with more than one name are left alone.
bool handFolderTo(const QString& root, const QString& relative, const Account& account, mode_t mode,
                  QString* why = nullptr);

// Makes one file (or socket) the account's when root owns it; with create, a missing file is made empty
// (mode 0644) first. A missing file without create is no error.
bool handFileTo(const QString& root, const QString& relative, const Account& account, bool create,
                QString* why = nullptr);

// A folder every server user may create files in, as in /tmp: mode 1777 (each user may remove only
// its own files). Made when missing; left alone when it belongs to another user.
bool shareFolder(const QString& root, const QString& relative, QString* why = nullptr);

} // namespace platform
