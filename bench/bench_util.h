// Shared by the benchmarks: a rate measured over a fixed time, and the
// median of several rounds.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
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

}  // namespace
