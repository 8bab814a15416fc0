#include "listing_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_streams.h"

namespace {

// Each piece as "line:text", so a whole reading compares as one list.
std::vector<std::string> pieces(const std::string& bytes,
                                std::size_t chunk = 1 << 20) {
  MemorySource source(bytes, chunk);
  ListingReader reader(source);
  std::vector<std::string> out;
  Piece piece;
  while (reader.next(&piece))
    out.push_back(std::to_string(piece.line) + ":" +
                  std::string(piece.text, piece.length));
  EXPECT_FALSE(reader.failed());
  return out;
}

using Pieces = std::vector<std::string>;

TEST(ListingReader, TextStreamTranslation) {
  struct Case {
    const char* name;
    std::string bytes;
    Pieces expected;
  } cases[] = {
      {"empty", "", {}},
      {"LF and CR LF end lines alike", "a\nb\r\nc", {"1:a", "2:b", "3:c"}},
      {"lone CR is an ordinary character", "a\rb\n\r", {"1:a\rb", "2:\r"}},
      {"CR before CR LF stays", "a\r\r\nb", {"1:a\r", "2:b"}},
      {"0x1A ends the input", "a\nb\x1A\nc\n", {"1:a", "2:b"}},
      {"CR then 0x1A leaves the CR", "a\r\x1A\n", {"1:a\r"}},
      {"empty lines are pieces", "\n\r\n", {"1:", "2:"}},
      {"NUL bytes are characters", std::string("a\0b\n", 4),
       {std::string("1:a\0b", 5)}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pieces(c.bytes), c.expected) << c.name;
}

TEST(ListingReader, LongLinesComeInPiecesOf79) {
  std::string line(100, 'x');
  EXPECT_EQ(pieces(line + "\n" + "y\n"),
            (Pieces{"1:" + line.substr(0, 79), "1:" + line.substr(79), "2:y"}));

  // 79 characters fill a piece; the newline, LF or CR LF, comes alone as
  // the next one.
  std::string full(79, 'x');
  EXPECT_EQ(pieces(full + "\nz"), (Pieces{"1:" + full, "1:", "2:z"}));
  EXPECT_EQ(pieces(full + "\r\nz"), (Pieces{"1:" + full, "1:", "2:z"}));

  // 78 characters leave room for the newline, CR LF counted as one.
  std::string fits(78, 'x');
  EXPECT_EQ(pieces(fits + "\r\nz"), (Pieces{"1:" + fits, "2:z"}));

  // A line of 200 characters with no newline at the end.
  std::string last(200, 'q');
  EXPECT_EQ(pieces(last), (Pieces{"1:" + last.substr(0, 79),
                                  "1:" + last.substr(79, 79),
                                  "1:" + last.substr(158)}));
}

// Wherever the reads split the bytes, above all inside a CR LF pair or next
// to a piece boundary, the pieces are the same.
TEST(ListingReader, ReadSizesDoNotMatter) {
  std::string bytes;
  for (std::size_t i = 0; i < 300; ++i) {
    bytes += std::string(i % 90, static_cast<char>('a' + i % 26));
    bytes += (i % 3 == 0) ? "\r\n" : (i % 3 == 1) ? "\r" : "\n";
  }
  bytes += ".1 0a1b2c3d4e\x1Atrailing";
  Pieces whole = pieces(bytes);
  for (std::size_t chunk : {1u, 2u, 3u, 7u, 79u, 80u, 81u, 4096u})
    EXPECT_EQ(pieces(bytes, chunk), whole) << "chunk " << chunk;
}

// The reader tops up its buffer before each piece unless a whole piece's
// bytes are there: a line of 78 characters and CR LF, met just as 79 bytes
// are left, is still one piece without its CR.
TEST(ListingReader, CrLfAtTheTopUpPoint) {
  std::string fits(78, 'x');
  for (std::size_t blank = 0; blank < 3; ++blank) {
    Pieces expected;
    for (std::size_t i = 1; i <= blank; ++i)
      expected.push_back(std::to_string(i) + ":");
    expected.push_back(std::to_string(blank + 1) + ":" + fits);
    expected.push_back(std::to_string(blank + 2) + ":z");
    std::string bytes = std::string(blank, '\n') + fits + "\r\nz";
    for (std::size_t chunk : {1u, 79u, 80u})
      EXPECT_EQ(pieces(bytes, chunk), expected)
          << blank << " blank lines, chunk " << chunk;
  }
}

TEST(ListingReader, ReadErrorEndsTheListingAndIsReported) {
  MemorySource source("a\nb and more", 3);
  source.fail_after = 3;
  ListingReader reader(source);
  Piece piece;
  while (reader.next(&piece)) {
  }
  EXPECT_TRUE(reader.failed());
}

}  // namespace
