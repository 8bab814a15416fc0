#pragma once

#include <string>

// The signals that end a run, and what they must undo before it ends. The
// list of signals is kept in one place, signal_guard_posix.cpp (Windows:
// Ctrl-C, Ctrl-Break, closing the console), and given to users in the
// manual's SAFETY OF THE FILES.

struct OutputPlace;
struct FileKey;

enum class Undo {
  kNothing,
  kRemove,          // a new file under a name of ours: removed
  kEmptyAndRemove,  // the output itself, written in place: emptied first,
                    // so that no other link keeps a cut-off beginning
};

// Installs the handlers, once. A signal ignored at start stays ignored.
void install_signal_guard();

// From now on a signal undoes `name` (in place's folder), while it is the
// very file open on fd (key). The strings stay with the caller, unmoved,
// until unguard().
void guard(Undo what, const OutputPlace& place, const std::string& name,
           int fd, const FileKey& key);
void unguard();

// Holds off the signals while the files and the record of them disagree.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  alignas(16) unsigned char saved_[128];  // the platform's saved mask
};
