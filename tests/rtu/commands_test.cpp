// The command set against the simulated controller: reply lengths, counts,
// error words and what reaches the caller's records. Every frame the
// client sent is then checked by pymodbus's CRC (tests/peers/rtu_crc.py).
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>

#include "common/test_helpers.h"
#include "rtu/ZvrtuIO.h"
#include "rtu_fixture.h"

using namespace rtutest;

namespace {

std::vector<uint8_t> Zeros(size_t n) { return std::vector<uint8_t>(n, 0); }
// Pads head with zeros up to total bytes. For example, Le({2, 0, 9}, 14) is 2, 0, 9 followed by
// eleven zeros.
std::vector<uint8_t> Le(std::vector<uint8_t> head, size_t total) {
    head.resize(total, 0);
    return head;
}

}  // namespace

class RtuCommands : public RtuTest {
protected:
    // The frames the client sent all pass the independent CRC check.
    void CheckCrcOfAllFrames() {
        const char* py = "/usr/bin/python3";
        // The check is skipped, not failed, when python3 or pymodbus is absent.
        if (access(py, X_OK) != 0) GTEST_SKIP() << "/usr/bin/python3 is not installed";
        if (std::system("/usr/bin/python3 -c 'import pymodbus' 2>/dev/null") != 0)
            GTEST_SKIP() << "python3-pymodbus is not installed";
        char path[] = "/tmp/rtu_frames_XXXXXX";
        // mkstemp only reserves a unique name. Its descriptor is closed and the file is rewritten
        // through an ofstream.
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        {
            std::ofstream out(path);
            // One sent frame per line, written in hex.
            for (const auto& f : Sent()) out << Hex(f) << "\n";
        }
        // ZVIO_TESTS_DIR is a string literal pasted onto the script path. An exit status of 0
        // means every frame passed.
        const std::string cmd = std::string(py) + " " ZVIO_TESTS_DIR "/peers/rtu_crc.py " + path + " >/dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        unlink(path);
    }
};

// One table of commands, each with a scripted reply, the expected code and an optional check of
// the caller's records. The records below are shared by all cases, so cases that test what was
// written fill them first with 0xEE or 0xA5 to see which bytes changed.
TEST_F(RtuCommands, RepliesAndRecords) {
    struct Case {
        const char* what;
        uint16_t fc;
        std::vector<uint8_t> reply;  // scripted reply data; empty: the default
        std::function<int()> call;
        int want;
        std::function<void()> check;
    };
    // IEC info has two leading bytes, a two-byte count and eight bytes per item, so two items fill
    // 20 bytes and the first item's value starts at byte 4.
    _IEC_GET_RESOURCE iec;
    // The system log reply has six leading bytes, with its count in bytes 4 and 5, and 14 bytes
    // per item. One item plus a spare byte is therefore refused.
    _SYSTEM_LOG_GET log;
    // Config errors carry their count in the first two bytes and six bytes per item. A count of 2
    // needs 14 bytes, 13 bytes give 2004, and the first item's value, 9, starts at byte 2.
    _CONFIG_ERRORS_DATA cfg;
    _IEC_GET_RESOURCE_BY_IXL ixl;
    _CONFIG_RELEASE_DATE_RES date;
    // idx is value-initialised; the log-index case sets wCount to 1 before its call.
    _LOG_RETRIEVE_FILE_INDEX_GET idx{};
    _LOG_RETRIEVE_FILE_INDEX_GET_RES idxres;
    // For channel status the word comes from bytes 3 and 4 (78 56 gives 0x5678). Byte 2 set to 1
    // leaves the 0xEE-filled area untouched, while 0 fills it from byte 13 on (61 62).
    _READ_CHANNEL_STATUS chan;
    uint8_t attr[3] = {0, 0, 0};
    // attr, word and words receive results; words takes one word per channel or setting.
    uint16_t word = 0, words[4] = {0, 0, 0, 0};
    _WRITE_CHANNEL_STATUS items[2] = {};
    uint8_t v1[] = {'a', 'b'}, v2[] = {'c'};
    // Each setting is an id, a length and a pointer to its bytes: id 1 with ab, id 2 with c.
    _SET_STRING_SETTING settings[2] = {{1, 2, v1}, {2, 1, v2}};
    const std::string name = "cfg.ini";

    // A reply of a length the command does not take gives 2004. A count above the command's limit
    // (51 for IEC info and the system log, 11 for the log index) gives 4013. IEC reset and client
    // type hand the reply word back as the code, 0x1234 being 4660.
    const Case cases[] = {
        {"file attribute: 5 bytes", 30005, {0, 0, 7, 8, 9}, [&] { return ZVRTU_GetFileAttribute(h, C(name), attr); }, 0,
         [&] { EXPECT_EQ(Hex({attr[0], attr[1], attr[2]}), "07 08 09"); }},
        {"file attribute: 4 bytes", 30005, {0, 0, 7, 8}, [&] { return ZVRTU_GetFileAttribute(h, C(name), attr); }, 2004, nullptr},
        {"file attribute: 6 bytes", 30005, {0, 0, 7, 8, 9, 1}, [&] { return ZVRTU_GetFileAttribute(h, C(name), attr); }, 2004, nullptr},
        {"set attribute: 3 bytes", 30006, {0, 0, 0}, [&] { return ZVRTU_SetFileAttribute(h, C(name), attr); }, 2004, nullptr},
        {"set attribute: 1 byte", 30006, {0}, [&] { return ZVRTU_SetFileAttribute(h, C(name), attr); }, 2004, nullptr},
        {"model info: word to the caller", 30007, {0x34, 0x12}, [&] { uint32_t v = 5; return ZVRTU_UpgradeModelInfo(h, 1, &v, &word); }, 0,
         [&] { EXPECT_EQ(word, 0x1234); }},
        {"model info: 3 bytes", 30007, {0, 0, 0}, [&] { uint32_t v = 5; return ZVRTU_UpgradeModelInfo(h, 1, &v, &word); }, 2004, nullptr},
        {"delete: 1 byte", 30205, {0}, [&] { return ZVRTU_DeleteFileAndFolder(h, C(name)); }, 2004, nullptr},
        {"delete: 3 bytes", 30205, {0, 0, 0}, [&] { return ZVRTU_DeleteFileAndFolder(h, C(name)); }, 2004, nullptr},
        {"network setting: 3 bytes", 30601, {0, 0, 0}, [&] { return ZVRTU_SetNetworkSetting(h, 1, 0, nullptr, &word); }, 2004, nullptr},
        {"IEC info: count 51", 30011, Le({0, 0, 51, 0}, 4 + 8 * 51), [&] { return ZVRTU_IECGetInfo(h, &iec); }, 4013,
         [&] { EXPECT_EQ(uint32_t(iec.items[0].dwValue1), 0xA5A5A5A5u); }},
        {"IEC info: 2 items", 30011, Le({0, 0, 2, 0, 1, 0, 0, 0}, 4 + 16), [&] { return ZVRTU_IECGetInfo(h, &iec); }, 0,
         [&] { EXPECT_EQ(int(iec.wCount), 2); EXPECT_EQ(uint32_t(iec.items[0].dwValue1), 1u); }},
        {"system log: one byte too many", 30012, Le({0, 0, 0, 0, 1, 0}, 6 + 14 + 1), [&] { return ZVRTU_SystemLogGetEnable(h, &log); }, 2004, nullptr},
        {"system log: count 51", 30012, Le({0, 0, 0, 0, 51, 0}, 6), [&] { return ZVRTU_SystemLogGetEnable(h, &log); }, 4013, nullptr},
        {"config errors: 1 byte", 30014, {0}, [&] { return ZVRTU_GetConfigErrors(h, &cfg); }, 4007, nullptr},
        {"config errors: items short", 30014, Le({2, 0}, 2 + 6 + 5), [&] { return ZVRTU_GetConfigErrors(h, &cfg); }, 2004, nullptr},
        {"config errors: 2 items", 30014, Le({2, 0, 9}, 2 + 12), [&] { return ZVRTU_GetConfigErrors(h, &cfg); }, 0,
         [&] { EXPECT_EQ(int(cfg.wCount), 2); EXPECT_EQ(uint32_t(cfg.items[0].dwValue), 9u); }},
        {"by IXL: 3 bytes", 30015, {0, 0, 0}, [&] { return ZVRTU_IECGetInfoByIXL(h, &ixl); }, 4007, nullptr},
        {"log index: count 11", 30016, Le({0, 0, 11, 0}, 4 + 44), [&] { idx.wCount = 1; return ZVRTU_GetAKVSLogRetrieveFileIndex(h, idx, &idxres); }, 4013, nullptr},
        {"release date: 20 bytes", 30017, {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18},
         [&] { std::memset(&date, 0xEE, sizeof date); return ZVRTU_GetConfigReleaseDate(h, &date); }, 0,
         [&] {
             // The 18 bytes after the two leading bytes are copied, and the rest of the
             // 0xEE-filled record must come back zeroed.
             const uint8_t* p = reinterpret_cast<const uint8_t*>(&date);
             EXPECT_EQ(p[0], 1);
             EXPECT_EQ(p[17], 18);
             for (size_t i = 18; i < sizeof date; ++i) EXPECT_EQ(p[i], 0) << i;
         }},
        {"IEC reset: word thrown", 30010, {0x34, 0x12}, [&] { return ZVRTU_IECReset(h); }, 4660, nullptr},
        {"channel status: byte 2 = 1", 30100, Le({0, 0, 1, 0x78, 0x56}, 20),
         [&] { std::memset(&chan, 0xEE, 8); return ZVRTU_ReadChannelStatus(h, 1, 2, &word, &chan); }, 0,
         [&] { EXPECT_EQ(word, 0x5678); EXPECT_EQ(chan.data[0], 0xEE); }},
        {"channel status: area gets the rest", 30100, Le({0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x61, 0x62}, 15),
         [&] { return ZVRTU_ReadChannelStatus(h, 1, 2, &word, &chan); }, 0,
         [&] { EXPECT_EQ(word, 1); EXPECT_EQ(chan.data[0], 0x61); EXPECT_EQ(chan.data[1], 0x62); }},
        {"channel status: 12 bytes", 30100, Zeros(12), [&] { return ZVRTU_ReadChannelStatus(h, 1, 2, &word, &chan); }, 2004, nullptr},
        {"write channels: 2 results", 30101, {1, 0, 2, 0}, [&] { return ZVRTU_WriteChannelStatus(h, 2, items, words); }, 0,
         [&] { EXPECT_EQ(words[0], 1); EXPECT_EQ(words[1], 2); }},
        {"write channels: 3 bytes", 30101, {1, 0, 2}, [&] { return ZVRTU_WriteChannelStatus(h, 2, items, words); }, 2004, nullptr},
        {"string settings: 2 words", 30602, {5, 0, 6, 0}, [&] { return ZVRTU_SetString(h, 2, settings, words); }, 0,
         [&] {
             EXPECT_EQ(words[0], 5);
             EXPECT_EQ(Hex(LastData()), "02 01 02 61 62 02 01 63");
         }},
        {"network setting mode 3: one byte", 30601, {}, [&] { return ZVRTU_SetNetworkSetting(h, 3, 2, settings, &word); }, 0,
         [&] { EXPECT_EQ(Hex(LastData()), "03"); }},
        {"network setting mode 0: items", 30601, {}, [&] { return ZVRTU_SetNetworkSetting(h, 0, 2, settings, &word); }, 0,
         [&] { EXPECT_EQ(Hex(LastData()), "00 01 02 61 62 02 01 63"); }},
        {"restart: 33 bytes", 30002, Zeros(33), [&] { return ZVRTU_Restart(h); }, 2004, nullptr},
        {"restart: word 1", 30002, {1, 0}, [&] { return ZVRTU_Restart(h); }, 2004, nullptr},
        {"client type: word thrown", 30604, {0x05, 0x80}, [&] { return ZVRTU_SendClientTypeToDevice(h, 3); }, 0x8005, nullptr},
        {"device status: byte 3", 30004, {0, 0, 9, 0x77}, [&] { uint8_t s = 0; int rc = ZVRTU_CheckDeviceStatus(h, 9, &s); word = s; return rc; }, 0,
         [&] { EXPECT_EQ(word, 0x77); }},
        {"MAC exists: bytes 0-1", 30701, {3, 4}, [&] { _GATEWAY_CHECK_DEVICE_MAC_EXIST m{}; _GATEWAY_CHECK_DEVICE_MAC_EXIST_RES r{}; int rc = ZVRTU_CheckDeviceMACExist(h, m, &r); word = uint16_t(r.byResult[0] | r.byResult[1] << 8); return rc; }, 0,
         [&] { EXPECT_EQ(word, 0x0403); }},
    };
    for (const Case& c : cases) {
        // Scripts are cleared so that one case's reply never answers the next; an empty reply
        // leaves the device's default answer.
        dev.ClearScripts();
        if (!c.reply.empty()) dev.SetReply(c.fc, c.reply);
        // Refilled before each call, so the count-51 case can show by 0xA5A5A5A5 that no item was
        // copied.
        std::memset(&iec, 0xA5, sizeof iec);
        EXPECT_EQ(c.call(), c.want) << c.what;
        if (c.check) {
            SCOPED_TRACE(c.what);
            c.check();
        }
    }
    // Runs once, over every frame that all the cases above sent.
    CheckCrcOfAllFrames();
}

// Each request past a limit returns 1003 without sending. The restart afterwards must succeed and
// must be the only frame sent.
TEST_F(RtuCommands, RequestsOverTheirLimitsAreRefusedUnsent) {
    _SYSTEM_LOG_SET set{};
    set.wCount = 51;
    _SYSTEM_LOG_SET_RES res;
    std::vector<_WRITE_CHANNEL_STATUS> many(600);
    std::vector<uint16_t> results(600);
    // A 256-character name is refused like the counts, with 1003.
    const std::string longName(256, 'n');
    uint8_t attr[3] = {};
    uint16_t word = 0;
    _LOG_RETRIEVE_FILE_INDEX_GET idx{};
    idx.wCount = 11;
    _LOG_RETRIEVE_FILE_INDEX_GET_RES idxres;
    std::vector<_SET_STRING_SETTING> strings(256, _SET_STRING_SETTING{1, 0, nullptr});
    uint32_t values[1] = {0};
    const struct {
        const char* what;
        std::function<int()> call;
    } cases[] = {
        {"system log set of 51", [&] { return ZVRTU_SystemLogSetEnable(h, set, &res); }},
        {"write channels of 600", [&] { return ZVRTU_WriteChannelStatus(h, 600, many.data(), results.data()); }},
        {"write channels of -1", [&] { return ZVRTU_WriteChannelStatus(h, -1, many.data(), results.data()); }},
        {"256-character name", [&] { return ZVRTU_GetFileAttribute(h, C(longName), attr); }},
        {"log index of 11", [&] { return ZVRTU_GetAKVSLogRetrieveFileIndex(h, idx, &idxres); }},
        {"256 string settings", [&] { return ZVRTU_SetString(h, 256, strings.data(), results.data()); }},
        {"model info of -1", [&] { return ZVRTU_UpgradeModelInfo(h, -1, values, &word); }},
        {"network settings of -1", [&] { return ZVRTU_SetNetworkSetting(h, 0, -1, nullptr, &word); }},
    };
    for (const auto& c : cases) EXPECT_EQ(c.call(), 1003) << c.what;
    ASSERT_EQ(ZVRTU_Restart(h), 0);
    EXPECT_EQ(Sent().size(), 1u);  // only the restart went out
}

// The file commands of the transfers, one exchange each.
TEST_F(RtuCommands, FileInformationAndUploadChunk) {
    dev.SetFile("fw.bin", {1, 2, 3});
    const std::string unknown = "none.bin", known = "fw.bin";
    _PGM_GET_FILE_INFO_ACK ack;
    // The file commands are members of the module behind the handle, not free functions.
    CModuleRTU& m = zvrtuio.At(h);
    m.GetFileInfo({0, 5, 0, uint8_t(unknown.size()), reinterpret_cast<const uint8_t*>(unknown.data())}, &ack);
    // An unknown name is reported through status 1 in the acknowledgement, while the call itself
    // carries on.
    EXPECT_EQ(int(ack.wStatus), 1);
    m.GetFileInfo({0, 5, 3, uint8_t(known.size()), reinterpret_cast<const uint8_t*>(known.data())}, &ack);
    EXPECT_EQ(int(ack.wStatus), 0);
    EXPECT_EQ(uint32_t(ack.dwFileSize), 3u);
    // The request ends with the name's length, 06, followed by fw.bin in ASCII.
    EXPECT_EQ(Hex(LastData()), "00 05 03 00 00 00 06 66 77 2E 62 69 6E");

    const uint8_t chunk[] = {9, 8};
    // Starts at 0xFFFF so that a call leaving it untouched would show.
    uint16_t word = 0xFFFF;
    m.UploadFileToDevice({0, 5, 3, 2, uint8_t(known.size()), reinterpret_cast<const uint8_t*>(known.data()), chunk}, &word);
    EXPECT_EQ(word, 0);
    // The two-byte chunk lands after the three bytes the file already held.
    EXPECT_EQ(Hex(dev.file("fw.bin")), "01 02 03 09 08");

    const struct {
        const char* what;
        size_t length;
    } lengths[] = {{"22 bytes", 22}, {"24 bytes", 24}};
    // Replies of 22 and 24 bytes are both refused with 2004, the code that CodeOf takes from the
    // call.
    for (const auto& c : lengths) {
        dev.SetReply(30202, Zeros(c.length));
        EXPECT_EQ(zvtest::CodeOf([&] { m.GetFileInfo({0, 0, 0, 1, reinterpret_cast<const uint8_t*>("x")}, &ack); }), 2004)
            << c.what;
    }
    dev.SetReply(30203, {7, 0});
    // A status word of 7 is both the call's code and the value written to word.
    EXPECT_EQ(zvtest::CodeOf([&] { m.UploadFileToDevice({0, 0, 0, 0, 1, reinterpret_cast<const uint8_t*>("x"), chunk}, &word); }), 7);
    EXPECT_EQ(word, 7);
}
