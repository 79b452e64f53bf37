#include "app/desktop/taskbar.h"

#include <QWidget>

#ifdef _WIN32
#include <windows.h>
// After windows.h, as the shell's headers want.
#include <shobjidl.h>
#endif

#ifdef _WIN32
namespace {

// The shell's taskbar object, made on first use on the UI thread and kept
// for the program's life: releasing it after Qt has shut COM down would be
// worse than leaving it to the system.
ITaskbarList3* taskbar_list() {
  static ITaskbarList3* const list = [] {
    // Qt's Windows platform has set up the thread's COM apartment already
    // (the call then only counts once more); its offscreen platform, which
    // the tests use, has not.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ITaskbarList3* made = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void**>(&made))))
      return static_cast<ITaskbarList3*>(nullptr);
    if (FAILED(made->HrInit())) {
      made->Release();
      return static_cast<ITaskbarList3*>(nullptr);
    }
    return made;
  }();
  return list;
}

}  // namespace
#endif

void show_on_taskbar(QWidget* window, TaskbarState state, int value, int maximum) {
#ifdef _WIN32
  if (window == nullptr || !window->window()->isVisible()) return;
  ITaskbarList3* list = taskbar_list();
  if (list == nullptr) return;
  const auto hwnd = reinterpret_cast<HWND>(window->window()->winId());
  switch (state) {
    case TaskbarState::none:
      list->SetProgressState(hwnd, TBPF_NOPROGRESS);
      return;
    case TaskbarState::counting:
      list->SetProgressState(hwnd, TBPF_INDETERMINATE);
      return;
    case TaskbarState::running:
    case TaskbarState::failed:
      // The state first: setting a value on a button without progress
      // would show it as running.
      list->SetProgressState(hwnd, state == TaskbarState::failed ? TBPF_ERROR : TBPF_NORMAL);
      if (maximum > 0)
        list->SetProgressValue(hwnd, static_cast<ULONGLONG>(value),
                               static_cast<ULONGLONG>(maximum));
      return;
  }
#else
  (void)window;
  (void)state;
  (void)value;
  (void)maximum;
#endif
}
