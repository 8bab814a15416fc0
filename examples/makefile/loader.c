/* Prints each opcode of boot.list, as the loader would place it: the low
   32 bits, then the high 8. */
#include <stdio.h>

#include "tables.h"

int main(void)
{
    unsigned i;
    for (i = 0; i + 1 < boot_count; i += 2)
        printf("%02x%08x\n", (unsigned)boot[i + 1], (unsigned)boot[i]);
    return 0;
}
