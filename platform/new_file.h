#pragma once

#include <string>

#include "byte_stream.h"
#include "file_key.h"
#include "output_steps.h"
#include "system_error.h"

// The short name a new file is made under where it needs one, whatever
// the output's name: .partial- and ten random letters and digits, from a
// sequence no two runs are likely to share. The one place that forms it:
// the manual tells users of it, so that a build may ignore it.
std::string partial_name();

// The file an output is written to until it is complete: beside the
// output, where it is renamed over it, or a private one in the temporary
// folder, which is copied over the output in place. Beside the output it
// has no name where the system allows that, else a free random name of its
// own, which a signal removes until the file is put in place.
class NewFile {
 public:
  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // In place's folder, readable by its owner alone; kRefused where the
  // system won't have a new file made there. place stays with the caller
  // until abandon().
  output_steps::Step make(const OutputPlace& place, OutputMode mode);
  // In the temporary folder, shared with no one, that no name keeps.
  output_steps::Step make_private(OutputMode mode);

  int fd() const { return fd_; }
  Error sync() const;

  // Named where it has no name yet, closed and renamed over the output,
  // whatever is there by then; a signal meanwhile waits until the name is
  // settled. kRefused where the system won't put a new file in that place:
  // it then keeps its name, closed.
  output_steps::Step rename_over();
  // Opened again, to be read, while its name is still ours; the name then
  // goes, so that a signal has only the copy over the old file to undo.
  Error reopen();
  // Removed where it still has a name of ours, then closed.
  void abandon();

 private:
  output_steps::Step take_free_name();

  const OutputPlace* place_ = nullptr;
  OutputMode mode_ = OutputMode::kBinary;
  int fd_ = -1;
  bool unnamed_ = false;  // nothing to undo: the system drops it
  std::string name_;      // its name beside the output, once it has one
  FileKey key_;
};
