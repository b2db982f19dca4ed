// A scratch directory with a copy of hqc_tool and copies of the fake
// plug-in, in which a test runs the tool as a child process.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_helpers.h"

namespace fs = std::filesystem;

using zvtest::read_file;

// Truncates any earlier content. Binary mode writes the text byte for byte.
inline void write_file(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// One line of the fake plug-in's log.
struct LogLine {
    // Milliseconds stamp of the line, used by the tests to order calls and returns.
    long long ms = 0;
    std::string file, entry, what, addr;  // what: "call" or "ret"
    std::map<std::string, std::string> kv;  // s, rc, op, path, user, pwd, ...
    // kv.at throws std::out_of_range when the line lacks the key, and std::stoi throws on text
    // that is not a number.
    int rc() const { return std::stoi(kv.at("rc")); }
    int seconds() const { return std::stoi(kv.at("s")); }
    // The raw operation record.
    std::vector<unsigned char> op() const {
        // Decodes the "op" value two hex digits at a time. A trailing odd digit is dropped by the
        // i + 1 < size test. For example, "7f00" gives the bytes 0x7f and 0x00.
        std::vector<unsigned char> b;
        const std::string& h = kv.at("op");
        for (size_t i = 0; i + 1 < h.size(); i += 2) b.push_back((unsigned char)std::stoi(h.substr(i, 2), nullptr, 16));
        return b;
    }
};

// Undoes the log's \xHH escapes.
inline std::string unescape_log(const std::string& s) {
    // Decodes only complete four-character escapes: "\x41" becomes 'A', and the index then skips
    // the three characters that follow the backslash. A backslash that has fewer than three
    // characters after it is copied as it is.
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
            out += char(std::stoi(s.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

inline std::vector<LogLine> parse_log(const std::string& text) {
    std::vector<LogLine> lines;
    std::istringstream in(text);
    std::string l;
    // Each line reads "ms file entry what addr=…", followed by key=value pairs. Unquoted values
    // end at the next blank; quoted values run to the next quote and are unescaped.
    while (std::getline(in, l)) {
        LogLine x;
        std::istringstream w(l);
        std::string addr;
        w >> x.ms >> x.file >> x.entry >> x.what >> addr;
        // Drops the five characters of the "addr=" prefix.
        x.addr = addr.substr(5);  // addr=
        std::string rest;
        std::getline(w, rest);
        size_t i = 0;
        while (i < rest.size()) {
            while (i < rest.size() && rest[i] == ' ') ++i;
            size_t eq = rest.find('=', i);
            if (eq == std::string::npos) break;
            std::string key = rest.substr(i, eq - i), value;
            i = eq + 1;
            // Quoted values may hold blanks, because they end only at the closing quote.
            if (i < rest.size() && rest[i] == '"') {
                size_t end = rest.find('"', i + 1);
                value = unescape_log(rest.substr(i + 1, end - i - 1));
                i = end + 1;
            } else {
                size_t end = rest.find(' ', i);
                if (end == std::string::npos) end = rest.size();
                value = rest.substr(i, end - i);
                i = end;
            }
            // If a key appears twice on one line, its last value wins.
            x.kv[key] = value;
        }
        lines.push_back(x);
    }
    return lines;
}

struct RunResult {
    // Stays -1 when the child was killed by a signal.
    int status = -1;  // exit status, or -1 when the tool did not exit normally
    std::string out, err;
};

class Scratch {
public:
    Scratch() {
        // mkdtemp replaces the XXXXXX with unique characters and creates the directory with that
        // name.
        char tmpl[] = "/tmp/hqc_tool_test_XXXXXX";
        dir = mkdtemp(tmpl);
        // The tool is copied into the scratch directory, so the plug-ins that tests copy beside it
        // are the ones it loads.
        fs::copy_file(HQC_TOOL_PATH, dir / "hqc_tool");
        fs::permissions(dir / "hqc_tool", fs::perms::owner_all);
    }
    ~Scratch() {
        std::error_code ec;
        // Setting HQC_KEEP_SCRATCH keeps the directory for inspection. The error_code form of
        // remove_all reports failure without throwing from the destructor.
        if (!getenv("HQC_KEEP_SCRATCH")) fs::remove_all(dir, ec);
    }
    // Copying is deleted: two copies would each remove the same directory.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // Copies a fake plug-in variant (its built file) under a name.
    void plugin(const char* built, const std::string& name) { fs::copy_file(built, dir / name); }
    void file(const std::string& name, const std::string& text) { write_file(dir / name, text); }
    void script(const std::string& text) { file("script.txt", text); }
    std::string read(const std::string& name) const { return read_file(dir / name); }
    bool exists(const std::string& name) const { return fs::exists(dir / name); }
    // Parses fake.log again on every call, so it reflects everything logged up to now. Tests
    // delete the file to start from an empty log.
    std::vector<LogLine> log() const { return parse_log(read("fake.log")); }
    // Log lines of one entry point and kind.
    std::vector<LogLine> log(const std::string& entry, const std::string& what = "call") const {
        std::vector<LogLine> out;
        for (auto& l : log())
            if (l.entry == entry && l.what == what) out.push_back(l);
        return out;
    }
    // Plug-in files in pool order (the order of their dev_lib_exit calls).
    std::vector<std::string> pool_order() const {
        // The order comes from the dev_lib_exit lines as they appear in the log.
        std::vector<std::string> out;
        for (auto& l : log("dev_lib_exit")) out.push_back(l.file);
        return out;
    }

    RunResult run(const std::vector<std::string>& args, const fs::path& exe = {}, const fs::path& cwd = {}) const {
        fs::path program = exe.empty() ? dir / "hqc_tool" : exe;
        fs::path out = dir / ".stdout", err = dir / ".stderr";
        // HQC_FAKE_SCRIPT and HQC_FAKE_LOG point into this scratch directory. Any inherited
        // HQC_FAKE_ variable is dropped, so the parent's environment cannot override them.
        std::vector<std::string> env_s = {"HQC_FAKE_SCRIPT=" + (dir / "script.txt").string(),
                                          "HQC_FAKE_LOG=" + (dir / "fake.log").string()};
        for (char** e = environ; *e; ++e)
            if (strncmp(*e, "HQC_FAKE_", 9) != 0) env_s.push_back(*e);
        // argv[0] is always "hqc_tool", even when exe is a link with another name.
        std::vector<char*> argv{const_cast<char*>("hqc_tool")}, envp;
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (auto& e : env_s) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        // Without a cwd, the child runs inside the scratch directory, so relative names such as
        // "list.txt" resolve there.
        std::string wd = cwd.empty() ? dir.string() : cwd.string();
        pid_t pid = fork();
        if (pid == 0) {
            // In the child, stdout and stderr go to files that the parent reads after the wait.
            // stdin is /dev/null, so the tool never waits on input. Exit 126 marks a failed setup
            // and 127 a failed execve.
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int in = open("/dev/null", O_RDONLY);
            if (o < 0 || e < 0 || in < 0 || chdir(wd.c_str()) != 0) _exit(126);
            dup2(o, 1);
            dup2(e, 2);
            dup2(in, 0);
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        RunResult r;
        int status = 0;
        // Retries the wait when a signal interrupts it, so the child is always reaped before its
        // files are read.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
        r.out = read_file(out);
        r.err = read_file(err);
        return r;
    }

    fs::path dir;
};

// Text of a golden file.
inline std::string golden(const std::string& name) { return read_file(fs::path(TOOL_GOLDEN_DIR) / name); }

inline std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text. A replacement that contains `from` is therefore
    // not replaced again: replacing "a" with "aa" in "a" gives "aa", not an endless loop.
    for (size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + to.size())) s.replace(i, from.size(), to);
    return s;
}
