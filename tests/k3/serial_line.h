// A T3885 on a socat pty pair, served from the simulator's 3K map, and
// connected through ZVSIO_OpenCommport and ZVSIO_Connect.
#pragma once
#include <memory>
#include <string>

#include "core/ModbusRTU.h"
#include "k3_link.h"
#include "peers/peers.h"
#include "serial/serial_util.h"
#include "sim/serial_sim.h"

namespace k3 {

class T3885Line {
public:
    // Starts the line; the 3K handle, 0 (with a failure) when it fails. Its
    // port gives answered exchanges serialtest::kReplyMs.
    int Start() {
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
        EXPECT_EQ(ZVSIO_OpenCommport(&name[0], 9600, 3, serialtest::kReplyMs, &port_), 0);
        EXPECT_EQ(ZVSIO_Connect(port_, 1, 0, &h), 0);
        line_->ClearLog();
        return h;
    }
    ~T3885Line() {
        if (line_) line_->Stop();
    }
    // A second handle to the module, on a port handle of its own (*port)
    // whose deadline is ms, for requests that are never answered. It is filed
    // as the connect files it, without the connect's probe, which needs an
    // answer.
    int QuietHandle(u32 ms, int* port) {
        std::string name = pair_.name(0);
        if (ZVSIO_OpenCommport(&name[0], 9600, 3, ms, port) != 0) {
            ADD_FAILURE() << "second port on " << name;
            return 0;
        }
        CModule3K* module = CModule3K::Create(kT3885, new CModbusRTU(zvio.m_vCommPort.at(size_t(*port) - 1), 1));
        module->SetSubType(0);
        return CQiraIO::AllocHandle(zvio.m_v3K, module, zv::kBase3K);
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
