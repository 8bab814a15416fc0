// Benchmark baseline only: the first way of doing wordflip's job, one 4-byte
// word per read and per write through the buffered streams.
#include <cstdio>

int main(int argc, char* argv[]) {
  if (argc != 3)
    return 1;
  std::FILE* in = std::fopen(argv[1], "rb");
  std::FILE* out = in ? std::fopen(argv[2], "wb") : nullptr;
  if (!out)
    return 1;
  std::fseek(in, 32, SEEK_SET);
  unsigned char w[4], r[4];
  while (std::fread(w, 4, 1, in) == 1) {
    r[0] = w[3];
    r[1] = w[2];
    r[2] = w[1];
    r[3] = w[0];
    std::fwrite(r, 4, 1, out);
  }
  std::fclose(out);
  std::fclose(in);
  return 0;
}
