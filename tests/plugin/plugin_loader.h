// A plug-in loaded as hqc_tool loads it (dlopen), with its entry points.
#pragma once

#include <dlfcn.h>

#include "zvio_plugin.h"

namespace plugintest {

// One loaded plug-in with its entry points.
struct Plugin {
    // RTLD_NOW resolves every symbol at load, so a plug-in with an unresolved dependency fails
    // here rather than at its first call. When dlopen fails, lib stays null and every entry
    // pointer keeps its null default.
    explicit Plugin(const char* path) {
        lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!lib) return;
        init = Sym<dev_lib_init_fn>(DEV_EP_LIB_INIT);
        exit_ = Sym<dev_lib_exit_fn>(DEV_EP_LIB_EXIT);
        search = Sym<dev_search_fn>(DEV_EP_SEARCH);
        restart = Sym<dev_restart_fn>(DEV_EP_RESTART);
        set_passwd = Sym<dev_set_passwd_fn>(DEV_EP_SET_PASSWD);
        fw_upgrade = Sym<dev_fw_upgrade_fn>(DEV_EP_FW_UPGRADE);
        import = Sym<dev_import_fn>(DEV_EP_IMPORT);
        export_ = Sym<dev_export_fn>(DEV_EP_EXPORT);
        port_restart = Sym<dev_port_restart_fn>(DEV_EP_PORT_RESTART);
        version = Sym<get_lib_version_fn>(DEV_EP_GET_LIB_VERSION);
        get_model = Sym<dev_get_model_fn>(DEV_EP_GET_MODEL);
    }
    // The exit entry point runs before dlclose, while the plug-in's code is still mapped. Nothing
    // happens when dlopen failed.
    ~Plugin() {
        if (lib) {
            exit_();
            dlclose(lib);
        }
    }
    // Looks up an exported name and casts it to the entry-point type F; a name the plug-in does
    // not export gives null.
    template <class F>
    F Sym(const char* name) {
        return reinterpret_cast<F>(dlsym(lib, name));
    }
    // Handle from dlopen; null when loading failed.
    void* lib = nullptr;
    dev_lib_init_fn init = nullptr;
    dev_lib_exit_fn exit_ = nullptr;
    dev_search_fn search = nullptr;
    dev_restart_fn restart = nullptr;
    dev_set_passwd_fn set_passwd = nullptr;
    dev_fw_upgrade_fn fw_upgrade = nullptr;
    dev_import_fn import = nullptr;
    dev_export_fn export_ = nullptr;
    dev_port_restart_fn port_restart = nullptr;
    get_lib_version_fn version = nullptr;
    dev_get_model_fn get_model = nullptr;
};

}  // namespace plugintest
