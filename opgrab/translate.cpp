#include "translate.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Gathers the header in one block so the sink is called once per block,
// not once per element.
class HeaderBuffer {
 public:
  explicit HeaderBuffer(ByteSink& sink) : sink_(sink) { buf_.reserve(kSize); }

  void append(const char* data, std::size_t n) {
    if (buf_.size() + n > kSize)
      flush();
    buf_.insert(buf_.end(), data, data + n);
  }
  void append(const char* text) { append(text, std::strlen(text)); }

  // Returns false once any write has failed.
  bool flush() {
    if (!failed_ && !buf_.empty() && !sink_.write(buf_.data(), buf_.size()))
      failed_ = true;
    buf_.clear();
    return !failed_;
  }

 private:
  static constexpr std::size_t kSize = 64 * 1024;
  ByteSink& sink_;
  std::vector<char> buf_;
  bool failed_ = false;
};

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
  return p - piece.text;
}

// Low group (the field from its third character) first, then the high
// group (its first two). A short field gives short or empty groups.
void append_elements(HeaderBuffer& out, const char* field, std::size_t n) {
  std::size_t high = std::min<std::size_t>(n, 2);
  out.append("\t\t0x", 4);
  out.append(field + high, n - high);
  out.append(",\n\t\t0x", 6);
  out.append(field, high);
  out.append(",\n", 2);
}

}  // namespace

TranslateResult translate_listing(ListingReader& listing, ByteSink& header,
                                  const char* array_name,
                                  const IncompleteFieldHandler& on_incomplete) {
  const std::size_t kFieldLength = 10;
  HeaderBuffer out(header);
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
    append_elements(out, piece.text + start, length);
    if (length < kFieldLength)
      on_incomplete(piece.line);
  }

  out.append("\t\t};\n");
  result.write_failed = !out.flush();
  return result;
}
