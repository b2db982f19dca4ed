// 3K internal and work registers, logic start status and safe status.
#include "module3k/Channel3K.h"
#include "module3k/Module3K.h"

using namespace zv3k;

namespace {

constexpr u16 kIdK3373 = 0x3373;
constexpr u16 kNoBlock = 0xFFFF;
constexpr u16 kOldInternalMax = 1;
constexpr u16 kWorkMax = 255;

}  // namespace

// The revision decides: firmware 3 lets every model use the registers with
// any value; older firmware only the K3373, with values 0 and 1, and nothing
// at all on a revision with b0 = 0 or b1 < 2.
void CModule3K::InternalRegs(u8 start, u8 count, const u16* in, u16* out) {
    u8 rev[4];
    ReadFirmwareRevision(rev);
    const bool firmware3 = IsFirmware3(rev);
    if (!firmware3) {
        Need(GetModuleType() == kIdK3373);
        if (rev[0] == 0 || rev[1] < 2) return;
    }
    CheckBlock(start, count, m_byInternalRegCount);
    if (out != nullptr) {
        ReadRegs(3, Address(m_wInternalRegBase, start), count, out);
        return;
    }
    u16 words[kMaxWords];
    for (int i = 0; i < count; ++i) {
        Require(firmware3 || in[i] <= kOldInternalMax, zv::kErrIllegalValue);
        words[i] = in[i];
    }
    WriteRegs(Address(m_wInternalRegBase, start), count, words);
}

void CModule3K::SetInternalRegs(u8 start, u8 count, const u16* values) { InternalRegs(start, count, values, nullptr); }

void CModule3K::GetInternalRegs(u8 start, u8 count, u16* values) { InternalRegs(start, count, nullptr, values); }

void CModule3K::SetInternalReg(u8 index, u16 value) { InternalRegs(index, 1, &value, nullptr); }

void CModule3K::GetInternalReg(u8 index, u16* value) { InternalRegs(index, 1, nullptr, value); }

void CModule3K::SetWorkInternalRegs(u8 start, u8 count, const u16* values) {
    Need(m_wWorkRegBase != kNoBlock);
    CheckBlock(start, count, m_byInternalRegCount);
    u16 words[kMaxWords];
    for (int i = 0; i < count; ++i) {
        Require(values[i] <= kWorkMax, zv::kErrIllegalValue);
        words[i] = values[i];
    }
    WriteRegs(Address(m_wWorkRegBase, start), count, words);
}

void CModule3K::GetWorkInternalRegs(u8 start, u8 count, u16* values) {
    Need(m_wWorkRegBase != kNoBlock);
    CheckBlock(start, count, m_byInternalRegCount);
    ReadRegs(3, Address(m_wWorkRegBase, start), count, values);
}

// The status goes in the high byte: 1 is written as 0x0100.
void CModule3K::Logic_SetStartStatus(u16 status) {
    Need(m_bLogic != 0);
    Require(status <= 1, zv::kErrBadValue);
    WriteReg(Address(m_wLogicBase, 0), u16(status * 256));
}

// A 0-or-1 status word of a function the model has; anything else read is
// 4009.
static u16 ReadStatusWord(CModule3K& m, bool has, u16 base) {
    Need(has);
    u16 v = 0;
    m.ReadRegs(3, Address(base, 0), 1, &v);
    Require(v <= 1, zv::kErrBadReadBack);
    return v;
}

u16 CModule3K::Logic_GetStartStatus() { return ReadStatusWord(*this, m_bLogic != 0, m_wLogicBase); }

void CModule3K::ClearSafeStatus() {
    Need(m_bSafeStatus != 0);
    WriteReg(Address(m_wSafeStatusBase, 0), 0);
}

u16 CModule3K::GetSafeStatus() { return ReadStatusWord(*this, m_bSafeStatus != 0, m_wSafeStatusBase); }
