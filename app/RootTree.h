#pragma once

// Whether root may run the panel from a tree. Root runs the tree's programs and writes its logs,
// settings and modes; whoever else can change the tree, or a folder on its way, could lead those writes
// through a link to any file of the system, or have root run a program of theirs.

#include <QString>

#include <sys/types.h>

namespace roottree
{

struct Hazard {
    QString path;          // the first entry found; empty when there is none
    uid_t owner = 0;       // its owner
    bool foreign = false;  // it belongs to another user than root; else other users may write to it
    bool onTheWay = false; // a folder above the tree
};

// The first entry, from "/" down to the tree and everything in it (no link followed), that belongs to
// another user than root or that another user may write to (mode bits or ACL; a sticky folder above the
// tree excepted, as in /tmp). Entries the caller cannot read are passed over, and so is what a tree on a
// read-only mount holds.
Hazard hazardOf(const QString& rootDir);

// The box that refuses it, naming the owner and the command that works.
QString refusalText(const Hazard& hazard, const QString& rootDir, const QString& program);

// Whether this process is the system's root: uid 0 here, and the system's uid 0 too (in a user namespace
// of another user, uid 0 has no more rights than that user, and the system's root owns nothing of it).
bool isSystemRoot();

// The user's name for uid, else the number.
QString userName(uid_t uid);

} // namespace roottree
