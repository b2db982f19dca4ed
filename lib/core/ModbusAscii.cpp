/*
 * Turns the binary requests built by CModbusSerial into Modbus ASCII text and checks the text that
 * comes back. Exchange adds ':', the hex digits, the LRC and CR LF, writes the text and reads one
 * reply. ReadExchange, WriteExchange and EchoExchange then judge that reply for reads, writes and
 * diagnostics. Replies are matched against the sent text by character prefixes. A reply with this
 * unit and the request's fc with bit 0x80 set is turned into ExceptionError's code.
 */
#include "core/ModbusAscii.h"

#include <string.h>

#include <utility>

#include "core/zv_errors.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// A read reply shorter than this fails at once (an exception reply has 11
// characters, a data reply 11 + 2 per byte).
constexpr size_t kMinReadReply = 10;
// The shortest reply that carries an LRC: ':', LRC, CR LF.
constexpr size_t kMinReply = 5;
// An exception reply carries unit, fc | 0x80 and the exception code.
constexpr size_t kExceptionBytes = 3;
// Characters of ':', unit and fc.
constexpr size_t kHeadChars = 5;

void AppendHex(std::string& s, u8 b) {
    s.push_back(kHexDigits[b >> 4]);
    s.push_back(kHexDigits[b & 0x0F]);
}

}  // namespace

// ':' plus unit, fc, start and the second field is 1 + 2 + 2 + 4 + 4 = 13 characters.
size_t CModbusAscii::EchoChars(u8 fc) {
    switch (fc) {
        case kFcWriteCoil: return 15;
        case kFcWriteReg: return 14;
        default: return 13;
    }
}

CModbusAscii::CModbusAscii(std::shared_ptr<CCommPort> port, unsigned char unit)
    : CModbusSerial(std::move(port), unit) {}

// The 8-bit sum wraps; bytes 01 03 sum to 04, which gives FC.
unsigned char CModbusAscii::LRC(const unsigned char* data, unsigned int len) {
    u8 sum = 0;
    for (unsigned int i = 0; i < len; ++i) sum = static_cast<u8>(sum + data[i]);
    return static_cast<u8>(-sum);
}

unsigned char CModbusAscii::HexToByte(char c) {
    if (c >= '0' && c <= '9') return static_cast<u8>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<u8>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<u8>(c - 'a' + 10);
    return 0;
}

unsigned char CModbusAscii::HexsToByte(const char* text) {
    u8 value = 0;
    // Each digit shifts the value by 4 bits, so "1F" gives 31 and only the last two digits of a
    // longer text count.
    for (; *text; ++text) value = static_cast<u8>(value * 16 + HexToByte(*text));
    return value;
}

u8 CModbusAscii::Pair(const char* text) {
    const char two[3] = {text[0], text[1], 0};
    return HexsToByte(two);
}

CModbusAscii::Frame CModbusAscii::Decode(const char* text, size_t bytes) {
    Frame f(bytes);
    for (size_t i = 0; i < bytes; ++i) f[i] = Pair(text + 2 * i);
    return f;
}

std::string CModbusAscii::Exchange(const Frame& request, Reply* reply) {
    std::string text = ":";
    // The text is one ':', two digits per byte, two LRC digits and CR LF: 2n + 5 characters.
    text.reserve(2 * request.size() + 5);
    for (u8 b : request) AppendHex(text, b);
    AppendHex(text, LRC(request.data(), static_cast<unsigned int>(request.size())));
    text += "\r\n";
    m_pPort->WriteString(text.c_str());
    reply->n = static_cast<size_t>(m_pPort->ReadString(reply->text, kTextBuffer));
    return text;
}

CModbusAscii::Frame CModbusAscii::ReadExchange(const Frame& request, size_t) {
    Reply r;
    const std::string sent = Exchange(request, &r);
    if (r.n < kMinReadReply) throw zv::kErrSerialBadReply;
    // The third byte is the byte count in a data reply and the exception code in an exception
    // reply.
    const u8 unit = Pair(r.text + 1), fc = Pair(r.text + 3), b = Pair(r.text + 5);
    // This compares ':', unit and fc as text; a mismatch is either an exception reply or a bad
    // one.
    if (strncmp(r.text, sent.c_str(), kHeadChars) != 0) {
        if (unit == m_byUnitID && fc == (request[1] | 0x80)) throw ExceptionError(b);
        throw zv::kErrSerialBadReply;
    }
    // Four data bytes make 19 characters: ':', unit, fc, count, 8 data digits, LRC and CR LF.
    if (r.n != 2 * static_cast<size_t>(b) + 11) throw zv::kErrSerialBadReply;
    // unit, fc, byte count and the data, followed by the LRC.
    Frame bytes = Decode(r.text + 1, 3 + b);
    // The LRC follows the 7 header characters and the 2b data digits.
    if (LRC(bytes.data(), static_cast<unsigned int>(bytes.size())) != Pair(r.text + 7 + 2 * b))
        throw zv::kErrSerialBadReply;
    return Frame(bytes.begin() + 3, bytes.end());
}

void CModbusAscii::WriteExchange(const Frame& request) {
    Reply r;
    const std::string sent = Exchange(request, &r);
    if (r.n < kMinReply) throw zv::kErrSerialBadReply;
    // k counts the bytes between ':' and the LRC; a 17-character echo gives 6 bytes, with its LRC
    // at n - 4.
    const size_t k = (r.n - kMinReply) / 2;
    Frame bytes = Decode(r.text + 1, k);
    if (LRC(bytes.data(), static_cast<unsigned int>(k)) != Pair(r.text + r.n - 4))
        throw zv::kErrSerialBadReply;
    // A matching prefix ends the check with success.
    if (strncmp(r.text, sent.c_str(), EchoChars(request[1])) == 0) return;
    if (k >= kExceptionBytes && bytes[0] == m_byUnitID && bytes[1] == (request[1] | 0x80))
        throw ExceptionError(bytes[2]);
    throw zv::kErrSerialBadReply;
}

void CModbusAscii::EchoExchange(const Frame& request) {
    Reply r;
    const std::string sent = Exchange(request, &r);
    // The whole text, CR LF included, must come back unchanged.
    if (sent != r.text) throw zv::kErrSerialBadReply;
}
