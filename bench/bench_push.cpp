// Active-tag listener: time from a device's hello to the library's ack, for
// one device and for 256 devices that connect and say hello at once (each
// then holds an entry of the table); update frames acked per second on one
// tag-data connection in raw mode; 125-register reads over a device's
// inbound connection against a direct connection to the same simulated
// device. Run by hand.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/QiraIO.h"
#include "bench_util.h"
#include "push/PushThreads.h"
#include "push/SockEIOModbus.h"
#include "sim/active.h"
#include "sim/tagdev.h"

namespace {

// Hello-to-ack times (microseconds) of n devices on a fresh listener.
std::vector<double> Round(int n) {
    auto io = std::make_unique<CQiraIO>();
    std::strcpy(io->m_SelIF.szIP, "127.0.0.1");
    io->m_pSelIF = &io->m_SelIF;
    io->m_bTagDataRun = 1;  // acked devices wait for their tag connection
    io->ACTTAG_Modbus_Start(1, 0, nullptr, 3000);
    sockaddr_in host{};
    socklen_t len = sizeof host;
    getsockname(io->m_nModbusListenSock, reinterpret_cast<sockaddr*>(&host), &len);

    std::vector<int> fds;
    for (int i = 0; i < n; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(0x7F1A0000u | u32(i + 1));  // 127.26.x.y
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        if (connect(fd, reinterpret_cast<sockaddr*>(&host), sizeof host) != 0) {
            std::perror("connect");
            std::exit(1);
        }
        fds.push_back(fd);
    }
    std::vector<Clock::time_point> sent(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const auto hello = zvsim::ActiveDevice::Hello(0x3385, {2, 0, 0, 0, u8(i >> 8), u8(i)});
        sent[size_t(i)] = Clock::now();
        if (send(fds[size_t(i)], hello.data(), hello.size(), 0) != ssize_t(hello.size())) std::exit(1);
    }
    std::vector<double> us(static_cast<size_t>(n), -1);
    std::vector<size_t> got(static_cast<size_t>(n), 0);
    int left = n;
    while (left > 0) {
        std::vector<pollfd> p;
        for (int i = 0; i < n; ++i)
            if (us[size_t(i)] < 0) p.push_back({fds[size_t(i)], POLLIN, 0});
        if (poll(p.data(), p.size(), 5000) <= 0) {
            std::fprintf(stderr, "no ack within 5 s\n");
            std::exit(1);
        }
        for (auto& q : p) {
            if (!(q.revents & POLLIN)) continue;
            const size_t i = size_t(std::find(fds.begin(), fds.end(), q.fd) - fds.begin());
            char buf[7];
            const ssize_t r = recv(q.fd, buf, sizeof buf - got[i], 0);
            if (r <= 0) std::exit(1);
            got[i] += size_t(r);
            if (got[i] == 7) {
                us[i] = std::chrono::duration<double, std::micro>(Clock::now() - sent[i]).count();
                --left;
            }
        }
    }
    io.reset();
    for (int fd : fds) close(fd);
    return us;
}

void Report(int n, int rounds) {
    std::vector<double> all;
    for (int r = 0; r < rounds; ++r) {
        auto us = Round(n);
        all.insert(all.end(), us.begin(), us.end());
    }
    std::sort(all.begin(), all.end());
    std::printf("%3d device(s), %d rounds: hello-to-ack median %.0f us, 99th %.0f us, max %.0f us\n", n, rounds,
                all[all.size() / 2], all[all.size() * 99 / 100], all.back());
}

void NoRecord(u8*, u16) {}

uint16_t PortOf(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
}

// One configured device of the whole service in raw mode.
void TagFramesAndInboundReads() {
    auto io = std::make_unique<CQiraIO>();
    std::strcpy(io->m_SelIF.szIP, "127.0.0.1");
    io->m_pSelIF = &io->m_SelIF;
    io->ACTTAG_Init(0, 0, 3000, 3000, nullptr, NoRecord, 1, true);
    const zvsim::Mac mac = {2, 0, 0, 0, 0, 0x77};
    zvsim::ActiveDevice dev("127.0.26.250", 0x3385, mac);
    dev.device().banks().set_holding(0x8421, 1);
    dev.device().banks().set_input(0x1002, 0x3385);
    dev.device().set_keep_log(false);
    if (!dev.Connect("127.0.0.1", PortOf(io->m_nModbusListenSock)) || dev.WaitAnswer(3000).size() != 7) {
        std::fprintf(stderr, "no ack to the hello\n");
        std::exit(1);
    }
    zvsim::TagDevice tag("127.0.26.250");
    const zvsim::TagFrames frames(0x3385, mac);
    tag.set_beat(frames.Heartbeat(), 2000);  // within the 8-s idle limit while the reads run
    if (!tag.Connect("127.0.0.1", PortOf(io->m_nTagDataListenSock)) || !tag.Send(frames.Create(5, {}, {})) ||
        !tag.WaitAcks(1, 3000)) {
        std::fprintf(stderr, "no ack to the create\n");
        std::exit(1);
    }
    int acked = 1;
    const zvsim::Bytes update = frames.Update(5, {{0, 1}, {7, 2}});
    const double rate = Rate(2.0, [&] { return tag.Send(update) && tag.WaitAcks(++acked, 3000); });
    std::printf("update frames acked on one connection (raw mode): %.0f/s\n", rate);

    u8 m[6];
    std::memcpy(m, mac.data(), 6);
    int inbound = 0;
    zv::WaitPush(zv::PushClock::now() + std::chrono::seconds(3), [&] {
        try {
            inbound = io->ACTTAG_EConnect(3000, m, 0, nullptr);
        } catch (int) {
            return false;
        }
        return true;
    });
    u16 words[125];
    std::string err;
    if (inbound == 0 || !dev.device().Start(&err)) {
        std::fprintf(stderr, "no inbound handle or no direct port: %s\n", err.c_str());
        std::exit(1);
    }
    char addr[] = "127.0.26.250";
    int direct = 0;
    try {
        direct = io->EConnect(addr, dev.device().port(), 3000);
        io->ReadRegs(direct, 3, 1, 125, words);
        io->ReadRegs(inbound, 3, 1, 125, words);
    } catch (int code) {
        std::fprintf(stderr, "direct connect or first read failed: %d\n", code);
        std::exit(1);
    }
    Compare("ReadRegs 125", 1.0, "inbound", [&] { io->ReadRegs(inbound, 3, 1, 125, words); }, "direct",
            [&] { io->ReadRegs(direct, 3, 1, 125, words); });
    io->EDisconnect(inbound);
    io->EDisconnect(direct);
}

}  // namespace

int main() {
    Report(1, 20);
    Report(256, 5);
    TagFramesAndInboundReads();
    return 0;
}
