#include "quote_name.h"

#include <gtest/gtest.h>

#include <string>

#include "memory_streams.h"

namespace {

struct Shown {
  const char* name;
  const char* shown;
};

// Each name, and how a reason line shows it: a quoted one as bash reads
// it back into the name.
const Shown kNames[] = {
    // Printable names are shown as they are, whatever they hold.
    {"", ""},
    {"out", "out"},
    {"a dir/it's $HOME \\ \"x\" ~", "a dir/it's $HOME \\ \"x\" ~"},
    {"C:\\dir\\in::$DATA", "C:\\dir\\in::$DATA"},
    {"x\xe2\x82\xac.in", "x\xe2\x82\xac.in"},                        // U+20AC
    {"\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf", "\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf"},
    {"\xc2\xa0\xdf\xbf", "\xc2\xa0\xdf\xbf"},                        // U+00A0, U+07FF
    {"\xe0\xa0\x80\xef\xbf\xbf", "\xe0\xa0\x80\xef\xbf\xbf"},        // U+0800, U+FFFF
    {"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},  // U+10000, U+10FFFF
    {"\xed\x9f\xbf\xee\x80\x80", "\xed\x9f\xbf\xee\x80\x80"},        // around the surrogates
    // Control characters: C0, DEL and C1.
    {"no\nsuch \x1b[31mfile", "'no'$'\\n''such '$'\\033''[31mfile'"},
    {"\n", "$'\\n'"},
    {"\a\b\t\n\v\f\r", "$'\\a\\b\\t\\n\\v\\f\\r'"},
    {"\x01x\x1f", "$'\\001''x'$'\\037'"},
    {"a\x7f", "'a'$'\\177'"},
    {"a\xc2\x80" "b\xc2\x9b", "'a'$'\\302\\200''b'$'\\302\\233'"},
    // A ' where the name is quoted.
    {"it's\n", "'it'\\''s'$'\\n'"},
    {"'\n'", "\\'$'\\n'\\'"},
    // Bytes of no UTF-8 character: stray, overlong, surrogate, too high,
    // cut short.
    {"caf\xe9", "'caf'$'\\351'"},
    {"\xff\xfe", "$'\\377\\376'"},
    {"\x80", "$'\\200'"},
    {"\xc0\xaf\xc1\xbf", "$'\\300\\257\\301\\277'"},
    {"\xe0\x9f\xbf", "$'\\340\\237\\277'"},
    {"\xf0\x8f\xbf\xbf", "$'\\360\\217\\277\\277'"},
    {"\xed\xa0\x80", "$'\\355\\240\\200'"},
    {"\xf4\x90\x80\x80", "$'\\364\\220\\200\\200'"},
    {"\xf5\x80\x80\x80", "$'\\365\\200\\200\\200'"},
    {"x\xe2\x82", "'x'$'\\342\\202'"},
    {"\xe2\x82x", "$'\\342\\202''x'"},
    {"\xf0\x9f\x98", "$'\\360\\237\\230'"},
};

TEST(QuoteNameTest, ShowsEachNameOnOneLineWithNoControlCharacter) {
  for (const Shown& row : kNames)
    EXPECT_EQ(quote_name(row.name), row.shown) << "name: " << row.name;
}

// Written into a sink, piece by piece, the same; a sink that fails says so.
TEST(QuoteNameTest, WritesTheSameIntoASink) {
  for (const Shown& row : kNames) {
    MemorySink sink;
    EXPECT_TRUE(write_quoted_name(row.name, sink));
    EXPECT_EQ(sink.data, row.shown) << "name: " << row.name;
  }
  for (const char* name : {"out", "no\nsuch"}) {
    MemorySink full;
    full.full = true;
    EXPECT_FALSE(write_quoted_name(name, full)) << name;
  }
}

}  // namespace
