// Keeps the computer from going to sleep while a job runs, and lets it sleep
// again when the job ends, however it ends. Only the system: the screen may
// still turn off and lock as the user has set it.
//
// It lives with the window, not in the engine: the request belongs to the
// desktop session the user sees (the command-line tool asks for nothing),
// and on Linux it goes over D-Bus, which the window already speaks through
// QtDBus while the engine links no such library.
//
// The bodies:
//  - Windows (keep_awake_win.cpp): a power request (PowerCreateRequest,
//    PowerSetRequest with PowerRequestSystemRequired), not
//    SetThreadExecutionState. A power request belongs to its handle, not to
//    a thread, so holding and releasing need not happen on the same thread
//    and nothing else done on that thread can overwrite it; it carries a
//    reason that `powercfg /requests` shows to whoever asks why the computer
//    stayed awake; and the system drops it with the handle, when the
//    process ends in any way.
//  - Linux with D-Bus (keep_awake_dbus.cpp): the session's inhibit service.
//    First the desktop portal's (org.freedesktop.portal.Inhibit, flag
//    "suspend"), the one interface that GNOME, KDE and the other desktops
//    that ship a portal all answer, sandboxed or not; where no portal
//    answers, org.freedesktop.PowerManagement.Inhibit (Xfce, older KDE).
//    Where neither answers, nothing, without a word. Every call is
//    asynchronous with a timeout, so a slow or absent bus never holds up
//    the window or the job. The services drop an inhibition when its
//    caller leaves the bus, so a crash leaves none behind either.
//  - elsewhere: nothing.
//
// Thread rules: hold() and release() on the window's thread.
#pragma once

#include <memory>

class KeepAwake {
 public:
  virtual ~KeepAwake() = default;
  // Asks the system to stay awake until release(); nothing once asked.
  virtual void hold() = 0;
  // Lets the system sleep again; nothing when not held. Destruction
  // releases too.
  virtual void release() = 0;
};

// The platform's own way, as above; never null.
std::unique_ptr<KeepAwake> system_keep_awake();
