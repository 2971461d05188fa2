#pragma once

#include <QString>

namespace core {

// May the current user use a file or folder? Answers from the kernel's permission check for the
// effective user (owner, group, other bits, ACLs, read-only mounts).
class iccFile_Security
{
public:
    // Generic rights and the file rights they stand for.
    static constexpr quint32 GenericRead = 0x80000000;
    static constexpr quint32 GenericWrite = 0x40000000;
    static constexpr quint32 GenericExecute = 0x20000000;
    static constexpr quint32 GenericAll = 0x10000000;
    static constexpr quint32 FileGenericRead = 0x120089;
    static constexpr quint32 FileGenericWrite = 0x120116;
    static constexpr quint32 FileGenericExecute = 0x1200A0;
    static constexpr quint32 FileAllAccess = 0x1F01FF;

    // True when every right of _desiredAccess is granted.
    static bool check(const QString& _filename, quint32 _desiredAccess);
    // The same; _failed tells a test that could not be made (no such file) from a refusal.
    static bool check(const QString& _filename, quint32 _desiredAccess, bool& _failed);

    // The generic rights of a mask replaced by the file rights they stand for.
    static quint32 mapGenericMask(quint32 access);
};

} // namespace core
