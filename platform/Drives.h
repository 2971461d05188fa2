#pragma once

#include <QString>

#include <optional>

namespace platform
{

// Drive types as the panel counts them: 3 a fixed disk, 5 a CD/DVD (the tree is then copied to a
// temporary folder before use).
inline constexpr int kDriveFixed = 3;
inline constexpr int kDriveCdRom = 5;

// The type of the file system that holds path: an ISO 9660 or UDF file system is a CD, and so is any
// file system mounted read-only.
int driveType(const QString& path);

// The serial number of the volume that holds path: the low 32 bits of its file-system id; 0 when the
// file system cannot be asked.
quint32 volumeSerial(const QString& path);

// Test seam: driveType() gives this answer for every path until it is reset with std::nullopt.
void setDriveTypeForTests(std::optional<int> type);

} // namespace platform
