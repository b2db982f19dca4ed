/* A C program may include the library's header and OpenSSL's MD5 header
 * together: the context types must not clash. */
#include <openssl/md5.h>

#include "zvio.h"
#include "zvio_rtu.h"

int md5_beside_openssl_probe(void) {
    return (int)(sizeof(ZVIO_MD5_CTX) + sizeof(MD5_CTX));
}
