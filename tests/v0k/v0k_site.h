// A simulated V0K unit reached directly or through a simulated relay host,
// connected through the exported connect.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/QiraIO.h"
#include "core/helpers.h"
#include "modules/Module0K.h"
#include "modules/Module8K.h"
#include "sim/sim.h"
#include "zvio.h"

namespace v0ktest {

using zvtest::Code;
using zvtest::Hex;

enum class Path { kDirect, kRelayed };

inline const char* PathName(const ::testing::TestParamInfo<Path>& info) {
    return info.param == Path::kDirect ? "Direct" : "Relayed";
}

constexpr const char* kMacText = "02-11-22-33-44-55";
const zvsim::Mac kMac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

// One unit; relayed, the host's log and fault rules see its requests.
class Site {
public:
    explicit Site(Path path, const char* unitAddr = "127.0.14.1", const char* hostAddr = "127.0.14.2")
        : path_(path), unit_(unitAddr), host_(hostAddr) {}
    ~Site() {
        for (int h : handles_) ZVEIO_Disconnect(h);
    }

    bool Start() {
        std::string err;
        if (path_ == Path::kDirect) return unit_.Start(&err);
        host_.AddRelayTarget(kMac, &unit_);
        return host_.Start(&err);
    }

    bool relayed() const { return path_ == Path::kRelayed; }
    zvsim::TcpDevice& unit() { return unit_; }
    // The device whose log and fault rules see the requests.
    zvsim::TcpDevice& wire() { return relayed() ? host_ : unit_; }

    // Exported connect; a handle it returns is disconnected with the site.
    int Connect(int* h, unsigned ms = zvtest::kReplyMs, const char* mac = kMacText) {
        std::string addr = wire().addr();
        std::string text = mac;
        const int rc = ZVEIO_V0K_Connect(&addr[0], wire().port(), ms, h, relayed() ? &text[0] : nullptr);
        if (rc == 0) handles_.push_back(*h);
        return rc;
    }
    void Forget(int h) {
        for (auto it = handles_.begin(); it != handles_.end(); ++it)
            if (*it == h) {
                handles_.erase(it);
                return;
            }
    }

    // Requests from the MBAP unit byte on (the target bytes and the first
    // six header bytes cut), as hex text.
    std::vector<std::string> Sent() {
        std::vector<std::string> out;
        const size_t skip = relayed() ? 12 : 6;
        for (const zvsim::Frame& f : wire().log()) out.push_back(Hex(f.bytes, skip, f.bytes.size()));
        return out;
    }

private:
    Path path_;
    zvsim::TcpDevice unit_;
    zvsim::TcpDevice host_;
    std::vector<int> handles_;
};

// The unit object behind a handle.
inline CModule0K* UnitOf(int h) {
    CModule0K* unit = nullptr;
    if (!zvio.MappingConnectionHandle_V0K(h, &unit)) return nullptr;
    return unit;
}

// Reads protected words of a slot object.
struct SlotPeek : CModule8K {
    static u16 Alias(const CModule8K* m, int i) { return (m->*(&SlotPeek::m_wAlias))[i]; }
    static u16 Index(const CModule8K* m) { return m->*(&SlotPeek::m_wSlotIndex); }
    static bool Shared(const CModule8K* m) { return m->*(&SlotPeek::m_bSharedModbus); }
    static CModbus* Framing(const CModule8K* m) { return m->*(&SlotPeek::m_pModbus); }
};

}  // namespace v0ktest
