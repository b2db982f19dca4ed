// The web operations through the real plug-in's entry points, as hqc_tool
// calls them: the library is loaded with dlopen and initialised, and the
// device answers the search by UDP on the same address that serves its
// pages, so that the entry point's checks run before the worker starts.
#pragma once

#include <arpa/inet.h>
#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <string>

#include "sim/udp_responder.h"
#include "zvio_plugin.h"

namespace webtest {

class WebPlugin {
public:
    // Loads the plug-in and answers the search at address; error() tells
    // what failed.
    explicit WebPlugin(const char* address) : address_(address) {
        lib_ = dlopen(ZVIO_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!lib_) {
            error_ = dlerror();
            return;
        }
        auto init = reinterpret_cast<dev_lib_init_fn>(dlsym(lib_, DEV_EP_LIB_INIT));
        set_passwd_ = reinterpret_cast<dev_set_passwd_fn>(dlsym(lib_, DEV_EP_SET_PASSWD));
        fw_upgrade_ = reinterpret_cast<dev_fw_upgrade_fn>(dlsym(lib_, DEV_EP_FW_UPGRADE));
        if (!init || !set_passwd_ || !fw_upgrade_) {
            error_ = "entry point missing";
            return;
        }
        if (init() != 0) {
            error_ = "dev_lib_init failed";
            return;
        }
        udp_ = std::make_unique<zvsim::UdpResponder>(address);
        if (!udp_->Start(&error_)) return;
        zvsim::Rec116 r;
        r.id = 0x8385;
        r.ip = address;
        r.firmware = 0x0123;
        r.flags = 1;
        r.name = "web-device";
        udp_->SetAnswer(4800, {zvsim::Record116(r)});
        ready_ = true;
    }
    ~WebPlugin() {
        udp_.reset();
        if (lib_) {
            if (auto exit_fn = reinterpret_cast<dev_lib_exit_fn>(dlsym(lib_, DEV_EP_LIB_EXIT))) exit_fn();
            dlclose(lib_);
        }
    }
    WebPlugin(const WebPlugin&) = delete;
    WebPlugin& operator=(const WebPlugin&) = delete;

    bool ready() const { return ready_; }
    const std::string& error() const { return error_; }

    // dev_set_passwd with the reboot flag; an empty old password is given as
    // none.
    int set_passwd(const std::string& old_pwd, const std::string& new_pwd, int seconds) const {
        dev_op_stru o = op(old_pwd);
        return set_passwd_(&o, "", new_pwd.c_str(), old_pwd.c_str(), seconds);
    }
    // dev_fw_upgrade; an empty password is given as none.
    int fw_upgrade(const std::string& password, const std::string& path, int seconds) const {
        dev_op_stru o = op(password);
        return fw_upgrade_(&o, path.c_str(), seconds);
    }

private:
    dev_op_stru op(const std::string& password) const {
        dev_op_stru o;
        std::memset(&o, 0, sizeof o);
        in_addr a{};
        inet_pton(AF_INET, address_.c_str(), &a);
        o.ip = a.s_addr;
        o.opt_flags = DEV_OPT_REBOOT;
        if (!password.empty()) {
            o.pwd_flag = 1;
            std::strncpy(o.pwd, password.c_str(), sizeof o.pwd - 1);
        }
        return o;
    }

    std::string address_;
    void* lib_ = nullptr;
    dev_set_passwd_fn set_passwd_ = nullptr;
    dev_fw_upgrade_fn fw_upgrade_ = nullptr;
    std::unique_ptr<zvsim::UdpResponder> udp_;
    std::string error_;
    bool ready_ = false;
};

}  // namespace webtest
