// opgrab: turns an assembler listing into a C header holding its opcodes.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "arguments.h"
#include "input_file.h"
#include "output_file.h"
#include "listing_reader.h"
#include "system_error.h"
#include "translate.h"

namespace {

// The file that running out of memory is reported against.
const char* g_path = nullptr;

// Why the run failed, in the system's words (or the run's own), on
// standard error after the console text that says what failed.
void explain(const char* path, const std::string& reason) {
  (void)std::fflush(stdout);
  (void)std::fprintf(stderr, "opgrab: %s: %s\n", path, reason.c_str());
}

void banner() {
  std::printf("\nDornavik .LIST File to .H File Translator Utility "
              "Version " TOOL_VERSION " for Kelvra\n");
  std::printf("Copyright (c) Dornavik. All rights reserved.\n");
}

void usage() {
  std::printf("\nopgrab utility syntax: \n");
  std::printf("\topgrab input_file output_file array_namee\n\n");
  std::printf("\twhere\n");
  std::printf("\tinput_file = path and name of source file\n");
  std::printf("\toutput_file = path and name of output file\n");
  std::printf("\tarray_name = name of array in output file to store the "
              "extracted data\n");
}

// Answers --help and --version, after the banner, on standard output. Only
// a run with one argument can be a question: a translation has three.
bool answer_question(const Arguments& args) {
  if (args.size() != 2)
    return false;
  if (std::strcmp(args[1], "--help") == 0)
    usage();
  else if (std::strcmp(args[1], "--version") != 0)
    return false;
  return true;  // the banner is the version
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
// stream's error indicator set, for finish() to see.
void report(const char* file, std::int64_t line, const char* what) {
  (void)std::fflush(stdout);
  (void)std::fprintf(stderr, "%s:%" PRId64 ": %s\n", file, line, what);
}

int run(const Arguments& args) {
  banner();
  if (answer_question(args))
    return EXIT_SUCCESS;
  if (args.size() != 4) {
    usage();
    return EXIT_FAILURE;
  }
  const char* input_file = args[1];
  const char* output_file = args[2];
  const char* array_name = args[3];

  std::printf("Opening input file [%s]...\n", input_file);
  g_path = input_file;
  InputFile in;
  if (!in.open(input_file, output_file)) {
    std::printf("Input file [%s] open failed\n", input_file);
    explain(input_file, in.reason());
    return EXIT_FAILURE;
  }
  // Both buffers are allocated before the output is opened, so that running
  // out of memory leaves it untouched.
  ListingReader listing(in);
  OutputFile out;
  HeaderWriter header(out);

  std::printf("Opening output file [%s]...\n", output_file);
  // The console text would land in the header, or the header over it.
  if (is_standard_output(output_file)) {
    std::printf("Output file [%s] is the standard output\n", output_file);
    explain(output_file, "it is the standard output");
    return EXIT_FAILURE;
  }
  switch (out.open(output_file, in, OutputMode::kText)) {
    case OpenResult::kOpened:
      break;
    case OpenResult::kIsInput:
      std::printf("Output file [%s] is the input file\n", output_file);
      explain(output_file, out.reason());
      return EXIT_FAILURE;
    case OpenResult::kUnknown:
    case OpenResult::kFailed:
      std::printf("Output file [%s] open failed\n", output_file);
      explain(output_file, out.reason());
      return EXIT_FAILURE;
  }

  bool malformed = false;
  TranslateResult result = translate_listing(
      listing, header, array_name,
      [&](std::int64_t line, FieldFault fault) {
        report(input_file, line, describe(fault));
        malformed = true;
      });

  if (listing.failed()) {
    out.discard();
    std::printf("Input file [%s] read failed\n", input_file);
    explain(input_file, in.reason());
    return EXIT_FAILURE;
  }
  if (result.write_failed) {
    std::string reason = out.reason();
    out.discard();
    std::printf("Output file [%s] write failed\n", output_file);
    explain(output_file, reason);
    return EXIT_FAILURE;
  }
  // A header with a malformed field would build with wrong values, one
  // without opcodes would not build at all: the earlier one stays, or none
  // is made. On a failure, close() gives the output up itself.
  if (malformed || result.opcodes == 0) {
    out.discard();
  } else if (!out.close()) {
    std::printf("Output file [%s] write failed\n", output_file);
    explain(output_file, out.reason());
    return EXIT_FAILURE;
  }

  if (result.opcodes == 0)
    std::printf("\nERROR! ");
  std::printf("%" PRId64 " opcodes found in input file.\n", result.opcodes);
  return result.opcodes == 0 || malformed ? EXIT_FAILURE : EXIT_SUCCESS;
}

// The console is the user's record of the run: if it can't be written,
// the run did not succeed.
int finish(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    (void)std::fprintf(stderr, "opgrab: standard output: %s\n",
                 system_error_text().c_str());
    return EXIT_FAILURE;
  }
  return std::ferror(stderr) ? EXIT_FAILURE : status;
}

// Everything a run needs is allocated before the header is opened, so
// running out of memory leaves it untouched. No exception is thrown for it:
// that could itself need the memory that is missing.
[[noreturn]] void out_of_memory() {
  std::printf("Out of memory\n");
  (void)std::fflush(stdout);
  // Nothing here may ask for memory: no strings are made.
  if (g_path)
    (void)std::fprintf(stderr, "opgrab: %s: %s\n", g_path, out_of_memory_text());
  else
    (void)std::fprintf(stderr, "opgrab: %s\n", out_of_memory_text());
  std::exit(EXIT_FAILURE);
}

}  // namespace

int main(int argc, char* argv[]) {
  std::set_new_handler(out_of_memory);
  return finish(run(Arguments(argc, argv)));
}
