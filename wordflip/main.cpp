// wordflip: copies a binary file without its 32-byte header, reversing the
// byte order of every 4-byte word.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "arguments.h"
#include "input_file.h"
#include "output_file.h"
#include "flip.h"
#include "system_error.h"

namespace {

const char kUsage[] = "usage: wordflip infile outfile\n";

// The file that running out of memory is reported against.
const char* g_path = nullptr;

// Why the run failed, in the system's words (or the run's own), after the
// message that says what failed.
void explain(const char* path, const std::string& reason) {
  (void)std::fprintf(stderr, "wordflip: %s: %s\n", path, reason.c_str());
}

// Answers --help and --version on standard output. Only a run with one
// argument can be a question: a copy always has two.
bool answer_question(const Arguments& args, int* status) {
  if (args.size() != 2)
    return false;
  if (std::strcmp(args[1], "--help") == 0)
    (void)std::fputs(kUsage, stdout);
  else if (std::strcmp(args[1], "--version") == 0)
    (void)std::fputs("wordflip version " TOOL_VERSION "\n", stdout);
  else
    return false;
  *status = EXIT_SUCCESS;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    explain("standard output", system_error_text());
    *status = EXIT_FAILURE;
  }
  return true;
}

// Each message on standard error comes with a failing status: one that
// can't be written leaves nothing more to do.
int run(const Arguments& args) {
  int status;
  if (answer_question(args, &status))
    return status;
  if (args.size() != 3) {
    (void)std::fputs(kUsage, stderr);
    return EXIT_FAILURE;
  }
  const char* infile = args[1];
  const char* outfile = args[2];

  g_path = infile;
  InputFile in;
  if (!in.open(infile, outfile)) {
    (void)std::fprintf(stderr, "Can't open '%s'\n", infile);
    explain(infile, in.reason());
    return EXIT_FAILURE;
  }
  // Allocated before the output is opened, so that running out of memory
  // leaves it untouched.
  Block block(kBlockSize);

  OutputFile out;
  switch (out.open(outfile, in, OutputMode::kBinary)) {
    case OpenResult::kOpened:
      break;
    case OpenResult::kIsInput:
      (void)std::fprintf(stderr, "Can't write '%s': it is the input file\n", outfile);
      explain(outfile, out.reason());
      return EXIT_FAILURE;
    case OpenResult::kUnknown:
    case OpenResult::kFailed:
      (void)std::fprintf(stderr, "Can't open '%s'\n", outfile);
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
      (void)std::fprintf(stderr, "Can't read '%s'\n", infile);
      explain(infile, in.reason());
      break;
    case CopyResult::kWriteFailed:
      (void)std::fprintf(stderr, "Can't write '%s'\n", outfile);
      explain(outfile, out.reason());
      break;
  }
  return EXIT_FAILURE;
}

// Everything a run needs is allocated before the output is opened, so
// running out of memory leaves it untouched. No exception is thrown for it:
// that could itself need the memory that is missing.
[[noreturn]] void out_of_memory() {
  (void)std::fputs("Out of memory\n", stderr);
  // Nothing here may ask for memory: no strings are made.
  if (g_path)
    (void)std::fprintf(stderr, "wordflip: %s: %s\n", g_path, out_of_memory_text());
  else
    (void)std::fprintf(stderr, "wordflip: %s\n", out_of_memory_text());
  std::exit(EXIT_FAILURE);
}

}  // namespace

int main(int argc, char* argv[]) {
  std::set_new_handler(out_of_memory);
  return run(Arguments(argc, argv));
}
