// The platform's part of the election between starts of the program
// (single_instance.h): the names by which one user's starts in one session
// find each other, and the lock that the system gives to one process at a
// time and takes back when that process ends, however it ends.
//
// Windows (instance_election_win.cpp): the lock is a named mutex,
// Local\TolvanePack-<user SID> (Local\ is the session's), owned by the
// thread that took it; the channel is the pipe
// \\.\pipe\TolvanePack-<user SID>-<session id>, which only that user may
// open (instance_channel.h).
//
// Linux and other POSIX systems (instance_election_posix.cpp): the lock is
// flock() on tolvane-pack-<uid>[-<display>].lock and the channel the socket
// tolvane-pack-<uid>[-<display>].sock, <display> being $WAYLAND_DISPLAY or
// else $DISPLAY, both in a folder of the user's alone, so that no other user
// can listen, lock or put a link where the user's starts meet:
// $XDG_RUNTIME_DIR when it is the user's and private (owned by the user, no
// access for the group or others, not a link); else
// <temporary folder>/tolvane-pack-<uid>, made with mode 0700 and checked the
// same way, since another user may have made it first. When neither passes,
// there is no place to meet: the names are empty, and every start runs on
// its own. Links are not followed: the folders are checked with lstat and
// the lock is opened with O_NOFOLLOW.
//
// Thread rules: a lock is let go on the thread that took it. Failure: a lock
// that cannot be made at all is `unavailable`; a folder of the temporary
// folder's that fails the check is named on stderr (an XDG_RUNTIME_DIR that
// fails it is passed over in silence); nothing else is reported.
#pragma once

#include <QString>
#include <cstdint>

// The names the election and the channel use in this user's session; empty
// when there is no place of the user's own to meet.
QString instance_lock_name();
QString instance_channel_name();

enum class LockTake {
  taken,           // `lock` holds it until let_election_lock_go
  held_elsewhere,  // another process holds it
  unavailable,     // it cannot be made (a folder this user may not write)
};

// Takes the lock named `name` without waiting. `lock`: a file descriptor on
// POSIX, a mutex HANDLE on Windows; set only when taken.
LockTake take_election_lock(const QString& name, std::intptr_t& lock);
void let_election_lock_go(std::intptr_t lock);
