/*
 * Runs translate_listing over listings held in memory and compares the header text, the opcode
 * count and the malformed-field reports with what is expected. translate() connects the source,
 * reader, sink and writer for one run and gathers its three results. header() and elements() build
 * the expected text, so the layout under test is spelled out in those two places. The
 * write-failure test sets up its own streams, because translate() itself expects every write to
 * succeed.
 */
#include "translate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_streams.h"

namespace {

// What one run produced; malformed holds the reports in the order the handler was called.
struct Translation {
  std::string header;
  std::int64_t opcodes;
  std::vector<std::pair<std::int64_t, FieldFault>> malformed;
};

Translation translate(const std::string& listing, const char* name = "ops") {
  MemorySource source(listing);
  ListingReader reader(source);
  MemorySink sink;
  HeaderWriter writer(sink);
  Translation run;
  TranslateResult result = translate_listing(
      reader, writer, name, [&](std::int64_t line, FieldFault fault) {
        run.malformed.emplace_back(line, fault);
      });
  // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
  // returning Translation can't do.
  EXPECT_FALSE(result.write_failed);
  run.header = sink.data;
  run.opcodes = result.opcodes;
  return run;
}

// The name is given as already cut at its period; empty elements leave just the opening and
// closing lines.
std::string header(const std::string& name, const std::string& elements) {
  return "const int " + name + "[] = {\n" + elements + "\t\t};\n";
}

// The low group comes first: the field 0a1b2c3d4e gives 0x1b2c3d4e, then 0x0a. An empty group
// leaves a bare 0x.
std::string elements(const std::string& low, const std::string& high) {
  return "\t\t0x" + low + ",\n\t\t0x" + high + ",\n";
}

TEST(Translate, ArrayNameStopsAtFirstPeriod) {
  struct {
    const char* given;
    const char* used;
  } cases[] = {{"boot.h", "boot"}, {"a.b.c", "a"}, {".x", ""}, {"plain", "plain"}};
  for (const auto& c : cases)
    EXPECT_EQ(translate("", c.given).header, header(c.used, "")) << c.given;
}

TEST(Translate, OpcodeLinesGiveLowThenHighGroup) {
  Translation run = translate(
      "; a comment\n"
      ".1 0a1b2c3d4e rest\n"
      ".7      a1b2c3d4e5 more text\r\n"
      ".12\t 0A0b0C0d0E\n");  // a tab is part of the number
  EXPECT_EQ(run.opcodes, 3);
  EXPECT_EQ(run.header, header("ops", elements("1b2c3d4e", "0a") +
                                          elements("b2c3d4e5", "a1") +
                                          elements("0b0C0d0E", "0A")));
  EXPECT_TRUE(run.malformed.empty());
}

TEST(Translate, EveryDigitStartsAnOpcodeLine) {
  std::string listing;
  for (char digit = '0'; digit <= '9'; ++digit)
    listing += std::string(".") + digit + " 0a1b2c3d4e\n";
  EXPECT_EQ(translate(listing).opcodes, 10);
}

TEST(Translate, OnlyPiecesStartingWithPeriodAndDigitCount) {
  // '/' and ':' stand just before '0' and just after '9' in ASCII, so they catch a digit range
  // that is one too wide. The last "." ends the listing with no second character to look at.
  const char* skipped[] = {
      " .1 0a1b2c3d4e\n", "\t.1 0a1b2c3d4e\n", "x.1 0a1b2c3d4e\n",
      ".a 0a1b2c3d4e\n",  "..1 0a1b2c3d4e\n", ".\n", "\n", ".",
      "./ 0a1b2c3d4e\n",  ".: 0a1b2c3d4e\n",
  };
  for (const char* listing : skipped) {
    Translation run = translate(listing);
    EXPECT_EQ(run.opcodes, 0) << listing;
    EXPECT_EQ(run.header, header("ops", "")) << listing;
  }
}

TEST(Translate, LongLineIsCutInto79CharacterPieces) {
  // The second piece of a 100-character line begins with ".5" and counts.
  std::string first = ".1 0a1b2c3d4e" + std::string(66, 'z');
  // 3 characters, a 10-character field and 66 of filler. With any other sum ".5" would not begin
  // the second piece, and the count below would be 1.
  ASSERT_EQ(first.size(), 79u);
  Translation run = translate(first + ".5 ffeeddccbb\n");
  EXPECT_EQ(run.opcodes, 2);
  EXPECT_EQ(run.header, header("ops", elements("1b2c3d4e", "0a") +
                                          elements("eeddccbb", "ff")));
}

using Faults = std::vector<std::pair<std::int64_t, FieldFault>>;

TEST(Translate, IncompleteFieldWritesWhatIsThereAndReportsItsLine) {
  // In the last case 2 + 72 characters leave 5 of the 79 for the field: 0a1b2, so 0a and 1b2. The
  // rest, c3d4e, starts a piece without a period and adds no opcode.
  struct {
    std::string listing;
    std::string elements;
  } cases[] = {
      {".1\n", elements("", "")},             // no space after the number
      {".1   \n", elements("", "")},          // spaces, then nothing
      {".1 0\n", elements("", "0")},
      {".1 zz\n", elements("", "zz")},        // short beats not hexadecimal
      {".1 0a1b\r\n", elements("1b", "0a")},  // CR LF is not in the field
      {".1 0a1b2c3d4", elements("1b2c3d4", "0a")},
      // cut at 79 characters inside its field
      {".1" + std::string(72, ' ') + "0a1b2c3d4e\n", elements("1b2", "0a")},
  };
  for (const auto& c : cases) {
    Translation run = translate("\n" + c.listing);
    EXPECT_EQ(run.opcodes, 1) << c.listing;
    EXPECT_EQ(run.header, header("ops", c.elements)) << c.listing;
    // The parentheses keep the macro from splitting its argument at the comma inside the braces.
    EXPECT_EQ(run.malformed, (Faults{{2, FieldFault::kIncomplete}})) << c.listing;
  }
}

// Any of the ten characters outside 0-9, a-f and A-F; the elements are
// still written as they stand.
TEST(Translate, FieldThatIsNotHexadecimalIsReported) {
  // g, @, `, / and : each lie just outside an accepted range. \xc6 is 'F' with the top bit set,
  // which a check on seven bits would accept.
  struct {
    std::string listing;
    std::string elements;
  } cases[] = {
      {".2 12zz3456QQ ld\n", elements("zz3456QQ", "12")},
      {".1 \t0a1b2c3d4e\n", elements("a1b2c3d4", "\t0")},  // a tab is no space
      {".1 0a1b2c3d4g\n", elements("1b2c3d4g", "0a")},
      {".1 0a1b2c3d4@\n", elements("1b2c3d4@", "0a")},
      {".1 0a1b2c3d4`\n", elements("1b2c3d4`", "0a")},
      {".1 0a1b2c3d4/\n", elements("1b2c3d4/", "0a")},
      {".1 0a1b2c3d4:\n", elements("1b2c3d4:", "0a")},
      {".1 0a1b2c 3d4\n", elements("1b2c 3d4", "0a")},
      {std::string(".1 0a1b2c3d4\xc6\n"), elements("1b2c3d4\xc6", "0a")},
  };
  for (const auto& c : cases) {
    Translation run = translate("\n" + c.listing);
    EXPECT_EQ(run.opcodes, 1) << c.listing;
    EXPECT_EQ(run.header, header("ops", c.elements)) << c.listing;
    EXPECT_EQ(run.malformed, (Faults{{2, FieldFault::kNotHexadecimal}}))
        << c.listing;
  }
  // Both ends of each accepted range: 0 and 9, a and f, A and F.
  EXPECT_TRUE(translate(".1 09afAF09af\n.2 FFFFFFFFFF\n").malformed.empty());
}

TEST(Translate, EveryPieceOfALongLineHasThatLinesNumber) {
  // 2 + 73 + 4 characters fill the first piece, so ".2 x" begins the second; both fields are too
  // short.
  std::string line = ".1" + std::string(73, ' ') + "0a1b" + ".2 x\n";
  Translation run = translate("a\r\nb\r" + std::string("\n") + line);
  EXPECT_EQ(run.opcodes, 2);
  EXPECT_EQ(run.malformed, (Faults{{3, FieldFault::kIncomplete},
                                   {3, FieldFault::kIncomplete}}));
}

TEST(Translate, WriteFailureIsReported) {
  MemorySource source(".1 0a1b2c3d4e\n");
  ListingReader reader(source);
  MemorySink sink;
  sink.full = true;
  HeaderWriter writer(sink);
  TranslateResult result =
      translate_listing(reader, writer, "ops", [](std::int64_t, FieldFault) {});
  EXPECT_TRUE(result.write_failed);
  // The opcode is counted even though its elements could not be written.
  EXPECT_EQ(result.opcodes, 1);
}

// A name longer than the block goes out whole, in its place.
TEST(Translate, ArrayNameLongerThanTheBlock) {
  // Elements follow the name, so text written out of order around it would show.
  std::string name(3 * HeaderWriter::kBlockSize, 'n');
  Translation run = translate(".1 0a1b2c3d4e\n", name.c_str());
  EXPECT_EQ(run.header, header(name, elements("1b2c3d4e", "0a")));
}

}  // namespace
