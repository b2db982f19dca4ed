// The end-to-end tests' site start and the tool's result tables as they read them.
#pragma once

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_helpers.h"
#include "sim/site.h"
#include "tool/scratch.h"
#include "zvio_settings.h"

namespace e2etest {

inline constexpr char kFactory[] = ZVIO_FACTORY_PASSWORD;

// Output shown on a failure, with the factory password masked.
inline std::string Masked(const std::string& text) { return replace_all(text, kFactory, "****"); }

// Today's date as the tool writes it in file names.
inline std::string Today() {
    char d[16];
    std::time_t t = std::time(nullptr);
    std::strftime(d, sizeof d, "%Y%m%d", std::localtime(&t));
    return d;
}

// The rows of a table printed by the tool (the lines after the title).
inline std::vector<std::string> Rows(const std::string& out) {
    std::vector<std::string> rows;
    std::istringstream in(out);
    std::string line;
    bool title = false;
    while (std::getline(in, line)) {
        if (line.rfind("Model", 0) == 0) title = true;
        else if (title && !line.empty() && line.find(';') != std::string::npos) rows.push_back(line);
    }
    return rows;
}

// The code at the end of a row ("...;  -1;").
inline int Code(const std::string& row) {
    size_t end = row.rfind(';');
    size_t start = row.rfind(' ', end);
    return std::stoi(row.substr(start + 1, end - start - 1));
}

// Loads a site description (files relative to dir) and starts it; skips
// where port 502 cannot be bound.
inline void StartSite(zvsim::Site& site, const char* text, const fs::path& dir) {
    std::istringstream in(text);
    std::string err;
    ASSERT_TRUE(site.Load(in, &err, dir.string() + "/")) << err;
    zvtest::SkipWithoutBindPrivilege("127.0.0.2", 502);
    ASSERT_TRUE(site.Start(&err)) << err;
}

}  // namespace e2etest
