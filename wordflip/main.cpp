// wordflip: copies a binary file without its 32-byte header, reversing the
// byte order of every 4-byte word.
#include <cstdio>
#include <cstdlib>

#include "files.h"
#include "flip.h"

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: wordflip infile outfile\n");
    return EXIT_FAILURE;
  }
  const char* infile = argv[1];
  const char* outfile = argv[2];

  std::FILE* in = open_input(infile);
  if (!in) {
    std::fprintf(stderr, "Can't open '%s'\n", infile);
    return EXIT_FAILURE;
  }
  if (is_same_file(infile, outfile)) {
    std::fprintf(stderr, "Can't write '%s': it is the input file\n", outfile);
    return EXIT_FAILURE;
  }
  std::FILE* out = open_output(outfile);
  if (!out) {
    std::fprintf(stderr, "Can't open '%s'\n", outfile);
    return EXIT_FAILURE;
  }

  FileSource source(in);
  FileSink sink(out);
  CopyResult result = copy_flipped(source, sink);
  if (std::fclose(out) != 0 && result == CopyResult::kDone)
    result = CopyResult::kWriteFailed;
  std::fclose(in);

  switch (result) {
    case CopyResult::kDone:
      return EXIT_SUCCESS;
    case CopyResult::kReadFailed:
      std::fprintf(stderr, "Can't read '%s'\n", infile);
      break;
    case CopyResult::kWriteFailed:
      std::fprintf(stderr, "Can't write '%s'\n", outfile);
      break;
  }
  remove_partial_output(outfile);
  return EXIT_FAILURE;
}
