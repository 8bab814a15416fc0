/* Prints every element of both generated arrays, one per line in hex, for
   tests/meson/check to compare with what the listing holds. */
#include <stdio.h>

#include "boot.h"
#include "second.h"

static void print(const char *name, const int *array, size_t count)
{
    size_t i;
    for (i = 0; i < count; i++)
        printf("%s %08x\n", name, (unsigned)array[i]);
}

int main(void)
{
    print("boot", boot, sizeof boot / sizeof boot[0]);
    print("second", second, sizeof second / sizeof second[0]);
    return 0;
}
