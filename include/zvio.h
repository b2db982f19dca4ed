/*
 * zvio.h - application interface of the remote I/O device library.
 *
 * Every function returns 0 on success or an error code (see the ranges
 * below); results come back through out-pointers, which are written only
 * on success.
 *
 *   1001-1006  Modbus exception reply (1000 + exception code)
 *   2001-2007  TCP transport and module login
 *   3001-3013  serial port and serial framing
 *   4001-4012  handle, model, slot, channel and value errors
 *   5000-5003  network interface, route and ARP errors
 *
 * The header is C99-clean; C++ callers get the same declarations with C
 * linkage, plus a few entry points that only exist with C++ linkage.
 */
#ifndef ZVIO_H
#define ZVIO_H

#include <stdint.h>

#if defined(ZVIO_BUILDING_LIB)
#define ZV_EXPORT __attribute__((visibility("default")))
#else
#define ZV_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* ZVIO_H */
