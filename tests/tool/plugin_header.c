/* The plug-in interface header on its own, in strict C. */
#include "zvio_plugin.h"

int plugin_header_probe(dev_op_stru* op, dev_info_stru* info) {
    return (int)(sizeof *op + sizeof *info);
}
