// A T3885 on a socat pty pair, served from the simulator's 3K map, and
// connected through ZVSIO_OpenCommport and ZVSIO_Connect.
#pragma once
#include <memory>
#include <string>

#include "k3_link.h"
#include "peers/peers.h"
#include "sim/serial_sim.h"

namespace k3 {

class T3885Line {
public:
    // Starts the line; the 3K handle, 0 (with a failure) when it fails.
    int Start(u32 timeout_ms = 300) {
        std::string err;
        if (!pair_.Start(&err)) {
            ADD_FAILURE() << err;
            return 0;
        }
        Model(device_, kT3885);
        line_ = std::make_unique<zvsim::SerialDevice>(pair_.path(1), zvsim::SerialMode::kRtu,
                                                      std::vector<uint8_t>{1}, &device_.logic());
        if (!line_->Start(&err)) {
            ADD_FAILURE() << err;
            return 0;
        }
        std::string name = pair_.name(0);
        int h = 0;
        EXPECT_EQ(ZVSIO_OpenCommport(&name[0], 9600, 3, timeout_ms, &port_), 0);
        EXPECT_EQ(ZVSIO_Connect(port_, 1, 0, &h), 0);
        line_->ClearLog();
        return h;
    }
    ~T3885Line() {
        if (line_) line_->Stop();
    }
    int port() const { return port_; }
    zvsim::SerialDevice& line() { return *line_; }
    zvsim::M3kMap map() { return zvsim::M3kMap(device_.banks(1), kT3885); }

private:
    zvpeers::PtyPair pair_;
    zvsim::TcpDevice device_{"127.0.0.237", 0};  // not started: its banks and kind serve the line
    std::unique_ptr<zvsim::SerialDevice> line_;
    int port_ = 0;
};

}  // namespace k3
