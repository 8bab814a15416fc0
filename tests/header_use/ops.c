/* The one source file that defines the array. The declarations come first:
   C++ gives a namespace-scope const internal linkage unless it has seen an
   extern declaration of the name. */
#include "ops_use.h"
#include "ops.h"

const unsigned long ops_count = sizeof ops / sizeof ops[0];
