// plugin_probe LIB [search ADDRESS SECONDS]: loads a plug-in as hqc_tool
// does, calls dev_lib_init and prints "init <result>", then optionally one
// dev_search, printing "search <result> <model>", and dev_lib_exit. The
// plug-in reads its model list beside this program, so a test copies the
// probe into a scratch directory to choose which lists lie beside it.
#include <arpa/inet.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zvio_plugin.h"

template <class F>
static F entry(void* lib, const char* name) {
    void* p = dlsym(lib, name);
    if (!p) {
        std::fprintf(stderr, "missing %s: %s\n", name, dlerror());
        std::exit(2);
    }
    return reinterpret_cast<F>(p);
}

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 5 && std::strcmp(argv[2], "search") == 0)) {
        std::fprintf(stderr, "usage: %s LIB [search ADDRESS SECONDS]\n", argv[0]);
        return 2;
    }
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    std::printf("init %d\n", entry<dev_lib_init_fn>(lib, DEV_EP_LIB_INIT)());
    if (argc == 5) {
        in_addr a{};
        if (inet_pton(AF_INET, argv[3], &a) != 1) return 2;
        dev_info_stru info;
        std::memset(&info, 0, sizeof info);
        int r = entry<dev_search_fn>(lib, DEV_EP_SEARCH)(a.s_addr, &info, std::atoi(argv[4]));
        std::printf("search %d %s\n", r, info.model);
    }
    entry<dev_lib_exit_fn>(lib, DEV_EP_LIB_EXIT)();
    dlclose(lib);
    return 0;
}
