#pragma once

// An output named after one of the run's own descriptors (/dev/stdout,
// /dev/stderr, /dev/fd/N, /proc/self/fd/N, or a link to one of them) is
// written through that descriptor, as a program writes its standard
// output: where the caller opened it, appended if it opened it to append.

// The descriptor path names, once the system confirms that it leads to the
// very file open there; -1 when it names none.
int own_descriptor(const char* path);

const int kNotOwnDescriptor = -2;

// A new descriptor that writes where the one path names writes;
// kNotOwnDescriptor when it names none, -1 (errno set) when that one can't
// be written, as a closed console can't.
int own_descriptor_output(const char* path);
