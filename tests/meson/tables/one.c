/* The one source file that includes table_one.h, as each header of a
   firmware's hundreds has one: check counts what an edit recompiles. */
#include "table_one.h"

int table_one_size(void) { return (int)(sizeof table_one / sizeof table_one[0]); }
