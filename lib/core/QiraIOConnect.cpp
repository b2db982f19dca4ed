// Device connects over TCP and the K8K module login.
#include <time.h>

#include <cstring>
#include <memory>

#include "adapters/Adapter73K.h"
#include "adapters/Adapter7K.h"
#include "core/ModbusTCP.h"
#include "core/QiraIO.h"
#include "core/SockEIO.h"
#include "module3k/Module3K.h"
#include "modules/K8KModels.h"
#include "modules/Module0K.h"
#include "zvio_settings.h"

namespace {

constexpr unsigned char kUnitId = 1;
constexpr u8 kFcReadInput = 4;
constexpr u8 kK8KOffset = 100;
constexpr u16 kId73KReg = 0x6003;     // 1-based: wire 0x6002
constexpr u16 kIdReg = 0x1003;        // 1-based: wire 0x1002
constexpr u16 kIdAfterLogin = 0x8003; // 1-based, private code: wire 0x8002
constexpr u16 kLoginLongReg = 0x8151;
constexpr u16 kLoginShortReg = 0x8134;
constexpr u16 kId7K = 0x200;
constexpr u16 kId73K = 0x7355;
constexpr u32 kFlaggedSubType = 0x10000;
constexpr int kLongWords = 8;   // text words of the long form
constexpr int kShortWords = 4;  // text words of the short form
constexpr size_t kMacTextLength = 17;

u8 TickByte() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return u8((u64(ts.tv_sec) * 1000 + u64(ts.tv_nsec) / 1000000) & 0xFF);
}

// A framing with unit id 1 that owns a new connection to ip:port.
std::unique_ptr<CModbusTCP> OpenFraming(char* ip, u16 port, u32 timeout_ms) {
    std::unique_ptr<CSockEIO> sock(new CSockEIO());
    sock->Connect(ip, port, timeout_ms);
    return std::make_unique<CModbusTCP>(sock.release(), kUnitId);
}

u16 ReadId(CModbus& framing, u16 address, u8 fc = kFcReadInput, u8* target = nullptr) {
    u16 id = 0;
    if (target != nullptr)
        framing.ReadRegs(fc, address, 1, &id, target);
    else
        framing.ReadRegs(fc, address, 1, &id);
    return id;
}

// The id probe of EConnect and K8K_EConnect: the 73K register, else the
// id register; after a failure the id register once more.
u16 ProbeId(CModbus& framing) {
    try {
        const u16 id = ReadId(framing, kId73KReg);
        return id == kId73K ? id : ReadId(framing, kIdReg);
    } catch (int) {
        return ReadId(framing, kIdReg);
    }
}

// Runs the object's Init; on failure the object goes, with its framing.
template <class T>
T* Initialised(T* obj) {
    try {
        obj->Init();
    } catch (int) {
        delete obj;
        throw;
    }
    return obj;
}

// Scrambles a password into n text words and a salt word.
void Scramble(const char* password, u16* out, int n) {
    u8 text[2 * kLongWords] = {};
    if (password == nullptr || password[0] == '\0') password = ZVIO_K8K_PLACEHOLDER;
    std::memcpy(text, password, strnlen(password, size_t(2 * n)));
    const u8 t = CQiraIO::s_pfnTickByte();
    const u8 s = (t % 8) == 0 ? 8 : u8(t % 8);
    const u8 salt = u8((t & 0xF0) | s);
    const bool up = (t & 0x80) != 0;
    for (int i = 0; i < n; ++i) {
        const u8 a = text[2 * i], b = text[2 * i + 1];
        const u8 hi = up ? u8(a + s) : u8(a - s);
        const u8 lo = up ? u8(b + s) : u8(b - s);
        out[i] = u16(hi << 8 | lo);
    }
    out[n] = u16(salt << 8);
    std::memset(text, 0, sizeof text);
}

void Unscramble(u16* in, char* out, int n) {
    const u8 salt = u8(in[n] >> 8);
    const u8 s = (salt & 7) == 0 ? 8 : u8(salt & 7);
    const bool up = (salt & 0x80) != 0;
    for (int i = 0; i < n; ++i) {
        const u8 hi = u8(in[i] >> 8), lo = u8(in[i] & 0xFF);
        const u8 a = up ? u8(hi - s) : u8(hi + s);
        const u8 b = up ? u8(lo - s) : u8(lo + s);
        in[i] = u16(b << 8 | a);
        out[2 * i] = char(a);
        out[2 * i + 1] = char(b);
    }
}

}  // namespace

u8 (*CQiraIO::s_pfnTickByte)() = TickByte;

void CQiraIO::EncryptPassword(char* password, u16* out) { Scramble(password, out, kShortWords); }
void CQiraIO::EncryptPassword(char* password, u16* out, bool) { Scramble(password, out, kLongWords); }
void CQiraIO::DecryptPassword(u16* in, char* out) { Unscramble(in, out, kShortWords); }
void CQiraIO::DecryptPassword(u16* in, char* out, bool) { Unscramble(in, out, kLongWords); }

int CQiraIO::EConnect(char* ip, u16 port, u32 timeout_ms) {
    std::unique_ptr<CModbusTCP> framing = OpenFraming(ip, port, timeout_ms);
    const u16 id = ProbeId(*framing);
    bool legacy = false;
    if (Check_K3555_ID(id, &legacy)) {
        CModule3K* module = CModule3K::Create(id, framing.get());
        if (module == nullptr) throw zv::kErrUnknownModel;
        framing.release();
        return AllocHandle(m_v3K, module, zv::kBase3K);
    }
    if (id == kId7K) {
        CAdapter7K* adapter = Initialised(new CAdapter7K(framing.release()));
        return AllocHandle(m_v7K, adapter, zv::kBase7K);
    }
    if (id == kId73K) {
        CAdapter73K* adapter = new CAdapter73K(framing.release());
        adapter->SetSubID(0);
        return AllocHandle(m_v73K, Initialised(adapter), zv::kBase73K);
    }
    throw zv::kErrUnknownModel;
}

int CQiraIO::K8K_EConnect(char* ip, u16 port, u32 timeout_ms, char* password) {
    std::unique_ptr<CModbusTCP> framing = OpenFraming(ip, port, timeout_ms);
    u16 words[kLongWords + 1] = {};
    EncryptPassword(password, words, true);
    u16 id;
    try {
        id = ProbeId(*framing);
    } catch (int) {
        // The module wants a login: the long form first, the short form
        // when the module does not know the long one.
        try {
            framing->WriteRegs_K8K(kK8KOffset, kLoginLongReg, kLongWords + 1, words);
            id = ReadId(*framing, kIdAfterLogin, kFcReadInput + kK8KOffset);
        } catch (int code) {
            if (code == zv::kErrWrongPassword) throw;
            std::memset(words, 0, sizeof words);
            EncryptPassword(password, words);
            framing->WriteRegs_K8K(kK8KOffset, kLoginShortReg, kShortWords + 1, words);
            id = ReadId(*framing, kIdAfterLogin, kFcReadInput + kK8KOffset);
        }
    }
    bool flag = false;
    CModule8K* module = nullptr;
    if (Check_K8055_ID(id, &flag)) {
        if (id == 0x220 || id == 0x221 || id == 0x224)
            module = new CK8085(framing.get());
        else
            module = new CK8083(framing.get());
    } else if (Check_ExternDev_ID(id, &flag, m_pMLData, m_pMLCount)) {
        module = new CK8385(framing.get());
    } else {
        throw zv::kErrUnknownModel;
    }
    framing.release();
    module->SetSubType(flag ? kFlaggedSubType : 0);
    return AllocHandle(m_v8K, module, zv::kBase8K);
}

// A unit directly, or through the relay host at ip when a MAC text names
// the unit. An id of no model gives 4001 with the connection closed.
int CQiraIO::V0K_EConnect(char* ip, u16 port, u32 timeout_ms, char* mac_text) {
    u8 mac[6];
    u8* target = nullptr;
    if (mac_text != nullptr) {
        if (std::strlen(mac_text) < kMacTextLength) throw zv::kErrBadCount;
        CModbusTCP digits;
        for (int i = 0; i < 6; ++i) {
            u16 hi = 0, lo = 0;
            digits.HexAscToInt(mac_text + 3 * i, &hi);
            digits.HexAscToInt(mac_text + 3 * i + 1, &lo);
            mac[i] = u8(hi << 4 | lo);
        }
        target = mac;
    }
    std::unique_ptr<CModbusTCP> framing = OpenFraming(ip, port, timeout_ms);
    const u16 id = ReadId(*framing, kIdReg, kFcReadInput, target);
    CModule0K* unit = CModule0K::Create(id, framing.get());
    if (unit == nullptr) throw zv::kErrUnknownModel;
    framing.release();
    if (target != nullptr) unit->SetRelayMAC(target);
    return AllocHandle(m_v0K, Initialised(unit), zv::kBase0K);
}
