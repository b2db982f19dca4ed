// Factory-default sequences, held as tables that every framing runs.
#include "core/FactoryDefaults.h"

#include <arpa/inet.h>

#include <cstring>
#include <iterator>

#include "core/Modbus.h"
#include "core/zv_errors.h"

namespace zv {

namespace {

// One write: 1-based address and what goes into the registers.
struct Step {
    // The kind decides how Run fills the registers: packed text, a packed dotted address, one
    // value, or zeros.
    enum Kind { kText, kAddress, kValue, kZeros };
    u16 address;
    Kind kind;
    const char* text;  // kText, kAddress
    u16 value;         // kValue: the one value; kZeros: the register count
};

// This is the size of Run's register buffer. kFlashBlock fills it exactly, and PackString uses one
// register per two characters, so text of up to 64 characters fits.
constexpr u16 kMaxRegisters = 32;

// InitDataTcp runs these in order. InitDataSerial also reuses entries 0 and 2 around its own model
// string, so their positions matter.
const Step kEepromTcp[] = {
    {5121, Step::kText, "butterfly", 0},
    {5127, Step::kText, "PB-7585, Ethernet (Modbus/TCP)", 0},
    {5128, Step::kText, "Qira Technologies Co.,Ltd.", 0},
    {5137, Step::kValue, nullptr, 1},
    {5138, Step::kValue, nullptr, 1},
    {5139, Step::kAddress, "192.168.127.254", 0},
    {5140, Step::kAddress, "255.255.0.0", 0},
    {5141, Step::kAddress, "0.0.0.0", 0},
};

// Both sequences write these after the identification strings. For kZeros the value is the number
// of cleared registers, e.g. 10 at 0x150A.
const Step kNonVolatile[] = {
    {0x1501, Step::kText, "pretty", 0},
    {0x1502, Step::kZeros, nullptr, 1},
    {0x1503, Step::kZeros, nullptr, 1},
    {0x1504, Step::kZeros, nullptr, 1},
    {0x1505, Step::kZeros, nullptr, 1},
    {0x1506, Step::kZeros, nullptr, 2},
    {0x1507, Step::kZeros, nullptr, 2},
    {0x1508, Step::kZeros, nullptr, 5},
    {0x1509, Step::kZeros, nullptr, 5},
    {0x150A, Step::kZeros, nullptr, 10},
    {0x150B, Step::kZeros, nullptr, 10},
    {0x1508, Step::kZeros, nullptr, 5},
    {0x150A, Step::kZeros, nullptr, 10},
    {0x150B, Step::kZeros, nullptr, 10},
    {0x1502, Step::kValue, nullptr, 0x0042},
};

// The flash marker, then 32 cleared registers at each of 0x1302-0x1311.
const Step kFlashMarker = {0x1301, Step::kText, "yellow", 0};
// 0x1302 through 0x1311 is 16 addresses, so the flash area takes 16 writes of 32 zero registers
// each.
constexpr u16 kFlashFirst = 0x1302, kFlashLast = 0x1311, kFlashBlock = 32;

// The serial form: the id read, then strings chosen by the id.
constexpr u16 kIdRegister = 0x1003;
// Function code 4 reads input registers, where the adapter keeps its id.
constexpr u8 kFcReadInputs = 4;
// These are compared with the adapter's reply; any other id selects the generic model text.
constexpr u16 kIdRs485 = 0x301, kIdRs232 = 0x300;
constexpr u16 kModelAddress = 5127;

// Zero-initialising regs is what makes kZeros write zeros. Each step is one WriteRegs, and a
// thrown code ends the sequence.
void Run(CModbus& m, const Step& s) {
    u16 regs[kMaxRegisters] = {};
    u16 count = 1;
    switch (s.kind) {
    case Step::kText:
        // "butterfly" has 9 characters, so it takes 5 registers, the last carrying 'y' with a zero
        // low byte.
        count = PackString(s.text, regs);
        break;
    case Step::kAddress:
        PackIPv4(s.text, regs);
        // An IPv4 address always takes two registers.
        count = 2;
        break;
    case Step::kValue:
        regs[0] = s.value;
        break;
    case Step::kZeros:
        count = s.value;
        break;
    }
    m.WriteRegs(s.address, count, regs);
}

// Taking the array by reference lets N come from the table, so adding a row needs no count.
template <size_t N>
void RunAll(CModbus& m, const Step (&steps)[N]) {
    for (const Step& s : steps) Run(m, s);
}

}  // namespace

u16 PackString(const char* text, u16* out) {
    const size_t len = std::strlen(text);
    // Rounding up keeps an odd last character: 9 characters give 5 registers, 30 give 15.
    const u16 count = u16((len + 1) / 2);
    for (u16 i = 0; i < count; ++i) {
        const u8 hi = u8(text[2 * i]);
        const u8 lo = size_t(2 * i + 1) < len ? u8(text[2 * i + 1]) : 0;
        out[i] = u16(hi << 8 | lo);
    }
    return count;
}

void PackIPv4(const char* text, u16* out) {
    in_addr a{};
    // Text that is no dotted IPv4 address throws, which ends the running sequence.
    if (inet_pton(AF_INET, text, &a) != 1) throw kErrBadValue;
    const u8* o = reinterpret_cast<const u8*>(&a.s_addr);
    out[0] = u16(o[1] << 8 | o[0]);
    out[1] = u16(o[3] << 8 | o[2]);
}

void InitDataTcp(CModbus& m) {
    RunAll(m, kEepromTcp);
    RunAll(m, kNonVolatile);
    Run(m, kFlashMarker);
    // Each step is built per address, since only the address changes between the flash writes.
    for (u16 a = kFlashFirst; a <= kFlashLast; ++a) Run(m, Step{a, Step::kZeros, nullptr, kFlashBlock});
}

void InitDataSerial(CModbus& m) {
    u16 id = 0;
    // A failed read throws before anything is written. The address is 1-based, as for every
    // CModbus operation.
    m.ReadRegs(kFcReadInputs, kIdRegister, 1, &id);
    const char* model = id == kIdRs485   ? "PB-7535, RS485 (Modbus)"
                        : id == kIdRs232 ? "PB-7538, RS232 (Modbus)"
                                         : "Others Module";
    // The order matches the TCP identification steps (name, model, vendor text), with only the
    // model chosen by id.
    const Step identity[] = {
        kEepromTcp[0],
        {kModelAddress, Step::kText, model, 0},
        kEepromTcp[2],
    };
    RunAll(m, identity);
    RunAll(m, kNonVolatile);
}

}  // namespace zv
