// The model list: its enciphered file against openssl's, loading beside the
// program and from scratch files, id lines, rules and version order.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_helpers.h"
#include "plugin/model_list.h"
#include "zvio_settings.h"

namespace {

using zvtest::read_file;

// The ofstream is a temporary, so the file is written and closed by the end of that statement,
// before chmod sets its mode; the default 0600 leaves the pass phrase file readable by its owner
// only.
void write_file(const std::string& path, const std::string& data, mode_t mode = 0600) {
    std::ofstream(path, std::ios::binary) << data;
    chmod(path.c_str(), mode);
}

// readlink does not terminate its output, hence the byte kept free for the zero; the result is the
// link's text up to its last slash, so "/b/tests/plugin_test" gives "/b/tests", and "." when the
// link cannot be read. Only the non-RTU tests call it, hence [[maybe_unused]].
[[maybe_unused]] std::string exe_dir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = 0;
    std::string s = buf;
    return s.substr(0, s.rfind('/'));
}

// A private scratch directory with the pass phrase in a 0600 file, for
// openssl's -pass file:, so that it never shows on a command line.
class Scratch {
public:
    // Each test fixture builds its own Scratch, so every test gets a fresh directory; dir_ stays
    // empty when mkdtemp fails.
    Scratch() {
        char tmpl[] = "/tmp/zvio_ml_XXXXXX";
        dir_ = mkdtemp(tmpl) ? tmpl : "";
        // The pass phrase is the four build-time pieces joined; it is written with a line end
        // because openssl's file: source reads the file's first line.
        std::string pass = std::string(ZVIO_MODEL_LIST_PASSPHRASE_0) + ZVIO_MODEL_LIST_PASSPHRASE_1 +
                           ZVIO_MODEL_LIST_PASSPHRASE_2 + ZVIO_MODEL_LIST_PASSPHRASE_3;
        write_file(pass_file(), pass + "\n");
        // A second pass phrase file, for lists that must fail to decipher.
        write_file(dir_ + "/wrong", "not the pass phrase of this build\n");
    }
    // Removes the directory with everything the test left in it.
    ~Scratch() { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string pass_file() const { return dir_ + "/pass"; }

    // openssl enc over in -> out; true on success.
    bool openssl(const std::string& in, const std::string& out, bool decipher, bool wrong_pass = false) const {
        // With -nosalt, the key and IV come from the pass phrase alone, so the same input always
        // gives the same bytes and the output can be compared with the generator's file byte for
        // byte; stderr is dropped and only the exit status counts.
        std::string cmd = "openssl enc -aes-256-cbc -md md5 -nosalt" + std::string(decipher ? " -d" : "") +
                          " -pass file:'" + (wrong_pass ? path("wrong") : pass_file()) + "' -in '" + in +
                          "' -out '" + out + "' 2>/dev/null";
        return std::system(cmd.c_str()) == 0;
    }

    // Enciphers plain text into a list file and returns its path.
    std::string list(const std::string& text, bool wrong_pass = false) const {
        // Every call overwrites plain.txt and list.ini, so a returned path holds only the latest
        // list and must be loaded before the next call; a failed openssl is reported but the path
        // is still returned.
        write_file(path("plain.txt"), text);
        std::string out = path("list.ini");
        EXPECT_TRUE(openssl(path("plain.txt"), out, false, wrong_pass));
        return out;
    }

private:
    std::string dir_;
};

class ModelList : public ::testing::Test {
protected:
    // The lists are process-wide, so both ends of each test unload them; zeroing the table lets a
    // test check that entries past the count stay zero.
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    void Reset() {
        ModelListUnload();
        std::memset(table_, 0, sizeof table_);
        count_ = 0;
    }
    // The tests read count_ afterwards as the number of id lines the parse took into table_.
    int Load(const std::string& path) { return ModelListParseFile(path.c_str(), table_, count_); }
    // Item versions of one model in list order; empty when the model is not in that list.
    std::vector<std::string> Versions(ModelEntry* list, const char* model) {
        std::vector<std::string> v;
        if (ModelEntry* e = ModelListSearch(model, list))
            for (ModelItem* it = e->items; it; it = it->next) v.push_back(it->version);
        return v;
    }

    _ML_ID_STRUCT table_[kMLTableSize];
    int count_ = 0;
    // Declared last, so it is destroyed before the fixture's other members, and each test gets its
    // own directory.
    Scratch scratch_;
};

const std::string kFixtures = ZVIO_FIXTURES_DIR;

}  // namespace

#if !ZVIO_RTU_BUILD
// The lists beside the tests are the generator's; openssl must make the same
// bytes from the fixtures and decipher them back to the fixtures.
TEST_F(ModelList, GeneratorEqualsOpenssl) {
    // Each plain fixture paired with the enciphered list the build puts beside the test program.
    for (auto [plain, ini] : {std::pair{"model_list.txt", "k8355_model.ini"}, {"model_list_rtu.txt", "u7055_model.ini"}}) {
        std::string made = exe_dir() + "/" + ini;
        ASSERT_TRUE(scratch_.openssl(kFixtures + "/" + plain, scratch_.path("enc"), false));
        EXPECT_EQ(read_file(scratch_.path("enc")), read_file(made)) << ini;
        // Deciphering the generator's file, not openssl's, checks the direction openssl's own
        // output would not.
        ASSERT_TRUE(scratch_.openssl(made, scratch_.path("dec"), true));
        EXPECT_EQ(read_file(scratch_.path("dec")), read_file(kFixtures + "/" + plain)) << ini;
    }
}
#endif

// The build's own list beside the program, with its id table and rule lists.
#if ZVIO_RTU_BUILD
using ModelListRtu = ModelList;
TEST_F(ModelListRtu, LoadsBesideTheProgram) {
    ASSERT_EQ(ModelListParse(table_, count_), 0);
    EXPECT_STREQ(zarv_list_ver, "RTU model list build 20261201");
    ASSERT_EQ(count_, 1);
    EXPECT_STREQ(table_[0].szModel, "U7085");
    // The unary plus prints byte-sized fields as numbers in a failure message instead of as
    // characters.
    EXPECT_EQ(+table_[0].wModuleType, 0x7085);
}
#else
TEST_F(ModelList, LoadsBesideTheProgram) {
    ASSERT_EQ(ModelListParse(table_, count_), 0);
    EXPECT_STREQ(zarv_list_ver, "Model list build 20261201");
    struct Want {
        const char* model;
        u16 id;
        u8 flag;
        int kind;
    } const want[] = {{"K8385", 0x8385, 0, 116}, {"K8385T", 0x8386, 1, 116}, {"K8388", 0x8388, 0, 116},
                      {"K8395", 0x8395, 0, 121}, {"K8389", 0x8389, 0, 0},    {"K8384", 0x8384, 0, 24}};
    ASSERT_EQ(count_, 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_STREQ(table_[i].szModel, want[i].model);
        EXPECT_EQ(+table_[i].wModuleType, want[i].id) << want[i].model;
        EXPECT_EQ(+table_[i].byFlag, want[i].flag) << want[i].model;
        EXPECT_EQ(+table_[i].nKind, want[i].kind) << want[i].model;
    }
    // Zero because Reset cleared the whole table, not because the parse wrote it.
    EXPECT_EQ(+table_[6].wModuleType, 0) << "entries past the count stay zero";
    // Models in the order they first appear, each model's items ascending.
    std::vector<std::string> models;
    // Both rule lists are chains of entries linked through next, one entry per model.
    for (ModelEntry* e = std_zarv_list; e; e = e->next) models.push_back(e->model);
    EXPECT_EQ(models, (std::vector<std::string>{"K8385", "K8388", "K8395"}));
    EXPECT_EQ(Versions(std_zarv_list, "K8385"), (std::vector<std::string>{"ver1.0", "ver2.0", "ver3.0"}));
    // The customised list keeps its own items, apart from the standard list's.
    EXPECT_EQ(Versions(cv_zarv_list, "K8385"), (std::vector<std::string>{"ver1.5", "ver2.5"}));
}

// The same logic runs in both builds: the rest is tested once.
TEST_F(ModelList, RulesOfTheFixture) {
    // Results: 0 granted, -2 option missing, -3 below the first standard item, -1 model without
    // rules. A customised item rules only its exact version; otherwise the highest standard item
    // not above the version does. For 1.6 there is no customised 1.6, and of ver1.0, ver2.0 and
    // ver3.0 the highest not above 1.6 is ver1.0, which grants FILE_IMEXPORT, so 0.
    ASSERT_EQ(Load(exe_dir() + "/k8355_model.ini"), 0);
    struct Case {
        const char* what;
        const char* model;
        const char* version;
        unsigned option;
        int want;
    } const cases[] = {
        {"below the first standard item", "K8385", "0.9", kOptFileImExport, -3},
        {"first item rules its own version", "K8385", "1.0", kOptFileImExport, 0},
        {"first item lacks the option", "K8385", "1.0", kOptNoRebootDev, -2},
        {"customised 1.5 decides", "K8385", "1.5", kOptFileImExport, 0},
        {"customised 1.5 decides, option missing", "K8385", "1.5", kOptNoRebootDev, -2},
        {"1.6 falls to the standard list (ver1.0)", "K8385", "1.6", kOptFileImExport, 0},
        {"1.9 still ruled by ver1.0", "K8385", "1.9", kOptNoRebootDev, -2},
        {"2.0 ruled by ver2.0", "K8385", "2.0", kOptNoRebootDev, 0},
        {"customised 2.5 lacks the option", "K8385", "2.5", kOptFileImExport, -2},
        {"customised 2.5 grants its own", "K8385", "2.5", kOptUserAccount, 0},
        {"2.9.9 ruled by ver2.0", "K8385", "2.9.9", kOptFileImExport, 0},
        {"3.0 ruled by ver3.0", "K8385", "3.0", kOptFileImExport, -2},
        {"7.3 ruled by the last item", "K8385", "7.3", kOptNoRebootDev, 0},
        {"10.1 above 3.0 numerically", "K8385", "10.1", kOptFileImExport, -2},
        {"other model, option missing", "K8388", "1.0", kOptFileImExport, -2},
        {"id-table model without rules", "K8389", "1.0", kOptFileImExport, -1},
        {"unknown model", "K9999", "1.0", kOptFileImExport, -1},
        {"names match exactly", "K838", "1.0", kOptFileImExport, -1},
    };
    for (const Case& c : cases) {
        char v[32];
        // The version goes in as a writable array rather than a string literal.
        std::snprintf(v, sizeof v, "%s", c.version);
        EXPECT_EQ(ModelListCheckRule(c.model, v, c.option), c.want) << c.what;
    }
}

// Per the cases, fields compare as numbers ("1.10" after "1.9"), leading zeros do not count, a
// non-digit field counts as 0, an empty field between dots vanishes, an extra trailing field makes
// a version larger, and numbers too long for any integer type still compare.
TEST(ModelListVersion, Compare) {
    struct Case {
        const char *a, *b;
        int want;
    } const cases[] = {
        {"1.2", "1.2.0", -1}, {"1.2.0", "1.2", 1}, {"1.10", "1.9", 1}, {"1.9", "1.10", -1},
        {"1.2", "1.2", 0},    {"01.2", "1.2", 0},  {"2", "10", -1},    {"x.1", "0.1", 0},
        {"1..2", "1.2", 0},   {"", "", 0},         {"", "1", -1},
        {"99999999999999999999999.1", "99999999999999999999999.2", -1},
    };
    for (const Case& c : cases) {
        char a[80], b[80];
        std::snprintf(a, sizeof a, "%s", c.a);
        std::snprintf(b, sizeof b, "%s", c.b);
        EXPECT_EQ(CompareVersion(a, b), c.want) << c.a << " vs " << c.b;
    }
}

// Per the cases: model, hex id (bad hex gives 0xFFFF), flag (T is 1) and an optional kind (R1V2
// prefix 121, RM 24, other text 116, absent 0). Fewer than three fields, a leading comma or a
// model of 24 characters or more leaves the line out.
TEST(ModelListIdLine, Fields) {
    struct Case {
        const char* line;
        bool taken;
        u16 id;
        u8 flag;
        int kind;
    } const cases[] = {
        {"K8385,8385,T", true, 0x8385, 1, 0},
        {"A,1,N,R1V2", true, 1, 0, 121},
        {"A,1,N,R1V2x", true, 1, 0, 121},
        {"A,1,N,R1x", true, 1, 0, 116},
        {"A,1,N,RM", true, 1, 0, 24},
        {"A,1,N,rm", true, 1, 0, 116},
        {"A,1,N,R1,extra,fields,are,not,used,at,all", true, 1, 0, 116},
        {"A,abcd,Tx,R1", true, 0xabcd, 1, 116},
        {"A,8z85,N,R1", true, 0xFFFF, 0, 116},
        {"A,1,,N", true, 1, 0, 0},  // empty fields vanish: N is the third
        {"A,1", false, 0, 0, 0},
        {"A", false, 0, 0, 0},
        {"", false, 0, 0, 0},
        {",A,1,N,R1", false, 0, 0, 0},
        {"ABCDEFGHIJKLMNOPQRSTUVW,1,N", true, 1, 0, 0},     // 23 characters
        {"ABCDEFGHIJKLMNOPQRSTUVWX,1,N", false, 0, 0, 0},   // 24 characters
    };
    for (const Case& c : cases) {
        // Zeroed, so the fields of a line that is left out can be told from those of a taken one.
        _ML_ID_STRUCT e{};
        int count = 0;
        char line[256];
        std::snprintf(line, sizeof line, "%s", c.line);
        LoadModelList(line, &e, count);
        EXPECT_EQ(count, c.taken ? 1 : 0) << c.line;
        if (!c.taken) continue;
        EXPECT_EQ(+e.wModuleType, c.id) << c.line;
        EXPECT_EQ(+e.byFlag, c.flag) << c.line;
        EXPECT_EQ(+e.nKind, c.kind) << c.line;
    }
}

TEST_F(ModelList, LoadFailures) {
    const std::string good_rules = "Standard Version\nK1 | ver1.0 | FILE_IMEXPORT\n";
    // -1 for a file that cannot be opened; every fault in the content, the deciphering included,
    // gives -2.
    EXPECT_EQ(Load(scratch_.path("missing.ini")), -1);
    EXPECT_EQ(Load(scratch_.list(good_rules + "[DAC_PRIVATE_DATA]\nK1,1,N,R1\n")), -2) << "no Customized Version";
    Reset();
    EXPECT_EQ(Load(scratch_.list("Customized Version\n[DAC_PRIVATE_DATA]\nK1,1,N\n")), -2) << "no Standard Version";
    Reset();
    EXPECT_EQ(Load(scratch_.list("Customized Version\n" + good_rules + "K1 | 2.0 | FILE_IMEXPORT\nK1 | ver3.0 |\n")),
              -2)
        << "a version without ver";
    // A fault stops the parse but does not unload what was read before it.
    EXPECT_EQ(Versions(std_zarv_list, "K1"), std::vector<std::string>{"ver1.0"}) << "what loaded before stays";
    Reset();
    EXPECT_EQ(Load(scratch_.list("Customized Version\n" + good_rules, true)), -2) << "wrong pass phrase";
}

// Lines without LF at the end, CR LF endings, skipped and cut rule lines,
// out-of-order and equal versions, build-line detection, a full id table.
TEST_F(ModelList, TextForms) {
    // Whitespace inside a model name is dropped ("K 1" is K1), lines with fewer than two
    // separators are skipped, items sort by number so ver10.0 follows ver2.0, and model and
    // version are cut to 63 characters.
    std::string text =
        "Customized Version\r\n"
        "Build of this list ver 7\r\n"  // "ver" without "Ver": the build line
        "no separators here\r\n"
        "only | one separator\r\n"
        "\r\n"
        "Standard Version\r\n"
        "K 1 | ver2.0 | NO_REBOOT_DEV\r\n"
        "K1 | ver1.5 | FILE_IMEXPORT\r\n"
        "K1|ver1.5|USER_ACCOUNT\r\n"
        "K1\t|\tver10.0 | RESTART_PORT FILE_DECRYPT\r\n" +
        std::string(100, 'M') + " | ver" + std::string(100, '1') + " | FILE_IMEXPORT\r\n"
        "Build Version ver2\r\n"  // both "ver" and "Ver": not a build line
        "[DAC_PRIVATE_DATA]\r\n";
    // 105 id lines plus LAST, more than the table holds, so the parse stops at kMLTableSize
    // entries and LAST is left out.
    for (int i = 0; i < 105; ++i) text += "M" + std::to_string(i) + "," + std::to_string(i + 1) + ",N,R1\r\n";
    text += "LAST,beef,T,R1V2";  // no line end
    ASSERT_EQ(Load(scratch_.list(text)), 0);
    EXPECT_STREQ(zarv_list_ver, "Build of this list ver 7");
    EXPECT_EQ(Versions(std_zarv_list, "K1"), (std::vector<std::string>{"ver1.5", "ver1.5", "ver2.0", "ver10.0"}));
    ModelEntry* k1 = ModelListSearch("K1", std_zarv_list);
    ASSERT_NE(k1, nullptr);
    EXPECT_EQ(k1->items->options, kOptFileImExport) << "equal versions keep the list's order";
    EXPECT_EQ(k1->items->next->options, kOptUserAccount);
    EXPECT_EQ(k1->items->next->next->next->options, kOptRestartPort | kOptFileDecrypt);
    // The cut model is the second entry because models keep the order they first appear in.
    ModelEntry* longest = std_zarv_list->next;
    ASSERT_NE(longest, nullptr);
    EXPECT_EQ(std::strlen(longest->model), 63u);
    EXPECT_EQ(std::strlen(longest->items->version), 63u);
    EXPECT_EQ(count_, kMLTableSize) << "id lines past the table are ignored";
    EXPECT_STREQ(table_[99].szModel, "M99");

    // An unterminated last id line is taken when the table has room.
    Reset();
    // A short table has room for LAST, which shows that a last line without a line end is still
    // read.
    ASSERT_EQ(Load(scratch_.list("Customized Version\nStandard Version\n[DAC_PRIVATE_DATA]\nK1,1,N\nLAST,beef,T,R1V2")),
              0);
    ASSERT_EQ(count_, 2);
    EXPECT_STREQ(table_[1].szModel, "LAST");
    EXPECT_EQ(+table_[1].wModuleType, 0xbeef);
    EXPECT_EQ(+table_[1].nKind, 121);
}

TEST_F(ModelList, PlainIdFile) {
    // An id line over 199 characters is cut there; its rest is no id line.
    std::string long_line = "K3,3,N,R1," + std::string(189, 'x') + "K4,4,N,R1";
    // A plain file, not enciphered: lines before the [DAC_PRIVATE_DATA] marker are not id lines,
    // so K1 is left out.
    write_file(scratch_.path("plain.ml"), "K1,1,N\n[DAC_PRIVATE_DATA]\nK2,2,T,RM\n" + long_line + "\nK5,5,N\n");
    std::string p = scratch_.path("plain.ml");
    // The path goes in through data(), a writable char pointer.
    EXPECT_EQ(LoadMLFile(p.data(), table_, count_), 0);
    ASSERT_EQ(count_, 3);
    EXPECT_STREQ(table_[0].szModel, "K2");
    EXPECT_EQ(+table_[0].nKind, 24);
    EXPECT_STREQ(table_[1].szModel, "K3");
    EXPECT_STREQ(table_[2].szModel, "K5");
    std::string missing = scratch_.path("none");
    EXPECT_EQ(LoadMLFile(missing.data(), table_, count_), -1);
}
#endif  // !ZVIO_RTU_BUILD
