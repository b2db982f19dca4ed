// A simulated K8K module with the channel defaults of k8k_blocks.h, module
// objects of any class connected to it, and the requests one call sends.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "k8k_blocks.h"
#include "modules/K8KModels.h"
#include "sim_link.h"

class K8KLink : public SimLink {
protected:
    explicit K8KLink(const char* addr) : SimLink(addr) {}
    void SetUp() override {
        SimLink::SetUp();
        k8ktest::K8kDefaults(dev);
    }
    template <class T>
    std::unique_ptr<CModule8K> Make() {
        return std::unique_ptr<CModule8K>(new T(Connect()));
    }
    // The requests that one call sends, and the code it ends with.
    std::vector<std::string> Run(const std::function<void()>& call, int* code) {
        dev.ClearLog();
        *code = CodeOf(call);
        return Sent();
    }
};
