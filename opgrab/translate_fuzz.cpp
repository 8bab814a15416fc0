// libFuzzer harness for the listing reader and scanner. The input's first
// byte sets the length of the array name that follows it, the second the
// size of the reads; the rest is the listing. Checks the header against a
// model that translates the whole listing first and cuts the pieces after.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "listing_reader.h"
#include "memory_streams.h"
#include "translate.h"

namespace {

struct Outcome {
  std::string header;
  std::int64_t opcodes = 0;
  std::vector<std::pair<std::int64_t, FieldFault>> malformed;
};

Outcome run(const std::string& listing, const std::string& name,
            std::size_t chunk) {
  MemorySource source(listing, chunk);
  ListingReader reader(source);
  MemorySink sink;
  HeaderWriter writer(sink);
  Outcome out;
  TranslateResult result = translate_listing(
      reader, writer, name.c_str(),
      [&](std::int64_t line, FieldFault fault) {
        out.malformed.emplace_back(line, fault);
      });
  if (result.write_failed || reader.failed())
    std::abort();
  out.header = sink.data;
  out.opcodes = result.opcodes;
  return out;
}

Outcome model(std::string raw, const std::string& name) {
  raw = raw.substr(0, raw.find('\x1A'));
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i)
    if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n'))
      text += raw[i];

  Outcome out;
  out.header = "const int " + name.substr(0, name.find('.')) + "[] = {\n";
  std::int64_t line = 1;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t newline = text.find('\n', pos);
    bool ends_line = newline != std::string::npos && newline - pos < 79;
    std::string piece = ends_line ? text.substr(pos, newline - pos)
                                  : text.substr(pos, 79);
    pos += piece.size() + (ends_line ? 1 : 0);
    if (piece.size() >= 2 && piece[0] == '.' && piece[1] >= '0' &&
        piece[1] <= '9') {
      ++out.opcodes;
      std::size_t p = piece.find(' ', 1);
      p = p == std::string::npos ? piece.size()
                                 : piece.find_first_not_of(' ', p);
      std::string field =
          p == std::string::npos ? "" : piece.substr(p, 10);
      out.header += "\t\t0x" + field.substr(std::min<std::size_t>(2, field.size())) +
                    ",\n\t\t0x" + field.substr(0, 2) + ",\n";
      if (field.size() < 10)
        out.malformed.emplace_back(line, FieldFault::kIncomplete);
      else if (field.find_first_not_of("0123456789abcdefABCDEF") !=
               std::string::npos)
        out.malformed.emplace_back(line, FieldFault::kNotHexadecimal);
    }
    if (ends_line)
      ++line;
  }
  out.header += "\t\t};\n";
  return out;
}

bool same(const Outcome& a, const Outcome& b) {
  return a.header == b.header && a.opcodes == b.opcodes &&
         a.malformed == b.malformed;
}

// Element lines are exactly twice the count: a field never holds a newline.
// (The name may hold newlines of its own, so the head is skipped by length.)
bool elements_match_count(const Outcome& o, const std::string& name) {
  std::size_t head = std::string("const int ").size() +
                     name.substr(0, name.find('.')).size() +
                     std::string("[] = {\n").size();
  std::size_t newlines = 0;
  for (std::size_t i = head; i < o.header.size(); ++i)
    newlines += o.header[i] == '\n';
  return newlines - 1 == static_cast<std::size_t>(2 * o.opcodes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 2)
    return 0;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::size_t name_length = std::min<std::size_t>(bytes[0] & 0x0F, size - 2);
  std::string name = bytes.substr(2, name_length);
  name = name.substr(0, name.find('\0'));  // a command line holds no NUL
  std::size_t chunk = 1 + static_cast<unsigned char>(bytes[1]);
  std::string listing = bytes.substr(2 + name_length);

  Outcome whole = run(listing, name, listing.size() + 1);
  if (!same(whole, run(listing, name, chunk)))
    std::abort();
  if (!same(whole, model(listing, name)))
    std::abort();
  if (!elements_match_count(whole, name))
    std::abort();
  return 0;
}
