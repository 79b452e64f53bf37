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
 *   wine_probe rights PATH...
 *       prints the owner and the DACL of each file or folder PATH as
 *       Windows reports them to a program (GetNamedSecurityInfo), in SDDL,
 *       one line each, in order: "O:<owner>D:<flags><ACEs>"; exits with 1
 *       when one cannot be read. Wine's icacls and cacls are stubs that
 *       print nothing.
 *   wine_probe hold NAME...
 *       makes a named mutex of each NAME with a DACL that grants no one
 *       anything, as another user's object would be made, prints "held"
 *       once they all exist, and holds them until its standard input ends.
 */
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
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

static int print_rights(const wchar_t* path) {
  PSECURITY_DESCRIPTOR sd = NULL;
  PSID owner = NULL;
  PACL dacl = NULL;
  const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD rc = GetNamedSecurityInfoW(path, SE_FILE_OBJECT, what, &owner, NULL, &dacl, NULL, &sd);
  if (rc != ERROR_SUCCESS) {
    fprintf(stderr, "wine_probe: cannot read the rights of the path (error %lu)\n", rc);
    return 1;
  }
  wchar_t* sddl = NULL;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, what, &sddl,
                                                            NULL)) {
    fprintf(stderr, "wine_probe: cannot write the rights as SDDL (error %lu)\n", GetLastError());
    return 1;
  }
  print_utf8(sddl);
  fputc('\n', stdout);
  fflush(stdout);
  LocalFree(sddl);
  LocalFree(sd);
  return 0;
}

static int hold_mutexes(int count, wchar_t** names) {
  PSECURITY_DESCRIPTOR sd = NULL;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P", SDDL_REVISION_1, &sd, NULL))
    return 255;
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, sd, FALSE};
  for (int i = 0; i < count; ++i) {
    // Never closed: the process holds them until it ends.
    if (CreateMutexW(&attributes, FALSE, names[i]) == NULL) {
      fprintf(stderr, "wine_probe: cannot make a mutex (error %lu)\n", GetLastError());
      return 255;
    }
  }
  fputs("held\n", stdout);
  fflush(stdout);
  char buffer[256];
  DWORD nbytes = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &nbytes, NULL) &&
         nbytes > 0) {
  }
  return 0;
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
  if (argv != NULL && argc >= 3 && wcscmp(argv[1], L"rights") == 0) {
    for (int i = 2; i < argc; ++i)
      if (print_rights(argv[i]) != 0) return 1;
    return 0;
  }
  if (argv != NULL && argc >= 3 && wcscmp(argv[1], L"hold") == 0)
    return hold_mutexes(argc - 2, argv + 2);
  fputs("usage: wine_probe texts | run COMMAND-LINE | rights PATH... | hold NAME...\n", stderr);
  return 64;
}
