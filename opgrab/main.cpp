// opgrab: turns an assembler listing into a C header holding its opcodes.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "files.h"
#include "listing_reader.h"
#include "translate.h"

namespace {

void usage() {
  std::printf("\nopgrab utility syntax: \n");
  std::printf("\topgrab input_file output_file array_namee\n\n");
  std::printf("\twhere\n");
  std::printf("\tinput_file = path and name of source file\n");
  std::printf("\toutput_file = path and name of output file\n");
  std::printf("\tarray_name = name of array in output file to store the "
              "extracted data\n");
}

// The console is the user's record of the run: if it can't be written,
// the run did not succeed.
int finish(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    return EXIT_FAILURE;
  return status;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::printf("\nDornavik .LIST File to .H File Translator Utility "
              "Version " TOOL_VERSION " for Kelvra\n");
  std::printf("Copyright (c) Dornavik. All rights reserved.\n");
  if (argc != 4) {
    usage();
    return finish(EXIT_FAILURE);
  }
  const char* input_file = argv[1];
  const char* output_file = argv[2];
  const char* array_name = argv[3];

  std::printf("Opening input file [%s]...\n", input_file);
  std::FILE* in = open_listing(input_file);
  if (!in) {
    std::printf("Input file [%s] open failed\n", input_file);
    return finish(EXIT_FAILURE);
  }

  std::printf("Opening output file [%s]...\n", output_file);
  if (same_file(input_file, output_file)) {
    std::printf("Output file [%s] is the input file\n", output_file);
    std::fclose(in);
    return finish(EXIT_FAILURE);
  }
  std::FILE* out = std::fopen(output_file, "w");
  if (!out) {
    std::printf("Output file [%s] open failed\n", output_file);
    std::fclose(in);
    return finish(EXIT_FAILURE);
  }

  FileSource source(in);
  ListingReader listing(source);
  FileSink sink(out);
  bool incomplete = false;
  TranslateResult result =
      translate_listing(listing, sink, array_name, [&](std::int64_t line) {
        std::printf("Line %" PRId64 ": incomplete opcode field\n", line);
        incomplete = true;
      });

  std::fclose(in);
  bool write_failed = std::fclose(out) != 0 || result.write_failed;
  if (listing.failed() || write_failed) {
    remove_incomplete(output_file);
    if (listing.failed())
      std::printf("Input file [%s] read failed\n", input_file);
    else
      std::printf("Output file [%s] write failed\n", output_file);
    return finish(EXIT_FAILURE);
  }

  if (result.opcodes == 0)
    std::printf("\nERROR! ");
  std::printf("%" PRId64 " opcodes found in input file.\n", result.opcodes);
  return finish(result.opcodes == 0 || incomplete ? EXIT_FAILURE
                                                  : EXIT_SUCCESS);
}
