// Active-tag listener: time from a device's hello to the library's ack, for
// one device and for 256 devices that connect and say hello at once (each
// then holds an entry of the table); update frames acked per second on one
// tag-data connection in raw mode; 125-register reads over a device's
// inbound connection against a direct connection to the same simulated
// device; PGM value frames (10 items each) answered per second on one
// connection in raw mode; 3K TCP message bytes per second from two clients
// against a plain recv loop on the same traffic; and what idle devices cost:
// the update rate of one device pushing as fast as acknowledgements allow,
// alone and with 200 idle registered devices beside it, and the host's CPU
// for 200 devices at 1 update/s each (the devices run in a child process,
// so that the figure is the library's alone). Run by hand.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "core/QiraIO.h"
#include "bench_util.h"
#include "push/PushThreads.h"
#include "push/SockEIOModbus.h"
#include "sim/active.h"
#include "sim/pgmdev.h"
#include "sim/tagdev.h"
#include "zvio.h"

namespace {

constexpr int kFarmDevices = 200;

// A child process that plays many devices: told the host's two ports and a
// period, it connects n devices (each its own 127.27.x.y, hello acked,
// create acked) that then push one update every period_ms, or nothing with
// period 0 (heartbeat field 0: no idle limit). It reports "ok" once all are
// connected and quits when told to.
class DeviceFarm {
public:
    // Forked before the parent has started any thread.
    DeviceFarm() {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0) std::exit(1);
        m_pid = fork();
        if (m_pid < 0) std::exit(1);
        if (m_pid == 0) {
            close(down[1]);
            close(up[0]);
            Serve(down[0], up[1]);
            _exit(0);
        }
        close(down[0]);
        close(up[1]);
        m_out = down[1];
        m_in = up[0];
    }
    ~DeviceFarm() {
        Tell("quit 0 0 0 0\n");
        waitpid(m_pid, nullptr, 0);
    }
    // Connects n devices to the host's ports; false when the child failed.
    bool Run(int n, uint16_t modbusPort, uint16_t tagPort, int periodMs) {
        char line[96];
        std::snprintf(line, sizeof line, "run %d %u %u %d\n", n, modbusPort, tagPort, periodMs);
        Tell(line);
        char reply[8] = {};
        return read(m_in, reply, 3) == 3 && std::strncmp(reply, "ok\n", 3) == 0;
    }
    // Disconnects the devices of the last run.
    void Drop() {
        Tell("drop 0 0 0 0\n");
        char reply[8] = {};
        if (read(m_in, reply, 3) != 3) std::exit(1);
    }

private:
    void Tell(const char* line) {
        if (write(m_out, line, std::strlen(line)) != ssize_t(std::strlen(line))) std::exit(1);
    }
    static void Serve(int in, int out) {
        FILE* f = fdopen(in, "r");
        std::vector<std::unique_ptr<zvsim::ActiveDevice>> devs;
        std::vector<std::unique_ptr<zvsim::TagDevice>> tags;
        char cmd[16];
        int n, period;
        unsigned mp, tp;
        while (std::fscanf(f, "%15s %d %u %u %d", cmd, &n, &mp, &tp, &period) == 5) {
            if (std::strcmp(cmd, "quit") == 0) break;
            if (std::strcmp(cmd, "drop") == 0) {
                tags.clear();
                devs.clear();
                if (write(out, "ok\n", 3) != 3) _exit(1);
                continue;
            }
            bool ok = true;
            for (int i = 0; i < n && ok; ++i) {
                const std::string addr = "127.27." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
                const zvsim::Mac mac = {2, 0, 0, 0x27, u8(i >> 8), u8(i)};
                devs.push_back(std::make_unique<zvsim::ActiveDevice>(addr, 0x3385, mac));
                zvsim::ActiveDevice& d = *devs.back();
                d.device().banks().set_holding(0x8421, 1);
                d.device().set_keep_log(false);
                ok = d.Connect("127.0.0.1", u16(mp)) && d.WaitAnswer(5000).size() == 7;
                const zvsim::TagFrames frames(0x3385, mac, {127, 27, u8(1 + i / 250), u8(1 + i % 250)});
                tags.push_back(std::make_unique<zvsim::TagDevice>(addr));
                zvsim::TagDevice& t = *tags.back();
                if (period > 0) t.set_beat(frames.Update(5, {{0, u32(i)}}), period);
                ok = ok && t.Connect("127.0.0.1", u16(tp)) && t.Send(frames.Create(period > 0 ? 5 : 0, {}, {})) &&
                     t.WaitAcks(1, 5000);
            }
            if (write(out, ok ? "ok\n" : "no\n", 3) != 3) _exit(1);
        }
        _exit(0);
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_in = -1;
};

// Entries whose Modbus connection has configured its device.
int Configured(CQiraIO& io) {
    std::lock_guard<std::mutex> table(io.m_TableMutex);
    int n = 0;
    for (const _ACTIVE_DEV_SLOT& e : io.m_ActiveDev)
        if (e.pModbus != nullptr && e.pModbus->m_bConfigured && e.pTagData != nullptr) ++n;
    return n;
}

// Until no more than n entries hold a Modbus connection.
bool AwaitGone(CQiraIO& io, int n) {
    const auto end = Clock::now() + std::chrono::seconds(30);
    for (;;) {
        int held = 0;
        {
            std::lock_guard<std::mutex> table(io.m_TableMutex);
            for (const _ACTIVE_DEV_SLOT& e : io.m_ActiveDev) held += e.pModbus != nullptr;
        }
        if (held <= n) return true;
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool AwaitConfigured(CQiraIO& io, int n) {
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (Configured(io) < n) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::atomic<long> g_records{0};
void CountRecord(u8*, u16) { ++g_records; }

uint16_t PortOf(int fd);

std::unique_ptr<CQiraIO> RawService() {
    auto io = std::make_unique<CQiraIO>();
    std::strcpy(io->m_SelIF.szIP, "127.0.0.1");
    io->m_pSelIF = &io->m_SelIF;
    io->ACTTAG_Init(0, 0, 3000, 3000, nullptr, CountRecord, 1, true);
    return io;
}

// One device on the host's service that pushes updates as fast as the
// acknowledgements come; Rate() gives the updates acked per second.
class Pusher {
public:
    explicit Pusher(CQiraIO& io)
        : m_mac{2, 0, 0, 0x28, 0, 1}, m_dev("127.0.28.1", 0x3385, m_mac), m_tag("127.0.28.1"),
          m_frames(0x3385, m_mac, {127, 0, 28, 1}), m_update(m_frames.Update(0, {{0, 1}, {7, 2}})) {
        m_dev.device().banks().set_holding(0x8421, 1);
        m_dev.device().set_keep_log(false);
        if (!m_dev.Connect("127.0.0.1", PortOf(io.m_nModbusListenSock)) || m_dev.WaitAnswer(5000).size() != 7 ||
            !m_tag.Connect("127.0.0.1", PortOf(io.m_nTagDataListenSock)) || !m_tag.Send(m_frames.Create(0, {}, {})) ||
            !m_tag.WaitAcks(1, 5000) || !AwaitConfigured(io, 1)) {
            std::fprintf(stderr, "the pushing device did not register\n");
            std::exit(1);
        }
    }
    double Rate() {
        return ::Rate(2.0, [&] { return m_tag.Send(m_update) && m_tag.WaitAcks(++m_acked, 5000); });
    }

private:
    zvsim::Mac m_mac;
    zvsim::ActiveDevice m_dev;
    zvsim::TagDevice m_tag;
    zvsim::TagFrames m_frames;
    zvsim::Bytes m_update;
    int m_acked = 1;
};

// The pushing device's rate alone and beside the idle devices, in turns,
// so that a change of the machine's load falls on both.
void IdleDevices(DeviceFarm& farm) {
    std::vector<double> alone, crowded;
    {
        auto io = RawService();
        Pusher pusher(*io);
        // Each figure is taken once the threads that a registration or a
        // departure makes or ends have settled.
        for (int round = 0; round < 5; ++round) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            alone.push_back(pusher.Rate());
            if (!farm.Run(kFarmDevices, PortOf(io->m_nModbusListenSock), PortOf(io->m_nTagDataListenSock), 0) ||
                !AwaitConfigured(*io, kFarmDevices + 1)) {
                std::fprintf(stderr, "the idle devices did not register\n");
                std::exit(1);
            }
            std::this_thread::sleep_for(std::chrono::seconds(1));
            crowded.push_back(pusher.Rate());
            farm.Drop();
            if (!AwaitGone(*io, 1)) {
                std::fprintf(stderr, "the idle devices did not leave\n");
                std::exit(1);
            }
        }
    }
    for (size_t i = 0; i < alone.size(); ++i) std::fprintf(stderr, "round %zu: alone %.0f crowded %.0f\n", i, alone[i], crowded[i]);
    const double a = Median(alone), c = Median(crowded);
    std::printf("one device pushing: %.0f updates/s alone, %.0f/s beside %d idle devices, ratio %.2f (goal >= 0.8)\n",
                a, c, kFarmDevices, c / a);

    auto io = RawService();
    if (!farm.Run(kFarmDevices, PortOf(io->m_nModbusListenSock), PortOf(io->m_nTagDataListenSock), 1000) ||
        !AwaitConfigured(*io, kFarmDevices)) {
        std::fprintf(stderr, "the pushing devices did not register\n");
        std::exit(1);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long records = g_records;
    const double cpu = CpuSeconds();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double used = CpuSeconds() - cpu;
    std::printf("%d devices at 1 update/s: %.0f records/s delivered, host CPU %.1f %% of a core (goal < 10 %%)\n",
                kFarmDevices, double(g_records - records) / wall, 100.0 * used / wall);
    farm.Drop();
}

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


// A PGM device with 10 tags sends value frames of 10 items; each waits for
// its reply.
void PgmValueFrames() {
    auto io = std::make_unique<CQiraIO>();
    std::strcpy(io->m_SelIF.szIP, "127.0.0.1");
    io->m_pSelIF = &io->m_SelIF;
    io->ACTTAG_Init(0, 0, 3000, 3000, nullptr, NoRecord, 16, true);
    namespace pgm = zvsim::pgm;
    zvsim::PgmDevice dev("127.0.26.251");
    std::vector<zvsim::Bytes> defs, values;
    for (int i = 0; i < 10; ++i) {
        const std::string name = "tag" + std::to_string(i);
        defs.push_back(pgm::TagDef(name, 4, {1, 0, 0, 0}));
        values.push_back(pgm::TagValue(name, 4, {u8(i), 0, 0, 0}));
    }
    size_t replies = 2;
    if (!dev.Connect("127.0.0.1", PortOf(io->m_nTagDataListenSock)) ||
        !dev.Send(pgm::Frame(1, 0, pgm::DeviceInfo({2, 0, 0, 0, 0, 0x78}, {127, 0, 26, 251}, "bench", 0))) ||
        !dev.Send(pgm::Frame(2, 10001, pgm::Items(10, defs))) || !dev.WaitFrames(replies, 3000)) {
        std::fprintf(stderr, "the PGM device got no replies\n");
        std::exit(1);
    }
    const zvsim::Bytes frame = pgm::Frame(3, 10004, pgm::Items(10, values));
    const double rate = Rate(2.0, [&] { return dev.Send(frame) && dev.WaitFrames(++replies, 3000); });
    std::printf("PGM value frames (10 items) answered on one connection (raw mode): %.0f/s\n", rate);
}

// Two clients send 512-byte blocks for 2 s; bytes per second taken in.
double MessageBytes(uint16_t port, const std::function<long()>& received) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int k = 0; k < 2; ++k) {
        clients.emplace_back([&] {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(port);
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) std::exit(1);
            const std::vector<char> block(512, 'm');
            while (!stop && send(fd, block.data(), block.size(), MSG_NOSIGNAL) > 0) {
            }
            close(fd);
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long before = received();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long after = received();
    stop = true;
    for (std::thread& t : clients) t.join();
    return double(after - before) / 2.0;
}

std::atomic<long> g_msgBytes{0};
void CountMessage(u8*, u16 n) { g_msgBytes += n; }

void MessageListenerAgainstRecv() {
    // A plain poll/recv loop on its own listening socket.
    const int ls = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(ls, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(ls, 8);
    std::atomic<long> plain{0};
    std::atomic<bool> stop{false};
    std::thread server([&] {
        std::vector<pollfd> fds = {{ls, POLLIN, 0}};
        char buf[4096];
        while (!stop) {
            if (poll(fds.data(), fds.size(), 100) <= 0) continue;
            if (fds[0].revents & POLLIN) fds.push_back({accept(ls, nullptr, nullptr), POLLIN, 0});
            for (size_t i = 1; i < fds.size(); ++i)
                if (fds[i].revents & POLLIN) {
                    const ssize_t n = recv(fds[i].fd, buf, sizeof buf, 0);
                    if (n > 0) plain += n;
                }
        }
        for (size_t i = 1; i < fds.size(); ++i) close(fds[i].fd);
    });
    const double base = MessageBytes(PortOf(ls), [&] { return plain.load(); });
    stop = true;
    server.join();
    close(ls);

    uint16_t port = 0;
    for (int attempt = 0; attempt < 20 && port == 0; ++attempt) {
        const int probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in p{};
        p.sin_family = AF_INET;
        bind(probe, reinterpret_cast<sockaddr*>(&p), sizeof p);
        const uint16_t candidate = PortOf(probe);
        close(probe);
        if (Message3K_Start(1, candidate, CountMessage) == 0) port = candidate;
    }
    if (port == 0) {
        std::fprintf(stderr, "no port for the 3K message listener\n");
        std::exit(1);
    }
    const double lib = MessageBytes(port, [] { return g_msgBytes.load(); });
    Message3K_Stop(1);
    std::printf("3K TCP message bytes from two clients: %.0f/s, plain recv loop %.0f/s, ratio %.2f (target >= 0.9)\n",
                lib, base, base > 0 ? lib / base : 0.0);
}

}  // namespace

int main() {
    {
        DeviceFarm farm;
        IdleDevices(farm);
    }
    Report(1, 20);
    Report(256, 5);
    TagFramesAndInboundReads();
    PgmValueFrames();
    MessageListenerAgainstRecv();
    return 0;
}
