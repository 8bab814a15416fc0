/* Prints the arrays of two headers made in ../firmware, one element per line
   in hex, for tests/consumer/check to compare with what the listing holds. */
#include <stdio.h>

#include "boot-rom.h"
#include "1st-stage.h"

static void print(const char *name, const int *array, size_t count)
{
    size_t i;
    for (i = 0; i < count; i++)
        printf("%s %08x\n", name, (unsigned)array[i]);
}

int main(void)
{
    print("boot_rom", boot_rom, sizeof boot_rom / sizeof boot_rom[0]);
    print("_1st_stage", _1st_stage, sizeof _1st_stage / sizeof _1st_stage[0]);
    return 0;
}
