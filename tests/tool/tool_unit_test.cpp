// The tool's readers, checks and formatters, in-process.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <sys/stat.h>

#include <functional>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "scratch.h"
#include "tool.h"
#include "zvio_settings.h"

namespace {

// Parses and checks a command line (words after the program name).
int parse_and_check(std::vector<std::string> words, CMD_OPTION* o) {
    // The parser expects a program name in argv[0], so one is put first. The other pointers point
    // into the by-value copy of words, which lives until the call returns. A null entry ends the
    // array as in a real argv.
    std::vector<char*> argv{const_cast<char*>("hqc_tool")};
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // argc leaves out the trailing null entry. The check runs only after a parse that returned 0,
    // so a parse failure is returned as it stands.
    int r = TRDTool_ParseOpt(int(argv.size() - 1), argv.data(), o);
    if (r != 0) return r;
    return TRDTool_ChkOpt(o);
}

TEST(CommandLine, ValidLinesFillTheRecord) {
    CMD_OPTION o;
    // No -t is given, so a firmware report gets its default of 10 seconds.
    ASSERT_EQ(parse_and_check({"-fw", "-r", "-up", "-i", "192.168.127.254"}, &o), 0);
    EXPECT_EQ(o.function, FUNC_FW_REPORT) << "r wins over up";
    EXPECT_EQ(o.timeout, 10);
    EXPECT_STREQ(o.dev_ip, "192.168.127.254");
    ASSERT_EQ(parse_and_check({"-cfg", "-im", "-ex", "-i", "a"}, &o), 0);
    EXPECT_EQ(o.function, FUNC_CFG_EXPORT) << "ex wins over im";
    ASSERT_EQ(parse_and_check({"-re", "-sp", "-de", "-i", "a", "-r"}, &o), 0);
    EXPECT_EQ(o.function, FUNC_RE_DEVICE) << "de wins over sp; another group's sub-option is ignored";

    ASSERT_EQ(parse_and_check({"-fw", "-up", "-i", "a", "-f", "fw.rom", "-t", "1200"}, &o), 0);
    EXPECT_EQ(o.timeout, 1200);
    // The value "5x" still sets the timeout, from its leading digits, and the line is accepted.
    ASSERT_EQ(parse_and_check({"-re", "-de", "-i", "a", "-t", "5x"}, &o), 0);
    EXPECT_EQ(o.timeout, 5);

    // A 300-character password is accepted but stored cut to 256 characters.
    std::string long_pw(300, 'p');
    ASSERT_EQ(parse_and_check({"-fw", "-r", "-i", "a", "-p", long_pw}, &o), 0);
    EXPECT_EQ(strlen(o.password), 256u);
    // A 32-character user name still passes the check.
    ASSERT_EQ(parse_and_check({"-fw", "-r", "-i", "a", "-u", std::string(32, 'u')}, &o), 0);

    // Without -o the export directory defaults to "./".
    ASSERT_EQ(parse_and_check({"-cfg", "-ex", "-i", "a"}, &o), 0);
    EXPECT_STREQ(o.output_file, "./");
    ASSERT_EQ(parse_and_check({"-cfg", "-ex", "-i", "a", "-o", "/tmp/"}, &o), 0);
    EXPECT_STREQ(o.output_file, "/tmp/");

    // A repeated text option: the last value wins.
    ASSERT_EQ(parse_and_check({"-re", "-de", "-i", "a", "-i", "b"}, &o), 0);
    EXPECT_STREQ(o.dev_ip, "b");

    // When both -n and -nr are given, the keep-network flag is set and the reboot flag is not.
    ASSERT_EQ(parse_and_check({"-cfg", "-im", "-i", "a", "-f", "c.ini", "-n", "-nr"}, &o), 0);
    EXPECT_EQ(o.flags & (OPT_KEEP_NET | OPT_REBOOT), uint32_t(OPT_KEEP_NET));
    ASSERT_EQ(parse_and_check({"-ver", "-i", "a", "-o", "x"}, &o), 0) << "no further check for -ver";
}

// Each function has its own default timeout when -t is absent, for example 240 seconds for a
// firmware upgrade.
TEST(CommandLine, DefaultTimeouts) {
    struct Case {
        std::vector<std::string> words;
        int timeout;
    } cases[] = {
        {{"-fw", "-r", "-i", "a"}, 10},
        {{"-fw", "-up", "-i", "a", "-f", "x"}, 240},
        {{"-cfg", "-ex", "-i", "a"}, 60},
        {{"-cfg", "-im", "-i", "a", "-f", "x"}, 100},
        {{"-pw", "-ch", "-i", "a"}, 60},
        {{"-re", "-de", "-i", "a"}, 30},
        {{"-re", "-sp", "-i", "a", "-ps", "1"}, 10},
    };
    for (auto& c : cases) {
        // A fresh record for each case, so no value carries over from the previous case.
        CMD_OPTION o;
        ASSERT_EQ(parse_and_check(c.words, &o), 0) << c.words[0];
        EXPECT_EQ(o.timeout, c.timeout) << c.words[0] << " " << c.words[1];
    }
}

// ---- Device list and IP list --------------------------------------------------------

struct ListFixture : ::testing::Test {
    Scratch s;
    // The trailing () value-initializes all kMaxDevices records, so unused fields start as empty
    // strings.
    std::unique_ptr<CFG_STATE[]> table{new CFG_STATE[kMaxDevices]()};
    int count = 0;
    std::string out;
    int read_list(const std::string& text) {
        s.file("list.txt", text);
        // The readers print their parse errors on stdout. The text is captured into out so the
        // tests can compare the exact messages.
        testing::internal::CaptureStdout();
        int r = TRDTool_SetState(table.get(), (s.dir / "list.txt").c_str(), &count);
        out = testing::internal::GetCapturedStdout();
        return r;
    }
    int read_ips(const std::string& text, const CMD_OPTION& opt) {
        s.file("ips.txt", text);
        testing::internal::CaptureStdout();
        int r = TRDTool_ReadIPList(table.get(), (s.dir / "ips.txt").c_str(), &count, &opt);
        out = testing::internal::GetCapturedStdout();
        return r;
    }
    std::string path() const { return (s.dir / "list.txt").string(); }
};

// The header with eleven column names. A copy with "model" in lower case is rejected.
const char kTitle[] = "Model ServerName IP MAC FwVer User PWD CfgFile Key FwFile Port\n";

TEST_F(ListFixture, DeviceListCases) {
    // Eleven fields, each ended by ';' (five filled, six empty). Cutting off the last ';' makes
    // the record invalid.
    const std::string rec = "K8385;io-1;192.168.127.254;00:90:e8:00:00:01;1.2;;;;;;;\n";
    struct Case {
        const char* what;
        std::string text;
        int result;
        const char* messages;  // after the head line
    } cases[] = {
        {"title in lower case", "model ServerName\n" + rec, kErrFile, "Error Title.\r\n"},
        {"empty file", "", kErrFile, "Error Title.\r\n"},
        {"eleven fields, six empty", std::string(kTitle) + rec, 0, ""},
        {"last ';' missing", std::string(kTitle) + rec.substr(0, rec.size() - 2) + "\n", kErrFile, "Error at device 1.\r\n"},
        {"User of 33 characters, counted among non-empty lines",
         std::string(kTitle) + rec + "\n\r\n" + "K;s;1.2.3.4;m;f;" + std::string(33, 'u') + ";;;;;;\n", kErrFile,
         "Error at device 2.\r\n"},
        {"User of 32 characters", std::string(kTitle) + "K;s;1.2.3.4;m;f;" + std::string(32, 'u') + ";;;;;;\n", 0, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The table is cleared between cases so records from an earlier case cannot satisfy a
        // later one.
        memset(table.get(), 0, sizeof(CFG_STATE) * kMaxDevices);
        EXPECT_EQ(read_list(c.text), c.result);
        // Every failure prints a head line naming the file, then the specific message.
        if (c.result != 0)
            EXPECT_EQ(out, "Fail to parse device list: " + path() + "\r\n" + c.messages);
        else
            EXPECT_EQ(out, "");
    }
    // The good record read once more, to check each parsed field.
    ASSERT_EQ(read_list(kTitle + rec), 0);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(table[0].model, "K8385");
    EXPECT_STREQ(table[0].server_name, "io-1");
    EXPECT_STREQ(table[0].ip, "192.168.127.254");
    EXPECT_STREQ(table[0].mac, "00:90:e8:00:00:01");
    EXPECT_STREQ(table[0].fw_ver, "1.2");
    EXPECT_STREQ(table[0].ports, "");
}

TEST_F(ListFixture, BlanksAndFieldOrder) {
    // Text after the eleventh ';' is dropped, and the leading blanks of a field are skipped.
    ASSERT_EQ(read_list(std::string(kTitle) + "M;S;  10.0.0.1 ;MAC;F;U;P;C;K;W;1,2; trailing ignored\n"), 0);
    EXPECT_STREQ(table[0].ip, "10.0.0.1 ") << "leading blanks skipped, trailing kept";
    EXPECT_STREQ(table[0].user, "U");
    EXPECT_STREQ(table[0].password, "P");
    EXPECT_STREQ(table[0].cfg_file, "C");
    EXPECT_STREQ(table[0].key, "K");
    EXPECT_STREQ(table[0].fw_file, "W");
    EXPECT_STREQ(table[0].ports, "1,2");
}

TEST_F(ListFixture, RecordBound) {
    std::string text = kTitle;
    // kMaxListRecords records are still accepted, giving a count of 1023.
    for (int i = 0; i < kMaxListRecords; ++i) text += "M;S;10.0.0.1;;;;;;;;;\n";
    EXPECT_EQ(read_list(text), 0);
    EXPECT_EQ(count, 1023);
    // The blank line is not counted, but the one extra record goes past the bound.
    text += "\nM;S;10.0.0.1;;;;;;;;;\n";
    EXPECT_EQ(read_list(text), kErrFile);
    EXPECT_EQ(out, "Fail to parse device list: " + path() + "\r\nToo many devices.\r\n");
}

TEST_F(ListFixture, IPList) {
    CMD_OPTION opt;
    TRDTool_InitOption(&opt);
    strcpy(opt.user, "admin");
    strcpy(opt.password, "pw");
    // The bare "\n" line is skipped, while the "\r\n" line becomes an entry. The text after ';' is
    // dropped, which gives a count of 3.
    ASSERT_EQ(read_ips("192.168.127.254;comment\r\n\n\r\n10.0.0.1\n", opt), 0);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(table[0].ip, "192.168.127.254");
    EXPECT_STREQ(table[1].ip, "") << "a CR LF line is an entry with an empty address";
    EXPECT_STREQ(table[2].ip, "10.0.0.1");
    // The user and password come from the options and are copied into every entry.
    EXPECT_STREQ(table[2].user, "admin");
    EXPECT_STREQ(table[2].password, "pw");
    // A 60-character address is not rejected; it is stored cut to 45 characters.
    ASSERT_EQ(read_ips(std::string(60, '1') + "\n", opt), 0);
    EXPECT_EQ(strlen(table[0].ip), 45u);

    std::string ips;
    // The IP list accepts kMaxDevices (1024) lines, one more than the device list.
    for (int i = 0; i < kMaxDevices; ++i) ips += "127.0.0.1\n";
    EXPECT_EQ(read_ips(ips, opt), 0);
    EXPECT_EQ(count, 1024);
    EXPECT_EQ(read_ips(ips + "127.0.0.1\n", opt), kErrFile);
    EXPECT_EQ(out, "Fail to parse device list: " + (s.dir / "ips.txt").string() + "\r\nToo many devices.\r\n");
}

TEST(Pairing, FirstMatchByMacThenAddressCaseSensitive) {
    // GstateList and Gdev_cnt are globals shared with the pairing code, so they are set up here by
    // hand.
    memset(GstateList, 0, sizeof GstateList);
    Gdev_cnt = 2;
    strcpy(GstateList[0].mac, "00:90:e8:00:00:01");
    strcpy(GstateList[0].ip, "10.0.0.1");
    // The MAC differs from list2[2]'s only in the case of "E8". Matching is case-sensitive, so
    // this pair can only match by address.
    strcpy(GstateList[1].mac, "00:90:E8:00:00:02");
    strcpy(GstateList[1].ip, "10.0.0.2");
    // Two entries of list2 name device 0, to show that the first one found supplies the new
    // password.
    CFG_STATE list2[3] = {};
    for (int j = 0; j < 2; ++j) {
        strcpy(list2[j].mac, "00:90:e8:00:00:01");
        strcpy(list2[j].ip, "10.0.0.1");
    }
    strcpy(list2[0].password, "first");
    strcpy(list2[1].password, "second");
    strcpy(list2[2].mac, "00:90:e8:00:00:02");
    strcpy(list2[2].ip, "10.0.0.2");
    char paired[5] = {};
    EXPECT_FALSE(Chk_Devlist_Passlist(list2, 3, paired));
    EXPECT_STREQ(GstateList[0].new_password, "first");
    // The first three flags show list2[0] and list2[2] paired, and the duplicate list2[1] left
    // unpaired.
    EXPECT_EQ(std::string(paired, 5), std::string("\1\0\1\1\0", 5));
    // Reset so later tests see an empty global list.
    Gdev_cnt = 0;
}

// ---- Formatters ----------------------------------------------------------------

TEST(Format, Addresses) {
    // Preset to 7 so that a rejected address can be shown to leave the output untouched.
    uint32_t a = 7;
    EXPECT_EQ(FMT_IPtoNum("192.168.127.254", &a), 1);
    EXPECT_EQ(a, htonl(0xC0A87FFE));
    // Empty text, a trailing blank, extra text and an octet above 255 are each rejected.
    for (const char* bad : {"", "127.0.0.2 ", "x;10.0.0.9", "256.1.1.1"}) {
        a = 7;
        EXPECT_EQ(FMT_IPtoNum(bad, &a), 0) << bad;
        EXPECT_EQ(a, 7u) << "untouched";
    }
    const uint8_t mac[6] = {0x00, 0x90, 0xE8, 0x0A, 0x0B, 0x0C};
    char buf[64];
    FMT_MACtoStr(mac, buf, sizeof buf);
    // The MAC is printed as lower-case hex pairs joined by ':'.
    EXPECT_STREQ(buf, "00:90:e8:0a:0b:0c");
}

TEST(Format, FirmwareAndNames) {
    struct Case {
        uint32_t word;
        const char* text;
    } cases[] = {{0x01020300, "1.2.3"}, {0x02140000, "2.14"}, {0x10010000, "10.1"}, {0x010203ff, "1.2.3"}};
    char buf[64];
    for (auto& c : cases) {
        ASSERT_EQ(FMT_ConvertFWVer(c.word, buf, sizeof buf), 0);
        EXPECT_STREQ(buf, c.text);
    }
    // A null buffer returns -1.
    EXPECT_EQ(FMT_ConvertFWVer(0, nullptr, 0), -1);
    // Both '\\' and '/' count as directory separators.
    EXPECT_STREQ(FMT_BaseName("C:\\fw\\k8385.rom"), "k8385.rom");
    EXPECT_STREQ(FMT_BaseName("/tmp/fw.rom"), "fw.rom");
    EXPECT_STREQ(FMT_BaseName("fw.rom"), "fw.rom");
    EXPECT_STREQ(FMT_BaseName(""), "");

    const char server[64] = "x;10.0.0.9\r";
    // The ';' and the CR both become '_', so the text cannot split a field of a ';' list.
    FMT_DeviceText(buf, sizeof buf, server, sizeof server);
    EXPECT_STREQ(buf, "x_10.0.0.9_");
    // 0x7f is also replaced, while the space and the byte 0xE4 are kept.
    const char controls[40] = "a\nb\tc\x01" "d\x1f\x7f \xe4" "z";
    FMT_DeviceText(buf, sizeof buf, controls, sizeof controls);
    EXPECT_STREQ(buf, "a_b_c_d__ \xe4" "z") << "control characters print as '_'";
    char full[64];
    memset(full, 'a', sizeof full);  // no terminator in the field
    // With no terminator in the field, the output is limited to the buffer size less one: 63
    // characters.
    FMT_DeviceText(buf, sizeof buf, full, sizeof full);
    EXPECT_EQ(strlen(buf), 63u);
}

TEST(Format, VersionString) {
    struct Case {
        const char* date;
        const char* time;
        const char* text;
    } cases[] = {
        {"Nov  7 2025", "08:15:42", "ver1.6_build_25110708"}, {"Jan 31 2024", "23:59:59", "ver1.6_build_24013123"},
        {"Feb  1 2030", "00:00:00", "ver1.6_build_30020100"}, {"Mar 10 2026", "12:00:00", "ver1.6_build_26031012"},
        {"Apr  4 2026", "01:00:00", "ver1.6_build_26040401"}, {"May  5 2026", "02:00:00", "ver1.6_build_26050502"},
        {"Jun  6 2026", "03:00:00", "ver1.6_build_26060603"}, {"Jul  7 2026", "04:00:00", "ver1.6_build_26070704"},
        {"Aug  8 2026", "05:00:00", "ver1.6_build_26080805"}, {"Sep  9 2026", "06:00:00", "ver1.6_build_26090906"},
        {"Oct 10 2026", "07:00:00", "ver1.6_build_26101007"}, {"Dec 12 2026", "19:00:00", "ver1.6_build_26121219"},
        {"Xyz 12 2026", "19:00:00", "ver1.6_build_26001219"},
    };
    char buf[65];
    for (auto& c : cases) {
        get_ver_string_at(c.date, c.time, buf, sizeof buf);
        EXPECT_STREQ(buf, c.text) << c.date;
    }
}

TEST(Search, TimeCharge) {
    struct Case {
        int timeout;
        uint64_t elapsed_ms;
        int result, left;
    } cases[] = {
        {10, 9900, 0, 1}, {10, 10000, DEV_RC_TIMEOUT, 0}, {3, 1400, 0, 2}, {3, 3200, DEV_RC_TIMEOUT, 0}, {60, 0, 0, 60},
    };
    for (auto& c : cases) {
        int t = c.timeout;
        // The elapsed time is charged in whole seconds. 9900 ms costs 9 of 10 seconds and leaves
        // 1, while 3200 ms costs 3 of 3 and reaching zero is a timeout.
        EXPECT_EQ(Search_ChargeTime(&t, c.elapsed_ms), c.result) << c.elapsed_ms;
        if (c.result == 0) {
            EXPECT_EQ(t, c.left);
        }
    }
}

TEST(Search, ProgressPercent) {
    struct Case {
        uint64_t ms;
        int percent;
    } cases[] = {{0, 0}, {5999, 0}, {6000, 10}, {35999, 50}, {53999, 80}, {54000, 90}, {600000, 90}};
    // The percentage goes up 10 for each full 6000 ms (35999 ms gives 50) and stops at 90.
    for (auto& c : cases) EXPECT_EQ(Progress_Percent(c.ms, kProgressScaleS), c.percent) << c.ms;
}

// ---- Result tables -----------------------------------------------------------------------

std::string table_text(const std::function<void(FILE*)>& print) {
    char* buf = nullptr;
    size_t size = 0;
    // open_memstream sets buf and size only once the stream is flushed or closed, so they are read
    // after fclose. The buffer is then released with free.
    FILE* f = open_memstream(&buf, &size);
    print(f);
    fclose(f);
    std::string s(buf, size);
    free(buf);
    return s;
}

// Every column is filled so that each table row shows a value.
CFG_STATE found_device() {
    CFG_STATE r = {};
    strcpy(r.model, "K8385");
    strcpy(r.server_name, "io-1");
    strcpy(r.ip, "192.168.127.254");
    strcpy(r.mac, "00:90:e8:00:00:01");
    strcpy(r.fw_ver, "1.2.3");
    strcpy(r.user, "admin");
    strcpy(r.password, "old-pw");
    strcpy(r.new_password, "new-pw");
    strcpy(r.key, "k3y");
    strcpy(r.cfg_file, "/etc/cfg/site.ini");
    strcpy(r.fw_file, "C:\\fw\\k8385.rom");
    strcpy(r.export_file, "out/K8385_192_168_127_254_20260101.ini");
    strcpy(r.ports, "1,2");
    return r;
}

TEST(Tables, TitleLines) {
    std::string text = table_text([](FILE* f) {
        for (FUNC fn : {FUNC_FW_REPORT, FUNC_FW_UPGRADE, FUNC_CFG_EXPORT, FUNC_CFG_IMPORT, FUNC_PW_CHANGE,
                        FUNC_RE_DEVICE, FUNC_RE_PORT})
            Show_TitleMsg(fn, f);
    });
    EXPECT_EQ(text, golden("titles.txt"));
    // A null stream returns kErrFile.
    EXPECT_EQ(Show_TitleMsg(FUNC_FW_REPORT, nullptr), kErrFile);
}

TEST(Tables, Rows) {
    const CFG_STATE r = found_device();
    std::string text = table_text([&](FILE* f) {
        Show_ResultMsg(FUNC_FW_REPORT, f, r, 0);
        // Each function prints a success row (code 0) and a failure row (code -5).
        for (FUNC fn : {FUNC_FW_UPGRADE, FUNC_CFG_EXPORT, FUNC_CFG_IMPORT, FUNC_PW_CHANGE, FUNC_RE_DEVICE, FUNC_RE_PORT})
            for (int code : {0, -5}) Show_ResultMsg(fn, f, r, code);
    });
    // The golden report row holds "<factory>" where the PWD column shows the
    // factory password setting.
    char pwd_cell[300];
    // The golden file holds a placeholder so it does not depend on the build settings.
    // "<factory>;" plus eight blanks is 18 characters, the same as the 17-wide padded cell plus
    // its space.
    snprintf(pwd_cell, sizeof pwd_cell, "%-17s ", ZVIO_FACTORY_PASSWORD ";");
    EXPECT_EQ(text, replace_all(golden("rows.txt"), "<factory>;        ", pwd_cell));
}

TEST(Tables, ReportRowReadsBackAsADeviceList) {
    CFG_STATE r = {};
    strcpy(r.model, "K8385");
    strcpy(r.server_name, "io-1");
    strcpy(r.ip, "192.168.127.254");
    strcpy(r.mac, "00:90:e8:00:00:01");
    strcpy(r.fw_ver, "1.2");
    std::string text = table_text([&](FILE* f) {
        Show_TitleMsg(FUNC_FW_REPORT, f);
        Show_ResultMsg(FUNC_FW_REPORT, f, r, 0);
    });
    // The report pads each field after its ';'. The list reader skips leading blanks, so the row
    // still parses.
    EXPECT_NE(text.find("K8385;              io-1;"), std::string::npos) << text;
    Scratch s;
    s.file("report.txt", text);
    std::unique_ptr<CFG_STATE[]> table(new CFG_STATE[kMaxDevices]());
    int count = 0;
    ASSERT_EQ(TRDTool_SetState(table.get(), (s.dir / "report.txt").c_str(), &count), 0);
    ASSERT_EQ(count, 1);
    const CFG_STATE& b = table[0];
    EXPECT_STREQ(b.model, "K8385");
    EXPECT_STREQ(b.server_name, "io-1");
    EXPECT_STREQ(b.ip, "192.168.127.254");
    EXPECT_STREQ(b.mac, "00:90:e8:00:00:01");
    EXPECT_STREQ(b.fw_ver, "1.2");
    EXPECT_STREQ(b.user, "");
    // An empty password is printed as the factory password, so that value is what the reader gets
    // back.
    EXPECT_STREQ(b.password, ZVIO_FACTORY_PASSWORD);
    for (const char* empty : {b.cfg_file, b.key, b.fw_file, b.ports}) EXPECT_STREQ(empty, "");
}

TEST(Tables, UnreachableList) {
    // Rows of 46 bytes, the size the unreachable-list printer takes.
    const char ips[2][46] = {"192.168.127.253", "x"};
    const int codes[2] = {-1, -205};
    std::string text = table_text([&](FILE* f) { Show_UnreachableIPMsg(f, ips, codes, 2); });
    EXPECT_EQ(text, golden("unreachable.txt"));
}

// ---- Operation record and export name -------------------------------------------------------

TEST(Operations, ExportPath) {
    CFG_STATE r = found_device();
    char path[257];
    // The name is model and address (dots turned into '_') and date, with ".ini" added after the
    // directory.
    Util_ExportPath("./", r, "20251107", path, sizeof path);
    EXPECT_STREQ(path, "./K8385_192_168_127_254_20251107.ini");
    Util_ExportPath("out/", r, "20251107", path, sizeof path);
    EXPECT_STREQ(path, "out/K8385_192_168_127_254_20251107.ini");
    // A name that does not fit is refused whole, never cut to another file's name.
    const std::string prefix(230, 'd');
    EXPECT_FALSE(Util_ExportPath((prefix + "/").c_str(), r, "20251107", path, sizeof path));
    EXPECT_STREQ(path, "");
}

TEST(Operations, RecordEndsWithinItsBuffer) {
    CFG_STATE r = {};
    strcpy(r.ip, "10.0.0.1");
    // Two hundred 'p' characters, longer than the record's password fields take.
    memset(r.password, 'p', 200);
    memset(r.user, 'u', 32);
    CMD_OPTION opt;
    TRDTool_InitOption(&opt);
    // The extra zeroed byte ends the 128-character login password, which has no terminator inside
    // the record.
    unsigned char buffer[DEV_OP_STRU_SIZE + 1] = {};
    dev_op_stru* op = reinterpret_cast<dev_op_stru*>(buffer);
    Util_FillOpRecord(FUNC_PW_CHANGE, opt, r, op);
    EXPECT_EQ(strlen(op->login_pwd), 128u) << "the password at 116 ends in the zeroed buffer";
    EXPECT_EQ(memcmp(op->pwd, std::string(20, 'p').data(), 20), 0);
    const uint64_t flags = op->opt_flags;  // a packed field: copy before comparing
    // A password change with default options asks for the user and reboot flags.
    EXPECT_EQ(flags, DEV_OPT_USER | DEV_OPT_REBOOT);
}

}  // namespace
