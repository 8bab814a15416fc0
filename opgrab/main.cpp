// opgrab: turns an assembler listing into a C header holding its opcodes.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "arguments.h"
#include "array_name.h"
#include "console.h"
#include "input_file.h"
#include "output_file.h"
#include "listing_reader.h"
#include "options.h"
#include "quote_name.h"
#include "system_error.h"
#include "translate.h"

namespace {

// The file that running out of memory is reported against.
const char* g_path = nullptr;

// Standard output and standard error, each keeping the error of its first
// write that failed.
Console g_out(stdout);
Console g_err(stderr);

// Under --quiet the console is held back, in room reserved before any file
// is opened: a run that succeeds prints nothing, one that fails all of it,
// as it would without the option.
bool g_holding = false;
std::string g_held;

// The console text, on standard output or held back.
void say(const char* text) {
  if (g_holding)
    g_held += text;
  else
    (void)g_out.write(text);
}

void say(const char* before, const char* path, const char* after) {
  say(before);
  say(path);
  say(after);
}

// What was held back, printed: the run is failing, or was asked a question.
// Asks for no memory.
void stop_holding() {
  if (!g_holding)
    return;
  g_holding = false;
  (void)g_out.write(g_held);
}

// Standard error is next: the console text written so far goes first, so
// that both read in order where they meet.
void before_standard_error() {
  stop_holding();
  (void)g_out.flush();
}

// Why the run failed, in the system's words (or the run's own), on
// standard error after the console text that says what failed:
// "opgrab: WHAT: REASON", where WHAT is the name, put between before and
// after, shown on one line whatever it holds (quote_name.h). Asks for no
// memory.
void explain(const char* before, const char* name, const char* after,
             const char* reason) {
  before_standard_error();
  (void)g_err.write("opgrab: ");
  (void)g_err.write(before);
  (void)write_quoted_name(name, g_err);
  (void)g_err.write(after);
  (void)g_err.write(": ");
  (void)g_err.write(reason);
  (void)g_err.write("\n");
}

void explain(const char* path, const std::string& reason) {
  explain("", path, "", reason.c_str());
}

void banner() {
  say("\nDornavik .LIST File to .H File Translator Utility "
      "Version " TOOL_VERSION " for Kelvra\n");
  say("Copyright (c) Dornavik. All rights reserved.\n");
}

void usage() {
  say("\nopgrab utility syntax: \n");
  say("\topgrab input_file output_file array_namee\n\n");
  say("\twhere\n");
  say("\tinput_file = path and name of source file\n");
  say("\toutput_file = path and name of output file\n");
  say("\tarray_name = name of array in output file to store the "
      "extracted data\n");
}

// The reason line of a run with the wrong number of arguments.
void wrong_count(int count) {
  before_standard_error();
  char line[64];
  (void)std::snprintf(line, sizeof line, "opgrab: 3 arguments needed, %d given\n", count);
  (void)g_err.write(line);
}

// Answers --help and --version, after the banner, on standard output, with
// --quiet too: the answer is what was asked for.
bool answer_question(const char* arg) {
  if (std::strcmp(arg, "--help") == 0) {
    stop_holding();
    usage();
    say("\n\t-q or --quiet before input_file: print nothing unless the "
        "run fails\n");
    say("\t-C or --compare before input_file: leave output_file as it is "
        "where its bytes would not change\n");
  } else if (std::strcmp(arg, "--version") == 0) {
    stop_holding();
    say("opgrab " TOOL_FULL_VERSION "\n");  // for scripts: the banner's has no patch
  } else {
    return false;
  }
  return true;
}

const char* describe(FieldFault fault) {
  switch (fault) {
    case FieldFault::kIncomplete:
      return "incomplete opcode field";
    case FieldFault::kNotHexadecimal:
      return "opcode field is not hexadecimal";
  }
  return "";
}

// A fault in the listing, on standard error where compilers put theirs, in
// the form editors jump to. The console text written so far goes first, so
// that both read in order where they meet. A failed write leaves its
// console's error set, for finish() to see. The file is shown on one line
// whatever it holds (quote_name.h).
void report(const char* file, std::int64_t line, const char* what) {
  before_standard_error();  // a malformed field fails the run
  char number[32];
  (void)std::snprintf(number, sizeof number, ":%" PRId64 ": ", line);
  (void)write_quoted_name(file, g_err);
  (void)g_err.write(number);
  (void)g_err.write(what);
  (void)g_err.write("\n");
}

// The room the console text of a run can take: fixed texts, and each path
// in at most two lines.
std::size_t console_room(const Arguments& args) {
  std::size_t room = 1024;
  for (int i = 0; i < args.size(); ++i)
    room += 2 * std::strlen(args[i]);
  return room;
}

int run(const Arguments& args) {
  Options options = read_options(args);
  int first = options.first;
  if (options.quiet) {
    g_holding = true;
    g_held.reserve(console_room(args));
  }
  int count = args.size() - first;
  banner();
  if (count == 1 && answer_question(args[first]))
    return EXIT_SUCCESS;
  if (count != 3) {
    usage();
    wrong_count(count);
    return EXIT_FAILURE;
  }
  const char* input_file = args[first];
  const char* output_file = args[first + 1];
  const char* array_name = args[first + 2];
  // A header whose array no compiler takes would fail every build that
  // includes it: refused before any file is opened.
  std::string name_fault = array_name_fault(array_name);
  if (!name_fault.empty()) {
    explain("array name \"", array_name, "\"", name_fault.c_str());
    return EXIT_FAILURE;
  }

  say("Opening input file [", input_file, "]...\n");
  g_path = input_file;
  InputFile in;
  if (!in.open(input_file, output_file)) {
    say("Input file [", input_file, "] open failed\n");
    explain(input_file, in.reason());
    return EXIT_FAILURE;
  }
  // Both buffers are allocated before the output is opened, so that running
  // out of memory leaves it untouched.
  ListingReader listing(in);
  OutputFile out;
  HeaderWriter header(out);

  say("Opening output file [", output_file, "]...\n");
  switch (out.open(output_file, in, OutputMode::kText,
                   options.compare ? IfSame::kLeave : IfSame::kReplace)) {
    case OpenResult::kOpened:
      break;
    case OpenResult::kIsInput:
      say("Output file [", output_file, "] is the input file\n");
      explain(output_file, out.reason());
      return EXIT_FAILURE;
    case OpenResult::kUnknown:  // the reason says it could not tell
    case OpenResult::kFailed:
      say("Output file [", output_file, "] open failed\n");
      explain(output_file, out.reason());
      return EXIT_FAILURE;
  }
  // The console text would land in the header, or the header over it.
  // Nothing is written before this, and discard() leaves the output as it
  // was.
  if (out.is_standard_output()) {
    out.discard();
    say("Output file [", output_file, "] is the standard output\n");
    explain(output_file, "it is the standard output");
    return EXIT_FAILURE;
  }

  std::int64_t malformed = 0;
  TranslateResult result = translate_listing(
      listing, header, array_name,
      [&](std::int64_t line, FieldFault fault) {
        report(input_file, line, describe(fault));
        ++malformed;
      });

  if (listing.failed()) {
    out.discard();
    say("Input file [", input_file, "] read failed\n");
    explain(input_file, in.reason());
    return EXIT_FAILURE;
  }
  if (result.write_failed) {
    std::string reason = out.reason();
    out.discard();
    say("Output file [", output_file, "] write failed\n");
    explain(output_file, reason);
    return EXIT_FAILURE;
  }
  // A header with a malformed field would build with wrong values, one
  // without opcodes would not build at all: the earlier one stays, or none
  // is made. On a failure, close() gives the output up itself.
  if (malformed > 0 || result.opcodes == 0) {
    out.discard();
  } else if (!out.close()) {
    say("Output file [", output_file, "] write failed\n");
    explain(output_file, out.reason());
    return EXIT_FAILURE;
  }

  if (result.opcodes == 0)
    say("\nERROR! ");
  char count_text[32];
  (void)std::snprintf(count_text, sizeof count_text, "%" PRId64, result.opcodes);
  say("", count_text, " opcodes found in input file.\n");
  if (result.opcodes == 0) {
    explain(input_file, "no opcodes found");
    return EXIT_FAILURE;
  }
  if (malformed > 0) {
    char why[80];
    (void)std::snprintf(why, sizeof why,
                        "malformed opcode fields: %" PRId64 " of %" PRId64,
                        malformed, result.opcodes);
    explain(input_file, why);
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}

// The console is the user's record of the run: if it can't be written,
// the run did not succeed, for the reason its first failed write met.
int finish(int status) {
  (void)g_out.flush();
  if (g_out.error()) {
    explain("standard output", g_out.error().text());
    return EXIT_FAILURE;
  }
  return g_err.error() ? EXIT_FAILURE : status;
}

// Everything a run needs is allocated before the header is opened, so
// running out of memory leaves it untouched. No exception is thrown for it:
// that could itself need the memory that is missing.
[[noreturn]] void out_of_memory() {
  stop_holding();
  (void)g_out.write("Out of memory\n");
  // Nothing here may ask for memory: no strings are made.
  if (g_path) {
    explain("", g_path, "", out_of_memory_text());
  } else {
    before_standard_error();
    (void)g_err.write("opgrab: ");
    (void)g_err.write(out_of_memory_text());
    (void)g_err.write("\n");
  }
  std::exit(EXIT_FAILURE);
}

}  // namespace

int main(int argc, char* argv[]) {
  std::set_new_handler(out_of_memory);
  int status = run(Arguments(argc, argv));
  if (status != EXIT_SUCCESS)
    stop_holding();
  return finish(status);
}
