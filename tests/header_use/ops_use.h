/* What the rest of a program sees of the array that opgrab defines in ops.h:
   ops.h itself goes into one source file only. */
extern const int ops[];
extern const unsigned long ops_count;
