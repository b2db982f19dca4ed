// Frame layer of one RTU-controller connection: header, sequence counter,
// CRC, direct and gateway exchanges, device-initiated frames and their
// acknowledgements. Failures are thrown as int.
#pragma once
#include "core/zv_types.h"
#include "rtu/ZvrtuSockEIO.h"

class CModuleRTU;

#pragma pack(push, 1)
struct _PGM_HEADER {
    u32 dwMagic;
    u16 wVersion;
    u16 wLength;  // data bytes + 6
    u16 wSequence;
    u16 wFunction;
};
#pragma pack(pop)
static_assert(sizeof(_PGM_HEADER) == 12, "_PGM_HEADER is 12 bytes");

namespace zvrtu {
constexpr u16 kFcGateway = 30700;
}

class CRTUTCP {
public:
    CRTUTCP();
    CRTUTCP(CZvrtuSockEIO* socket, u16 version);
    ~CRTUTCP();
    CRTUTCP(const CRTUTCP&) = delete;
    CRTUTCP& operator=(const CRTUTCP&) = delete;

    // Fills the header for dataLength data bytes with the current sequence
    // number, then advances the counter (65535 is followed by 0).
    void SetHeaderData(_PGM_HEADER* header, u16 function, u16 dataLength);

    // One request/reply exchange. The reply data (error word first) are
    // copied to reply when they fit in capacity bytes, else 2004 and nothing
    // is copied. Data over one frame's room: 1003, nothing sent.
    void SendCommand(u16 function, const u8* data, long dataLength, u8* reply, long capacity, long* replyLength);
    // Waits for one frame with this function code that the device sends on
    // its own and copies its data (capacity as above).
    void RecvResponseData(u16 function, u8* data, long capacity, long* length);
    // An acknowledgement frame: 2 data bytes, value little-endian.
    void SendAckResponseData(u16 function, u16 value);

    void SetByGatewayEnable(bool on) { m_bGateway = on ? 1 : 0; }
    void SetByGatewayMacAddress(const u8 address[6]);
    bool GatewayEnabled() const { return m_bGateway != 0; }
    static void HexAscToInt(const char* c, u16* value);
    void setModuleRTUPoint(CModuleRTU* module) { m_pModule = module; }

    // Builds a complete frame into out (kFrameSize bytes); returns its length.
    long BuildFrame(u16 function, const u8* data, long dataLength, u8* out);
    u16 Sequence() const { return m_wSequence; }
    // The connection's time-out in ms (0 without a socket).
    u32 Timeout() const { return m_pSocket ? m_pSocket->Timeout() : 0; }

private:
    u8 m_bGateway = 0;
    CZvrtuSockEIO* m_pSocket = nullptr;  // owned
    u16 m_wSequence = 0;
    u16 m_wVersion = 0x0100;
    u8 m_GatewayMac[6] = {};
    CModuleRTU* m_pModule = nullptr;
    u8 m_Frame[zvrtu::kFrameSize];
};
