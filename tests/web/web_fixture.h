// Shared helpers of the web tests: starting simulated devices on port 80,
// scratch directories, reading query fields and running programs.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_helpers.h"
#include "sim/http_device.h"
#include "zvio_settings.h"

extern char** environ;

namespace webtest {

// Starts the device. Where its port may not be bound for lack of privilege
// (port 80 outside root and tests/nsrun.sh) the test binary leaves with the
// skip code; any other failure to start fails the test.
inline void start_or_skip(zvsim::HttpDevice& dev, const zvsim::HttpDeviceConfig& cfg) {
    zvtest::SkipWithoutBindPrivilege(cfg.address, cfg.port);
    ASSERT_TRUE(dev.start()) << "cannot serve " << cfg.address << ":" << cfg.port;
}

// A private scratch directory, removed with its contents at the end.
class ScratchDir {
public:
    ScratchDir() {
        const char* env = std::getenv("TMPDIR");
        std::string t = std::string(env && *env ? env : "/tmp") + "/zvio-webtest-XXXXXX";
        std::vector<char> buf(t.begin(), t.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) path_ = buf.data();
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Writes a file with mode 0600.
inline bool write_private(const std::string& path, const std::string& data) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    return close(fd) == 0 && ok;
}

using zvtest::read_file;

// Random bytes of a fixed seed, written to path.
inline std::string write_random_file(const std::string& path, size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string data(size, '\0');
    for (auto& c : data) c = static_cast<char>(rng());
    write_private(path, data);
    return data;
}

// The raw value of a query field of a request target, or "".
inline std::string query_field(const std::string& target, const std::string& name) {
    const size_t q = target.find('?');
    return q == std::string::npos ? std::string() : zvsim::FormField(target.substr(q + 1), name);
}

// The cookies of a Cookie header as a set of "name=value".
inline std::set<std::string> cookie_set(const std::string& header) {
    std::set<std::string> out;
    std::stringstream s(header);
    std::string item;
    while (std::getline(s, item, ';')) {
        item.erase(0, item.find_first_not_of(' '));
        if (!item.empty()) out.insert(item);
    }
    return out;
}

// True when a Cookie header holds exactly the login cookie with this digest.
// Only the verdict is shown: the cookie carries the challenge id.
inline bool is_login_cookie(const std::string& header, const std::string& digest) {
    const std::set<std::string> want = {std::string("ChallID=") + ZVIO_CHALLENGE_ID, "QiraPass=" + digest};
    return cookie_set(header) == want;
}

// NewPwd of a change request for a few new passwords, worked out apart from
// the code for the build's default challenge id (its digest with md5sum,
// then each character XOR its byte by hand). A build with another challenge
// id has no vectors here (""); the device's own decoding still checks the
// change there.
constexpr char kDefaultChallDigest[] = "228669109aa3ab1b4ec06b7722efb105";
inline std::string known_new_pwd(const std::string& new_password) {
    static const std::map<std::string, std::string> vectors = {
        {"new5c", "4ce31e25f9a3ab1b4ec06b7722efb105"},
        {"Second#2", "71e30a7ff4c788294ec06b7722efb105"},
        {"sixteen-chars-16", "51ef1164ffc6c5362da80a0551c28033"},
        {"x", "5a8669109aa3ab1b4ec06b7722efb105"},
        {"fresh", "44f40c63f2a3ab1b4ec06b7722efb105"},
        {"curl-pw2", "41f31b7cb7d3dc294ec06b7722efb105"},
    };
    if (zvsim::HttpDevice::md5_hex(ZVIO_CHALLENGE_ID) != kDefaultChallDigest) return "";
    const auto it = vectors.find(new_password);
    return it == vectors.end() ? "" : it->second;
}

// True when a NewPwd field is the known vector of new_password (or there is
// none for this build).
inline bool new_pwd_matches(const std::string& field, const std::string& new_password) {
    const std::string want = known_new_pwd(new_password);
    return want.empty() || field == want;
}

// "METHOD path" of every logged request, in order.
inline std::vector<std::string> page_order(const std::vector<zvsim::HttpLogEntry>& log) {
    std::vector<std::string> out;
    for (const auto& e : log) out.push_back(e.method + " " + e.path);
    return out;
}

struct RunResult {
    int status = -1;
    std::string out;
};

// Runs a program (no shell) and collects its standard output.
inline RunResult run_program(const std::vector<std::string>& argv) {
    RunResult r;
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(pipefd[1]);
    if (rc != 0) {
        close(pipefd[0]);
        return r;
    }
    char buf[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// The digest that md5sum prints for a file.
inline std::string md5sum_of(const std::string& path) {
    RunResult r = run_program({"md5sum", path});
    return r.status == 0 ? r.out.substr(0, 32) : std::string();
}

}  // namespace webtest
