#include "translate.h"

#include <algorithm>
#include <cstring>

namespace {

bool is_opcode_line(const Piece& piece) {
  return piece.length >= 2 && piece.text[0] == '.' &&
         piece.text[1] >= '0' && piece.text[1] <= '9';
}

// The field starts after the first run of spaces that follows the number.
// Only the space separates: a tab belongs to the text around it.
std::size_t field_start(const Piece& piece) {
  const char* end = piece.text + piece.length;
  const void* space = std::memchr(piece.text + 1, ' ', piece.length - 1);
  if (!space)
    return piece.length;
  const char* p = static_cast<const char*>(space);
  while (p < end && *p == ' ')
    ++p;
  return static_cast<std::size_t>(p - piece.text);  // p is within the piece
}

// Low group (the field from its third character) first, then the high
// group (its first two). A short field gives short or empty groups.
void append_elements(HeaderWriter& out, const char* field, std::size_t n) {
  std::size_t high = std::min<std::size_t>(n, 2);
  out.append("\t\t0x", 4);
  out.append(field + high, n - high);
  out.append(",\n\t\t0x", 6);
  out.append(field, high);
  out.append(",\n", 2);
}

// One entry per byte value, 1 for 0-9, a-f and A-F.
struct HexDigits {
  unsigned char is[256] = {};
  constexpr HexDigits() {
    for (int c = '0'; c <= '9'; ++c)
      is[c] = 1;
    for (int c = 'a'; c <= 'f'; ++c)
      is[c] = is[c - 'a' + 'A'] = 1;
  }
};
constexpr HexDigits kHexDigits;

// Looked up without a branch per character: the digits of real opcodes
// are random, and a branch on each would be mispredicted half the time.
bool is_hexadecimal(const char* field, std::size_t n) {
  unsigned all = 1;
  for (std::size_t i = 0; i < n; ++i)
    all &= kHexDigits.is[static_cast<unsigned char>(field[i])];
  return all != 0;
}

}  // namespace

TranslateResult translate_listing(ListingReader& listing, HeaderWriter& out,
                                  const char* array_name,
                                  const MalformedFieldHandler& on_malformed) {
  const std::size_t kFieldLength = 10;
  out.append("const int ");
  out.append(array_name, std::strcspn(array_name, "."));
  out.append("[] = {\n");

  TranslateResult result;
  Piece piece;
  while (listing.next(&piece)) {
    if (!is_opcode_line(piece))
      continue;
    ++result.opcodes;
    std::size_t start = field_start(piece);
    std::size_t length = std::min(kFieldLength, piece.length - start);
    const char* field = piece.text + start;
    append_elements(out, field, length);
    if (length < kFieldLength)
      on_malformed(piece.line, FieldFault::kIncomplete);
    else if (!is_hexadecimal(field, length))
      on_malformed(piece.line, FieldFault::kNotHexadecimal);
  }

  out.append("\t\t};\n");
  result.write_failed = !out.flush();
  return result;
}
