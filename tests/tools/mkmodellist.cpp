// mkmodellist PLAIN OUT: enciphers a plain model list with the pass phrase
// of the build settings (AES-256-CBC, PKCS#7, key and IV by EVP_BytesToKey
// with MD5, no salt, one iteration), as the plug-in expects it beside the
// program. The pass phrase never appears on a command line.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "plugin/model_list.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PLAIN OUT\n", argv[0]);
        return 2;
    }
    FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::perror(argv[1]);
        return 1;
    }
    unsigned char* data = nullptr;
    size_t length = 0;
    int r = ModelListCipherFile(in, &data, &length, 1);
    std::fclose(in);
    if (r != 0) {
        std::fprintf(stderr, "%s: enciphering failed (%d)\n", argv[1], r);
        return 1;
    }
    // Written under a temporary name and renamed, so that a build never
    // leaves a partial list behind.
    std::string tmp = std::string(argv[2]) + ".tmp";
    FILE* out = std::fopen(tmp.c_str(), "wb");
    bool ok = out && std::fwrite(data, 1, length, out) == length;
    if (out && std::fclose(out) != 0) ok = false;
    std::free(data);
    if (!ok || std::rename(tmp.c_str(), argv[2]) != 0) {
        std::perror(argv[2]);
        std::remove(tmp.c_str());
        return 1;
    }
    return 0;
}
