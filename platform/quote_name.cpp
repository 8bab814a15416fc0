/*
 * Writes a file name so that no control character or malformed UTF-8 in it reaches the output raw.
 * A first pass looks for such a byte; without one the name goes out unchanged, spaces and quotes
 * included. Otherwise a second pass switches between '...' for text and $'...' for escaped bytes,
 * so a, newline, b becomes 'a'$'\n''b'. The string form runs the same code into a sink that
 * appends to a string.
 */
#include "quote_name.h"

#include <cstring>

namespace {

bool continues(unsigned char byte) { return (byte & 0xc0) == 0x80; }

// The length of the UTF-8 character at text, which is printable; 0 where
// its first byte is a control character or of no such character (a stray
// continuation, an overlong form, a surrogate, past U+10FFFF, cut short).
std::size_t printable_length(const unsigned char* text) {
  unsigned char first = text[0];
  if (first < 0x20 || first == 0x7f)
    return 0;
  if (first < 0x80)
    return 1;
  if (first >= 0xc2 && first <= 0xdf)  // U+0080 to U+009F: the C1 controls
    return continues(text[1]) && !(first == 0xc2 && text[1] < 0xa0) ? 2 : 0;
  unsigned char low = 0x80, high = 0xbf;  // the second byte's bounds
  std::size_t length = 0;
  if (first >= 0xe0 && first <= 0xef) {
    length = 3;
    if (first == 0xe0)
      low = 0xa0;
    else if (first == 0xed)
      high = 0x9f;
  } else if (first >= 0xf0 && first <= 0xf4) {
    length = 4;
    if (first == 0xf0)
      low = 0x90;
    else if (first == 0xf4)
      high = 0x8f;
  } else {
    return 0;
  }
  // A name cut short ends in a zero byte, which is below low, so nothing past the terminator is
  // read.
  if (text[1] < low || text[1] > high)
    return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (!continues(text[i]))
      return 0;
  return length;
}

bool needs_quotes(const unsigned char* text) {
  for (std::size_t n; *text; text += n)
    if ((n = printable_length(text)) == 0)
      return true;
  return false;
}

// One byte in $'...'.
bool write_escaped(unsigned char byte, ByteSink& sink) {
  static const char kNamed[] = "\a\b\t\n\v\f\r";
  static const char kLetters[] = "abtnvfr";
  char text[4] = {'\\'};
  // strchr would match a zero byte at the terminator of kNamed, hence the test first.
  if (const char* at = byte ? std::strchr(kNamed, byte) : nullptr) {
    text[1] = kLetters[at - kNamed];
    return sink.write(text, 2);
  }
  // Three octal digits, two bits then three and three: 0x9b gives \233.
  text[1] = static_cast<char>('0' + (byte >> 6));
  text[2] = static_cast<char>('0' + ((byte >> 3) & 7));
  text[3] = static_cast<char>('0' + (byte & 7));
  return sink.write(text, 4);
}

class StringSink : public ByteSink {
 public:
  explicit StringSink(std::string* text) : text_(text) {}
  bool write(const void* data, std::size_t n) override {
    text_->append(static_cast<const char*>(data), n);
    return true;
  }

 private:
  std::string* text_;
};

}  // namespace

bool write_quoted_name(const char* name, ByteSink& sink) {
  const unsigned char* text = reinterpret_cast<const unsigned char*>(name);
  if (!needs_quotes(text))
    return sink.write(name, std::strlen(name));
  enum { kNone, kText, kBytes } open = kNone;  // the quotes open now
  bool ok = true;
  for (std::size_t n; ok && *text; text += n) {
    n = printable_length(text);
    if (n == 0) {
      // Only the first byte is consumed, and decoding resumes at the next: c2 85 comes out as
      // \302\205.
      n = 1;
      if (open != kBytes)
        ok = sink.write(open == kText ? "'$'" : "$'", open == kText ? 3 : 2);
      open = kBytes;
      ok = ok && write_escaped(*text, sink);
    } else if (*text == '\'') {
      // A single quote can't stand inside '...', so whatever is open is closed and \' written
      // bare: it's and a newline give 'it'\''s'$'\n'.
      ok = sink.write(open == kNone ? "\\'" : "'\\'", open == kNone ? 2 : 3);
      open = kNone;
    } else {
      if (open != kText)
        ok = sink.write(open == kBytes ? "''" : "'", open == kBytes ? 2 : 1);
      open = kText;
      ok = ok && sink.write(text, n);
    }
  }
  if (ok && open != kNone)
    ok = sink.write("'", 1);
  return ok;
}

std::string quote_name(const char* name) {
  std::string text;
  StringSink sink(&text);
  // The result can be dropped, as StringSink's write returns true whatever it is given.
  write_quoted_name(name, sink);
  return text;
}
