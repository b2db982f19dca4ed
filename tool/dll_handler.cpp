// The plug-in pool: every file beside the program whose name ends in
// "hqc.so", opened in directory order, initialised at start and closed at
// the end of a run.
#include <dirent.h>

#include <cstdlib>
#include <cstring>

#include "tool.h"

// Its length, sizeof minus the terminator, is 6; is_plugin_name uses it to check that the match
// reaches the end of the name.
static const char kPluginSuffix[] = "hqc.so";

// Singly linked list of loaded plug-ins in load order; only DllFreePool empties it.
static DLL_INFO* dll_pool = nullptr;
// Plug-in count, which is also the next index, so indices run 0, 1, 2 without gaps.
static int dll_info_num = 0;

// The first occurrence of "hqc.so" ends the name.
static bool is_plugin_name(const char* name) {
    const char* p = strstr(name, kPluginSuffix);
    // "xhqc.so" matches at offset 1 with p[6] the terminator, so it is true; "hqc.so.1" has '.'
    // there, so it is false.
    return p != nullptr && p[sizeof kPluginSuffix - 1] == '\0';
}

// Lists names in directory but opens each one as the program path followed directly by the name.
// Returns -1 if the directory can't be opened, -2 if an allocation fails (loading stops and
// earlier plug-ins stay), else 0; failed opens and entries past kMaxPlugins are only reported.
int DllCreatePool(const char* directory) {
    DIR* dir = opendir(directory);
    if (dir == nullptr) return -1;
    char base[1024];
    int len = ZV_GetCurrentPath(base, sizeof base);
    if (len < 0) base[0] = '\0';
    // Appends after any existing entries, which keeps directory order across calls.
    DLL_INFO** tail = &dll_pool;
    while (*tail) tail = &(*tail)->next;
    int result = 0;
    while (dirent* entry = readdir(dir)) {
        if (!is_plugin_name(entry->d_name)) continue;
        if (dll_info_num >= kMaxPlugins) {
            printf("Open DLL(%s) fail.\nToo many plug-ins (at most %d).\n", entry->d_name, kMaxPlugins);
            continue;
        }
        DLL_INFO* info = static_cast<DLL_INFO*>(calloc(1, sizeof(DLL_INFO)));
        if (info == nullptr) {
            result = -2;
            break;
        }
        ZV_CopyText(info->name, sizeof info->name, entry->d_name);
        // The path holds at most 1023 characters.
        char path[1024];
        ZV_CopyText(path, sizeof path, base);
        size_t used = strlen(path);
        ZV_CopyText(path + used, sizeof path - used, info->name);
        info->handle = ZV_DLOpen(path);
        if (info->handle == nullptr) {
            printf("Open DLL(%s) fail.\n", info->name);
            ZV_DLShowError();
            free(info);
            continue;
        }
        info->index = dll_info_num++;
        *tail = info;
        tail = &info->next;
    }
    closedir(dir);
    return result;
}

// Only handles in the pool are looked up; any other handle yields nullptr.
void* DLLGetSymbolFromPool(void* handle, const char* name) {
    if (DLLGetInfoByHandle(handle) == nullptr) return nullptr;
    return ZV_DLSym(handle, name);
}

DLL_INFO* DLLGetInfoPool() { return dll_pool; }

int DLLGetDLLInfoNum() { return dll_info_num; }

DLL_INFO* DLLGetInfoByHandle(void* handle) {
    for (DLL_INFO* p = dll_pool; p; p = p->next)
        if (p->handle == handle) return p;
    return nullptr;
}

// Plug-ins at indices 0 and 2 that export the search entry give 0x5.
uint32_t DLLGetSearchMask() {
    uint32_t mask = 0;
    for (DLL_INFO* p = dll_pool; p; p = p->next)
        if (ZV_DLSym(p->handle, DEV_EP_SEARCH) != nullptr) mask |= 1u << (p->index % kMaxPlugins);
    return mask;
}

// Extra bits in mask are ignored; when no plug-in can search, any mask passes.
bool DLLCheckAllSearched(uint32_t mask) {
    uint32_t need = DLLGetSearchMask();
    return (mask & need) == need;
}

void DllFreePool() {
    while (dll_pool) {
        DLL_INFO* next = dll_pool->next;
        ZV_DLClose(dll_pool->handle);
        free(dll_pool);
        dll_pool = next;
    }
    dll_info_num = 0;
}

// Runs each plug-in's init entry in pool order. The first nonzero result is printed and returns
// kErrPluginInit, which leaves later plug-ins uninitialised but keeps the pool loaded for
// Util_Free.
int Util_Init() {
    char dir[1024];
    if (ZV_GetCurrentPath(dir, sizeof dir) < 0) return kErrDll;
    size_t n = strlen(dir);
    // Drops one trailing slash but keeps a lone "/".
    if (n > 1 && dir[n - 1] == '/') dir[n - 1] = '\0';
    int r = DllCreatePool(dir);
    if (r == -2) return kErrNoMemory;
    if (r < 0) return kErrDll;
    for (DLL_INFO* p = dll_pool; p; p = p->next) {
        auto init = reinterpret_cast<dev_lib_init_fn>(ZV_DLSym(p->handle, DEV_EP_LIB_INIT));
        if (init == nullptr) continue;
        int rc = init();
        if (rc != 0) {
            const char* why = rc == DEV_INIT_MODEL_LIST_FORMAT ? ": model list format error."
                              : rc == DEV_INIT_NO_MODEL_LIST   ? ": fail to open model list."
                                                               : "";
            printf("Error(%d) in %s%s\r\n", rc, p->name, why);
            return kErrPluginInit;
        }
    }
    return 0;
}

int Util_Free() {
    for (DLL_INFO* p = dll_pool; p; p = p->next) {
        auto fini = reinterpret_cast<dev_lib_exit_fn>(ZV_DLSym(p->handle, DEV_EP_LIB_EXIT));
        if (fini) fini();
    }
    DllFreePool();
    return 0;
}

// Search setup must succeed before plug-ins load; if it fails, this returns kErrMutex.
int TRDTool_Init() {
    Gdev_cnt = 0;
    memset(GstateList, 0, sizeof GstateList);
    if (SearchInit() != 0) return kErrMutex;
    return Util_Init();
}

void TRDTool_Exit() {
    SearchFree();
    Util_Free();
}
