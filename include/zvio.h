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

/* ---- MD5 message digest (RFC 1321) ----------------------------------
 * The caller owns the context: ZVIO_MD5_Init, then ZVIO_MD5_Update with
 * consecutive pieces of the message, then ZVIO_MD5_Final once. The type
 * is named so that it can live beside OpenSSL's MD5_CTX in one program. */
typedef struct ZVIO_MD5_CTX {
    uint32_t count[2];        /* message length in bits, low word first */
    uint32_t state[4];        /* chaining words A, B, C, D */
    unsigned char input[64];  /* partial block not yet processed */
    unsigned char digest[16]; /* final digest, set by ZVIO_MD5_Final */
} ZVIO_MD5_CTX;

ZV_EXPORT void ZVIO_MD5_Init(ZVIO_MD5_CTX *ctx);
ZV_EXPORT void ZVIO_MD5_Update(ZVIO_MD5_CTX *ctx, unsigned char *data, unsigned int length);
ZV_EXPORT void ZVIO_MD5_Final(unsigned char *digest, ZVIO_MD5_CTX *ctx);

#ifdef __cplusplus
}
#endif

#endif /* ZVIO_H */
