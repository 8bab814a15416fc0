#include "signal_guard.h"

#include <windows.h>

#include "output_steps.h"
#include "windows_files.h"

namespace {

// Windows has one signal that ends a run: Ctrl-C, with Ctrl-Break and
// closing the console. Its handler runs on a thread of its own; the lock
// (which one thread may take again) makes it wait while the files and the
// record disagree.
struct Lock {
  Lock() { InitializeCriticalSection(&section); }
  CRITICAL_SECTION section;
};
CRITICAL_SECTION& lock() {
  static Lock the_lock;
  return the_lock.section;
}

Undo what = Undo::kNothing;
std::wstring guarded_path;
int guarded_fd = -1;
FileKey guarded_id;

// Ends the process with the status that tells an interrupted run, as the
// system's own handler would (Wine's would end it with 0). At once: the
// main thread may hold the runtime's locks that a normal exit would take.
BOOL WINAPI on_console_interrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT &&
      event != CTRL_CLOSE_EVENT)
    return FALSE;
  EnterCriticalSection(&lock());  // held until the end
  if (what == Undo::kEmptyAndRemove) {
    HANDLE handle = handle_of(guarded_fd);
    LARGE_INTEGER zero = {};
    if (SetFilePointerEx(handle, zero, nullptr, FILE_BEGIN))
      SetEndOfFile(handle);
  }
  if (what != Undo::kNothing)
    remove_if_ours(guarded_path, guarded_id);
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

}  // namespace

void install_signal_guard() {
  static bool installed = false;
  if (!installed)
    installed = SetConsoleCtrlHandler(on_console_interrupt, TRUE);
}

void guard(Undo undo, const OutputPlace&, const std::string& name, int fd,
           const FileKey& key) {
  SignalsHeld held;
  guarded_path = widen(name.c_str());
  guarded_fd = fd;
  guarded_id = key;
  what = undo;
}

void unguard() {
  SignalsHeld held;
  what = Undo::kNothing;
}

SignalsHeld::SignalsHeld() { EnterCriticalSection(&lock()); }

SignalsHeld::~SignalsHeld() { LeaveCriticalSection(&lock()); }
