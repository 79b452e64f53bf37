// Bringing the program's window to the front when another start has handed
// it folders: out of the minimized state, raised and activated. On Windows
// the system lets a program in the background take the foreground only when
// the foreground process allowed it (the later start does, before it hands
// over); otherwise the taskbar button flashes. UI thread only.
#pragma once

class QWidget;

void bring_to_front(QWidget* window);
