#pragma once

#include <string>

#include "byte_stream.h"
#include "descriptor.h"
#include "input_file.h"
#include "storage.h"
#include "system_error.h"
#include "verdict.h"

// The steps of writing an output that differ by platform. OutputFile
// (output_file.cpp), its new file (new_file.cpp) and its copy in place
// (copy_in_place.cpp) put them together the same way everywhere, with the
// calls on an open file of descriptor.h.

// Where the output is named: a name in a folder (POSIX: open as dir; on
// Windows name is a full path), and the file that was there.
struct OutputPlace {
  int dir = -1;
  std::string name;
  bool exists = false;
  FileKey key;
};

namespace output_steps {

// What the path of an output leads to.
struct Found {
  enum What {
    kNew,      // nothing there yet: place says where it is to be made
    kRegular,  // a regular file: fd is open on it for writing, or -1
    kAsIs,     // written as it is: fd
    kRefused,  // judged the input, or not told apart from it
    kFailed,
  };
  What what = kFailed;
  int fd = -1;
  Judgement judged;  // kRefused: why
  // kRegular or kAsIs: it is the file or pipe that standard output writes
  // to, or names descriptor 1 itself. Not a terminal or another device,
  // which keeps nothing that could be mixed.
  bool standard_output = false;
  // Why a regular output must not be written in place: it may be the
  // input, read through an overlay, or that could not be told. None else.
  Judgement overlaid;
  OutputPlace place;
  Error error;  // why, unless the path was found
};
Found find(const char* path, const InputFile& input, OutputMode mode);

// Before a regular output is written in place: apart only where writing
// the file open on fd can't change what the input reads, by any route (the
// disk layout included).
Judgement check_in_place(const InputFile& input, int fd);

// How a step that makes, names or moves a file went: kTaken where the name
// is another file's, kRefused where the system won't have it done there.
struct Step {
  enum What { kDone, kTaken, kRefused, kFailed };
  What what = kFailed;
  int fd = -1;  // the file made or opened
  Error error;

  static Step done(int fd = -1) { return {kDone, fd, Error()}; }
  static Step failed(const Error& error, What what = kFailed) {
    return {what, -1, error};
  }
};

// A new file with no name at all, in place's folder, readable by its owner
// alone; kFailed where the system has none (then a named one is made).
Step make_unnamed(const OutputPlace& place, OutputMode mode);
// A new file under name beside the output, made exclusively, readable by
// its owner alone.
Step make_named(const OutputPlace& place, const std::string& name, OutputMode mode);
// Gives the unnamed file open on fd the name given.
Step name_unnamed(int fd, const OutputPlace& place, const std::string& name);
// Renames name over the output, whatever file is there now; kRefused
// where the system won't put a new file in that place at all.
Step replace(const OutputPlace& place, const std::string& name);
// A private file in the temporary folder (TMPDIR, else /tmp; Windows: its
// temporary path), open to read and write, that no name keeps: nothing is
// left of it once closed, whatever ends the run. Where it needs a name for
// a moment, leaf is that; kTaken where that is another file's. The error
// names the folder.
Step make_private_temp(const std::string& leaf, OutputMode mode);
// The output that was there, opened again for writing in place, where
// find() kept no descriptor of it (Windows: none is kept, as a file open
// there can't be replaced); an error unless it is still the same file.
Step open_again(const OutputPlace& place, OutputMode mode);
// The file named name beside the output, or the output itself, opened to
// be read, sharing it with any other program, while it is still the file
// key: the new file to be copied over the old one, the old one compared.
Step open_to_read(const OutputPlace& place, const std::string& name, const FileKey& key);

// After the last write: the attributes of the file that was there (open on
// old_fd where one is kept), or for a new output those a new file gets;
// set-ID bits only where the owner and group were kept. An error where the
// new file's permissions could not be set: it would be readable by its
// owner alone.
Error take_over_attributes(int fd, int old_fd, const OutputPlace& place);

// In place: an exclusive lock (waits for another run); room for size bytes
// made sure of before the old file is written, without changing it (none
// where the system keeps no such reservation).
Error lock(int fd);
Error reserve(int fd, long long size);

// Removes name beside the output if it is still the file key.
void remove_if_ours(const OutputPlace& place, const std::string& name, const FileKey& key);

// The new file's name, in the folder of place.
std::string beside(const OutputPlace& place, const std::string& leaf);

// A number to start the random names from.
unsigned long long random_seed();

void release(OutputPlace* place);

}  // namespace output_steps
