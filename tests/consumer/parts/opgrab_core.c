/* One of the consumer's own targets, named as firmware projects name theirs. */
int opgrab_core_part(void) { return 1; }
