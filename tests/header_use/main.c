/* Prints every element's bits, one per line, for the test to compare. */
#include <stdio.h>

#include "ops_use.h"

int main(void)
{
    unsigned long i;
    for (i = 0; i < ops_count; i++)
        printf("%08x\n", (unsigned)ops[i]);
    return 0;
}
