#include "zvio.h"

int header_c99_probe(void) { return 0; }
