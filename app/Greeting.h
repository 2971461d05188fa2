#pragma once

// The first start on a computer: the computer's identifier and the list of computers already greeted.

#include <QString>

namespace greeting
{

QString ByteToHex(quint8 b);
QString WordToHex(quint16 w);
QString DWordToHex(quint32 d);

// The root file system's serial number (the low 32 bits of its file system id).
quint32 volumeSerial();
// The installation's own id (/etc/machine-id), trimmed; empty when it cannot be read.
QString productId(const QString& machineIdFile = QStringLiteral("/etc/machine-id"));

// 32 lower-case hex digits: MD5 of the serial in eight hex digits followed by the product id.
QString machineId(quint32 serial, const QString& productId);

// <root>/userdata/ssid.txt: one identifier a line.
QString ssidPath(const QString& rootDir);

// id when ssid.txt (created empty when missing) does not list it yet, else the empty string. A list
// that cannot be read gives the empty string too: a computer the panel cannot remember is not greeted
// on every start.
QString GetNewMachineId(const QString& rootDir, const QString& id);

// Adds id as the list's last line; false when the list cannot be written.
bool rememberMachine(const QString& rootDir, const QString& id);

} // namespace greeting
