/*
 * Builds and reads the enciphered account messages of function code 30405: a request is a JSON
 * object of user name and password, each part padded by AddSalt and enciphered on its own with
 * openssl_encrypt, and a reply is its status word followed by parts deciphered by DecryptAESData
 * and judged by JSONParseResult. Generate produces both request kinds, and Exchange7085 sends one
 * through ZVRTU_SendCmdDirectly for Login7085 and SetAccountCfg7085. The key and IV come from the
 * build settings unless SetAccountCipherForTest has installed others, and every cipher call reads
 * that shared choice through Key() and Iv().
 */
#include "rtu/Account7085.h"

#include <openssl/evp.h>
#include <rapidjson/document.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "core/zv_errors.h"
#include "zvio_rtu.h"
#include "zvio_settings.h"

namespace zvrtu {

namespace {

// A reply's kind is the request's kind plus one; DecryptAESData rejects a header whose first byte
// is not the expected reply kind.
constexpr u8 kKindLogin = 1;
constexpr u8 kKindLoginReply = 2;
constexpr u8 kKindSetAccount = 5;
constexpr u8 kKindSetAccountReply = 6;
constexpr int kBlock = 16;
// Plain header bytes: kind, a zero byte, then the payload length as four little-endian bytes (set
// by the loop in Generate, read back in DecryptAESData).
constexpr int kHeaderPlain = 6;
constexpr int kJsonRoom = 256;     // the JSON text with its NUL
constexpr int kRequestRoom = 1024;
constexpr int kReplyRoom = 4400;   // what ZVRTU_SendCmdDirectly may write
constexpr char kUser[] = "admin";

// Filled from build settings; used whenever no test cipher is installed.
const u8 kBuildKey[32] = ZVIO_RTU_ACCOUNT_KEY;
const u8 kBuildIv[16] = ZVIO_RTU_ACCOUNT_IV;
// Test copies of key and IV, meaningful only while g_testCipher is true.
u8 ckey[32];
u8 ivec[16];
bool g_testCipher = false;

// Every encipher and decipher call takes its key and IV from these two, so a test cipher change
// applies to all later messages.
const u8* Key() { return g_testCipher ? ckey : kBuildKey; }
const u8* Iv() { return g_testCipher ? ivec : kBuildIv; }

// Lets Ctx free the OpenSSL context on every return path of openssl_encrypt and openssl_decrypt.
struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// A JSON string member value (RFC 8259): '"', '\' and control characters
// escaped. False when it does not fit before end.
bool PutJsonString(char*& at, const char* end, const char* s) {
    static const char kHex[] = "0123456789abcdef";
    // Bytes of 0x80 and above are copied unchanged, so UTF-8 text passes through as it is.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
        char esc[7];
        int n = 0;
        switch (*p) {
            case '"': n = 2, esc[0] = '\\', esc[1] = '"'; break;
            case '\\': n = 2, esc[0] = '\\', esc[1] = '\\'; break;
            case '\b': n = 2, esc[0] = '\\', esc[1] = 'b'; break;
            case '\f': n = 2, esc[0] = '\\', esc[1] = 'f'; break;
            case '\n': n = 2, esc[0] = '\\', esc[1] = 'n'; break;
            case '\r': n = 2, esc[0] = '\\', esc[1] = 'r'; break;
            case '\t': n = 2, esc[0] = '\\', esc[1] = 't'; break;
            default:
                if (*p < 0x20) {
                    n = 6;
                    std::memcpy(esc, "\\u00", 4);
                    esc[4] = kHex[*p >> 4];
                    esc[5] = kHex[*p & 15];
                } else {
                    n = 1;
                    esc[0] = char(*p);
                }
        }
        // Checked per character before writing, so a failed call may leave a partial escape-free
        // prefix but never writes past end.
        if (end - at < n) return false;
        std::memcpy(at, esc, size_t(n));
        at += n;
    }
    return true;
}

// Appends text without its NUL; at never passes end, so the subtraction is not negative.
bool PutText(char*& at, const char* end, const char* text) {
    const size_t n = std::strlen(text);
    if (size_t(end - at) < n) return false;
    std::memcpy(at, text, n);
    at += n;
    return true;
}

// {"username":"<user>","password":"<password>"} into json (kJsonRoom - 1
// characters at most); its length or -1.
int FormatPayload(const char* user, const char* password, char* json) {
    char* at = json;
    // One byte is held back so the NUL after the text always fits in json.
    const char* end = json + kJsonRoom - 1;
    if (!PutText(at, end, "{\"username\":\"") || !PutJsonString(at, end, user) ||
        !PutText(at, end, "\",\"password\":\"") || !PutJsonString(at, end, password) || !PutText(at, end, "\"}"))
        return -1;
    *at = '\0';
    return int(at - json);
}

// Output is the 16-byte enciphered header followed by the enciphered payload; a null user or
// password is sent as an empty string.
int Generate(u8 kind, const char* user, const char* password, u8* out, int* length) {
    u8 header[kBlock] = {};
    header[0] = kind;
    int headerLength = kHeaderPlain;

    char json[kJsonRoom] = {};
    const int jsonLength = FormatPayload(user ? user : "", password ? password : "", json);
    if (jsonLength < 0) return zv::kErrAccountEncipher;
    u8 plain[kRequestRoom] = {};
    std::memcpy(plain, json, size_t(jsonLength));
    int plainLength = jsonLength;
    // The length written is the JSON length before filler, which the receiver uses to cut the
    // filler off.
    for (int i = 0; i < 4; ++i) header[2 + i] = u8(u32(jsonLength) >> (8 * i));
    DbgDetail("Plain payload", plain, plainLength);

    // Salting to 16k + 15 bytes makes PKCS#7 add exactly one byte, so each part enciphers to whole
    // blocks with no padding block: 40 JSON bytes get 7 filler bytes, 47 in all, 48 enciphered.
    AddSalt(plain, &plainLength);
    u8 payload[kRequestRoom];
    int payloadLength = 0;
    if (openssl_encrypt(plain, plainLength, Key(), Iv(), payload, &payloadLength) != 0)
        return zv::kErrAccountEncipher;
    DbgDetail("Encrypt Payload", payload, payloadLength);

    DbgDetail("Plain header", header, headerLength);
    // The 6 header bytes are salted to 15, which must encipher to exactly one 16-byte block; the
    // reply parser deciphers only the first 16 bytes as header.
    AddSalt(header, &headerLength);
    u8 sealed[2 * kBlock];
    int sealedLength = 0;
    if (openssl_encrypt(header, headerLength, Key(), Iv(), sealed, &sealedLength) != 0 || sealedLength != kBlock)
        return zv::kErrAccountEncipher;
    DbgDetail("Encrypt header", sealed, sealedLength);

    // At most 255 JSON bytes encipher to 256, so with the header this stays far below the room of
    // out.
    if (sealedLength + payloadLength > kRequestRoom) return zv::kErrAccountEncipher;
    std::memcpy(out, sealed, size_t(sealedLength));
    std::memcpy(out + sealedLength, payload, size_t(payloadLength));
    *length = sealedLength + payloadLength;
    return 0;
}

// Little-endian status word at the start of a reply; a reply under two bytes reads as 0, leaving
// the decision to ReadReply.
u16 StatusWord(const u8* reply, int length) { return length >= 2 ? u16(reply[0] | reply[1] << 8) : 0; }

// The reply's "result" after the status word was judged.
int ReadReply(u8 kind, const u8* reply, int replyLength) {
    u8 header[kBlock];
    u8 payload[kMaxPayload + 2 * kBlock];
    int headerLength = 0, payloadLength = 0;
    // The two status bytes are skipped; a reply length under 18 fails inside DecryptAESData.
    if (DecryptAESData(kind, reply + 2, replyLength - 2, header, &headerLength, payload, &payloadLength) < 0)
        return zv::kErrAccountReply;
    int value = 0;
    // DecryptAESData has put a NUL after the announced JSON length, so the payload is a C string
    // here.
    return JSONParseResult(reinterpret_cast<const char*>(payload), &value);
}

}  // namespace

// Empty on purpose in this build; callers pass labels and buffers that are never read.
void DbgDetail(const char*, const u8*, int) {}

void SetAccountCipherForTest(const u8* key, const u8* iv) {
    // Both pointers must be non-null to switch; otherwise the build's key and IV return and the
    // test copies are zeroed.
    g_testCipher = key != nullptr && iv != nullptr;
    if (g_testCipher) {
        std::memcpy(ckey, key, sizeof ckey);
        std::memcpy(ivec, iv, sizeof ivec);
    } else {
        std::memset(ckey, 0, sizeof ckey);
        std::memset(ivec, 0, sizeof ivec);
    }
}

// buffer must have room for up to 15 bytes past *length. L already of the form 16k + 15 gains
// nothing; L = 16 gains 15 and becomes 31.
void AddSalt(u8* buffer, int* length) {
    // Reseeded from the current second on every call, so calls within the same second use the same
    // filler bytes.
    std::srand(unsigned(std::time(nullptr)));
    u8 filler[15];
    for (u8& b : filler) b = u8(std::rand() % 256);
    const int L = *length;
    const int add = 15 - L % 16;
    std::memcpy(buffer + L, filler, size_t(add));
    *length = L - L % 16 + 15;
}

// out needs length + 16 bytes, as PKCS#7 may add a whole block.
int openssl_encrypt(const u8* in, int length, const u8* key, const u8* iv, u8* out, int* outLength) {
    Ctx ctx(EVP_CIPHER_CTX_new());
    int n = 0, last = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out, &n, in, length) != 1 || EVP_EncryptFinal_ex(ctx.get(), out + n, &last) != 1)
        return -1;
    *outLength = n + last;
    return 0;
}

int openssl_decrypt(const u8* in, int length, const u8* key, const u8* iv, u8* out, int* outLength) {
    Ctx ctx(EVP_CIPHER_CTX_new());
    int n = 0, last = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out, &n, in, length) != 1 || EVP_DecryptFinal_ex(ctx.get(), out + n, &last) != 1)
        return -1;
    *outLength = n + last;
    // A zero-length plaintext returns 0, which callers testing for < 0 treat as success.
    return *outLength;
}

// header and payload are cleared first, so every failure leaves them empty and payloadLength zero.
int DecryptAESData(u8 kind, const u8* data, int length, u8* header, int* headerLength, u8* payload,
                   int* payloadLength) {
    std::memset(header, 0, kBlock);
    payload[0] = 0;
    *payloadLength = 0;
    if (length < kBlock) return zv::kErrAccountReply;
    u8 plain[2 * kBlock];
    int plainLength = 0;
    // Only the first block is deciphered as header; its plain text must hold at least the 6 header
    // bytes.
    if (openssl_decrypt(data, kBlock, Key(), Iv(), plain, &plainLength) < 0 || plainLength < kHeaderPlain)
        return zv::kErrAccountReply;
    std::memcpy(header, plain, size_t(plainLength));
    *headerLength = plainLength;
    DbgDetail("Decrypt header", header, plainLength);
    if (header[0] != kind) return zv::kErrAccountReply;
    // A reply of just the header has no payload and returns the header length.
    if (length == kBlock) return plainLength;

    const int cipherLength = length - kBlock;
    // Bounds the ciphertext so the deciphered bytes, plus the NUL, fit the kMaxPayload + 32 byte
    // payload buffer.
    if (cipherLength > kMaxPayload) return zv::kErrAccountReply;
    int deciphered = 0;
    if (openssl_decrypt(data + kBlock, cipherLength, Key(), Iv(), payload, &deciphered) < 0)
        return zv::kErrAccountReply;
    DbgDetail("Decrypt payload", payload, deciphered);
    // Announced length from header bytes 2 to 5; it may be shorter than the deciphered payload
    // because of filler, never longer.
    const u32 announced = u32(header[2]) | u32(header[3]) << 8 | u32(header[4]) << 16 | u32(header[5]) << 24;
    if (announced > u32(deciphered)) {
        payload[0] = 0;
        return zv::kErrAccountReply;
    }
    payload[announced] = 0;  // cuts the filler off
    *payloadLength = int(announced);
    return deciphered;
}

int JSONParseResult(const char* text, int* value) {
    rapidjson::Document doc;
    // Parse expects NUL-terminated text, which DecryptAESData guarantees for replies.
    doc.Parse(text);
    if (doc.HasParseError() || !doc.IsObject()) return zv::kErrAccountResult;
    const auto member = doc.FindMember("result");
    // Only an integer member counts: "result": "0" or 0.5 gives -144.
    if (member == doc.MemberEnd() || !member->value.IsInt()) return zv::kErrAccountResult;
    *value = member->value.GetInt();
    // Any integer other than 0 and 1 also gives -144.
    if (*value == 0) return 0;
    if (*value == 1) return zv::kErrAccountWrongPassword;
    return zv::kErrAccountResult;
}

int GenerateLoginData(const char* user, const char* password, u8* out, int* length) {
    return Generate(kKindLogin, user, password, out, length);
}

int GenerateSetAccountData(const char* user, const char* password, u8* out, int* length) {
    return Generate(kKindSetAccount, user, password, out, length);
}

namespace {

// Builds the request as "admin" and exchanges it; reply (kReplyRoom bytes)
// and its length are cleared first. 0, or -143 with nothing sent.
int Exchange7085(int handle, bool setAccount, const char* password, u8* reply, int* replyLength, int* exchange) {
    u8 request[kRequestRoom];
    int requestLength = 0;
    const int built = setAccount ? GenerateSetAccountData(kUser, password, request, &requestLength)
                                 : GenerateLoginData(kUser, password, request, &requestLength);
    if (built != 0) return built;
    // Cleared before sending so a failed exchange that writes nothing looks like an empty reply
    // with status word 0.
    std::memset(reply, 0, kReplyRoom);
    *replyLength = 0;
    *exchange = ZVRTU_SendCmdDirectly(handle, kFcAccount7085, request, requestLength, reply, replyLength);
    return 0;
}

}  // namespace

int Login7085(int handle, const char* password) {
    u8 reply[kReplyRoom];
    int replyLength = 0, exchange = 0;
    // The exchange's own code is not used for the login; an empty reply fails later in ReadReply.
    if (const int r = Exchange7085(handle, false, password, reply, &replyLength, &exchange)) return r;
    if (StatusWord(reply, replyLength) != 0) return zv::kErrAccountStatus;
    return ReadReply(kKindLoginReply, reply, replyLength);  // a failed exchange left it empty: -142
}

// Checks run in order: a non-zero status word first (returned as its unsigned value, so 0x8100
// gives 33024), then a failed exchange's code, and only then the deciphered result.
int SetAccountCfg7085(int handle, const char* password) {
    u8 reply[kReplyRoom];
    int replyLength = 0, exchange = 0;
    if (const int r = Exchange7085(handle, true, password, reply, &replyLength, &exchange)) return r;
    if (const u16 word = StatusWord(reply, replyLength)) return word;
    if (exchange != 0) return exchange;
    return ReadReply(kKindSetAccountReply, reply, replyLength);
}

}  // namespace zvrtu
