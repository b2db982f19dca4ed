// Byte files of the 7085 tests.
#pragma once

#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "sim/udp_responder.h"

namespace rtu7085test {

// Each byte is the low eight bits of one mt19937 draw, so the same n and seed always give the same
// bytes, and a test can write a file and later compare against a fresh copy.
inline zvsim::Bytes Random(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    zvsim::Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

// Creates or truncates path and writes the bytes raw in binary mode.
inline void WriteFile(const std::string& path, const zvsim::Bytes& data) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), long(data.size()));
}

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty vector.
inline zvsim::Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return zvsim::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace rtu7085test
