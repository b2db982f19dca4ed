// Helpers of the entry points: result-code conversion, the model printout,
// model names by id and the BCD conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plugin/model_list.h"
#include "plugin/plugin.h"

// From the table, codes inside a known range map with a fixed offset (1001→-100, 1004→-103,
// 3001→-111, 3012→-122, 4001→-123). Codes just past a range, such as 1005, 3013 and 5003, and
// unknown values such as 1, 999 and -11, all give -199. Some negative codes, such as -1, -5 and
// -140, pass through unchanged, while -129 becomes -12.
TEST(PluginUnits, ConvertErr) {
    struct Case {
        int in, want;
    } const cases[] = {
        {0, 0},        {1001, -100},  {1004, -103},  {1005, -199}, {1006, -104},  {2001, -5},
        {2002, -106},  {2005, -109},  {2006, -110},  {2007, -2},   {3001, -111},  {3012, -122},
        {3013, -199},  {4001, -123},  {4007, -129},  {4009, -131}, {4010, -133},  {4011, -134},
        {4012, -135},  {5000, -136},  {5002, -138},  {5003, -199}, {-1, -1},      {-2, -2},
        {-5, -5},      {-8, -8},      {-129, -12},   {-140, -140}, {-141, -141},  {-11, -199},
        {-12, -199},   {-16, -199},   {-100, -199},  {-9, -199},   {1, -199},     {999, -199},
    };
    for (const Case& c : cases) EXPECT_EQ(ConvertErr(c.in), c.want) << c.in;
    // 4007 first gives -129, and -129 maps again to -12, so a code must be converted exactly once.
    EXPECT_EQ(ConvertErr(ConvertErr(4007)), -12) << "converted twice";
}

// hex_bcd puts the tens digit in the high nibble and the units in the low nibble: 42 becomes 0x42.
// bcd_hex reverses it.
TEST(PluginUnits, Bcd) {
    EXPECT_EQ(hex_bcd(0), 0x00);
    EXPECT_EQ(hex_bcd(9), 0x09);
    EXPECT_EQ(hex_bcd(10), 0x10);
    EXPECT_EQ(hex_bcd(99), 0x99);
    EXPECT_EQ(bcd_hex(0x42), 42);
}

namespace {

// Standard rule list of n models M1..Mn, printed by dev_get_model.
std::string PrintModels(int n) {
    // Empties the list first so models left by an earlier call do not appear in this printout.
    ModelListUnload();
    for (int i = 1; i <= n; ++i) {
        ModelItem item{};
        std::snprintf(item.model, sizeof item.model, "M%d", i);
        std::snprintf(item.version, sizeof item.version, "ver1.0");
        EXPECT_EQ(ModelListInsert(&std_zarv_list, ModelListNewItem(item)), 0);
    }
    // dev_get_model writes to stdout, so its output is captured to compare as text.
    testing::internal::CaptureStdout();
    dev_get_model();
    std::string out = testing::internal::GetCapturedStdout();
    ModelListUnload();
    return out;
}

}  // namespace

TEST(PluginUnits, ModelPrintout) {
    // Models print five to a line, comma-separated, and each line ends in CRLF; an empty list
    // still prints one CRLF. With 11 models the lines hold 5, 5 and 1.
    EXPECT_EQ(PrintModels(0), "\r\n");
    EXPECT_EQ(PrintModels(1), "M1\r\n");
    EXPECT_EQ(PrintModels(5), "M1,M2,M3,M4,M5\r\n");
    EXPECT_EQ(PrintModels(6), "M1,M2,M3,M4,M5\r\nM6\r\n");
    EXPECT_EQ(PrintModels(11), "M1,M2,M3,M4,M5\r\nM6,M7,M8,M9,M10\r\nM11\r\n");
}

TEST(PluginUnits, ModelNameById) {
    // g_mlData is a global table, so it is zeroed before and after the test; otherwise the K8385
    // row would leak into other tests.
    std::memset(g_mlData, 0, sizeof g_mlData);
    std::snprintf(g_mlData[3].szModel, sizeof g_mlData[3].szModel, "K8385");
    g_mlData[3].wModuleType = 0x8385;
    char text[64];
    int length = 5;
    // A known id copies the model name into text and returns its length, 5. The passed length
    // grows from 5 to 10.
    EXPECT_EQ(CheckModuleType(0x8385, text, length), 5);
    EXPECT_STREQ(text, "K8385");
    EXPECT_EQ(length, 10);
    // An unknown id writes ":Unknown ID(0xABCD)\n", with the id in upper-case hex, and returns its
    // 20 characters.
    EXPECT_EQ(CheckModuleType(0xabcd, text, length), 20);
    EXPECT_STREQ(text, ":Unknown ID(0xABCD)\n");
    std::memset(g_mlData, 0, sizeof g_mlData);
}

// The version text keeps the BCD digits and drops a zero patch.
TEST(PluginUnits, VersionTextOfTheFirmware) {
    // Three standard versions of K1; only ver1.2 carries the import/export option.
    ModelListUnload();
    for (const char* v : {"ver1.2", "ver1.2.3", "ver10.1"}) {
        ModelItem item{};
        std::snprintf(item.model, sizeof item.model, "K1");
        std::snprintf(item.version, sizeof item.version, "%s", v);
        item.options = std::strcmp(v, "ver1.2") == 0 ? kOptFileImExport : 0;
        ASSERT_EQ(ModelListInsert(&std_zarv_list, ModelListNewItem(item)), 0);
    }
    // Customised exact versions tell which text was formed.
    ModelItem custom{};
    std::snprintf(custom.model, sizeof custom.model, "K1");
    std::snprintf(custom.version, sizeof custom.version, "ver10.1");
    custom.options = kOptFileImExport;
    ASSERT_EQ(ModelListInsert(&cv_zarv_list, ModelListNewItem(custom)), 0);
    dev_info_stru info{};
    std::snprintf(info.model, sizeof info.model, "K1");
    // fw_ver holds BCD bytes. 0x01020000 forms "ver1.2" because the zero patch is dropped, and
    // that version has the option. 0x01020300 forms "ver1.2.3", which lacks it, so the result is
    // NOT_ALLOWED. 0x10010000 forms "ver10.1": the standard entry has no option, so success shows
    // the customised entry was used. 0x01010000 forms "ver1.1", which is listed nowhere.
    info.fw_ver = 0x01020000;
    EXPECT_EQ(VerifyOptFlagOnly(info, kOptFileImExport), 0) << "1.2";
    info.fw_ver = 0x01020300;
    EXPECT_EQ(VerifyOptFlagOnly(info, kOptFileImExport), DEV_RC_NOT_ALLOWED) << "1.2.3";
    info.fw_ver = 0x10010000;
    EXPECT_EQ(VerifyOptFlagOnly(info, kOptFileImExport), 0) << "10.1 (customised)";
    info.fw_ver = 0x01010000;
    EXPECT_EQ(VerifyOptFlagOnly(info, kOptFileImExport), DEV_RC_FW_UNSUPPORTED) << "1.1";
    // Model K2 is in neither list.
    std::snprintf(info.model, sizeof info.model, "K2");
    EXPECT_EQ(VerifyOptFlagOnly(info, kOptFileImExport), DEV_RC_NOT_FOUND);
    ModelListUnload();
}
