// The mark by which the installer and the uninstaller see that the program
// runs, so that they ask for it to be closed rather than replace files in
// use. On Windows it is a named mutex, TOLVANE_RUNNING_MARK, in the
// session's namespace and in the global one (a program of another user's
// session counts too); the process holds it until it ends, however it
// ends, and the system then lets it go. Other platforms have no such thing:
// there the call does nothing.
//
// Best effort: a mark that cannot be made (a global name another user holds,
// a restricted session) is left out without a word; the program runs all
// the same. Thread rules: call once, first thing in main.
#pragma once

void hold_running_mark();
