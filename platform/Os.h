#pragma once

#include <QString>

namespace platform {

// Shell folder identifiers the panel asks for.
inline constexpr int CSIDL_WINDOWS = 0x24;
inline constexpr int CSIDL_SYSTEM = 0x25;
inline constexpr int CSIDL_PROGRAM_FILES = 0x26;

// The path of a shell folder: system folder "/usr/bin", Windows folder "/", program files "/usr";
// the empty string for any other identifier.
QString GetSpecialFolderPath(int folder);

// The operating-system tests. Every Linux the panel builds on is "Vista or later" and supported.
bool DetectVista();
bool IsSupportedWindows();
// True on a 64-bit processor architecture (of the kernel, whatever the panel's own bitness).
bool IsWin64();

} // namespace platform
