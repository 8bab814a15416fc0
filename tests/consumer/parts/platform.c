/* One of the consumer's own targets, named as firmware projects name theirs. */
int platform_part(void) { return 1; }
