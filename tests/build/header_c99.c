// The public headers in strict C99.
#include "zvio.h"
#include "zvio_rtu.h"

int header_c99_probe(void) { return 0; }
