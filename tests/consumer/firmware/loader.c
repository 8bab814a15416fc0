/* Prints every element of both generated arrays, one per line in hex, then
   the bytes of the image named on the command line, for
   tests/consumer/check to compare with what the listing and the image hold. */
#include <stdio.h>

#include "boot.h"
#include "named.h"

static void print(const char *name, const int *array, size_t count)
{
    size_t i;
    for (i = 0; i < count; i++)
        printf("%s %08x\n", name, (unsigned)array[i]);
}

int main(int argc, char **argv)
{
    FILE *image;
    int c;

    print("boot", boot, sizeof boot / sizeof boot[0]);
    print("second", second, sizeof second / sizeof second[0]);
    if (argc != 2 || (image = fopen(argv[1], "rb")) == NULL) {
        fprintf(stderr, "usage: loader IMAGE\n");
        return 1;
    }
    printf("image");
    while ((c = getc(image)) != EOF)
        printf(" %02x", c);
    printf("\n");
    return fclose(image) == 0 ? 0 : 1;
}
