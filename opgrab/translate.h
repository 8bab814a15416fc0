#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "listing_reader.h"

// Where the header's bytes go: the opened file in the program, a string in
// the tests.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all n bytes; returns false on a write error.
  virtual bool write(const char* data, std::size_t n) = 0;
};

// Called with the listing line of an opcode line whose 10-character field
// runs past the end of its piece.
using IncompleteFieldHandler = std::function<void(std::int64_t line)>;

struct TranslateResult {
  std::int64_t opcodes = 0;      // opcode lines found
  bool write_failed = false;     // the header is incomplete
};

// Writes the header's array declaration for the listing: two elements for
// each opcode line. The array is named by array_name up to its first period.
TranslateResult translate_listing(ListingReader& listing, ByteSink& header,
                                  const char* array_name,
                                  const IncompleteFieldHandler& on_incomplete);
