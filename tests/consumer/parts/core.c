/* One of the consumer's own targets, named as firmware projects name theirs. */
int core_part(void) { return 1; }
