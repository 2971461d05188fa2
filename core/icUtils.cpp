#include "icUtils.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

namespace {

// Rights that need the write permission: data, attributes, the access list, the owner, deletion.
constexpr quint32 kWriteRights = 0x2 | 0x4 | 0x10 | 0x40 | 0x100 | 0x10000 | 0x40000 | 0x80000;
constexpr quint32 kReadData = 0x1;
constexpr quint32 kExecute = 0x20; // execute a file, traverse a folder

} // namespace

quint32 iccFile_Security::mapGenericMask(quint32 access)
{
    quint32 mapped = access & 0x0FFFFFFF;
    if (access & GenericRead)
        mapped |= FileGenericRead;
    if (access & GenericWrite)
        mapped |= FileGenericWrite;
    if (access & GenericExecute)
        mapped |= FileGenericExecute;
    if (access & GenericAll)
        mapped |= FileAllAccess;
    return mapped;
}

bool iccFile_Security::check(const QString& _filename, quint32 _desiredAccess, bool& _failed)
{
    _failed = false;
    const QByteArray path = QFile::encodeName(_filename);
    struct stat st;
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0) {
        _failed = true;
        return false;
    }
    const quint32 mask = mapGenericMask(_desiredAccess);
    const bool folder = S_ISDIR(st.st_mode);
    int mode = 0;
    if (mask & kReadData)
        mode |= R_OK;
    if (mask & kWriteRights)
        mode |= W_OK;
    // Full access to a folder includes entering it; full access to a plain file means read and write
    // (data files carry no execute bit), while a request for execution alone still tests it.
    if ((mask & kExecute) && (folder || (mask & FileAllAccess) != FileAllAccess))
        mode |= X_OK;
    if (::faccessat(AT_FDCWD, path.constData(), mode == 0 ? F_OK : mode, AT_EACCESS) == 0)
        return true;
    if (errno != EACCES && errno != EROFS && errno != EPERM)
        _failed = true;
    return false;
}

bool iccFile_Security::check(const QString& _filename, quint32 _desiredAccess)
{
    bool failed = false;
    return check(_filename, _desiredAccess, failed) && !failed;
}

} // namespace core
