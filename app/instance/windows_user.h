// Who a Windows process is: the user it runs as, as a SID in its text form
// ("S-1-5-21-..."), and the session it runs in. Windows only. Any thread,
// but for the test seam.
#pragma once

#include <QString>
#include <optional>

// The user this process runs as; "user" when the system does not say (a
// token that cannot be read), so that the names made from it still work.
QString current_user_sid();

// The user the process `pid` runs as; empty when it cannot be told (the
// process is gone, or this user may not read it or its token).
QString process_user_sid(unsigned long pid);

// Whether the process `pid` runs in this process's session; false when it
// cannot be told.
bool in_this_session(unsigned long pid);

// For tests only, since Wine has one user: from now on process_user_sid
// answers `sid` for every process (empty: cannot be told); nullopt gives the
// system's answers back. Call on the thread that hands folders over, when
// no hand-over runs.
void pretend_process_user_for_tests(std::optional<QString> sid);
