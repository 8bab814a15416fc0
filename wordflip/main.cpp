// wordflip: copies a binary file without its 32-byte header, reversing the
// byte order of every 4-byte word.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "arguments.h"
#include "files.h"
#include "flip.h"

namespace {

const char kUsage[] = "usage: wordflip infile outfile\n";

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
  // A failed write leaves the error indicator set.
  *status = std::fflush(stdout) == 0 && !std::ferror(stdout) ? EXIT_SUCCESS
                                                              : EXIT_FAILURE;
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

  InputFile in;
  if (!in.open(infile, outfile)) {
    (void)std::fprintf(stderr, "Can't open '%s'\n", infile);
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
      (void)std::fprintf(stderr, "Can't write '%s': it is the input file\n",
                         outfile);
      return EXIT_FAILURE;
    case OpenResult::kFailed:
      (void)std::fprintf(stderr, "Can't open '%s'\n", outfile);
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
      break;
    case CopyResult::kWriteFailed:
      (void)std::fprintf(stderr, "Can't write '%s'\n", outfile);
      break;
  }
  return EXIT_FAILURE;
}

// Everything a run needs is allocated before the output is opened, so
// running out of memory leaves it untouched. No exception is thrown for it:
// that could itself need the memory that is missing.
[[noreturn]] void out_of_memory() {
  (void)std::fputs("Out of memory\n", stderr);
  std::exit(EXIT_FAILURE);
}

}  // namespace

int main(int argc, char* argv[]) {
  std::set_new_handler(out_of_memory);
  return run(Arguments(argc, argv));
}
