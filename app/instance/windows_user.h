// Who a Windows process is: the user it runs as, as a SID in its text form
// ("S-1-5-21-..."). Windows only. Any thread.
#pragma once

#include <QString>

// The user this process runs as; "user" when the system does not say (a
// token that cannot be read), so that the names made from it still work.
QString current_user_sid();
