/* A Windows tool for the installer test, run under Wine in the test's own
 * prefix; it does from inside what X cannot tell from outside.
 *
 *   wine_probe texts
 *       prints every visible top-level window and, indented under it, the
 *       visible controls inside it with their texts, one per line as
 *       "<class>\t<text>" (UTF-8; line breaks in a text written as \n).
 *       Wine draws a window's controls inside its one X window, so X sees
 *       neither the pages of a wizard nor the texts on them.
 *   wine_probe run COMMAND-LINE
 *       starts COMMAND-LINE (one argument) exactly as written, as Explorer
 *       starts the command of a verb (CreateProcess, no shell), waits for
 *       the program to end and exits with its exit code; 255 when it cannot
 *       be started. Wine quotes an argument that holds spaces or quotes when
 *       it hands it over; Windows' rules undo that, so the line arrives as
 *       the caller wrote it.
 */
#include <windows.h>
#include <stdio.h>
#include <string.h>

static void print_utf8(const wchar_t* text) {
  char buffer[8192];
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, NULL, NULL);
  if (n <= 0) return;
  for (const char* c = buffer; *c; ++c) {
    if (*c == '\r') continue;
    if (*c == '\n')
      fputs("\\n", stdout);
    else if (*c == '\t')
      fputc(' ', stdout);
    else
      fputc(*c, stdout);
  }
}

/* A window's text, from its own thread (WM_GETTEXT), so that edit
 * controls give what they show; never waits long on a hung window. */
static void window_text(HWND window, wchar_t* text, int count) {
  DWORD_PTR copied = 0;
  text[0] = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, (WPARAM)count, (LPARAM)text, SMTO_ABORTIFHUNG, 2000,
                           &copied))
    text[0] = 0;
  text[count - 1] = 0;
}

// One line: `prefix`, the window's class, a tab, its text.
static void print_line(const char* prefix, HWND window) {
  wchar_t class_name[256], text[4096];
  GetClassNameW(window, class_name, 256);
  window_text(window, text, 4096);
  fputs(prefix, stdout);
  print_utf8(class_name);
  fputc('\t', stdout);
  print_utf8(text);
  fputc('\n', stdout);
}

static BOOL CALLBACK print_control(HWND control, LPARAM unused) {
  (void)unused;
  if (IsWindowVisible(control)) print_line("  ", control);
  return TRUE;
}

static BOOL CALLBACK print_window(HWND window, LPARAM unused) {
  (void)unused;
  if (!IsWindowVisible(window)) return TRUE;
  print_line("window\t", window);
  EnumChildWindows(window, print_control, 0);
  return TRUE;
}

int main(void) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv != NULL && argc == 2 && wcscmp(argv[1], L"texts") == 0) {
    EnumWindows(print_window, 0);
    fflush(stdout);
    return 0;
  }
  if (argv != NULL && argc == 3 && wcscmp(argv[1], L"run") == 0) {
    wchar_t* command = _wcsdup(argv[2]);
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
      fprintf(stderr, "wine_probe: cannot start the command (error %lu)\n", GetLastError());
      return 255;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 255;
    GetExitCodeProcess(process.hProcess, &code);
    return (int)code;
  }
  fputs("usage: wine_probe texts | wine_probe run COMMAND-LINE\n", stderr);
  return 64;
}
