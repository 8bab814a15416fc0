#pragma once

#include <cstdint>
#include <functional>

#include "header_writer.h"
#include "listing_reader.h"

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

// Writes the header's array declaration for the listing: two elements for
// each opcode line, malformed or not. The array is named by array_name up
// to its first period.
TranslateResult translate_listing(ListingReader& listing, HeaderWriter& header,
                                  const char* array_name,
                                  const MalformedFieldHandler& on_malformed);
