/* The one source file that includes the generated headers. */
#include "tables.h"
#include "boot.h"

const unsigned boot_count = sizeof boot / sizeof boot[0];
