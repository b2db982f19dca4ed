// Shared by the benchmarks: a rate measured over a fixed time, the median
// of several rounds, and a raw-socket ping-pong of fixed request bytes as
// the floor to compare with.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Runs one request repeatedly for the given time; requests per second.
double Rate(double seconds, const std::function<bool()>& request) {
    long n = 0;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    Clock::time_point now;
    do {
        for (int i = 0; i < 64; ++i) {
            if (!request()) {
                std::fprintf(stderr, "request failed\n");
                std::exit(1);
            }
        }
        n += 64;
        now = Clock::now();
    } while (now < end);
    return double(n) / std::chrono::duration<double>(now - start).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Sends the Modbus/TCP request (its first two bytes become a fresh
// transaction id each time, unless freshTid is false: the bytes as given)
// and reads replyLength bytes, as fast as the server answers; requests per
// second.
inline double RawPingPong(const std::string& addr, uint16_t port, std::vector<unsigned char> req, long replyLength,
                          double seconds, bool freshTid = true) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    inet_pton(AF_INET, addr.c_str(), &sa.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        std::fprintf(stderr, "raw connect failed\n");
        std::exit(1);
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::vector<unsigned char> reply(size_t(replyLength) + 256);
    unsigned short tid = 0;
    const double rate = Rate(seconds, [&] {
        if (freshTid) {
            ++tid;
            req[0] = (unsigned char)(tid >> 8);
            req[1] = (unsigned char)(tid & 0xFF);
        }
        if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) != long(req.size())) return false;
        long have = 0;
        while (have < replyLength) {
            const long n = recv(fd, reply.data() + have, reply.size() - size_t(have), 0);
            if (n <= 0) return false;
            have += n;
        }
        return true;
    });
    close(fd);
    return rate;
}

// A request that throws on failure, as a request that reports success.
inline std::function<bool()> Ok(const std::function<void()>& f) {
    return [f] {
        f();
        return true;
    };
}

// Five rounds of a and b in turn; prints the median rate of each and
// their ratio.
inline void Compare(const char* what, double seconds, const char* nameA, const std::function<void()>& a,
                    const char* nameB, const std::function<void()>& b) {
    std::vector<double> ra, rb;
    for (int round = 0; round < 5; ++round) {
        ra.push_back(Rate(seconds, Ok(a)));
        rb.push_back(Rate(seconds, Ok(b)));
    }
    const double x = Median(ra), y = Median(rb);
    std::printf("%-28s %s %9.0f/s  %s %9.0f/s  ratio %.3f\n", what, nameA, x, nameB, y, x / y);
}

}  // namespace
