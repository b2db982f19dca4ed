// Whole runs of a copy of hqc_tool beside copies of the fake plug-in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "scratch.h"
#include "tool.h"
#include "zvio_settings.h"

namespace {

// The tool's exit status is the low byte of its error code: -11 leaves the process as 256 - 11 =
// 245, which is what the tests expect together with this text.
const std::string kInvalid =
    "Invalid parameters (ErrCode: -11).\nUse \"hqc_tool -help\" to get more information.\r\n";
// Goes with exit status 252, which is 256 - 4.
const std::string kFileError = "Cannot open the file or file format error (ErrCode: -4).\n";
// Title line of the restart table. Tests compare the table's start with it character for
// character.
const std::string kTitleRestart = "Model               ServerName        IP               MAC                FwVer      ErrCode\n";

// Output of a command (for nm, ldd, tar).
std::string command_output(const std::vector<std::string>& args, int* status = nullptr) {
    // Runs the program found on PATH, with its stdout on a pipe, and returns all of that output.
    // It returns "" when the pipe cannot be made. *status is -1 if the child did not exit
    // normally.
    int fds[2];
    if (pipe(fds) != 0) return "";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The parent must close its write end, or read would never see end of file while that copy
    // stays open.
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

// Splits on '\n' only, so a "\r" before it stays in the line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The rows of a table (without the title line); the ErrCode is the text
// after the last blank.
std::vector<int> codes_of(const std::string& table) {
    // Row 0 is the title and is skipped. In each row the code lies between the last blank before
    // the last ';' and that ';'. For example, "…;                 -7;" gives -7. std::stoi throws
    // on a row with no number there.
    std::vector<int> out;
    auto ls = lines_of(table);
    for (size_t i = 1; i < ls.size(); ++i) {
        auto semi = ls[i].rfind(';');
        auto blank = ls[i].rfind(' ', semi);
        out.push_back(std::stoi(ls[i].substr(blank + 1, semi - blank - 1)));
    }
    return out;
}

// Today's local date as YYYYMMDD, the form used in exported file names.
std::string today() {
    char d[16];
    time_t now = time(nullptr);
    tm t;
    localtime_r(&now, &t);
    strftime(d, sizeof d, "%Y%m%d", &t);
    return d;
}

// Writes a title and one row per address. Row n gets server S<n> and a MAC ending in the digit n.
// Each field, the last included, ends with ';': the default rest adds six ';' to the five fields
// before it, giving eleven.
std::string device_list(const std::vector<std::string>& ips, const std::string& rest = ";;;;;;") {
    std::string s = "Model ServerName IP MAC FwVer User PWD CfgFile Key FwFile Port\n";
    int i = 0;
    for (auto& ip : ips) {
        std::string n = std::to_string(++i);
        s += "M;S" + n + ";" + ip + ";00:90:e8:00:00:0" + n + ";1.0;" + rest + "\n";
    }
    return s;
}

// True when the fake logged at least one call of the entry in this scratch directory.
bool has_entry(const Scratch& s, const std::string& entry) { return !s.log(entry).empty(); }

// ---- Build ------------------------------------------------------------------

TEST(Build, ToolExportsNothingAndLinksNoSystemLibrary) {
    int status = 0;
    // Lists the dynamic symbols that the tool defines. None of these prefixes may be among them.
    std::string syms = command_output({"nm", "-D", "--defined-only", HQC_TOOL_PATH}, &status);
    ASSERT_EQ(status, 0);
    for (const char* name : {"ZV_", "TRDTool", "Util_", "Show_", "FMT_", "Thread_", "Dll", "DLL", "Search", "Gstate",
                             "Gdev", "parse_str", "get_ver_string", "Progress", "dev_"})
        EXPECT_EQ(syms.find(name), std::string::npos) << name << " in\n" << syms;
    // No global function or variable of the tool's code is exported.
    std::string core = command_output({"nm", "-g", "--defined-only", HQC_TOOL_CORE_PATH}, &status);
    ASSERT_EQ(status, 0);
    std::vector<std::string> exported;
    // The symbol name is the last word of each nm line.
    for (auto& l : lines_of(syms)) exported.push_back(l.substr(l.rfind(' ') + 1));
    int own = 0;
    for (auto& l : lines_of(core)) {
        std::istringstream w(l);
        std::string addr, type, name;
        // Only lines of the form "address type name" with type T, D, B or R count; in nm these are
        // global code, data, bss and read-only data. Undefined symbols have no address and are
        // skipped.
        if (!(w >> addr >> type >> name) || std::string("TDBR").find(type) == std::string::npos) continue;
        ++own;
        EXPECT_EQ(std::count(exported.begin(), exported.end(), name), 0) << name;
    }
    // More than 20 such symbols shows that the core listing was read and parsed. An empty listing
    // would otherwise pass the loop.
    EXPECT_GT(own, 20) << core;
    // ldd must list no library whose name contains zvio or hqc.
    std::string libs = command_output({"ldd", HQC_TOOL_PATH});
    EXPECT_EQ(libs.find("zvio"), std::string::npos) << libs;
    EXPECT_EQ(libs.find("hqc"), std::string::npos) << libs;
}

TEST(Build, FakeVariantsExportExactlyTheirEntryPoints) {
    // Kept in sorted order, because each variant's symbol names are sorted before they are
    // compared with this list less one name.
    const std::vector<std::string> all = {"dev_export", "dev_fw_upgrade", "dev_get_model", "dev_import",
                                          "dev_lib_exit", "dev_lib_init", "dev_port_restart", "dev_restart",
                                          "dev_search", "dev_set_passwd", "get_lib_version"};
    struct Case {
        const char* lib;
        const char* missing;
    } cases[] = {{FAKE_FULL, ""}, {FAKE_NOSEARCH, "dev_search"}, {FAKE_NORESTART, "dev_restart"},
                 {FAKE_NOINIT, "dev_lib_init"}, {FAKE_NOVERSION, "get_lib_version"}};
    for (auto& c : cases) {
        std::vector<std::string> want;
        for (auto& n : all)
            if (n != c.missing) want.push_back(n);
        std::vector<std::string> got;
        for (auto& l : lines_of(command_output({"nm", "-D", "--defined-only", c.lib}))) got.push_back(l.substr(l.rfind(' ') + 1));
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want) << c.lib;
    }
}

// ---- Command line --------------------------------------------------------------

TEST(CommandLine, HelpPrintsTheUsageAndLoadsNothing) {
    Scratch s;
    s.plugin(FAKE_FULL, "a_hqc.so");
    // -help wins even at the end of an otherwise valid command line. In both cases the output is a
    // version line, a blank line and the golden usage text.
    for (auto args : {std::vector<std::string>{"-help"}, std::vector<std::string>{"-fw", "-r", "-i", "127.0.0.2", "-help"}}) {
        RunResult r = s.run(args);
        EXPECT_EQ(r.status, 0);
        ASSERT_EQ(r.out.rfind("HQC_Tool 1.6", 0), 0u) << r.out;
        size_t nl = r.out.find('\n');
        ASSERT_NE(nl, std::string::npos);
        EXPECT_EQ(r.out.substr(nl + 1), "\n" + golden("usage.txt"));
    }
    // The fake writes fake.log on any call, so a missing log proves no plug-in entry ran.
    EXPECT_FALSE(s.exists("fake.log")) << "no plug-in was initialised";
}

TEST(CommandLine, NoArguments) {
    Scratch s;
    s.plugin(FAKE_FULL, "a_hqc.so");
    // Even with no arguments, the plug-ins are initialised and exited before the tool reports -11.
    RunResult r = s.run({});
    EXPECT_EQ(r.status, 245);
    EXPECT_EQ(r.out, kInvalid);
    EXPECT_TRUE(has_entry(s, "dev_lib_init"));
    EXPECT_TRUE(has_entry(s, "dev_lib_exit"));
}

TEST(CommandLine, InvalidLinesSearchNothing) {
    Scratch s;
    s.plugin(FAKE_FULL, "a_hqc.so");
    // Script lines read "file entry address rc=… [key=value…]", where '*' matches any file or
    // address. Any search reaching the fake would succeed, so only the final check on dev_search
    // proves that nothing searched.
    s.script("* dev_search * rc=0\n");
    const std::string ip = "127.0.0.2", L = "list.txt";
    const std::vector<std::vector<std::string>> cases = {
        {"--fw", "-r", "-i", ip}, {"-fw", "-r", "-i", ip, "-f=x"}, {"-ins", "x"}, {"-fw", "-r", "-i", ip, "stray"},
        {"-fu"}, {"-cx"}, {"-ci"}, {"-ml"}, {"-fw", "-r", "-re", "-de", "-i", ip}, {"-fw", "-i", ip},
        {"-cfg", "-i", ip}, {"-pw", "-i", ip}, {"-re", "-i", ip}, {"-r", "-i", ip},
        {"-re", "-de", "-i", ip, "-t", "0"}, {"-re", "-de", "-i", ip, "-t", "1201"}, {"-fw", "-up", "-i", ip, "-f", "x", "-t", "1201"}, {"-fw", "-up", "-i", ip, "-f", "x", "-t", "0"}, {"-re", "-de", "-i", ip, "-t", "abc"},
        {"-fw", "-r", "-i", ip, "-t", "121"}, {"-fw", "-r", "-i", ip, "-u", std::string(33, 'u')},
        {"-cfg", "-im", "-i", ip, "-f", "a", "-nd", "b"}, {"-pw", "-ch", "-d", L, "-nd", "b", "-f", "a"}, {"-fw", "-r", "-i", ip, "-d", L}, {"-fw", "-r"},
        {"-fw", "-r", "-i", std::string(46, '1')}, {"-fw", "-r", "-i"},
        // one violation per row of the function rules
        {"-fw", "-r", "-i", ip, "-print"}, {"-fw", "-r", "-i", ip, "-nr"}, {"-fw", "-r", "-i", ip, "-dk", "k"},
        {"-fw", "-up", "-i", ip}, {"-fw", "-up", "-i", ip, "-f", "x", "-o", "o"}, {"-fw", "-up", "-d", L, "-u", "u"},
        {"-fw", "-up", "-i", ip, "-f", "x", "-n"},
        {"-cfg", "-ex", "-i", ip, "-f", "x"}, {"-cfg", "-ex", "-d", L, "-dk", "k"}, {"-cfg", "-ex", "-i", ip, "-nr"},
        {"-cfg", "-im", "-i", ip}, {"-cfg", "-im", "-i", ip, "-f", "x", "-print"}, {"-cfg", "-im", "-d", L, "-f", "x"},
        {"-cfg", "-im", "-i", ip, "-f", "x", "-ps", "1"},
        {"-pw", "-ch", "-d", L}, {"-pw", "-ch", "-d", L, "-nd", "n", "-u", "u"}, {"-pw", "-ch", "-i", ip, "-f", "x"},
        {"-pw", "-ch", "-i", ip, "-n"}, {"-pw", "-ch", "-d", L, "-nd", "n", "-npw", "x"},
        {"-re", "-de", "-i", ip, "-o", "o"}, {"-re", "-de", "-d", L, "-p", "p"}, {"-re", "-de", "-i", ip, "-npw", "x"},
        {"-re", "-sp", "-i", ip}, {"-re", "-sp", "-d", L, "-ps", "1"}, {"-re", "-sp", "-i", ip, "-ps", "1", "-dk", "k"},
    };
    for (auto& c : cases) {
        std::string line;
        // Long arguments are cut to 40 characters, so the failure message stays readable.
        for (auto& w : c) line += w.substr(0, 40) + " ";
        RunResult r = s.run(c);
        EXPECT_EQ(r.status, 245) << line;
        EXPECT_EQ(r.out, kInvalid) << line;
    }
    EXPECT_FALSE(has_entry(s, "dev_search"));
}

TEST(CommandLine, ValidLinesReachTheSearch) {
    Scratch s;
    s.plugin(FAKE_FULL, "a_hqc.so");
    const std::string ip = "127.0.0.2";
    // With -i, an unreachable device ends the report with status 255, which is 256 - 1, after the
    // report title has been printed.
    RunResult r = s.run({"-fw", "-r", "-up", "-i", ip});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out.rfind("Model               ServerName        IP               MAC                FwVer      User", 0), 0u)
        << "the report ran: " << r.out;

    struct Case {
        std::vector<std::string> args;
        int seconds;
    } cases[] = {
        {{"-fw", "-up", "-i", ip, "-f", "fw.rom", "-t", "1200"}, 1200},
        {{"-re", "-de", "-i", ip, "-t", "5x"}, 5},
        {{"-fw", "-r", "-i", ip}, 10},
        {{"-fw", "-up", "-i", ip, "-f", "fw.rom"}, 240},
        {{"-cfg", "-ex", "-i", ip}, 60},
        {{"-cfg", "-im", "-i", ip, "-f", "c.ini"}, 100},
        {{"-pw", "-ch", "-i", ip}, 60},
        {{"-re", "-de", "-i", ip}, 30},
        {{"-re", "-sp", "-i", ip, "-ps", "1"}, 10},
    };
    for (auto& c : cases) {
        // Each run starts from an empty log, so the single dev_search line belongs to this case.
        std::remove((s.dir / "fake.log").c_str());
        r = s.run(c.args);
        EXPECT_EQ(r.status, 255) << c.args[0] << c.args[1];
        auto calls = s.log("dev_search");
        ASSERT_EQ(calls.size(), 1u) << c.args[0] << c.args[1];
        EXPECT_EQ(calls[0].seconds(), c.seconds) << c.args[0] << c.args[1];
    }

    std::remove((s.dir / "fake.log").c_str());
    // A 300-character password must reach the search cut to 256 characters.
    r = s.run({"-fw", "-r", "-i", ip, "-u", "admin", "-p", std::string(300, 'p')});
    auto calls = s.log("dev_search");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kv["pwd"], std::string(256, 'p'));
    EXPECT_EQ(calls[0].kv["user"], "admin");
}

// ---- Plug-in pool -------------------------------------------------------------------

TEST(Pool, OnlyNamesThatEndInHqcSo) {
    Scratch s;
    // Of these five names only a_hqc.so is loaded. x_hqc.so_hqc.so is refused too, although it
    // ends in "hqc.so".
    for (const char* name : {"a_hqc.so", "b_hqc.so.1", "c.so", "x_hqc.so_hqc.so", "old_hqc.so.bak"}) s.plugin(FAKE_FULL, name);
    RunResult r = s.run({"-ver"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(s.pool_order(), std::vector<std::string>{"a_hqc.so"});
}

TEST(Pool, BesideTheProgramsRealFile) {
    Scratch s, other;
    s.plugin(FAKE_FULL, "a_hqc.so");
    // The tool is started through a link in another directory, with that directory as cwd. It must
    // still load the plug-in beside its real file in s.dir.
    fs::create_symlink(s.dir / "hqc_tool", other.dir / "link");
    RunResult r = s.run({"-ver"}, other.dir / "link", other.dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(s.pool_order(), std::vector<std::string>{"a_hqc.so"});
}

TEST(Pool, UnopenableFileIsReportedAndSkipped) {
    Scratch s;
    s.plugin(FAKE_FULL, "a_hqc.so");
    // A file with the plug-in suffix that is not a library. Its failure is printed first, followed
    // by the loader's own text, which names the file again. The restart then goes on through
    // a_hqc.so with status 0.
    s.file("bad_hqc.so", "not a library\n");
    s.script("a_hqc.so dev_search 127.0.0.2 rc=0\n");
    RunResult r = s.run({"-re", "-de", "-i", "127.0.0.2"});
    EXPECT_EQ(r.out.rfind("Open DLL(bad_hqc.so) fail.\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("bad_hqc.so"), r.out.rfind("bad_hqc.so")) << "the loader's text follows";
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(s.log("dev_restart").size(), 1u);
}

TEST(Pool, EmptyPoolEndsEverySearchAtOnce) {
    Scratch s;
    // With no plug-ins, every device of a list ends with -1 and the list run still exits 0. A
    // single -i instead exits 255 and prints the unreachable list.
    s.file("list.txt", device_list({"127.0.0.2", "127.0.0.3"}));
    RunResult r = s.run({"-re", "-de", "-d", "list.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(codes_of(r.out), (std::vector<int>{-1, -1}));
    r = s.run({"-fw", "-r", "-i", "127.0.0.2"});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find("[ Unreachable IP List ]\n"), std::string::npos);
}

TEST(Pool, PluginWithoutInitTakesPart) {
    Scratch s;
    s.plugin(FAKE_NOINIT, "a_hqc.so");
    s.script("* dev_search 127.0.0.2 rc=0\n");
    RunResult r = s.run({"-re", "-de", "-i", "127.0.0.2"});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(has_entry(s, "dev_lib_init"));
    EXPECT_EQ(s.log("dev_restart").size(), 1u);
    EXPECT_EQ(s.log("dev_lib_exit").size(), 1u);
}

TEST(Pool, FailingInitStopsTheStart) {
    struct Case {
        int rc;
        const char* text;
    } cases[] = {{-2, ": model list format error."}, {-1, ": fail to open model list."}, {-3, ""}};
    for (auto& c : cases) {
        Scratch s;
        for (const char* n : {"a_hqc.so", "b_hqc.so", "c_hqc.so"}) s.plugin(FAKE_FULL, n);
        // This run only records the order in which the tool holds the three plug-ins, so the
        // failing one can be chosen by position.
        s.run({"-ver"});  // learn the pool order
        const auto order = s.pool_order();
        ASSERT_EQ(order.size(), 3u);
        std::remove((s.dir / "fake.log").c_str());
        // The second of three fails.
        s.script(order[1] + " dev_lib_init - rc=" + std::to_string(c.rc) + "\n");
        RunResult r = s.run({"-re", "-de", "-i", "127.0.0.2"});
        EXPECT_EQ(r.status, 213);
        auto inits = s.log("dev_lib_init");
        // Initialisation stops at the failing plug-in, but all three still get dev_lib_exit, and
        // no search starts.
        ASSERT_EQ(inits.size(), 2u) << "the third plug-in is not initialised";
        EXPECT_EQ(inits[0].file, order[0]);
        EXPECT_EQ(inits[1].file, order[1]);
        EXPECT_EQ(r.out, "Error(" + std::to_string(c.rc) + ") in " + order[1] + c.text + "\r\n");
        EXPECT_EQ(s.pool_order().size(), 3u) << "every plug-in gets dev_lib_exit";
        EXPECT_FALSE(has_entry(s, "dev_search"));
    }
}

// ---- Lists through the tool -------------------------------------------------------------

TEST(Lists, BadFilesEndWithTheFileError) {
    Scratch s;
    s.plugin(FAKE_FULL, "a_hqc.so");
    RunResult r = s.run({"-re", "-de", "-d", "missing.txt"});
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.out, kFileError);

    // Ten ';' instead of eleven makes device 1 unparsable, so the run ends with -4.
    s.file("list.txt", device_list({"127.0.0.2"}, ";;;;;"));  // one ';' short
    r = s.run({"-re", "-de", "-d", "list.txt"});
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.out, "Fail to parse device list: list.txt\r\nError at device 1.\r\n" + kFileError);

    std::string ips;
    // 1025 addresses are rejected as too many, before any search.
    for (int i = 0; i < 1025; ++i) ips += "127.0.0.2\n";
    s.file("ips.txt", ips);
    r = s.run({"-fw", "-r", "-il", "ips.txt"});
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.out, "Fail to parse device list: ips.txt\r\nToo many devices.\r\n" + kFileError);

    // -il is read as a device list by the other functions.
    s.file("plain.txt", "127.0.0.2\n");
    r = s.run({"-re", "-de", "-il", "plain.txt"});
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.out, "Fail to parse device list: plain.txt\r\nError Title.\r\n" + kFileError);
    EXPECT_FALSE(has_entry(s, "dev_search"));
}

TEST(Lists, ReportReadsDAsAnIPList) {
    Scratch s;
    s.plugin(FAKE_FULL, "a_hqc.so");
    // In the report, -d is read as a list of addresses. Text after ';', "\r" and blank lines are
    // ignored, giving exactly two searches. Each search carries -u and -p.
    s.file("ips.txt", "127.0.0.2;first\r\n\n127.0.0.3\n");
    s.script("* dev_search * rc=0\n");
    RunResult r = s.run({"-fw", "-r", "-d", "ips.txt", "-u", "admin", "-p", "secret"});
    EXPECT_EQ(r.status, 0);
    auto calls = s.log("dev_search");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].addr, "127.0.0.2");
    EXPECT_EQ(calls[1].addr, "127.0.0.3");
    EXPECT_EQ(calls[1].kv["user"], "admin");
    EXPECT_EQ(calls[1].kv["pwd"], "secret");
}

TEST(Lists, IncompletePairingPrintsThePairs) {
    Scratch s;
    s.plugin(FAKE_FULL, "a_hqc.so");
    s.file("list.txt", device_list({"127.0.0.2", "127.0.0.3"}));
    // The new list pairs with .2 by its row. .3 has no partner, and .9 has no match in list.txt.
    // The incomplete pairing ends the run with 255, searches nothing, and writes one row per
    // device into the -l file.
    std::string news = "Model\n"
                       "M;S1;127.0.0.2;00:90:e8:00:00:01;1.0;;new-a;;;;;\n"
                       "M;S9;127.0.0.9;00:90:e8:00:00:09;1.0;;new-c;;;;;\n";
    s.file("new.txt", news);
    RunResult r = s.run({"-pw", "-ch", "-d", "list.txt", "-nd", "new.txt", "-l", "pairs.txt"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "") << "no closing message";
    std::string t = s.read("pairs.txt");
    EXPECT_EQ(t.substr(0, t.find('\n') + 1),
              "Model               ServerName        IP               MAC                FwVer      User              PWD               ErrCode\n");
    EXPECT_EQ(codes_of(t), (std::vector<int>{-15, -14, -13}));
    struct stat st;
    ASSERT_EQ(stat((s.dir / "pairs.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "every -l file";
    EXPECT_NE(t.find("127.0.0.9;"), std::string::npos);
    EXPECT_FALSE(has_entry(s, "dev_search"));
}

TEST(Lists, CompletePairingHandsEachDeviceItsNewPassword) {
    Scratch s;
    s.plugin(FAKE_FULL, "a_hqc.so");
    // .3's password change fails with -2. The new list is in reverse order, but calls follow
    // list.txt: .2 gets new-a, then .3 gets new-b.
    s.script("* dev_search * rc=0\n* dev_set_passwd 127.0.0.3 rc=-2\n");
    s.file("list.txt", device_list({"127.0.0.2", "127.0.0.3"}, ";old;;;;;"));
    s.file("new.txt", "Model\n"
                      "M;S2;127.0.0.3;00:90:e8:00:00:02;1.0;;new-b;;;;;\n"
                      "M;S1;127.0.0.2;00:90:e8:00:00:01;1.0;;new-a;;;;;\n");
    RunResult r = s.run({"-pw", "-ch", "-d", "list.txt", "-nd", "new.txt"});
    EXPECT_EQ(r.status, 0);
    auto calls = s.log("dev_set_passwd");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kv["new"], "new-a");
    EXPECT_EQ(calls[0].kv["old"], "old");
    EXPECT_EQ(calls[1].kv["new"], "new-b");
    auto rows = lines_of(r.out);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_NE(rows[1].find(" new-a;"), std::string::npos) << "PWD shows the new password after success";
    EXPECT_NE(rows[2].find(" old;"), std::string::npos) << "and the current one after a failure";
}

// ---- Tables through the tool ----------------------------------------------------------------

TEST(Tables, DeviceTextsCannotShiftColumnsAndFilesAre0600) {
    Scratch s;
    s.plugin(FAKE_FULL, "a_hqc.so");
    // .2 has texts that would shift the columns; .4 fills the model, server
    // name and firmware text fields to their ends, without terminators.
    const std::string model(64, 'M'), server(64, 'S'), fwtext(40, 'F');
    s.script("* dev_search 127.0.0.2 rc=0 model=K8385 server=x;10.0.0.9\\r fwtext=1.2;b\\n\x01\\t\x7f mac=00:90:e8:0a:0b:0c\n"
             "* dev_search 127.0.0.4 rc=0 model=" + model + " server=" + server + " fwtext=" + fwtext + "\n");
    s.file("ips.txt", "127.0.0.2\n127.0.0.3\n127.0.0.4\n");
    RunResult r = s.run({"-fw", "-r", "-il", "ips.txt", "-o", "report.txt", "-l", "un.txt"});
    EXPECT_EQ(r.status, 0);
    std::string report = s.read("report.txt");
    EXPECT_NE(report.find("K8385;              x_10.0.0.9_;      127.0.0.2;       00:90:e8:0a:0b:0c; 1.2_b____;"),
              std::string::npos)
        << report;
    // 64-character model and server texts are cut to 63 characters, while the 40-character
    // firmware text is shown whole. Each is followed by "; ".
    EXPECT_NE(report.find("\n" + model.substr(0, 63) + "; " + server.substr(0, 63) + "; 127.0.0.4;       "
                          "00:90:e8:00:00:01; " + fwtext + "; "),
              std::string::npos)
        << "texts end within their fields: " << report;
    EXPECT_EQ(s.read("un.txt"), "[ Unreachable IP List ]\nIP               ErrCode\n127.0.0.3        -1     \n");
    for (const char* f : {"report.txt", "un.txt"}) {
        struct stat st;
        ASSERT_EQ(stat((s.dir / f).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
    }
    // The report is read back by the tool's own parser. It finds the two reachable devices, with
    // .2's address in the IP column where the sanitised server name would otherwise have shifted
    // it.
    std::unique_ptr<CFG_STATE[]> table(new CFG_STATE[kMaxDevices]());
    int count = 0;
    ASSERT_EQ(TRDTool_SetState(table.get(), (s.dir / "report.txt").c_str(), &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(table[0].ip, "127.0.0.2") << "the name did not shift the columns";
    EXPECT_STREQ(table[1].ip, "127.0.0.4");
    EXPECT_STREQ(table[0].password, ZVIO_FACTORY_PASSWORD);

    // A -l file written by an operation is also created with mode 0600.
    r = s.run({"-re", "-de", "-i", "127.0.0.2", "-l", "log.txt"});
    struct stat st;
    ASSERT_EQ(stat((s.dir / "log.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// ---- Search ---------------------------------------------------------------------------------

// Two plug-ins; first and second name them in pool order.
struct TwoPlugins : ::testing::Test {
    Scratch s;
    std::string first, second;
    // A -ver run records the pool order; the log is then removed. If the pool did not hold two
    // plug-ins, both names stay empty and the scripts match nothing.
    TwoPlugins() {
        s.plugin(FAKE_FULL, "p_hqc.so");
        s.plugin(FAKE_FULL, "q_hqc.so");
        s.run({"-ver"});
        auto order = s.pool_order();
        if (order.size() == 2) {
            first = order[0];
            second = order[1];
        }
        std::remove((s.dir / "fake.log").c_str());
    }
};

TEST_F(TwoPlugins, FoundByTheSecondOnlyOrByNeither) {
    // A positive code (a library error) from a search means "not found here".
    s.script(second + " dev_search 127.0.0.2 rc=0\n" + first + " dev_search 127.0.0.2 rc=2003\n" + first +
             " dev_search 127.0.0.3 rc=2005\n");
    s.file("list.txt", device_list({"127.0.0.2", "127.0.0.3"}));
    RunResult r = s.run({"-re", "-de", "-d", "list.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(codes_of(r.out), (std::vector<int>{0, -1}));
    auto restarts = s.log("dev_restart");
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_EQ(restarts[0].file, second);
    for (auto* addr : {"127.0.0.2", "127.0.0.3"}) {
        int n = 0;
        for (auto& l : s.log("dev_search"))
            if (l.addr == addr) ++n;
        // Each address is searched once by each plug-in.
        EXPECT_EQ(n, 2) << addr;
    }
}

// Both plug-ins find .2 while .3 is still open: the later answer replaces
// the data and the finder, and .2 counts once, so the search goes on until
// .3 is found.
TEST_F(TwoPlugins, SecondFinderCountsOnce) {
    // The second thread starts 300 ms after the first: answers for .2 at
    // about 0.6 s (first) and 0.9 s (second); the second finds .3 at 1.7 s.
    s.script(first + " dev_search 127.0.0.2 rc=0 model=FIRST delay_ms=600\n" + second +
             " dev_search 127.0.0.2 rc=0 model=SECOND delay_ms=600\n" + first +
             " dev_search 127.0.0.3 rc=-1 delay_ms=2000\n" + second + " dev_search 127.0.0.3 rc=0 model=THIRD delay_ms=800\n");
    s.file("ips.txt", "127.0.0.2\n127.0.0.3\n");
    RunResult r = s.run({"-fw", "-r", "-il", "ips.txt"});
    EXPECT_EQ(r.status, 0);
    auto rows = lines_of(r.out);
    ASSERT_EQ(rows.size(), 3u) << r.out;
    // .2's row shows SECOND: the later answer replaced the first one's data.
    EXPECT_EQ(rows[1].rfind("SECOND;", 0), 0u) << r.out;
    EXPECT_EQ(rows[2].rfind("THIRD;", 0), 0u) << r.out;
    // The first plug-in's answer came before the second's.
    long long first_ret = -1, second_ret = -1;
    for (auto& l : s.log("dev_search", "ret"))
        if (l.addr == "127.0.0.2") (l.file == first ? first_ret : second_ret) = l.ms;
    EXPECT_LT(first_ret, second_ret);
}

TEST_F(TwoPlugins, SearchesOverlap) {
    // Every search takes 800 ms and finds nothing. The second call is logged before the first
    // return only if both plug-ins searched at the same time.
    s.script("* dev_search * rc=-1 delay_ms=800\n");
    RunResult r = s.run({"-re", "-de", "-i", "127.0.0.2"});
    EXPECT_EQ(r.status, 255);
    auto log = s.log();
    long long first_ret = -1, second_call = -1;
    int calls = 0;
    for (auto& l : log) {
        if (l.entry != "dev_search") continue;
        if (l.what == "call" && ++calls == 2) second_call = l.ms;
        if (l.what == "ret" && first_ret < 0) first_ret = l.ms;
    }
    ASSERT_EQ(calls, 2);
    EXPECT_LT(second_call, first_ret) << "the second plug-in searched while the first was still searching";
}

TEST_F(TwoPlugins, WrongPassword) {
    // The first matching script line wins: .2 answers -2, and .3 and .4 would answer 0.
    s.script("* dev_search 127.0.0.2 rc=-2\n* dev_search * rc=0\n");
    s.file("ips.txt", "127.0.0.2\n127.0.0.3\n127.0.0.4\n");
    RunResult r = s.run({"-fw", "-r", "-il", "ips.txt"});
    EXPECT_EQ(r.status, 0);
    // In the report over an IP list, .3 and .4 still end with -1 after .2's -2.
    EXPECT_NE(r.out.find("127.0.0.2        -2     \n127.0.0.3        -1     \n127.0.0.4        -1     \n"), std::string::npos)
        << r.out;
    // In an operation over a list the next devices are searched anew.
    s.file("list.txt", device_list({"127.0.0.3", "127.0.0.2", "127.0.0.4"}));
    r = s.run({"-re", "-de", "-d", "list.txt"});
    EXPECT_EQ(r.status, 0);
    // Over a device list, .3 and .4 are searched anew and succeed, and only .2 keeps -2.
    EXPECT_EQ(codes_of(r.out), (std::vector<int>{0, -2, 0}));
}

TEST_F(TwoPlugins, FoundWithoutDataOrWithOldFirmware) {
    // -17 and -16 come from the second plug-in. The report lists both devices as unreachable with
    // these codes, and the restart skips both.
    s.script(second + " dev_search 127.0.0.2 rc=-17\n" + second + " dev_search 127.0.0.3 rc=-16\n");
    s.file("ips.txt", "127.0.0.2\n127.0.0.3\n");
    RunResult r = s.run({"-fw", "-r", "-il", "ips.txt"});
    EXPECT_NE(r.out.find("127.0.0.2        -17    \n127.0.0.3        -16    \n"), std::string::npos) << r.out;
    s.file("list.txt", device_list({"127.0.0.2", "127.0.0.3"}));
    r = s.run({"-re", "-de", "-d", "list.txt"});
    EXPECT_EQ(codes_of(r.out), (std::vector<int>{-17, -16}));
    EXPECT_FALSE(has_entry(s, "dev_restart"));
    // Only the password change goes on after -17, with the whole timeout.
    r = s.run({"-pw", "-ch", "-i", "127.0.0.2", "-npw", "new", "-t", "7"});
    EXPECT_EQ(r.status, 0);
    auto calls = s.log("dev_set_passwd");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].file, second);
    EXPECT_EQ(calls[0].seconds(), 7);
}

TEST_F(TwoPlugins, NonAddressTextSearchesAddressZero) {
    RunResult r = s.run({"-re", "-de", "-i", "x;10.0.0.9"});
    EXPECT_EQ(r.status, 255);
    auto calls = s.log("dev_search");
    ASSERT_EQ(calls.size(), 2u);
    for (auto& c : calls) EXPECT_EQ(c.addr, "0.0.0.0");
}

TEST(Search, PluginsWithoutSearchDoNotHang) {
    Scratch s;
    s.plugin(FAKE_NOSEARCH, "n_hqc.so");
    RunResult r = s.run({"-re", "-de", "-i", "127.0.0.2"});
    // With a pool whose only plug-in has no search, the run ends with 255 instead of waiting.
    EXPECT_EQ(r.status, 255);
    s.plugin(FAKE_FULL, "f_hqc.so");
    // The plug-in with a search finds .2 and .3 but not .4: .4 ends with -1
    // although the other plug-in never probed it, whatever the pool order.
    s.script("f_hqc.so dev_search 127.0.0.2 rc=0\nf_hqc.so dev_search 127.0.0.3 rc=0\n");
    s.file("list.txt", device_list({"127.0.0.2", "127.0.0.4", "127.0.0.3"}));
    r = s.run({"-re", "-de", "-d", "list.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(codes_of(r.out), (std::vector<int>{0, -1, 0}));
}

// Three plug-ins: the first and the third answer "not found" at once, the
// second finds the device later. Tried bits 0b101 do not settle it.
TEST(Search, AllProbedNeedsEveryPlugin) {
    Scratch s;
    for (const char* n : {"a_hqc.so", "b_hqc.so", "c_hqc.so"}) s.plugin(FAKE_FULL, n);
    s.run({"-ver"});
    const auto order = s.pool_order();
    ASSERT_EQ(order.size(), 3u);
    std::remove((s.dir / "fake.log").c_str());
    // The first and third plug-ins answer "not found" at once, and the second finds the device
    // after 1.2 s. The device must not be declared unreachable until all three have answered.
    s.script(order[0] + " dev_search 127.0.0.2 rc=-1\n" + order[1] + " dev_search 127.0.0.2 rc=0 model=K8385 delay_ms=1200\n" +
             order[2] + " dev_search 127.0.0.2 rc=-1\n");
    RunResult r = s.run({"-fw", "-r", "-i", "127.0.0.2"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("Unreachable"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nK8385;"), std::string::npos) << r.out;
    auto rets = s.log("dev_search", "ret");
    ASSERT_EQ(rets.size(), 3u);
    EXPECT_EQ(rets.back().file, order[1]) << "the finder answered last";
}

// P finds device 1 after 0.5 s and Q after 1.5 s; only Q finds device 2,
// after 1.5 s. Q's late answer for device 1 must not end device 2's search.
TEST(Search, NumberedSearches) {
    for (int round = 0; round < 2; ++round) {
        Scratch s;
        s.plugin(FAKE_FULL, "a_hqc.so");
        s.plugin(FAKE_FULL, "b_hqc.so");
        // The second round swaps the files, so both pool orders are covered.
        std::string P = round == 0 ? "a_hqc.so" : "b_hqc.so", Q = round == 0 ? "b_hqc.so" : "a_hqc.so";
        s.script(P + " dev_search 127.0.0.2 rc=0 delay_ms=500\n" + Q + " dev_search 127.0.0.2 rc=0 delay_ms=1500\n" + Q +
                 " dev_search 127.0.0.3 rc=0 delay_ms=1500\n");
        s.file("list.txt", device_list({"127.0.0.2", "127.0.0.3"}));
        RunResult r = s.run({"-re", "-de", "-d", "list.txt"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(codes_of(r.out), (std::vector<int>{0, 0})) << "pool " << s.pool_order()[0];
        auto restarts = s.log("dev_restart");
        ASSERT_EQ(restarts.size(), 2u);
        // .3's restart must come from Q, the only plug-in that finds it. This holds even though
        // Q's late answer for .2 arrives while .3 is being searched.
        EXPECT_EQ(restarts[1].addr, "127.0.0.3");
        EXPECT_EQ(restarts[1].file, Q);
    }
}

TEST(Search, ExitWaitsForASlowSearch) {
    Scratch s;
    s.plugin(FAKE_FULL, "a_hqc.so");
    s.plugin(FAKE_FULL, "b_hqc.so");
    s.script("* dev_search 127.0.0.2 rc=0 delay_ms=0\n");
    RunResult r = s.run({"-ver"});  // learn the pool order
    auto order = s.pool_order();
    ASSERT_EQ(order.size(), 2u);
    std::remove((s.dir / "fake.log").c_str());
    // The first plug-in finds .2 after 0.5 s, and the restart can proceed. The second answers only
    // after 1.5 s.
    s.script(order[0] + " dev_search 127.0.0.2 rc=0 delay_ms=500\n" + order[1] + " dev_search 127.0.0.2 rc=-1 delay_ms=1500\n");
    r = s.run({"-re", "-de", "-i", "127.0.0.2"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto log = s.log();
    size_t slow_ret = log.size(), first_exit = log.size();
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].file == order[1] && log[i].entry == "dev_search" && log[i].what == "ret") slow_ret = i;
        if (log[i].entry == "dev_lib_exit" && first_exit == log.size()) first_exit = i;
    }
    ASSERT_LT(slow_ret, log.size());
    // The slow search must return before any dev_lib_exit.
    EXPECT_LT(slow_ret, first_exit);
    // The run's stderr must hold no sanitizer report.
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
}

TEST(Search, TimeIsChargedToTheOperation) {
    Scratch s;
    s.plugin(FAKE_FULL, "a_hqc.so");
    // With -t 3, .2's search takes 1.4 s and .3's takes 3.2 s.
    s.script("* dev_search 127.0.0.2 rc=0 delay_ms=1400\n* dev_search 127.0.0.3 rc=0 delay_ms=3200\n");
    RunResult r = s.run({"-re", "-de", "-i", "127.0.0.2", "-t", "3"});
    EXPECT_EQ(r.status, 0);
    auto calls = s.log("dev_restart");
    ASSERT_EQ(calls.size(), 1u);
    // The restart gets 2 seconds: the part of the 3 s left after the 1.4 s search.
    EXPECT_EQ(calls[0].seconds(), 2);
    r = s.run({"-re", "-de", "-i", "127.0.0.3", "-t", "3"});
    // .3's search overruns the 3 s, so the run ends with -5, exit status 256 - 5 = 251, and no
    // restart call.
    EXPECT_EQ(r.status, 256 - 5);
    EXPECT_EQ(codes_of(r.out), std::vector<int>{-5});
    EXPECT_EQ(s.log("dev_restart").size(), 1u) << "no call without time left";
}

// ---- Operations ------------------------------------------------------------------------------

uint64_t u64_at(const std::vector<unsigned char>& b, size_t at) {
    uint64_t v = 0;
    // Reads eight bytes as a little-endian number: bytes 02 00 00 00 00 00 00 00 give 2.
    for (int i = 7; i >= 0; --i) v = v << 8 | b[at + size_t(i)];
    return v;
}

// n raw bytes starting at offset `at`; the caller must keep at + n within b.
std::string bytes(const std::vector<unsigned char>& b, size_t at, size_t n) { return std::string(b.begin() + long(at), b.begin() + long(at + n)); }

// Cuts the text to n characters and pads it to n with NUL bytes, to match a fixed-size field of
// the record.
std::string padded(const std::string& text, size_t n) {
    std::string s = text.substr(0, n);
    s.resize(n, '\0');
    return s;
}

TEST(Operations, RecordTable) {
    Scratch s;
    s.plugin(FAKE_FULL, "a_hqc.so");
    s.script("* dev_search * rc=0 model=K8385\n");
    fs::create_directory(s.dir / "out");
    // The 25-character user fits the 32-byte field but not the 20-byte one. The 20-character
    // password exactly fills its 20-byte field.
    const std::string ip = "127.0.0.2", user = "abcdefghijklmnopqrstuvwxy", pw = "0123456789abcdefghij", key = "k3y";
    const std::string date = today();
    struct Case {
        std::vector<std::string> args;
        const char* entry;
        uint64_t flags;
        bool has_user, has_key;
        int seconds;
        std::map<std::string, std::string> texts;
    } cases[] = {
        {{"-fw", "-up", "-i", ip, "-f", "/x/fw.rom", "-u", user, "-p", pw}, "dev_fw_upgrade", 2, true, false, 240,
         {{"path", "/x/fw.rom"}}},
        {{"-fw", "-up", "-i", ip, "-f", "fw.rom", "-p", pw}, "dev_fw_upgrade", 0, false, false, 240, {{"path", "fw.rom"}}},
        {{"-cfg", "-ex", "-i", ip, "-u", user, "-p", pw, "-dk", key, "-o", "out/"}, "dev_export", 3, true, true, 60,
         {{"path", "out/K8385_127_0_0_2_" + date + ".ini"}}},
        {{"-cfg", "-ex", "-i", ip, "-p", pw}, "dev_export", 0, false, false, 60,
         {{"path", "./K8385_127_0_0_2_" + date + ".ini"}}},
        {{"-cfg", "-im", "-i", ip, "-f", "c.ini", "-u", user, "-p", pw, "-dk", key, "-n"}, "dev_import", 15, true, true,
         100, {{"path", "c.ini"}}},
        {{"-cfg", "-im", "-i", ip, "-f", "c.ini", "-p", pw, "-nr"}, "dev_import", 0, false, false, 100, {{"path", "c.ini"}}},
        {{"-pw", "-ch", "-i", ip, "-u", user, "-p", pw, "-npw", "new-pw"}, "dev_set_passwd", 10, true, false, 60,
         {{"user", user}, {"new", "new-pw"}, {"old", pw}}},
        {{"-pw", "-ch", "-i", ip, "-p", pw, "-npw", "new-pw", "-nr"}, "dev_set_passwd", 0, false, false, 60,
         {{"user", ""}, {"new", "new-pw"}, {"old", pw}}},
        {{"-re", "-de", "-i", ip, "-u", user, "-p", pw}, "dev_restart", 2, true, false, 30, {}},
        {{"-re", "-de", "-i", ip, "-p", pw}, "dev_restart", 0, false, false, 30, {}},
        {{"-re", "-sp", "-i", ip, "-ps", "1,2", "-u", user, "-p", pw}, "dev_port_restart", 2, true, false, 10,
         {{"ports", "1,2"}}},
    };
    // Each case must search once with -p as the password, with the user only when -u is given. It
    // must then call its entry once with a 244-byte record.
    for (auto& c : cases) {
        std::string what = c.args[0] + " " + c.args[1] + " " + std::to_string(c.flags);
        std::remove((s.dir / "fake.log").c_str());
        RunResult r = s.run(c.args);
        EXPECT_EQ(r.status, 0) << what << r.out;
        auto search = s.log("dev_search");
        ASSERT_EQ(search.size(), 1u) << what;
        EXPECT_EQ(search[0].kv["user"], c.has_user ? user : "") << what;
        EXPECT_EQ(search[0].kv["pwd"], pw) << what;
        auto calls = s.log(c.entry);
        ASSERT_EQ(calls.size(), 1u) << what;
        auto op = calls[0].op();
        ASSERT_EQ(op.size(), 244u);
        EXPECT_EQ(bytes(op, 0, 4), std::string("\x7f\0\0\x02", 4)) << what;
        EXPECT_EQ(bytes(op, 4, 4), std::string("\1\0\0\0", 4)) << what;
        // Bytes 8 to 27 hold the password. Here it takes all 20 bytes, with no NUL after it.
        EXPECT_EQ(bytes(op, 8, 20), pw) << what << ": no terminator at 20 characters";
        EXPECT_EQ(u64_at(op, 28), c.flags) << what;
        // Bytes 36 to 55 hold at most 19 user characters followed by NUL. Bytes 84 to 115 hold the
        // whole user, and bytes 116 to 243 the password padded to 128.
        EXPECT_EQ(bytes(op, 36, 20), c.has_user ? padded(user.substr(0, 19), 20) : padded("", 20)) << what;
        EXPECT_EQ(bytes(op, 56, 20), c.has_key ? padded(key, 20) : padded("", 20)) << what;
        EXPECT_EQ(bytes(op, 76, 8), padded("", 8)) << what;
        EXPECT_EQ(bytes(op, 84, 32), c.has_user ? padded(user, 32) : padded("", 32)) << what;
        EXPECT_EQ(bytes(op, 116, 128), padded(pw, 128)) << what;
        // The search uses part of the timeout, so the entry gets the function's default or one
        // second less.
        EXPECT_GE(calls[0].seconds(), c.seconds - 1) << what;
        EXPECT_LE(calls[0].seconds(), c.seconds) << what;
        for (auto& [k, v] : c.texts) EXPECT_EQ(calls[0].kv[k], v) << what << " " << k;
    }
}

TEST(Operations, ListColumnsReachTheRecord) {
    Scratch s;
    s.plugin(FAKE_FULL, "a_hqc.so");
    s.script("* dev_search * rc=0\n");
    // User; PWD; CfgFile; Key; FwFile; Port
    s.file("keyed.txt", device_list({"127.0.0.2"}, "admin;pw;c.ini;k3y;fw.rom;1;"));
    s.file("nokey.txt", device_list({"127.0.0.2"}, ";pw;c.ini;;fw.rom;1;"));
    std::string long_pw(130, 'q');
    s.file("longpw.txt", device_list({"127.0.0.2"}, ";" + long_pw + ";;;;;"));
    RunResult r = s.run({"-re", "-de", "-d", "keyed.txt"});
    auto op = s.log("dev_restart")[0].op();
    // A restart record carries flags 2 and an empty key field, even when the list row has a key.
    EXPECT_EQ(u64_at(op, 28), 2u) << "no key flag for a restart";
    EXPECT_EQ(bytes(op, 56, 20), padded("", 20));
    r = s.run({"-cfg", "-im", "-d", "nokey.txt"});
    auto im = s.log("dev_import");
    ASSERT_EQ(im.size(), 1u);
    // An import whose Key column is empty gets flags 8 and an empty key field, with the path taken
    // from CfgFile.
    EXPECT_EQ(u64_at(im[0].op(), 28), 8u) << "empty Key: flag 1 clear";
    EXPECT_EQ(bytes(im[0].op(), 56, 20), padded("", 20));
    EXPECT_EQ(im[0].kv["path"], "c.ini");
    std::remove((s.dir / "fake.log").c_str());
    r = s.run({"-re", "-de", "-d", "longpw.txt"});
    // A 130-character password from the list reaches the search cut to 128 characters.
    EXPECT_EQ(s.log("dev_search")[0].kv["pwd"], std::string(128, 'q')) << "the search gets the password at 116";
}

TEST(Operations, RestartOverAListAndAnAbsentAddress) {
    Scratch s;
    s.plugin(FAKE_FULL, "a_hqc.so");
    // Only .2 and .4 are found. In the list run, .3 gets -1 and the run still exits 0; alone, .3
    // exits with 255.
    s.script("* dev_search 127.0.0.2 rc=0\n* dev_search 127.0.0.4 rc=0\n");
    s.file("list3.txt", device_list({"127.0.0.2", "127.0.0.3", "127.0.0.4"}));
    RunResult r = s.run({"-re", "-de", "-d", "list3.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, kTitleRestart.size()), kTitleRestart);
    EXPECT_EQ(codes_of(r.out), (std::vector<int>{0, -1, 0}));
    r = s.run({"-re", "-de", "-i", "127.0.0.3"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(codes_of(r.out), std::vector<int>{-1});
}

TEST(Operations, ExportWritesDatedFiles) {
    Scratch s;
    s.plugin(FAKE_FULL, "a_hqc.so");
    s.script("* dev_search * rc=0 model=K8385\n* dev_export 127.0.0.3 rc=-7\n");
    fs::create_directory(s.dir / "out");
    // The date is taken before and after the runs, so a run that crosses midnight still matches
    // one of them.
    const std::string before = today();
    RunResult r = s.run({"-cfg", "-ex", "-i", "127.0.0.2"});
    RunResult r2 = s.run({"-cfg", "-ex", "-i", "127.0.0.2", "-o", "out/"});
    const std::string after = today();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r2.status, 0);
    bool found = false;
    for (auto& d : {before, after}) {
        std::string name = "K8385_127_0_0_2_" + d + ".ini";
        if (s.exists(name) && s.exists("out/" + name)) {
            found = true;
            // The table row shows the file's base name, without the out/ directory.
            EXPECT_NE(r2.out.find(" " + name + ";"), std::string::npos) << "the row shows the base name: " << r2.out;
        }
    }
    EXPECT_TRUE(found);
    r = s.run({"-cfg", "-ex", "-i", "127.0.0.3"});
    // The failed export exits with 256 - 7 = 249. Its row has an empty file column, shown as ';'
    // alone.
    EXPECT_EQ(r.status, 256 - 7);
    EXPECT_NE(r.out.find("1.2;       ;                                        ;                 -7;"), std::string::npos)
        << "a failed export shows ';' alone: " << r.out;
}

TEST(Operations, MissingEntryPointOrLogFile) {
    Scratch s;
    s.plugin(FAKE_NORESTART, "a_hqc.so");
    s.script("* dev_search * rc=0\n");
    s.file("list.txt", device_list({"127.0.0.2", "127.0.0.3"}));
    RunResult r = s.run({"-re", "-de", "-d", "list.txt"});
    // With no dev_restart in the plug-in, the list run stops at the first device with "Dynamic
    // library error." and status 214.
    EXPECT_EQ(r.status, 214);
    EXPECT_EQ(r.out, kTitleRestart + "Dynamic library error.\n");
    EXPECT_EQ(s.log("dev_search").size(), 1u) << "the run stops at the first device";

    std::remove((s.dir / "fake.log").c_str());
    // A -l file that cannot be created fails the run with -4 before any search.
    r = s.run({"-re", "-de", "-d", "list.txt", "-l", "no/such/dir/log.txt"});
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.out, kFileError);
    EXPECT_FALSE(has_entry(s, "dev_search"));
}

TEST(Operations, ProgressDisplay) {
    Scratch s;
    s.plugin(FAKE_FULL, "a_hqc.so");
    s.script("* dev_search 127.0.0.2 rc=0\n* dev_search 127.0.0.3 rc=0\n"
             "* dev_fw_upgrade 127.0.0.2 rc=0 delay_ms=700\n* dev_fw_upgrade 127.0.0.3 rc=-5 delay_ms=300\n");
    RunResult r = s.run({"-fw", "-up", "-i", "127.0.0.2", "-f", "fw.rom", "-print"});
    EXPECT_EQ(r.status, 0);
    // An upgrade lasting 700 ms shows the spinner frames at 0%, then "\r100%" just before the row.
    EXPECT_NE(r.out.find("\r  0%  \\\r  0%  |\r  0%  /"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\r100%\rFAKE1;"), std::string::npos) << r.out;
    r = s.run({"-fw", "-up", "-i", "127.0.0.3", "-f", "fw.rom", "-print"});
    // A failed upgrade exits with 251 and shows 0% without ever reaching 100%.
    EXPECT_EQ(r.status, 256 - 5);
    EXPECT_NE(r.out.find("\r  0%\r"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\r100%"), std::string::npos);
    r = s.run({"-fw", "-up", "-i", "127.0.0.4", "-f", "fw.rom", "-print"});
    EXPECT_EQ(r.status, 255);
    // A device that is not found shows no progress at all.
    EXPECT_EQ(r.out.find('%'), std::string::npos) << "no display without a device";
}

// ---- Version report and installation ------------------------------------------------------------

std::string tool_version() {
    // 65 bytes: 64 characters of version text plus the NUL.
    char v[65];
    get_ver_string(v, sizeof v);
    return v;
}

TEST(Version, BoxWithTwoPlugins) {
    Scratch s;
    s.plugin(FAKE_FULL, "pa_hqc.so");
    s.plugin(FAKE_FULL, "pb_hqc.so");
    RunResult r = s.run({"-ver"});
    auto order = s.pool_order();
    ASSERT_EQ(order.size(), 2u);
    // In script values, \s stands for a blank and \r\n for a line break. Each library's text is
    // placed in the box above its file name and last line.
    s.script(order[0] + " get_lib_version - text=K8355\\smodel\\slist\\sbuild\\s2025-11-07\\r\\nver1.1_build_18090518\n" +
             order[1] + " get_lib_version - text=second\\slist\\r\\nextra\\sline\\r\\nver1.1_build_21021814\n");
    r = s.run({"-ver"});
    EXPECT_EQ(r.status, 0);
    // The golden file holds fixed names and version text, which are replaced by the tool's version
    // and the real pool order before comparing.
    std::string want = replace_all(golden("version_two.txt"), "ver1.6_build_00000000", tool_version());
    want = replace_all(replace_all(want, "P1_hqc.so", order[0]), "P2_hqc.so", order[1]);
    EXPECT_EQ(r.out, want);
    // Each get_lib_version call must receive a 128-byte buffer size.
    for (auto& call : s.log("get_lib_version")) EXPECT_EQ(call.kv["size"], "128");
}

TEST(Version, NoPluginOrOneWithoutTheEntry) {
    Scratch s;
    RunResult r = s.run({"-ver"});
    EXPECT_EQ(r.status, 0);
    const std::string box = replace_all(golden("version_none.txt"), "ver1.6_build_00000000", tool_version());
    EXPECT_EQ(r.out, box);

    s.plugin(FAKE_FULL, "pa_hqc.so");
    s.plugin(FAKE_NOVERSION, "pb_hqc.so");
    s.script("pa_hqc.so get_lib_version - text=list\\r\\nver1.1_build_18090518\n");
    r = s.run({"-ver"});
    EXPECT_EQ(r.status, 214);
    // A plug-in without get_lib_version stops the box after its heading, with status 214.
    // pa_hqc.so's rows appear only when it comes first in the pool.
    std::string head = box.substr(0, box.find("*     [HQC Library Version]"));
    head += "*     [HQC Library Version]                             *\n";
    if (s.pool_order()[0] == "pa_hqc.so") {
        char line[512];
        // For example, the text "list" fills a 50-wide field inside the box, and the file name is
        // right-aligned in 20 characters before ": ".
        snprintf(line, sizeof line, "*     %-50s*\n*   %20s: %-30s*\n*%55s*\n", "list", "pa_hqc.so", "ver1.1_build_18090518", "");
        head += line;
    }
    EXPECT_EQ(r.out, head + "Dynamic library error.\n");
}

struct InstallFixture : ::testing::Test {
    Scratch s;
    // Packs files into an archive with tar (no shell).
    void pack(const std::string& archive, const std::vector<std::string>& files) {
        // Each file's content is "content of <name>\n". tar is run through command_output with a
        // plain argument list, so no shell reads the names.
        fs::create_directory(s.dir / "src");
        std::vector<std::string> args = {"tar", "czf", (s.dir / archive).string(), "-C", (s.dir / "src").string()};
        for (auto& f : files) {
            write_file(s.dir / "src" / f, "content of " + f + "\n");
            args.push_back(f);
        }
        int status = -1;
        command_output(args, &status);
        ASSERT_EQ(status, 0);
    }
    // Looks for a file named pwned anywhere under the scratch tree and in the test's own working
    // directory.
    bool pwned_anywhere() const {
        for (auto& e : fs::recursive_directory_iterator(s.dir))
            if (e.path().filename() == "pwned") return true;
        return fs::exists("pwned");
    }
};

TEST_F(InstallFixture, ValidArchive) {
    s.plugin(FAKE_FULL, "a_hqc.so");
    pack("plugins.tar.gz", {"new_hqc.so", "k8355_model.ini"});
    fs::create_directory(s.dir / "elsewhere");
    // Run from another directory: the files must land beside the tool, each name is printed, and
    // no plug-in is loaded.
    RunResult r = s.run({"-install", (s.dir / "plugins.tar.gz").string()}, {}, s.dir / "elsewhere");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "new_hqc.so\nk8355_model.ini\nInstall plugin success.\n");
    EXPECT_EQ(s.read("new_hqc.so"), "content of new_hqc.so\n");
    EXPECT_TRUE(s.exists("k8355_model.ini"));
    EXPECT_FALSE(s.exists("fake.log")) << "no plug-in is loaded";
}

TEST_F(InstallFixture, MissingArchive) {
    s.plugin(FAKE_FULL, "a_hqc.so");
    s.file("bad_hqc.so", "not a library\n");
    RunResult r = s.run({"-install", "missing.tar.gz"});
    // Even a broken plug-in beside the tool is never opened by -install. tar's exit code 2 appears
    // in the message, and the run ends with 48.
    EXPECT_EQ(r.out.find("Open DLL"), std::string::npos) << "no plug-in is opened, not even a broken one";
    EXPECT_EQ(r.status, 48);
    EXPECT_NE(r.out.find("Install plugin fail(2).\nCheck if your system has tar program and the plugin path is correct.\n"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(s.exists("fake.log"));
}

TEST_F(InstallFixture, TarMissing) {
    pack("plugins.tar.gz", {"new_hqc.so"});
    // tar cannot be found on PATH: the child ends with 127.
    const std::string path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (s.dir / "src").c_str(), 1);
    RunResult r = s.run({"-install", "plugins.tar.gz"});
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(r.status, 48);
    EXPECT_EQ(r.out, "Install plugin fail(127).\nCheck if your system has tar program and the plugin path is correct.\n");
    EXPECT_FALSE(s.exists("new_hqc.so"));
}

TEST_F(InstallFixture, ShellCharactersAreAPlainName) {
    // The name holds a quote and both forms of command substitution. The install must take it as a
    // plain file name and succeed.
    const std::string name = "a\"$(touch pwned)`touch pwned`b.tar.gz";
    pack(name, {"odd_hqc.so"});
    RunResult r = s.run({"-install", name});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(s.exists("odd_hqc.so"));
    // This name names no existing file, so the install fails with 48. Neither run may create a
    // file called pwned.
    r = s.run({"-install", "x\"; touch pwned; \"$(touch pwned).tar.gz"});
    EXPECT_EQ(r.status, 48);
    EXPECT_FALSE(pwned_anywhere());
}

}  // namespace
