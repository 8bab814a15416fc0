/* The one source file that includes table_two.h, as each header of a
   firmware's hundreds has one: check counts what an edit recompiles. */
#include "table_two.h"

int table_two_size(void) { return (int)(sizeof table_two / sizeof table_two[0]); }
