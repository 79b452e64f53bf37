// The job's progress on the program's taskbar button, as Windows shows it
// for copies and downloads: a moving bar while a job counts its files, a
// bar while it runs, red after a failure until its message is closed,
// nothing when idle. Other platforms have no
// such thing: there the call does nothing.
//
// Best effort: a shell without the taskbar's interface (an old Windows, a
// desktop replacement, Wine's) leaves the button as it is, without a word.
// Thread rules: UI thread only.
#pragma once

class QWidget;

enum class TaskbarState { none, counting, running, failed };

// Shows `state` on the taskbar button of `window`'s top-level window, with
// `value` of `maximum` filled for running and failed (counting has no
// value: it moves without one). A window not shown
// has no button, and is left alone.
void show_on_taskbar(QWidget* window, TaskbarState state, int value = 0, int maximum = 0);
