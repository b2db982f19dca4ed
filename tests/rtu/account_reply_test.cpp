// Replies to the 7085 login made by the openssl command line and handed
// out by the simulated controller as they are.
#include "account_fixture.h"

using namespace rtutest;

namespace {

// Builds raw reply bytes with openssl, so the core's decipherment is checked against an
// independent cipher.
class AccountReply : public AccountTest {
protected:
    // Status word 0, then the header (kind, 0, length LE, filler) and the
    // payload, each enciphered by openssl on its own.
    std::vector<uint8_t> Reply(uint8_t kind, uint32_t length, const std::string& payload) {
        // The length goes in little-endian: 12 becomes 0C 00 00 00.
        std::vector<uint8_t> header = {kind, 0, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16),
                                       uint8_t(length >> 24)};
        // Fifteen bytes, so that openssl's padding makes the header exactly one 16-byte block.
        header.resize(15, 0xC3);
        std::vector<uint8_t> out = {0, 0};
        const auto h1 = Openssl(true, header);
        out.insert(out.end(), h1.begin(), h1.end());
        if (!payload.empty()) {
            const auto p = Openssl(true, std::vector<uint8_t>(payload.begin(), payload.end()));
            out.insert(out.end(), p.begin(), p.end());
        }
        return out;
    }
    std::vector<uint8_t> Json(const std::string& json, const std::string& filler = "") {
        // The header declares only the JSON's length. The filler is enciphered with the JSON but
        // lies beyond that length.
        return Reply(2, uint32_t(json.size()), json + filler);
    }
};

}  // namespace

TEST_F(AccountReply, ResultsAndRefusals) {
    // The wrapper adds 21 characters to the 1019 x's, which makes a 1040-byte payload.
    const std::string big = "{\"result\":0,\"pad\":\"" + std::string(1040 - 21, 'x') + "\"}";
    // Two status bytes and the 16-byte header block come first. Cutting at 18 bytes keeps the
    // header alone, and cutting at 17 leaves 15 data bytes.
    const auto header = Json("{\"result\":0}");
    const struct {
        const char* what;
        std::vector<uint8_t> reply;
        int code;
    } cases[] = {
        {"result 0 with further members", Json(R"({"result":0,"user":"admin","n":[1,2]})"), 0},
        {"result 1", Json(R"({"result":1})"), -2},
        {"result 2", Json(R"({"result":2})"), -144},
        {"result as a string", Json(R"({"result":"0"})"), -144},
        {"an array", Json("[0]"), -144},
        {"not JSON", Json("result=0"), -144},
        {"no result", Json(R"({"status":0})"), -144},
        {"filler that would break the JSON", Json(R"({"result":0})", ",]}x"), 0},
        {"the header alone (16 bytes)", {header.begin(), header.begin() + 18}, -144},
        {"15 data bytes", {header.begin(), header.begin() + 17}, -142},
        {"the wrong kind", Reply(6, 12, R"({"result":0})"), -142},
        {"bad padding", [&] {
             std::vector<uint8_t> r = {0, 0};
             // Sixteen zero bytes enciphered without padding decipher to a last byte of 0, which
             // is not valid padding.
             const auto block = Openssl(true, std::vector<uint8_t>(16, 0), nullptr, true);
             r.insert(r.end(), block.begin(), block.end());
             return r;
         }(), -142},
        {"header length beyond the payload", Reply(2, 200, R"({"result":0})"), -142},
        {"a 1040-byte payload", Json(big), -142},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each reply is served exactly as built, for the account function code.
        dev.SetReply(zvrtu::kFcAccount7085, c.reply);
        EXPECT_EQ(zvrtu::Login7085(h, "pw"), c.code);
    }
}
