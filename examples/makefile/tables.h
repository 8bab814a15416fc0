/* What the rest of the program sees of the generated arrays. */
#ifndef TABLES_H
#define TABLES_H

extern const int boot[];
extern const unsigned boot_count;

#endif
