#pragma once

#include "core/AssocArray.h"

#include <QString>

class TForm4;

// The virtual drive: a symbolic link named after the "vdisk" letter (core::virtualDrivePath) that
// stands for the program folder, so the servers see a path without blanks or unusual characters.

namespace servers
{

enum class DriveMount {
    NotInUse,    // the drive is not used: nothing done
    Mounted,     // the link points at the program folder and the folder is visible through it
    LetterInUse, // something that is not our link is already at the place: left alone
    Refused,     // the link could not be made (bad letter, unsafe or missing parent folder)
    NotVisible,  // the folder did not show through the link in time: the link was removed again
};

inline bool mountLetsStartGoOn(DriveMount m)
{
    return m == DriveMount::NotInUse || m == DriveMount::Mounted;
}

// False (after logging sv107) when the program folder needs the drive but "crdisk" switches it off.
bool VirtualDriveRequirementMet(const core::TAssocArray& settings, bool virtualDiskNeeded);

// Makes the link when the drive is in use and waits until userdata/init.ini shows through it (20 waits
// of pauseMs). Every failure is logged with its language line; the caller ends the start.
DriveMount MountVirtualDrive(const core::TAssocArray& settings, const QString& rootDir, bool virtualDiskNeeded,
                             int pauseMs = 250);

// Removes the link when the drive is in use, but only a link that points at rootDir: another
// installation's link, a folder or a file at the place stays. Silent.
void RemoveVirtualDrive(const core::TAssocArray& settings, const QString& rootDir, bool virtualDiskNeeded);

// The host of the web tools' addresses: "ip", or 127.0.0.1 for "*".
QString toolsHostFor(const core::TAssocArray& settings);

// The start's stage on the panel: mounts, and sets ToolsHost when the start goes on. False: end the start.
bool MountVirtualDrive(TForm4& f);
void RemoveVirtualDrive(TForm4& f);

} // namespace servers
