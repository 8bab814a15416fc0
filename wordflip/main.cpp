// wordflip: copies a binary file without its 32-byte header, reversing the
// byte order of every 4-byte word.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "arguments.h"
#include "console.h"
#include "input_file.h"
#include "output_file.h"
#include "flip.h"
#include "options.h"
#include "quote_name.h"
#include "system_error.h"

namespace {

const char kUsage[] = "usage: wordflip infile outfile\n";

// The file that running out of memory is reported against.
const char* g_path = nullptr;

// Standard output and standard error, each keeping the error of its first
// write that failed.
Console g_out(stdout);
Console g_err(stderr);

// What failed, on standard error: the text before and after the path, and
// the path as it was given. Asks for no memory.
void say(const char* before, const char* path, const char* after) {
  (void)g_err.write(before);
  (void)g_err.write(path);
  (void)g_err.write(after);
}

// Why the run failed, in the system's words (or the run's own), after the
// message that says what failed: "wordflip: PATH: REASON", the path shown
// on one line whatever it holds (quote_name.h). Asks for no memory.
void explain(const char* path, const char* reason) {
  (void)g_err.write("wordflip: ");
  (void)write_quoted_name(path, g_err);
  (void)g_err.write(": ");
  (void)g_err.write(reason);
  (void)g_err.write("\n");
}

void explain(const char* path, const std::string& reason) { explain(path, reason.c_str()); }

// Answers --help and --version on standard output.
bool answer_question(const char* arg, int* status) {
  if (std::strcmp(arg, "--help") == 0) {
    (void)g_out.write(kUsage);
    (void)g_out.write("  -q or --quiet before infile: accepted and ignored, "
                      "as wordflip prints nothing unless it fails\n");
    (void)g_out.write("  -C or --compare before infile: leave outfile as it is "
                      "where its bytes would not change\n");
  } else if (std::strcmp(arg, "--version") == 0) {
    (void)g_out.write("wordflip " TOOL_FULL_VERSION "\n");
  } else {
    return false;
  }
  *status = EXIT_SUCCESS;
  (void)g_out.flush();
  if (g_out.error()) {  // of the first write that failed
    explain("standard output", g_out.error().text());
    *status = EXIT_FAILURE;
  }
  return true;
}

// Each message on standard error comes with a failing status: one that
// can't be written leaves nothing more to do.
int run(const Arguments& args) {
  // --quiet is opgrab's, taken here too so that one rule fits both tools:
  // wordflip is silent on success anyway.
  Options options = read_options(args);
  int first = options.first;
  int count = args.size() - first;
  int status;
  if (count == 1 && answer_question(args[first], &status))
    return status;
  if (count != 2) {
    char line[64];
    (void)std::snprintf(line, sizeof line, "wordflip: 2 arguments needed, %d given\n", count);
    (void)g_err.write(kUsage);
    (void)g_err.write(line);
    return EXIT_FAILURE;
  }
  const char* infile = args[first];
  const char* outfile = args[first + 1];

  g_path = infile;
  InputFile in;
  if (!in.open(infile, outfile)) {
    say("Can't open '", infile, "'\n");
    explain(infile, in.reason());
    return EXIT_FAILURE;
  }
  // Allocated before the output is opened, so that running out of memory
  // leaves it untouched.
  Block block(kBlockSize);

  OutputFile out;
  switch (out.open(outfile, in, OutputMode::kBinary,
                   options.compare ? IfSame::kLeave : IfSame::kReplace)) {
    case OpenResult::kOpened:
      break;
    case OpenResult::kIsInput:  // the reason: "it is the input file"
      say("Can't write '", outfile, "': ");
      (void)g_err.write(out.reason());
      (void)g_err.write("\n");
      explain(outfile, out.reason());
      return EXIT_FAILURE;
    case OpenResult::kUnknown:  // the reason says it could not tell
    case OpenResult::kFailed:
      say("Can't open '", outfile, "'\n");
      explain(outfile, out.reason());
      return EXIT_FAILURE;
  }

  CopyResult result = copy_flipped(in, out, block);
  if (result != CopyResult::kDone)
    out.discard();
  else if (!out.close())  // on a failure, close() gives the output up itself
    result = CopyResult::kWriteFailed;
  switch (result) {
    case CopyResult::kDone:
      return EXIT_SUCCESS;
    case CopyResult::kReadFailed:
      say("Can't read '", infile, "'\n");
      explain(infile, in.reason());
      break;
    case CopyResult::kWriteFailed:
      say("Can't write '", outfile, "'\n");
      explain(outfile, out.reason());
      break;
  }
  return EXIT_FAILURE;
}

// Everything a run needs is allocated before the output is opened, so
// running out of memory leaves it untouched. No exception is thrown for it:
// that could itself need the memory that is missing.
[[noreturn]] void out_of_memory() {
  (void)g_err.write("Out of memory\n");
  // Nothing here may ask for memory: no strings are made.
  if (g_path) {
    explain(g_path, out_of_memory_text());
  } else {
    (void)g_err.write("wordflip: ");
    (void)g_err.write(out_of_memory_text());
    (void)g_err.write("\n");
  }
  std::exit(EXIT_FAILURE);
}

}  // namespace

int main(int argc, char* argv[]) {
  std::set_new_handler(out_of_memory);
  return run(Arguments(argc, argv));
}
