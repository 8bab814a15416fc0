#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "listing_reader.h"

// Where the header's bytes go: the opened file in the program, a string in
// the tests.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all n bytes; returns false on a write error.
  virtual bool write(const char* data, std::size_t n) = 0;
};

// What is wrong with an opcode line's 10-character field.
enum class FieldFault {
  kIncomplete,      // it runs past the end of its piece
  kNotHexadecimal,  // a character is not 0-9, a-f or A-F
};

// Called with the listing line of each opcode line whose field is
// malformed, in listing order.
using MalformedFieldHandler =
    std::function<void(std::int64_t line, FieldFault fault)>;

struct TranslateResult {
  std::int64_t opcodes = 0;      // opcode lines found
  bool write_failed = false;     // the header is incomplete
};

// Large enough that the cost of each write vanishes.
constexpr std::size_t kHeaderBlockSize = 64 * 1024;

// The block the header is gathered in, kHeaderBlockSize bytes. The caller
// makes it before opening the header, so that a run short of memory fails
// before it has emptied anything.
using HeaderBlock = std::vector<char>;

// Writes the header's array declaration for the listing: two elements for
// each opcode line, malformed or not. The array is named by array_name up
// to its first period.
TranslateResult translate_listing(ListingReader& listing, ByteSink& header,
                                  const char* array_name, HeaderBlock& block,
                                  const MalformedFieldHandler& on_malformed);
