#pragma once

#include <string>

#include "input_file.h"
#include "output_mode.h"
#include "output_place.h"
#include "storage.h"

// The few steps of writing an output that differ by platform. OutputFile
// (output_file.cpp) puts them together the same way everywhere.
namespace output_steps {

enum class Found {
  kNew,       // nothing there yet: place says where it is to be made
  kRegular,   // a regular file: *fd is open on it for writing, or -1
  kAsIs,      // written as it is: *fd
  kIsInput,   // it is the input, or that could not be told
  kFailed,
};
// What path leads to. may_be_input: a regular output that must not be
// written in place, and *refusal says why. Where the run is refused for a
// reason of its own (the input, a link it won't follow) *refusal says why;
// else a failure leaves the system's error.
Found find(const char* path, const InputFile& input, OutputMode mode,
           OutputPlace* place, int* fd, bool* may_be_input,
           std::string* refusal);

// Before a regular output is written in place: kApart only where writing
// the file open on fd can't change what the input reads, by any route (the
// disk layout included). Where that can't be told, *why says what could
// not be asked.
Overlap check_in_place(const InputFile& input, int fd, std::string* why);

enum class Made { kMade, kTaken, kRefused, kFailed };

// A new file with no name at all, in place's folder, readable by its owner
// alone; kFailed where the system has none (then a named one is made).
Made make_unnamed(const OutputPlace& place, OutputMode mode, int* fd);
// A new file under name beside the output, made exclusively, readable by
// its owner alone.
Made make_named(const OutputPlace& place, const std::string& name,
                OutputMode mode, int* fd);
// Gives the unnamed file open on fd the name given; kTaken if it is.
Made name_unnamed(int fd, const OutputPlace& place, const std::string& name);

FileKey key_of(int fd);

// The output that was there, opened again for writing in place, where
// find() kept no descriptor of it (Windows: none is kept, as a file open
// here can't be replaced); -1 unless it is still the same file.
int open_again(const OutputPlace& place, OutputMode mode);

// After the last write: the attributes of the file that was there (open on
// old_fd where one is kept), or for a new output those a new file gets;
// set-ID bits only where the owner and group were kept. False where the
// new file's permissions could not be set: it would be readable by its
// owner alone.
bool take_over_attributes(int fd, int old_fd, const OutputPlace& place);
bool sync_data(int fd);
bool write_all(int fd, const void* data, std::size_t n);
bool close_fd(int* fd);
int duplicate(int fd);

enum class Put { kDone, kRefused, kFailed };
// Renames name over the output, whatever file is there now; kRefused
// where the system won't put a new file in that place at all.
Put replace(const OutputPlace& place, const std::string& name);

// A private file in the temporary folder (TMPDIR, else /tmp; Windows: its
// temporary path), open to read and write, that no name keeps: nothing is
// left of it once closed, whatever ends the run. *folder names the folder.
Made make_private_temp(OutputMode mode, int* fd, std::string* folder);

// The new file named name beside the output, opened to be read, while it
// is still the file key; -1 otherwise.
int open_ours(const OutputPlace& place, const std::string& name,
              const FileKey& key);

// In place: an exclusive lock (waits for another run); room for size bytes
// made sure of before the old file is written, without changing it (true
// where the system keeps no such reservation); all of the file open on
// from copied over to from its start, as raw bytes; its size set; emptied.
bool lock(int fd);
bool reserve(int fd, long long size);
bool copy_fd(int from, int to);
long long size_of(int fd);
bool set_size(int fd, long long size);
bool empty(int fd);

// Removes name beside the output if it is still the file key.
void remove_if_ours(const OutputPlace& place, const std::string& name,
                    const FileKey& key);

// The new file's name, in the folder of place.
std::string beside(const OutputPlace& place, const std::string& leaf);

// A number to start the random names from.
unsigned long long random_seed();

void release(OutputPlace* place);

}  // namespace output_steps
