// Error codes thrown inside the library (as int) and returned by every
// exported function. 0 is success.
#pragma once

namespace zv {

// Modbus exception replies: kErrModbusException + exception code.
constexpr int kErrModbusException = 1000;
constexpr int kErrIllegalFunction = 1001;
constexpr int kErrBadAddress = 1002;       // also: register address 0
constexpr int kErrBadCount = 1003;         // also: bad count or argument
constexpr int kErrIllegalValue = 1003;
constexpr int kErrDeviceFailure = 1004;
constexpr int kErrDeviceBusy = 1006;

// TCP transport and module login.
constexpr int kErrTimeout = 2001;          // no answer in time, connection gone
constexpr int kErrSocket = 2003;           // socket set-up failed
constexpr int kErrBadReply = 2004;         // reply fails a check
constexpr int kErrSendRecv = 2005;         // send/receive failed, peer closed
constexpr int kErrListenerType = 2006;
constexpr int kErrWrongPassword = 2007;

// Serial port and serial framing.
constexpr int kErrPortOpen = 3001;
constexpr int kErrSerialTimeout = 3002;
constexpr int kErrSerialFlush = 3005;
constexpr int kErrSerialBadReply = 3011;
constexpr int kErrSerialNoDevice = 3012;
constexpr int kErrBadBaud = 3013;

// Handles, models, slots, channels, values.
constexpr int kErrUnknownModel = 4001;     // unknown model or wrong handle kind
constexpr int kErrBadHandle = 4002;
constexpr int kErrBadSlot = 4003;
constexpr int kErrChannelRange = 4004;
constexpr int kErrBadCoilFc = 4005;
constexpr int kErrBadRegFc = 4006;
constexpr int kErrNotSupported = 4007;
constexpr int kErrBadValue = 4008;
constexpr int kErrBadReadBack = 4009;
constexpr int kErrEmptySlot = 4010;
constexpr int kErrNoExpansionBus = 4011;
constexpr int kErrMutex = 4012;

// RTU-controller client.
constexpr int kErrTooManyItems = 4013;     // a reply announces more items than the record holds
constexpr int kErrRtuIfList = 0x8050;      // the RTU client cannot read the interface list
constexpr int kErrRtuIfIndex = 0x8051;     // the RTU client has no interface with the index asked for
constexpr int kErrFunctionNotSupport = 0x8100;
constexpr int kErrInDeployMode = 0x8101;
constexpr int kErrRtuNotReady = 0x8007;      // a 7085 not ready in time, or a status above ready

// Network interfaces, ARP entries and host routes.
constexpr int kErrIfList = 5000;           // interface list or count unreadable
constexpr int kErrNoInterface = 5002;      // no record with the position; none usable
constexpr int kErrHostTable = 5003;        // ARP entry or host route refused

// RTU build: file transfers and the 7085 account messages (plug-in result
// codes, passed on unchanged).
constexpr int kErrAccountWrongPassword = -2;  // "result" 1
constexpr int kErrLocalFile = -4;             // local file unreadable or not written
constexpr int kErrAccountReply = -142;        // reply not decipherable, wrong kind or over its buffers
constexpr int kErrAccountEncipher = -143;     // request not enciphered or too long; nothing sent
constexpr int kErrAccountResult = -144;       // no usable integer "result"
constexpr int kErrAccountStatus = -145;       // login answered with a non-zero status word

}  // namespace zv
