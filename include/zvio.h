/*
 * zvio.h - application interface of the remote I/O device library.
 *
 * Every function returns 0 on success or an error code (see the ranges
 * below); results come back through out-pointers, which are written only
 * on success.
 *
 *   1001-1006  Modbus exception reply (1000 + exception code)
 *   2001-2007  TCP transport and module login
 *   3001-3013  serial port and serial framing
 *   4001-4012  handle, model, slot, channel and value errors
 *   5000-5003  network interface, route and ARP errors
 *
 * No C++ exception leaves a function of this interface: a failure that
 * carries no code of the library (memory, threads or mutexes that cannot
 * be had, or any other fault of the runtime) is returned as 4012.
 *
 * The header is C99-clean; C++ callers get the same declarations with C
 * linkage, plus a few entry points that only exist with C++ linkage.
 */
#ifndef ZVIO_H
#define ZVIO_H

#include <stdint.h>
#include <stddef.h>

#if defined(ZVIO_BUILDING_LIB)
#define ZV_EXPORT __attribute__((visibility("default")))
#else
#define ZV_EXPORT
#endif

/* Records of the interface are packed: every offset and width is fixed. */
#pragma pack(push, 1)

/* One slot of a bus adapter as the device search reports it. */
typedef struct _MODULE_SLOT {
    uint16_t wModuleType; /* module-type id of the slot */
    uint8_t bPresent;     /* 1 when the slot holds a module */
} _MODULE_SLOT;

/* One device found by the device search (231 bytes). Numbers are
 * little-endian; fields that the device did not report are zero. */
typedef struct _MODULE_LIST {
    char szServerName[60];  /* server name text */
    uint16_t wFirmware;     /* high byte major; low byte minor (high nibble), patch (low nibble) */
    uint16_t wModuleType;   /* module-type id */
    char szIP[16];          /* first IPv4 address, dotted text */
    uint8_t byMAC[6];       /* first MAC address */
    char szIP2[16];         /* second IPv4 address, dotted text */
    uint8_t byMAC2[6];      /* second MAC address */
    char szIP3[16];         /* third IPv4 address, dotted text */
    uint8_t byMAC3[6];      /* third MAC address */
    uint8_t byAdapterInfo;  /* last byte of a bus adapter's reply */
    uint16_t wSlotCount;    /* number of slots */
    uint8_t byFlag0;        /* device flag bit 0 (0 or 1) */
    uint8_t byFlag1;        /* device flag bit 1 (0 or 1) */
    _MODULE_SLOT Slot[32];  /* slots of a bus adapter */
} _MODULE_LIST;

/* One local network interface (282 bytes). */
typedef struct _STRU_IF_INFO {
    uint8_t byPosition;     /* position in the system's interface list, from 0 */
    uint8_t byReserved[3];
    char szIP[16];          /* IPv4 address, dotted text */
    uint8_t byMAC[6];       /* hardware address */
    char szName[256];       /* interface name */
} _STRU_IF_INFO;

/* One local network interface, extended form (288 bytes): the 282 bytes of
 * _STRU_IF_INFO, then six bytes left zero. */
typedef struct _STRU_IF_INFO_EX {
    uint8_t byPosition;
    uint8_t byReserved[3];
    char szIP[16];
    uint8_t byMAC[6];
    char szName[256];
    uint8_t byExtra[6];     /* zero */
} _STRU_IF_INFO_EX;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(_MODULE_LIST) == 231, "_MODULE_LIST is 231 bytes");
static_assert(sizeof(_STRU_IF_INFO) == 282, "_STRU_IF_INFO is 282 bytes");
static_assert(sizeof(_STRU_IF_INFO_EX) == 288, "_STRU_IF_INFO_EX is 288 bytes");
static_assert(offsetof(_STRU_IF_INFO_EX, byPosition) == 0 && offsetof(_STRU_IF_INFO_EX, szIP) == 4 &&
                  offsetof(_STRU_IF_INFO_EX, byMAC) == 20 && offsetof(_STRU_IF_INFO_EX, szName) == 26,
              "_STRU_IF_INFO_EX shares the layout of _STRU_IF_INFO");
#else
typedef char zvio_check_module_list_size[sizeof(_MODULE_LIST) == 231 ? 1 : -1];
typedef char zvio_check_if_info_size[sizeof(_STRU_IF_INFO) == 282 ? 1 : -1];
typedef char zvio_check_if_info_ex_size[sizeof(_STRU_IF_INFO_EX) == 288 ? 1 : -1];
typedef char zvio_check_if_info_ex_offsets[offsetof(_STRU_IF_INFO_EX, szIP) == 4 &&
                                                   offsetof(_STRU_IF_INFO_EX, byMAC) == 20 &&
                                                   offsetof(_STRU_IF_INFO_EX, szName) == 26
                                               ? 1
                                               : -1];
#endif

/* ---- Active-tag push records ------------------------------------------
 * The header of every push frame and the tag snapshot of one device, both
 * packed, multi-byte fields little-endian. */
#pragma pack(push, 1)
typedef struct _TREVLAN_HEADER {
    char szMagic[4];        /* "DAC?" */
    uint16_t wVersion;      /* 0x0102 tag snapshot, 0x0200 PGM */
    uint16_t wLength;       /* frame size - 8 */
    uint16_t wModuleType;   /* hardware id */
    uint32_t dwIP;          /* the device's IPv4 address, network order */
    uint8_t byMAC[6];       /* the device's MAC */
} _TREVLAN_HEADER;

typedef struct _TREVLANSTRUCT {
    _TREVLAN_HEADER Header;
    uint8_t byKind;         /* 2 heartbeat, 3 create, 4 update, 5 connection lost */
    uint16_t wHeartbeat;
    uint16_t wYear;
    uint8_t byMonth, byDay, byHour, byMinute, bySecond;
    uint16_t wMilliseconds;
    uint8_t byLastGroup;    /* channel groups in use - 1 */
    uint8_t byChannels[16];
    uint8_t byTypes[16][64];
    uint8_t byReserved[32];
    uint32_t dwLeading[32];
    uint32_t dwValues[16][64];
    uint32_t dwTrailing[32];
} _TREVLANSTRUCT;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(_TREVLAN_HEADER) == 20, "_TREVLAN_HEADER is 20 bytes");
static_assert(sizeof(_TREVLANSTRUCT) == 5457 && offsetof(_TREVLANSTRUCT, Header.byMAC) == 14 &&
                  offsetof(_TREVLANSTRUCT, dwValues) == 1233,
              "_TREVLANSTRUCT is 5457 bytes");
#else
typedef char zvio_check_trevlan_header_size[sizeof(_TREVLAN_HEADER) == 20 ? 1 : -1];
typedef char zvio_check_trevlan_size[sizeof(_TREVLANSTRUCT) == 5457 ? 1 : -1];
#endif

/* Callback of the message listeners: one block as it arrived, valid
 * during the call only. */
typedef void (*ZV_RAW_CALLBACK)(uint8_t *data, uint16_t length);

/* ---- Tag snapshots: record callback and device listing -----------------
 * Record mode: the callback gets a snapshot and the address of the lock
 * word, which is 1; the record stays valid until the application stores 0
 * there or calls ZVIO_RelLock_ActiveTag, and nothing else is delivered
 * before. The callback must not call the listing functions. */
typedef void (*ZV_TAG_CALLBACK)(_TREVLANSTRUCT *record, uint16_t *lock);

/* One listed active-tag device: its IPv4 address as the device sent it
 * (network order) and its MAC. 10 bytes, packed. */
#pragma pack(push, 1)
typedef struct _ACTTAG_DEV_INFO {
    uint32_t dwIP;
    uint8_t byMAC[6];
} _ACTTAG_DEV_INFO;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(_ACTTAG_DEV_INFO) == 10, "_ACTTAG_DEV_INFO is 10 bytes");
#else
typedef char zvio_check_acttag_dev_info_size[sizeof(_ACTTAG_DEV_INFO) == 10 ? 1 : -1];
#endif

/* ---- PGM devices: event record, directory records, tag values ----------
 * _PGM_STRUCT: one event of a PGM device (1319 bytes, handed over in raw
 * mode): the header of the frame that caused it (function code 60001 for a
 * lost connection), the device's MAC, IPv4 address, name and heartbeat
 * interval, the tag concerned with its texts, type, value and time stamp,
 * the state byte and word of the last definition, and the result byte of
 * the last write-acknowledgement item. _PGM_DEV_INFO: one listed device.
 * _PGM_TAG_INFO: one defined tag. _PGM_DATA_VAL: one tag value of 256
 * bytes (BOOL byte 0; WORD bytes 0-1; INTEGER, DWORD, FLOAT bytes 0-3;
 * STRING byte 0 the count, at most 254, then the characters). Packed. */
#pragma pack(push, 1)
typedef struct _PGM_STRUCT {
    char szMagic[4];
    uint16_t wVersion;
    uint16_t wLength;
    uint16_t wSequence;
    uint16_t wFunction;
    uint8_t byMAC[6];
    uint32_t dwIP;
    char szDeviceName[256];
    uint32_t dwHeartbeat;   /* seconds */
    char szTagName[256];
    char szText1[256];
    uint16_t wType;         /* 1 BOOL, 2 WORD, 3 INTEGER, 4 DWORD, 5 FLOAT, 6 STRING */
    uint8_t byValue[256];
    char szText2[256];
    uint16_t wYear;
    uint8_t byMonth, byDay, byHour, byMinute, bySecond;
    uint8_t byState;
    uint16_t wWord;
    uint8_t byResult;
} _PGM_STRUCT;

typedef struct _PGM_TAG_INFO {
    char szName[256];
    uint16_t wType;
    uint8_t byState;
    uint16_t wWord;
} _PGM_TAG_INFO;

typedef struct _PGM_DEV_INFO {
    uint32_t dwIP;
    uint8_t byMAC[6];
    char szName[256];
} _PGM_DEV_INFO;

typedef struct _PGM_DATA_VAL {
    uint8_t byData[256];
} _PGM_DATA_VAL;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(_PGM_STRUCT) == 1319 && offsetof(_PGM_STRUCT, szTagName) == 282 &&
                  offsetof(_PGM_STRUCT, byValue) == 796 && offsetof(_PGM_STRUCT, wYear) == 1308,
              "_PGM_STRUCT is 1319 bytes");
static_assert(sizeof(_PGM_TAG_INFO) == 261 && sizeof(_PGM_DEV_INFO) == 266 && sizeof(_PGM_DATA_VAL) == 256,
              "PGM directory records");
#else
typedef char zvio_check_pgm_struct_size[sizeof(_PGM_STRUCT) == 1319 ? 1 : -1];
typedef char zvio_check_pgm_records[sizeof(_PGM_TAG_INFO) == 261 && sizeof(_PGM_DEV_INFO) == 266 ? 1 : -1];
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Generic register and coil access on any device handle. Addresses are
 * 0-based. Counts: register reads 1-125, register writes 1-123, coil reads
 * 1-2000, coil writes 1-1968 (else 1003). Coil states are packed eight to
 * a byte, the first coil in bit 0 of the first byte. fc: 3 or 4 for
 * registers, 1 or 2 for coils. On a K8K module the plain forms use the
 * standard function codes and the _Ex forms the module's private ones. */
ZV_EXPORT int ZVIO_ReadRegs(int handle, uint8_t fc, uint16_t start, uint16_t count, uint16_t *values);
ZV_EXPORT int ZVIO_WriteRegs(int handle, uint16_t start, uint16_t count, uint16_t *values);
ZV_EXPORT int ZVIO_ReadCoils(int handle, uint8_t fc, uint16_t start, uint16_t count, uint8_t *states);
ZV_EXPORT int ZVIO_WriteCoils(int handle, uint16_t start, uint16_t count, uint8_t *states);
ZV_EXPORT int ZVIO_ReadRegs_Ex(int handle, uint8_t fc, uint16_t start, uint16_t count, uint16_t *values);
ZV_EXPORT int ZVIO_WriteRegs_Ex(int handle, uint16_t start, uint16_t count, uint16_t *values);
ZV_EXPORT int ZVIO_ReadCoils_Ex(int handle, uint8_t fc, uint16_t start, uint16_t count, uint8_t *states);
ZV_EXPORT int ZVIO_WriteCoils_Ex(int handle, uint16_t start, uint16_t count, uint8_t *states);

/* Device services. */
ZV_EXPORT int ZVIO_Reset(int handle);
ZV_EXPORT int ZVIO_Restart(int handle);
ZV_EXPORT int ZVIO_ReadFirmwareDate(int handle, uint16_t *date);        /* two words */
ZV_EXPORT int ZVIO_ReadFirmwareRevision(int handle, uint8_t *revision); /* four bytes */
/* status: 0 the device answered, 1 connection closed, 2 no answer in time. */
ZV_EXPORT int ZVEIO_CheckConnection(int handle, uint32_t timeout_ms, uint8_t *status);
/* slot: adapters only (0 the adapter itself). */
ZV_EXPORT int ZVIO_GetModuleType(int handle, uint8_t slot, uint16_t *type);
ZV_EXPORT int ZVIO_GetSubType(int handle, uint8_t slot, int *subtype);

/* Connect over Modbus/TCP: a 3K module or a 7K/73K bus adapter; a K8K
 * module, logging in with password when it asks for it (null or empty: no
 * password); a V0K unit, directly or, with mac_text "xx-xx-xx-xx-xx-xx",
 * through the relay host at ip. The handle is written on success. */
ZV_EXPORT int ZVEIO_Connect(char *ip, uint16_t port, uint32_t timeout_ms, int *handle);
ZV_EXPORT int ZVEIO_K8K_Connect(char *ip, uint16_t port, uint32_t timeout_ms, int *handle, char *password);
ZV_EXPORT int ZVEIO_V0K_Connect(char *ip, uint16_t port, uint32_t timeout_ms, int *handle, char *mac_text);
ZV_EXPORT int ZVEIO_Disconnect(int handle);

/* ---- Serial ports, serial and gateway connects -------------------------
 * A port opens "/dev/<name>" (at most 58 characters) and gets handle 1 up.
 * ZVSIO_Connect on a port handle (protocol 0 RTU, 1 ASCII) or on a 3K
 * module's handle (the module acts as a gateway; protocol unused) connects
 * the unit: a T8K module (140001 up), a T38xx module (20001 up) or a 7K
 * bus adapter (40001 up). ZVSIO_Disconnect ends such a connection. A port
 * closed by ZVSIO_CloseCommport closes at once: connections made on it give
 * 3002 until they are disconnected. */
ZV_EXPORT int ZVSIO_OpenCommport(char *name, uint32_t baud, uint8_t mode, uint32_t timeout_ms, int *handle);
ZV_EXPORT int ZVSIO_CloseCommport(int port);
ZV_EXPORT int ZVSIO_Connect(int handle, uint8_t unit, uint8_t protocol, int *new_handle);
ZV_EXPORT int ZVSIO_Disconnect(int handle);
/* Connects the 3K or K8K module whose device-initiated connection with this
 * MAC (6 bytes) is live; timeout_ms becomes its request time-out. No login:
 * reserved and password are not used. */
ZV_EXPORT int ZVIO_Connect_ActiveTag(uint32_t timeout_ms, int *handle, uint8_t *mac, uint16_t reserved,
                                     char *password);

/* ---- T8K serial modules (handles 140001 up) -----------------------------
 * Channel functions: start is the first channel (from 0), count the number
 * of channels. Errors: 4002 not a connected T8K handle, 4007 not on this
 * model, 4004 channels out of range, 4008 a value out of range, 4009 a value
 * read back out of range, 1003 a counter trigger type outside 0-2. */
/* Word arrays of count elements. */
ZV_EXPORT int T8K_AO_SetSafeRaws(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int T8K_AO_GetSafeRaws(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int T8K_AO_WriteRaws(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int T8K_AO_ReadRaws(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int T8K_AO_SetPowerOnRaws(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int T8K_AO_GetPowerOnRaws(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int T8K_AO_SetRanges(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int T8K_AO_GetRanges(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int T8K_AI_GetRanges(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int T8K_AI_ReadMaxRaws(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int T8K_AI_ReadMinRaws(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int T8K_AI_ReadRaws(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int T8K_DO_SetPowerOnSeqDelaytimes(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int T8K_DO_GetPowerOnSeqDelaytimes(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int T8K_DO_SetModes(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int T8K_DO_GetModes(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int T8K_DO_SetSafeValues_W(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int T8K_DO_GetSafeValues_W(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int T8K_Cnt_SetTriggerTypeWords(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int T8K_Cnt_GetTriggerTypeWords(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int T8K_Cnt_SetFilters(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int T8K_Cnt_GetFilters(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int T8K_DI_SetFilters(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int T8K_DI_GetFilters(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int T8K_DI_SetModes(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int T8K_DI_GetModes(int handle, uint8_t start, uint8_t count, uint16_t *values);
/* Engineering values (AI: volts or mA as the module reports; AO: range 0 is
 * 0-10.0, range 1 is 4.0-20.0). */
ZV_EXPORT int T8K_AO_SetSafeValues(int handle, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int T8K_AO_GetSafeValues(int handle, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int T8K_AO_Writes(int handle, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int T8K_AO_Reads(int handle, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int T8K_AO_SetPowerOnValues(int handle, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int T8K_AO_GetPowerOnValues(int handle, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int T8K_AI_ReadMaxs(int handle, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int T8K_AI_ReadMins(int handle, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int T8K_AI_Reads(int handle, uint8_t start, uint8_t count, double *values);
/* 32-bit values (low word first on the wire). */
ZV_EXPORT int T8K_Pulse_SetOutputCounts(int handle, uint8_t start, uint8_t count, uint32_t *values);
ZV_EXPORT int T8K_Pulse_GetOutputCounts(int handle, uint8_t start, uint8_t count, uint32_t *values);
ZV_EXPORT int T8K_RLY_CurrentCntReads(int handle, uint8_t start, uint8_t count, uint32_t *values);
ZV_EXPORT int T8K_RLY_TotalCntReads(int handle, uint8_t start, uint8_t count, uint32_t *values);
ZV_EXPORT int T8K_Cnt_Reads(int handle, uint8_t start, uint8_t count, uint32_t *values);
/* Masks: bit i stands for channel start + i. */
ZV_EXPORT int T8K_Pulse_SetSafeValues(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int T8K_Pulse_SetPowerOnValues(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int T8K_Pulse_SetStartStatuses(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int T8K_DO_SetPowerOnValues(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int T8K_DO_Writes(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int T8K_Cnt_SetSaveStatusesOnPowerFail(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int T8K_Cnt_SetSafeValues(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int T8K_Cnt_SetPowerOnValues(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int T8K_Cnt_SetStartStatuses(int handle, uint8_t start, uint8_t count, uint32_t mask);
/* Mask getters: *mask is written only on success. */
ZV_EXPORT int T8K_Pulse_GetSafeValues(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int T8K_Pulse_GetPowerOnValues(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int T8K_Pulse_GetStartStatuses(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int T8K_DO_GetPowerOnValues(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int T8K_DO_Reads(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int T8K_Cnt_GetSaveStatusesOnPowerFail(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int T8K_Cnt_GetSafeValues(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int T8K_Cnt_GetPowerOnValues(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int T8K_Cnt_GetStartStatuses(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int T8K_Cnt_GetOverflows(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int T8K_DI_Reads(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int T8K_DIO_GetIOModes(int handle, uint8_t start, uint8_t count, uint32_t *mask);
/* Channel actions. */
ZV_EXPORT int T8K_AI_ResetMaxs(int handle, uint8_t start, uint8_t count);
ZV_EXPORT int T8K_AI_ResetMins(int handle, uint8_t start, uint8_t count);
ZV_EXPORT int T8K_RLY_ResetCnts(int handle, uint8_t start, uint8_t count);
ZV_EXPORT int T8K_Cnt_ClearOverflows(int handle, uint8_t start, uint8_t count);
ZV_EXPORT int T8K_Cnt_Clears(int handle, uint8_t start, uint8_t count);
/* Pulse widths: first and second arrays of count words. */
ZV_EXPORT int T8K_Pulse_SetSignalWidths(int handle, uint8_t start, uint8_t count, uint16_t *first, uint16_t *second);
ZV_EXPORT int T8K_Pulse_GetSignalWidths(int handle, uint8_t start, uint8_t count, uint16_t *first, uint16_t *second);
ZV_EXPORT int T8K_ClearSafeStatus(int handle);
/* Safe status 0 or 1, written only on success. */
ZV_EXPORT int T8K_GetSafeStatus(int handle, uint16_t *status);

/* Library identity and life cycle. */
ZV_EXPORT int ZVIO_GetDllVersion(void);
ZV_EXPORT int ZVIO_GetDllBuildDate(void); /* BCD yyyymmdd */
ZV_EXPORT int ZVEIO_Init(void);
ZV_EXPORT void ZVEIO_Exit(void);

/* ---- Device search by UDP --------------------------------------------
 * Probes one address (dotted IPv4 text; a broadcast address reaches every
 * device of the subnet) round after round and reports the first device
 * whose reply is accepted. type_mask: 0x4 the port-4801 probe, any bit of
 * 0xFFA the port-4800 probe, exactly 1 the port-8000 probe. timeout_ms 0
 * means 3000. *count is 1 when *list was written, else 0. Errors: 4001 a
 * mask without any search bit, 1003 an address text that is not a dotted
 * IPv4 address (or 0.0.0.0), 2003 no socket, 2005 a probe not sent. */
ZV_EXPORT int ZVIO_AutoSearch(int type_mask, int rounds, int timeout_ms, int *count, _MODULE_LIST *list,
                              char *address);

/* ---- Network interfaces, ARP entries and host routes ----------------
 * ZVIO_ListIF counts the usable interfaces (up, running, no loopback);
 * ZVIO_GetIFInfo/Ex fill up to count records of them (5000 when the list
 * cannot be read; 1003 for a null count, or null records with a count
 * above 0). ZVIO_SelectIF/Ex select the record whose position byte
 * equals position (the last such record; 5002 when none; a null list
 * clears the selection). The device search binds to the selected
 * interface.
 * ZVIO_TableAdd sets an ARP entry and a host route for a device on the
 * selected interface (selecting the first usable one when none is
 * selected; 5002 without one). The ARP entry is permanent, so that the
 * system never replaces it with another host's answer for the address: it
 * stays until the application removes it with ZVIO_TableDel, which
 * removes both (5003 when the system refuses; 1003 for an address text
 * that is no usable IPv4 address). Adding again for the same address
 * replaces both.
 * ZVIO_ChangeDupIP changes the address of the K8K module with the given
 * hardware address, also when another host holds the same address: table
 * entries, login, address write, restart, disconnect, table entries
 * removed; 1003 for an unusable address text. It leaves no entry behind:
 * when a step after the table entries fails, it removes the ARP entry and
 * the host route before it returns that step's code. */
ZV_EXPORT int ZVIO_ListIF(uint16_t *count);
ZV_EXPORT int ZVIO_GetIFInfo(uint16_t count, char *records);
ZV_EXPORT int ZVIO_GetIFInfoEx(uint16_t count, char *records);
ZV_EXPORT int ZVIO_SelectIF(uint16_t count, char *records, int position);
ZV_EXPORT int ZVIO_SelectIFEx(uint16_t count, char *records, int position);
ZV_EXPORT int ZVIO_TableAdd(char *address, unsigned char *hardware);
ZV_EXPORT int ZVIO_TableDel(char *address);
ZV_EXPORT int ZVIO_ChangeDupIP(char *address, uint16_t port, unsigned char *hardware, uint32_t timeout_ms,
                               char *password, char *new_address);
/* ---- K8K channel operations ------------------------------------------
 * On a handle of ZVEIO_K8K_Connect (100001..109999; any other handle: 4002).
 * start is the first channel (from 0), count the number of channels; arrays
 * hold count elements. Errors: 4007 the model has no such channels, 4004
 * start + count past the model's channels, 4008 a bad value handed in, 4009
 * a bad value read back (the array is filled), 1003 a bad counter trigger
 * type, and the Modbus and transport codes. */
/* word arrays */
ZV_EXPORT int K8K_AI_GetChannelStatuses(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_AI_GetRanges(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_AI_ReadMaxRaws(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_AI_ReadMinRaws(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_AI_ReadRaws(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_AI_SetChannelStatuses(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_AO_GetChannelStatuses(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_AO_GetPowerOnRaws(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_AO_GetRanges(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_AO_GetSafeRaws(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_AO_ReadRaws(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_AO_SetChannelStatuses(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_AO_SetPowerOnRaws(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_AO_SetRanges(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_AO_SetSafeRaws(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_AO_WriteRaws(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_TC_GetEngUnits(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_TC_GetSensorTypes(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_TC_SetEngUnits(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_TC_SetSensorTypes(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_RTD_GetEngUnits(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_RTD_GetSensorTypes(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_RTD_ReadMaxRaws(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_RTD_ReadMinRaws(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_RTD_ReadRaws(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_RTD_SetEngUnits(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_RTD_SetSensorTypes(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_DI_GetFilters(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_DI_GetModes(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_DI_SetFilters(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_DI_SetModes(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_DO_GetModes(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_DO_GetPowerOnSeqDelaytimes(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_DO_GetSafeValues_W(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_DO_SetModes(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_DO_SetPowerOnSeqDelaytimes(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_DO_SetSafeValues_W(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_Cnt_GetFilters(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_Cnt_GetTriggerTypeWords(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_Cnt_SetFilters(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K8K_Cnt_SetTriggerTypeWords(int handle, uint8_t start, uint8_t count, uint16_t *words);
/* engineering values */
ZV_EXPORT int K8K_AI_ReadMaxs(int handle, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int K8K_AI_ReadMins(int handle, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int K8K_AI_Reads(int handle, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int K8K_AO_GetPowerOnValues(int handle, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int K8K_AO_GetSafeValues(int handle, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int K8K_AO_Reads(int handle, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int K8K_AO_SetPowerOnValues(int handle, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int K8K_AO_SetSafeValues(int handle, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int K8K_AO_Writes(int handle, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int K8K_TC_ReadMaxs(int handle, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int K8K_TC_ReadMins(int handle, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int K8K_TC_Reads(int handle, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int K8K_RTD_ReadMaxs(int handle, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int K8K_RTD_ReadMins(int handle, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int K8K_RTD_Reads(int handle, uint8_t start, uint8_t count, double *values);
/* 32-bit values (high word first on the wire) */
ZV_EXPORT int K8K_TC_ReadMaxRaws(int handle, uint8_t start, uint8_t count, uint32_t *values);
ZV_EXPORT int K8K_TC_ReadMinRaws(int handle, uint8_t start, uint8_t count, uint32_t *values);
ZV_EXPORT int K8K_TC_ReadRaws(int handle, uint8_t start, uint8_t count, uint32_t *values);
ZV_EXPORT int K8K_Cnt_Reads(int handle, uint8_t start, uint8_t count, uint32_t *values);
ZV_EXPORT int K8K_Pulse_GetOutputCounts(int handle, uint8_t start, uint8_t count, uint32_t *values);
ZV_EXPORT int K8K_Pulse_SetOutputCounts(int handle, uint8_t start, uint8_t count, uint32_t *values);
ZV_EXPORT int K8K_RLY_TotalCntReads(int handle, uint8_t start, uint8_t count, uint32_t *values);
/* mask setters (bit i = channel start + i) */
ZV_EXPORT int K8K_TC_SetChannelStatuses(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int K8K_RTD_SetChannelStatuses(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int K8K_DO_SetPowerOnValues(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int K8K_DO_Writes(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int K8K_DIO_SetIOModes(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int K8K_Cnt_SetPowerOnValues(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int K8K_Cnt_SetSafeValues(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int K8K_Cnt_SetSaveStatusesOnPowerFail(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int K8K_Cnt_SetStartStatuses(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int K8K_Pulse_SetPowerOnValues(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int K8K_Pulse_SetSafeValues(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int K8K_Pulse_SetStartStatuses(int handle, uint8_t start, uint8_t count, uint32_t mask);
/* mask getters: *mask written on success only */
ZV_EXPORT int K8K_TC_GetChannelStatuses(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int K8K_RTD_GetChannelStatuses(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int K8K_DI_Reads(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int K8K_DO_GetPowerOnValues(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int K8K_DO_Reads(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int K8K_DIO_GetIOModes(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int K8K_Cnt_GetOverflows(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int K8K_Cnt_GetPowerOnValues(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int K8K_Cnt_GetSafeValues(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int K8K_Cnt_GetSaveStatusesOnPowerFail(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int K8K_Cnt_GetStartStatuses(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int K8K_Pulse_GetPowerOnValues(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int K8K_Pulse_GetSafeValues(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int K8K_Pulse_GetStartStatuses(int handle, uint8_t start, uint8_t count, uint32_t *mask);
/* channel actions */
ZV_EXPORT int K8K_AI_ResetMaxs(int handle, uint8_t start, uint8_t count);
ZV_EXPORT int K8K_AI_ResetMins(int handle, uint8_t start, uint8_t count);
ZV_EXPORT int K8K_TC_ResetMaxs(int handle, uint8_t start, uint8_t count);
ZV_EXPORT int K8K_TC_ResetMins(int handle, uint8_t start, uint8_t count);
ZV_EXPORT int K8K_RTD_ResetMaxs(int handle, uint8_t start, uint8_t count);
ZV_EXPORT int K8K_RTD_ResetMins(int handle, uint8_t start, uint8_t count);
ZV_EXPORT int K8K_Cnt_ClearOverflows(int handle, uint8_t start, uint8_t count);
ZV_EXPORT int K8K_Cnt_Clears(int handle, uint8_t start, uint8_t count);
/* pulse signal widths: first and second width of each channel */
ZV_EXPORT int K8K_Pulse_SetSignalWidths(int handle, uint8_t start, uint8_t count, uint16_t *width1, uint16_t *width2);
ZV_EXPORT int K8K_Pulse_GetSignalWidths(int handle, uint8_t start, uint8_t count, uint16_t *width1, uint16_t *width2);
/* module safe status: *status 0 or 1, written on success only */
ZV_EXPORT int K8K_ClearSafeStatus(int handle);
ZV_EXPORT int K8K_GetSafeStatus(int handle, uint16_t *status);

/* ---- Bus adapters and slot-addressed channels -------------------------
 * Handles: 3K modules 20001 up, 7K adapters 40001 up, 73K adapters 60001
 * up. Slots count from 1 (4003 for 0 or above the adapter's slot count).
 * Masks: bit i stands for channel start + i. Arrays hold count elements.
 * Single out-values are written only on success. */

/* 73K adapters: adapter-wide operations and slot settings (handles 60001
 * up, else 4002). K73_ClearSafeStatus clears the watchdog status; the
 * AO power-on values are raw counts. */
ZV_EXPORT int K73_ClearSafeStatus(int handle);
ZV_EXPORT int K73_ReadSlotAmount(int handle, uint16_t *count);
ZV_EXPORT int K73_ClearStatus(int handle);
ZV_EXPORT int K73_ReadStatus(int handle, uint16_t *word1, uint16_t *word2);
ZV_EXPORT int K73_SetIOMapMode(int handle, uint16_t mode);
ZV_EXPORT int K73_GetIOMapMode(int handle, uint16_t *mode);
ZV_EXPORT int K73_SetInternalRegs(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K73_GetInternalRegs(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K73_SetWorkInternalRegs(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K73_GetWorkInternalRegs(int handle, uint8_t start, uint8_t count, uint16_t *words);
ZV_EXPORT int K73_Logic_SetStartStatus(int handle, uint16_t status);
ZV_EXPORT int K73_Logic_GetStartStatus(int handle, uint16_t *status);
/* Writes the IO-image map as text to path (1003 when it cannot be opened). */
ZV_EXPORT int K73_Modbus_List(int handle, char *path);
ZV_EXPORT int K73_TC_SetSensorType(int handle, uint8_t slot, uint16_t type);
ZV_EXPORT int K73_TC_GetSensorType(int handle, uint8_t slot, uint16_t *type);
ZV_EXPORT int K73_TC_SetEngUnit(int handle, uint8_t slot, uint16_t unit);
ZV_EXPORT int K73_TC_GetEngUnit(int handle, uint8_t slot, uint16_t *unit);
ZV_EXPORT int K73_RTD_SetSensorType(int handle, uint8_t slot, uint16_t type);
ZV_EXPORT int K73_RTD_GetSensorType(int handle, uint8_t slot, uint16_t *type);
ZV_EXPORT int K73_RTD_SetEngUnit(int handle, uint8_t slot, uint16_t unit);
ZV_EXPORT int K73_RTD_GetEngUnit(int handle, uint8_t slot, uint16_t *unit);
ZV_EXPORT int K73_DO_SetPowerOnValues(int handle, uint8_t slot, uint8_t start, uint8_t count, uint32_t bits);
ZV_EXPORT int K73_DO_GetPowerOnValues(int handle, uint8_t slot, uint8_t start, uint8_t count, uint32_t *bits);
ZV_EXPORT int K73_DO_SetSafeActions(int handle, uint8_t slot, uint8_t start, uint8_t count, uint32_t bits);
ZV_EXPORT int K73_DO_GetSafeActions(int handle, uint8_t slot, uint8_t start, uint8_t count, uint32_t *bits);
ZV_EXPORT int K73_AO_SetSafeActions(int handle, uint8_t slot, uint8_t start, uint8_t count, uint16_t *actions);
ZV_EXPORT int K73_AO_GetSafeActions(int handle, uint8_t slot, uint8_t start, uint8_t count, uint16_t *actions);
ZV_EXPORT int K73_AO_SetPowerOnValues(int handle, uint8_t slot, uint8_t start, uint8_t count, uint16_t *raws);
ZV_EXPORT int K73_AO_GetPowerOnValues(int handle, uint8_t slot, uint8_t start, uint8_t count, uint16_t *raws);

/* 73K channel functions: the slot-addressed channels of any adapter or 3K
 * module handle. The fault values are the safe values (digital: a mask;
 * analog: raw counts). */
ZV_EXPORT int K73_DI_Reads(int handle, uint8_t slot, uint8_t start, uint8_t count, uint32_t *bits);
ZV_EXPORT int K73_DO_Reads(int handle, uint8_t slot, uint8_t start, uint8_t count, uint32_t *bits);
ZV_EXPORT int K73_DO_Writes(int handle, uint8_t slot, uint8_t start, uint8_t count, uint32_t bits);
ZV_EXPORT int K73_DO_SetFaultValues(int handle, uint8_t slot, uint8_t start, uint8_t count, uint32_t bits);
ZV_EXPORT int K73_DO_GetFaultValues(int handle, uint8_t slot, uint8_t start, uint8_t count, uint32_t *bits);
ZV_EXPORT int K73_AI_Reads(int handle, uint8_t slot, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int K73_AI_ReadRaws(int handle, uint8_t slot, uint8_t start, uint8_t count, uint16_t *raws);
ZV_EXPORT int K73_AO_Writes(int handle, uint8_t slot, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int K73_AO_Reads(int handle, uint8_t slot, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int K73_AO_WriteRaws(int handle, uint8_t slot, uint8_t start, uint8_t count, uint16_t *raws);
ZV_EXPORT int K73_AO_ReadRaws(int handle, uint8_t slot, uint8_t start, uint8_t count, uint16_t *raws);
ZV_EXPORT int K73_AO_SetFaultValues(int handle, uint8_t slot, uint8_t start, uint8_t count, uint16_t *raws);
ZV_EXPORT int K73_AO_GetFaultValues(int handle, uint8_t slot, uint8_t start, uint8_t count, uint16_t *raws);
ZV_EXPORT int K73_TC_Reads(int handle, uint8_t slot, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int K73_TC_ReadRaws(int handle, uint8_t slot, uint8_t start, uint8_t count, uint16_t *raws);
ZV_EXPORT int K73_RTD_Reads(int handle, uint8_t slot, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int K73_RTD_ReadRaws(int handle, uint8_t slot, uint8_t start, uint8_t count, uint16_t *raws);

/* Firmware of any device handle, as ZVIO_ReadFirmwareDate/Revision. */
ZV_EXPORT int K73_ReadFirmwareDate(int handle, uint16_t *date);        /* two words */
ZV_EXPORT int K73_ReadFirmwareRevision(int handle, uint8_t *revision); /* four bytes */
/* 73K message listener; as V0K_Message_Start and V0K_Message_Stop. */
ZV_EXPORT int K73_Message_Start(int protocol, uint16_t port, ZV_RAW_CALLBACK callback);
ZV_EXPORT int K73_Message_Stop(int protocol);

/* 7K adapters (handles 40001 up, else 4002): safe actions per channel,
 * adapter status. Adp7K_ReadFirmwareRevision gives the raw revision word;
 * Adp7K_ReadStatus the five parts of the status word (bits 0-6, 7, 15, 8,
 * 14). */
ZV_EXPORT int AO7K_SetSafeAction(int handle, uint8_t slot, uint8_t channel, uint16_t action);
ZV_EXPORT int AO7K_GetSafeAction(int handle, uint8_t slot, uint8_t channel, uint16_t *action);
ZV_EXPORT int AO7K_SetSafeActions(int handle, uint8_t slot, uint8_t start, uint8_t count, uint16_t *actions);
ZV_EXPORT int AO7K_GetSafeActions(int handle, uint8_t slot, uint8_t start, uint8_t count, uint16_t *actions);
ZV_EXPORT int DO7K_SetSafeAction(int handle, uint8_t slot, uint8_t channel, uint16_t action);
ZV_EXPORT int DO7K_GetSafeAction(int handle, uint8_t slot, uint8_t channel, uint16_t *action);
ZV_EXPORT int DO7K_SetSafeActions(int handle, uint8_t slot, uint8_t start, uint8_t count, uint16_t *actions);
ZV_EXPORT int DO7K_GetSafeActions(int handle, uint8_t slot, uint8_t start, uint8_t count, uint16_t *actions);
ZV_EXPORT int Adp7K_ReadAlarmedSlot(int handle, uint32_t *slot);
ZV_EXPORT int Adp7K_ReadSlotAmount(int handle, uint16_t *count);
ZV_EXPORT int Adp7K_ReadFirmwareDate(int handle, uint16_t *date); /* two words */
ZV_EXPORT int Adp7K_ReadFirmwareRevision(int handle, uint16_t *revision);
ZV_EXPORT int Adp7K_ClearStatus(int handle);
ZV_EXPORT int Adp7K_ReadStatus(int handle, uint16_t *a, uint16_t *b, uint16_t *c, uint16_t *d, uint16_t *e);

/* Generic slot-addressed channels of 7K adapters and 3K modules (a 3K
 * module ignores the slot; TC_ReadRaw and TC_ReadRaws refuse it with
 * 4002). 73K handles get 4001: use the K73_ functions. */
ZV_EXPORT int DI_Read(int handle, uint8_t slot, uint8_t channel, uint8_t *value);
ZV_EXPORT int DI_Reads(int handle, uint8_t slot, uint8_t start, uint8_t count, uint32_t *bits);
ZV_EXPORT int DO_Read(int handle, uint8_t slot, uint8_t channel, uint8_t *value);
ZV_EXPORT int DO_Reads(int handle, uint8_t slot, uint8_t start, uint8_t count, uint32_t *bits);
ZV_EXPORT int DO_Write(int handle, uint8_t slot, uint8_t channel, uint8_t value);
ZV_EXPORT int DO_Writes(int handle, uint8_t slot, uint8_t start, uint8_t count, uint32_t bits);
ZV_EXPORT int DO_GetSafeValue(int handle, uint8_t slot, uint8_t channel, uint8_t *value);
ZV_EXPORT int DO_SetSafeValue(int handle, uint8_t slot, uint8_t channel, uint8_t value);
ZV_EXPORT int DO_GetSafeValues(int handle, uint8_t slot, uint8_t start, uint8_t count, uint32_t *bits);
ZV_EXPORT int DO_SetSafeValues(int handle, uint8_t slot, uint8_t start, uint8_t count, uint32_t bits);
ZV_EXPORT int AI_Read(int handle, uint8_t slot, uint8_t channel, double *value);
ZV_EXPORT int AI_Reads(int handle, uint8_t slot, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int AI_ReadRaw(int handle, uint8_t slot, uint8_t channel, uint16_t *raw);
ZV_EXPORT int AI_ReadRaws(int handle, uint8_t slot, uint8_t start, uint8_t count, uint16_t *raws);
ZV_EXPORT int AO_Read(int handle, uint8_t slot, uint8_t channel, double *value);
ZV_EXPORT int AO_Reads(int handle, uint8_t slot, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int AO_Write(int handle, uint8_t slot, uint8_t channel, double value);
ZV_EXPORT int AO_Writes(int handle, uint8_t slot, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int AO_ReadRaw(int handle, uint8_t slot, uint8_t channel, uint16_t *raw);
ZV_EXPORT int AO_ReadRaws(int handle, uint8_t slot, uint8_t start, uint8_t count, uint16_t *raws);
ZV_EXPORT int AO_WriteRaw(int handle, uint8_t slot, uint8_t channel, uint16_t raw);
ZV_EXPORT int AO_WriteRaws(int handle, uint8_t slot, uint8_t start, uint8_t count, uint16_t *raws);
ZV_EXPORT int AO_GetSafeValue(int handle, uint8_t slot, uint8_t channel, double *value);
ZV_EXPORT int AO_SetSafeValue(int handle, uint8_t slot, uint8_t channel, double value);
ZV_EXPORT int AO_GetSafeValues(int handle, uint8_t slot, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int AO_SetSafeValues(int handle, uint8_t slot, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int AO_GetSafeRaw(int handle, uint8_t slot, uint8_t channel, uint16_t *raw);
ZV_EXPORT int AO_SetSafeRaw(int handle, uint8_t slot, uint8_t channel, uint16_t raw);
ZV_EXPORT int AO_GetSafeRaws(int handle, uint8_t slot, uint8_t start, uint8_t count, uint16_t *raws);
ZV_EXPORT int AO_SetSafeRaws(int handle, uint8_t slot, uint8_t start, uint8_t count, uint16_t *raws);
ZV_EXPORT int TC_Read(int handle, uint8_t slot, uint8_t channel, double *value);
ZV_EXPORT int TC_Reads(int handle, uint8_t slot, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int TC_ReadRaw(int handle, uint8_t slot, uint8_t channel, uint16_t *raw);
ZV_EXPORT int TC_ReadRaws(int handle, uint8_t slot, uint8_t start, uint8_t count, uint16_t *raws);
ZV_EXPORT int RTD_Read(int handle, uint8_t slot, uint8_t channel, double *value);
ZV_EXPORT int RTD_Reads(int handle, uint8_t slot, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int RTD_ReadRaw(int handle, uint8_t slot, uint8_t channel, uint16_t *raw);
ZV_EXPORT int RTD_ReadRaws(int handle, uint8_t slot, uint8_t start, uint8_t count, uint16_t *raws);

/* ---- MD5 message digest (RFC 1321) ----------------------------------
 * The caller owns the context: ZVIO_MD5_Init, then ZVIO_MD5_Update with
 * consecutive pieces of the message, then ZVIO_MD5_Final once. The type
 * is named so that it can live beside OpenSSL's MD5_CTX in one program. */
typedef struct ZVIO_MD5_CTX {
    uint32_t count[2];        /* message length in bits, low word first */
    uint32_t state[4];        /* chaining words A, B, C, D */
    unsigned char input[64];  /* partial block not yet processed */
    unsigned char digest[16]; /* final digest, set by ZVIO_MD5_Final */
} ZVIO_MD5_CTX;

ZV_EXPORT void ZVIO_MD5_Init(ZVIO_MD5_CTX *ctx);
ZV_EXPORT void ZVIO_MD5_Update(ZVIO_MD5_CTX *ctx, unsigned char *data, unsigned int length);
ZV_EXPORT void ZVIO_MD5_Final(unsigned char *digest, ZVIO_MD5_CTX *ctx);

/* ---- V0K channels and unit services ------------------------------------
 * Handles 80001-89999 only (else 4002). A plain form addresses the unit
 * itself (slot 0); an _Ex form the slot given last: 0 the unit, 1-10 an
 * expansion slot (4011 without a bus, 4003 above the last slot index, 4010
 * empty). Bit i of a mask stands for channel start + i. A value handed out
 * (a mask, a word, V0K_ReadStatus's two words, V0K_RLY_GetResetTime's six)
 * is written only on success; arrays keep what was read also when a check
 * of the values read then fails. V0K_Exp_Status writes as many words as the
 * last slot index (at most 10). */
ZV_EXPORT int V0K_AI_GetRanges(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int V0K_AI_GetRanges_Ex(int handle, uint8_t start, uint8_t count, uint16_t *values, uint8_t slot);
ZV_EXPORT int V0K_AI_ReadMaxRaws(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int V0K_AI_ReadMaxRaws_Ex(int handle, uint8_t start, uint8_t count, uint16_t *values, uint8_t slot);
ZV_EXPORT int V0K_AI_ReadMinRaws(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int V0K_AI_ReadMinRaws_Ex(int handle, uint8_t start, uint8_t count, uint16_t *values, uint8_t slot);
ZV_EXPORT int V0K_AI_ReadRaws(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int V0K_AI_ReadRaws_Ex(int handle, uint8_t start, uint8_t count, uint16_t *values, uint8_t slot);
ZV_EXPORT int V0K_DI_GetModes(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int V0K_DI_GetModes_Ex(int handle, uint8_t start, uint8_t count, uint16_t *values, uint8_t slot);
ZV_EXPORT int V0K_DO_GetModes(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int V0K_DO_GetModes_Ex(int handle, uint8_t start, uint8_t count, uint16_t *values, uint8_t slot);
ZV_EXPORT int V0K_AI_SetChannelStatuses(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int V0K_AI_GetChannelStatuses(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int V0K_AI_SetRanges(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int V0K_Cnt_SetTriggerTypeWords(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int V0K_Cnt_GetTriggerTypeWords(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int V0K_Cnt_SetFilters(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int V0K_Cnt_GetFilters(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int V0K_DI_SetFilters(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int V0K_DI_GetFilters(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int V0K_DI_SetModes(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int V0K_DO_SetModes(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int V0K_AI_ReadMaxs(int handle, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int V0K_AI_ReadMaxs_Ex(int handle, uint8_t start, uint8_t count, double *values, uint8_t slot);
ZV_EXPORT int V0K_AI_ReadMins(int handle, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int V0K_AI_ReadMins_Ex(int handle, uint8_t start, uint8_t count, double *values, uint8_t slot);
ZV_EXPORT int V0K_AI_Reads(int handle, uint8_t start, uint8_t count, double *values);
ZV_EXPORT int V0K_AI_Reads_Ex(int handle, uint8_t start, uint8_t count, double *values, uint8_t slot);
ZV_EXPORT int V0K_VC_Reads_Ex(int handle, uint8_t start, uint8_t count, double *values, uint8_t slot);
ZV_EXPORT int V0K_Cnt_Reads(int handle, uint8_t start, uint8_t count, uint32_t *values);
ZV_EXPORT int V0K_Cnt_Reads_Ex(int handle, uint8_t start, uint8_t count, uint32_t *values, uint8_t slot);
ZV_EXPORT int V0K_Pulse_SetOutputCounts(int handle, uint8_t start, uint8_t count, uint32_t *values);
ZV_EXPORT int V0K_Pulse_GetOutputCounts(int handle, uint8_t start, uint8_t count, uint32_t *values);
ZV_EXPORT int V0K_RLY_CurrentCntReads(int handle, uint8_t start, uint8_t count, uint32_t *values);
ZV_EXPORT int V0K_RLY_TotalCntReads(int handle, uint8_t start, uint8_t count, uint32_t *values);
ZV_EXPORT int V0K_Pulse_SetStartStatuses(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int V0K_Pulse_SetStartStatuses_Ex(int handle, uint8_t start, uint8_t count, uint32_t mask, uint8_t slot);
ZV_EXPORT int V0K_DO_Writes(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int V0K_DO_Writes_Ex(int handle, uint8_t start, uint8_t count, uint32_t mask, uint8_t slot);
ZV_EXPORT int V0K_Cnt_SetSaveStatusesOnPowerFail(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int V0K_Cnt_SetSafeValues(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int V0K_Cnt_SetPowerOnValues(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int V0K_Cnt_SetStartStatuses(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int V0K_Pulse_SetSafeValues(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int V0K_Pulse_SetPowerOnValues(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int V0K_DO_SetSafeValues(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int V0K_DO_SetPowerOnValues(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int V0K_DIO_SetIOModes(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int V0K_Pulse_GetStartStatuses(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int V0K_Pulse_GetStartStatuses_Ex(int handle, uint8_t start, uint8_t count, uint32_t *mask, uint8_t slot);
ZV_EXPORT int V0K_DI_Reads(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int V0K_DI_Reads_Ex(int handle, uint8_t start, uint8_t count, uint32_t *mask, uint8_t slot);
ZV_EXPORT int V0K_DO_Reads(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int V0K_DO_Reads_Ex(int handle, uint8_t start, uint8_t count, uint32_t *mask, uint8_t slot);
ZV_EXPORT int V0K_DIO_GetIOModes(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int V0K_DIO_GetIOModes_Ex(int handle, uint8_t start, uint8_t count, uint32_t *mask, uint8_t slot);
ZV_EXPORT int V0K_Cnt_GetSaveStatusesOnPowerFail(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int V0K_Cnt_GetSafeValues(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int V0K_Cnt_GetPowerOnValues(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int V0K_Cnt_GetStartStatuses(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int V0K_Cnt_GetOverflows(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int V0K_Pulse_GetSafeValues(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int V0K_Pulse_GetPowerOnValues(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int V0K_DO_GetSafeValues(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int V0K_DO_GetPowerOnValues(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int V0K_Cnt_Clears(int handle, uint8_t start, uint8_t count);
ZV_EXPORT int V0K_Cnt_Clears_Ex(int handle, uint8_t start, uint8_t count, uint8_t slot);
ZV_EXPORT int V0K_AI_ResetMaxs(int handle, uint8_t start, uint8_t count);
ZV_EXPORT int V0K_AI_ResetMins(int handle, uint8_t start, uint8_t count);
ZV_EXPORT int V0K_Cnt_ClearOverflows(int handle, uint8_t start, uint8_t count);
ZV_EXPORT int V0K_RLY_ResetCnts(int handle, uint8_t start, uint8_t count);
ZV_EXPORT int V0K_Pulse_SetSignalWidths32(int handle, uint8_t start, uint8_t count, uint32_t *first, uint32_t *second);
ZV_EXPORT int V0K_Pulse_GetSignalWidths32(int handle, uint8_t start, uint8_t count, uint32_t *first, uint32_t *second);
ZV_EXPORT int V0K_RLY_GetResetTime(int handle, uint8_t channel, unsigned short time[6]);
ZV_EXPORT int V0K_SetInternalRegs(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int V0K_GetInternalRegs(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int V0K_SetWorkInternalRegs(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int V0K_GetWorkInternalRegs(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int V0K_ReadLastSlotIndex(int handle, uint16_t *value);
ZV_EXPORT int V0K_ReadSlotAmount(int handle, uint16_t *value);
ZV_EXPORT int V0K_GetSafeStatus(int handle, uint16_t *value);
ZV_EXPORT int V0K_GetGprsSignal(int handle, uint16_t *value);
ZV_EXPORT int V0K_Logic_GetStartStatus(int handle, uint16_t *value);
ZV_EXPORT int V0K_ClearSafeStatus(int handle);
ZV_EXPORT int V0K_Exp_Reconnect(int handle);
ZV_EXPORT int V0K_Logic_SetStartStatus(int handle, uint16_t status);
ZV_EXPORT int V0K_Exp_Status(int handle, uint16_t *statuses);
ZV_EXPORT int V0K_ReadStatus(int handle, uint16_t *first, uint16_t *second);
ZV_EXPORT int V0K_Modbus_List(int handle, char *path);

/* ---- V0K relay-host directory and message push ------------------------
 * The directory of a relay host (TCP port 9300), one short connection per
 * call: the number of units it knows; count records of 12 bytes (records
 * has room for count of them); its host name (32 bytes, not terminated).
 * 2004 when the reply does not hold what was asked; nothing is written then.
 * Message listener: protocol 1 TCP, 2 UDP (else 2006), on port, bound to
 * the selected interface's address or to any address (2003 when the port
 * cannot be bound). Every block that arrives, up to 4096 bytes, goes to the
 * callback on the listener's thread. A start while running keeps the first
 * callback; a stop takes effect within about a second. */
ZV_EXPORT int V0K_ListOpcDevices(char *ip, uint32_t timeout_ms, uint16_t *count);
ZV_EXPORT int V0K_GetOpcDevicesInfo(char *ip, uint32_t timeout_ms, uint16_t count, char *records);
ZV_EXPORT int V0K_GetOpcHostName(char *ip, uint32_t timeout_ms, char *name);
ZV_EXPORT int V0K_Message_Start(int protocol, uint16_t port, ZV_RAW_CALLBACK callback);
ZV_EXPORT int V0K_Message_Stop(int protocol);

/* ---- Active-tag service -------------------------------------------------
 * Devices of the active-tag kind open an active Modbus connection to the
 * host's port, say hello and are registered by MAC; ZVIO_Connect_ActiveTag
 * then reaches them. ACTTAG_Modbus_Start (type 1, else 2006) listens on
 * port, bound to the selected interface's address or to any address (2003
 * when it cannot); timeout_ms (at least 3000) becomes the budget of each
 * exchange on connections accepted from then on, also when the start
 * fails. A start while the listener runs changes nothing else; the
 * callback is kept but never called. A stop (type 1, else 2006) switches
 * its listener off and ends every connection it accepted, registered or
 * not, at once, also when a start follows at once: an application's request
 * in flight on such a connection returns 2005. ZVIO_Close_ActiveTag stops
 * both and waits up to 30 s for their ends (2001 when they have not both
 * ended). The tag callback may call them too: ZVIO_Close_ActiveTag, and
 * the Init functions and ACTTAG_TagData_Start while the tag-data listener
 * runs, work as from any thread. A start from the callback once that
 * listener is off (after a close, say) would await the callback's own
 * thread: it returns 4007 and changes nothing. */
ZV_EXPORT int ZVIO_Close_ActiveTag(void);
ZV_EXPORT int ZVIO_RelLock_ActiveTag(void);
ZV_EXPORT int ACTTAG_Modbus_Start(int type, uint16_t port, ZV_RAW_CALLBACK callback, uint32_t timeout_ms);
ZV_EXPORT int ACTTAG_Modbus_Stop(int type);
ZV_EXPORT int ACTTAG_TagData_Stop(int type);

/* Tag snapshots. ZVIO_Init_ActiveTag (record mode) and _Ex (raw mode:
 * each record's 5457 bytes, valid during the call) start the Modbus
 * listener on modbusPort, the tag-data listener on tagPort (connections
 * idle up to 30 s until their device is configured), then apply the
 * tolerance and the queue size (1 to 256, else 1003). The first failing
 * step ends the sequence with its code; earlier steps stay running. A
 * start while running keeps the listeners and their callback.
 * ACTTAG_TagData_Start (type 1, else 2006) starts the record-mode
 * listener alone. ZVIO_ListDevs_ActiveTag counts the devices with both
 * connections and takes their records; ZVIO_GetDevsInfo_ActiveTag copies
 * the first count of them (at most 256) as _ACTTAG_DEV_INFO. */
ZV_EXPORT int ZVIO_Init_ActiveTag(uint16_t tagPort, uint16_t modbusPort, uint32_t toleranceMs, uint32_t modbusMs,
                                  ZV_TAG_CALLBACK callback, uint16_t queueSize);
ZV_EXPORT int ZVIO_Init_ActiveTag_Ex(uint16_t tagPort, uint16_t modbusPort, uint32_t toleranceMs,
                                     uint32_t modbusMs, ZV_RAW_CALLBACK callback, uint16_t queueSize);
ZV_EXPORT int ACTTAG_TagData_Start(int type, uint16_t port, ZV_TAG_CALLBACK callback, uint32_t initialIdleMs);
ZV_EXPORT int ZVIO_ListDevs_ActiveTag(uint16_t *count);
ZV_EXPORT int ZVIO_GetDevsInfo_ActiveTag(uint16_t count, char *records);

/* ---- 3K modules -------------------------------------------------------
 * On a handle of ZVEIO_Connect or ZVSIO_Connect that names a 3K module
 * (20001..29999; any other handle, also of another family, or a
 * disconnected one: 4002, nothing sent). Channels, starts and register
 * indexes are 0-based; bit i of a mask is channel start + i. A getter of
 * one value writes it only on success; arrays (count entries) are read by
 * setters and filled by getters, which may leave part of them filled when
 * they fail. Errors of the module and the transport pass through.
 * RLY3K_ calls the module's relay operations; DO_SetSafeValues_W and
 * DO_GetSafeValues_W ignore the slot (4001 for a 73K adapter handle).
 * Module3K_SetWorkInternalRegs and Module3K_GetWorkInternalRegs have C++
 * linkage: see the C++ section below.
 * Message listener: protocol 1 TCP, 2 UDP (else 2006), as for
 * V0K_Message_Start. */
ZV_EXPORT int Message3K_Start(int protocol, uint16_t port, ZV_RAW_CALLBACK callback);
ZV_EXPORT int Message3K_Stop(int protocol);

ZV_EXPORT int Logic3K_SetStartStatus(int handle, uint16_t status);
ZV_EXPORT int Logic3K_GetStartStatus(int handle, uint16_t *status);

ZV_EXPORT int AO3K_SetPowerOnRaw(int handle, uint8_t channel, uint16_t value);
ZV_EXPORT int AO3K_GetPowerOnRaw(int handle, uint8_t channel, uint16_t *value);
ZV_EXPORT int AO3K_SetPowerOnRaws(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int AO3K_GetPowerOnRaws(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int AO3K_SetPowerOnValue(int handle, uint8_t channel, double value);
ZV_EXPORT int AO3K_GetPowerOnValue(int handle, uint8_t channel, double *value);
ZV_EXPORT int AO3K_SetPowerOnValues(int handle, uint8_t start, uint8_t count, double *values); /* count entries */
ZV_EXPORT int AO3K_GetPowerOnValues(int handle, uint8_t start, uint8_t count, double *values); /* count entries */
ZV_EXPORT int AO3K_SetRange(int handle, uint8_t channel, uint16_t value);
ZV_EXPORT int AO3K_GetRange(int handle, uint8_t channel, uint16_t *value);
ZV_EXPORT int AO3K_SetRanges(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int AO3K_GetRanges(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */

ZV_EXPORT int AI3K_SetChannelStatuses(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int AI3K_GetChannelStatuses(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int AI3K_SetChannelStatus(int handle, uint8_t channel, uint16_t value);
ZV_EXPORT int AI3K_GetChannelStatus(int handle, uint8_t channel, uint16_t *value);
ZV_EXPORT int AI3K_SetRange(int handle, uint8_t channel, uint16_t value);
ZV_EXPORT int AI3K_GetRange(int handle, uint8_t channel, uint16_t *value);
ZV_EXPORT int AI3K_SetRanges(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int AI3K_GetRanges(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int AI3K_ResetMax(int handle, uint8_t channel);
ZV_EXPORT int AI3K_ReadMaxRaw(int handle, uint8_t channel, uint16_t *value);
ZV_EXPORT int AI3K_ReadMax(int handle, uint8_t channel, double *value);
ZV_EXPORT int AI3K_ResetMaxs(int handle, uint8_t start, uint8_t count);
ZV_EXPORT int AI3K_ReadMaxRaws(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int AI3K_ReadMaxs(int handle, uint8_t start, uint8_t count, double *values); /* count entries */
ZV_EXPORT int AI3K_ResetMin(int handle, uint8_t channel);
ZV_EXPORT int AI3K_ReadMinRaw(int handle, uint8_t channel, uint16_t *value);
ZV_EXPORT int AI3K_ReadMin(int handle, uint8_t channel, double *value);
ZV_EXPORT int AI3K_ResetMins(int handle, uint8_t start, uint8_t count);
ZV_EXPORT int AI3K_ReadMinRaws(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int AI3K_ReadMins(int handle, uint8_t start, uint8_t count, double *values); /* count entries */

ZV_EXPORT int Pulse3K_SetSafeValue(int handle, uint8_t channel, uint8_t value);
ZV_EXPORT int Pulse3K_GetSafeValue(int handle, uint8_t channel, uint8_t *value);
ZV_EXPORT int Pulse3K_SetSafeValues(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int Pulse3K_GetSafeValues(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int Pulse3K_SetPowerOnValue(int handle, uint8_t channel, uint8_t value);
ZV_EXPORT int Pulse3K_GetPowerOnValue(int handle, uint8_t channel, uint8_t *value);
ZV_EXPORT int Pulse3K_SetPowerOnValues(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int Pulse3K_GetPowerOnValues(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int Pulse3K_SetStartStatus(int handle, uint8_t channel, uint8_t value);
ZV_EXPORT int Pulse3K_GetStartStatus(int handle, uint8_t channel, uint8_t *value);
ZV_EXPORT int Pulse3K_SetStartStatuses(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int Pulse3K_GetStartStatuses(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int Pulse3K_SetOutputCount(int handle, uint8_t channel, uint32_t value);
ZV_EXPORT int Pulse3K_GetOutputCount(int handle, uint8_t channel, uint32_t *value);
ZV_EXPORT int Pulse3K_SetOutputCounts(int handle, uint8_t start, uint8_t count, uint32_t *values); /* count entries */
ZV_EXPORT int Pulse3K_GetOutputCounts(int handle, uint8_t start, uint8_t count, uint32_t *values); /* count entries */
ZV_EXPORT int Pulse3K_SetSignalWidth32(int handle, uint8_t channel, uint32_t width1, uint32_t width2);
ZV_EXPORT int Pulse3K_GetSignalWidth32(int handle, uint8_t channel, uint32_t *width1, uint32_t *width2);
ZV_EXPORT int Pulse3K_SetSignalWidths32(int handle, uint8_t start, uint8_t count, uint32_t *width1, uint32_t *width2); /* count entries each */
ZV_EXPORT int Pulse3K_GetSignalWidths32(int handle, uint8_t start, uint8_t count, uint32_t *width1, uint32_t *width2); /* count entries each */
ZV_EXPORT int Pulse3K_SetSignalWidth(int handle, uint8_t channel, uint16_t width1, uint16_t width2);
ZV_EXPORT int Pulse3K_GetSignalWidth(int handle, uint8_t channel, uint16_t *width1, uint16_t *width2);
ZV_EXPORT int Pulse3K_SetSignalWidths(int handle, uint8_t start, uint8_t count, uint16_t *width1, uint16_t *width2); /* count words each */
ZV_EXPORT int Pulse3K_GetSignalWidths(int handle, uint8_t start, uint8_t count, uint16_t *width1, uint16_t *width2); /* count words each */

ZV_EXPORT int Cnt3K_SetTriggerTypeWord(int handle, uint8_t channel, uint16_t value);
ZV_EXPORT int Cnt3K_GetTriggerTypeWord(int handle, uint8_t channel, uint16_t *value);
ZV_EXPORT int Cnt3K_SetTriggerTypeWords(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int Cnt3K_GetTriggerTypeWords(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int Cnt3K_SetSafeValue(int handle, uint8_t channel, uint8_t value);
ZV_EXPORT int Cnt3K_GetSafeValue(int handle, uint8_t channel, uint8_t *value);
ZV_EXPORT int Cnt3K_SetSafeValues(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int Cnt3K_GetSafeValues(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int Cnt3K_SetPowerOnValue(int handle, uint8_t channel, uint8_t value);
ZV_EXPORT int Cnt3K_GetPowerOnValue(int handle, uint8_t channel, uint8_t *value);
ZV_EXPORT int Cnt3K_SetPowerOnValues(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int Cnt3K_GetPowerOnValues(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int Cnt3K_SetTriggerType(int handle, uint8_t channel, uint8_t value);
ZV_EXPORT int Cnt3K_GetTriggerType(int handle, uint8_t channel, uint8_t *value);
ZV_EXPORT int Cnt3K_SetTriggerTypes(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int Cnt3K_GetTriggerTypes(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int Cnt3K_SetStartStatus(int handle, uint8_t channel, uint8_t value);
ZV_EXPORT int Cnt3K_GetStartStatus(int handle, uint8_t channel, uint8_t *value);
ZV_EXPORT int Cnt3K_SetStartStatuses(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int Cnt3K_GetStartStatuses(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int Cnt3K_SetFilter(int handle, uint8_t channel, uint16_t value);
ZV_EXPORT int Cnt3K_GetFilter(int handle, uint8_t channel, uint16_t *value);
ZV_EXPORT int Cnt3K_SetFilters(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int Cnt3K_GetFilters(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int Cnt3K_ClearOverflow(int handle, uint8_t channel);
ZV_EXPORT int Cnt3K_GetOverflow(int handle, uint8_t channel, uint8_t *value);
ZV_EXPORT int Cnt3K_ClearOverflows(int handle, uint8_t start, uint8_t count);
ZV_EXPORT int Cnt3K_GetOverflows(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int Cnt3K_Clear(int handle, uint8_t channel);
ZV_EXPORT int Cnt3K_Read(int handle, uint8_t channel, uint32_t *value);
ZV_EXPORT int Cnt3K_Clears(int handle, uint8_t start, uint8_t count);
ZV_EXPORT int Cnt3K_Reads(int handle, uint8_t start, uint8_t count, uint32_t *values); /* count entries */
ZV_EXPORT int Cnt3K_SetSaveStatusesOnPowerFail(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int Cnt3K_GetSaveStatusesOnPowerFail(int handle, uint8_t start, uint8_t count, uint32_t *mask);

ZV_EXPORT int RLY3K_ResetCnts(int handle, uint8_t start, uint8_t count);
ZV_EXPORT int RLY3K_ResetCnt(int handle, uint8_t channel);
ZV_EXPORT int RLY3K_CurrentCntReads(int handle, uint8_t start, uint8_t count, uint32_t *values); /* count entries */
ZV_EXPORT int RLY3K_CurrentCntRead(int handle, uint8_t channel, uint32_t *value);
ZV_EXPORT int RLY3K_TotalCntReads(int handle, uint8_t start, uint8_t count, uint32_t *values); /* count entries */
ZV_EXPORT int RLY3K_TotalCntRead(int handle, uint8_t channel, uint32_t *value);
ZV_EXPORT int RLY3K_GetResetTime(int handle, uint8_t channel, uint16_t *time); /* six words */

ZV_EXPORT int DO3K_SetPowerOnSeqDelaytimes(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int DO3K_GetPowerOnSeqDelaytimes(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int DO3K_SetPowerOnValue(int handle, uint8_t channel, uint8_t value);
ZV_EXPORT int DO3K_GetPowerOnValue(int handle, uint8_t channel, uint8_t *value);
ZV_EXPORT int DO3K_SetPowerOnValues(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int DO3K_GetPowerOnValues(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int DO3K_SetMode(int handle, uint8_t channel, uint16_t value);
ZV_EXPORT int DO3K_GetMode(int handle, uint8_t channel, uint16_t *value);
ZV_EXPORT int DO3K_SetModes(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int DO3K_GetModes(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */

ZV_EXPORT int DI3K_SetFilter(int handle, uint8_t channel, uint16_t value);
ZV_EXPORT int DI3K_GetFilter(int handle, uint8_t channel, uint16_t *value);
ZV_EXPORT int DI3K_SetFilters(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int DI3K_GetFilters(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int DI3K_SetMode(int handle, uint8_t channel, uint16_t value);
ZV_EXPORT int DI3K_GetMode(int handle, uint8_t channel, uint16_t *value);
ZV_EXPORT int DI3K_SetModes(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int DI3K_GetModes(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */

ZV_EXPORT int DIO3K_SetIOModes(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int DIO3K_GetIOModes(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int DIO3K_SetIOMode(int handle, uint8_t channel, uint8_t value);
ZV_EXPORT int DIO3K_GetIOMode(int handle, uint8_t channel, uint8_t *value);

ZV_EXPORT int Module3K_SetInternalRegs(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int Module3K_GetInternalRegs(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int Module3K_SetInternalReg(int handle, uint8_t index, uint16_t value);
ZV_EXPORT int Module3K_GetInternalReg(int handle, uint8_t index, uint16_t *value); /* one word */
ZV_EXPORT int Module3K_ClearSafeStatus(int handle);
ZV_EXPORT int Module3K_GetSafeStatus(int handle, uint16_t *status);

ZV_EXPORT int TC3K_ReadMaxs(int handle, uint8_t start, uint8_t count, double *values); /* count entries */
ZV_EXPORT int TC3K_ReadMax(int handle, uint8_t channel, double *value);
ZV_EXPORT int TC3K_ReadMins(int handle, uint8_t start, uint8_t count, double *values); /* count entries */
ZV_EXPORT int TC3K_ReadMin(int handle, uint8_t channel, double *value);
ZV_EXPORT int TC3K_ReadMaxRaws(int handle, uint8_t start, uint8_t count, uint32_t *values); /* count entries */
ZV_EXPORT int TC3K_ReadMaxRaw(int handle, uint8_t channel, uint32_t *value);
ZV_EXPORT int TC3K_ReadMinRaws(int handle, uint8_t start, uint8_t count, uint32_t *values); /* count entries */
ZV_EXPORT int TC3K_ReadMinRaw(int handle, uint8_t channel, uint32_t *value);
ZV_EXPORT int TC3K_SetChnDev(int handle, uint8_t channel, uint8_t first, uint8_t second);
ZV_EXPORT int TC3K_SetChnAvg(int handle, uint8_t channel, uint8_t *list, uint8_t n); /* n entries */
ZV_EXPORT int TC3K_SetMathPars(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int TC3K_GetMathPars(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int TC3K_SetMathPar(int handle, uint8_t channel, uint16_t value);
ZV_EXPORT int TC3K_GetMathPar(int handle, uint8_t channel, uint16_t *value);
ZV_EXPORT int TC3K_SetSensorTypes(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int TC3K_GetSensorTypes(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int TC3K_SetSensorType(int handle, uint8_t channel, uint16_t value);
ZV_EXPORT int TC3K_GetSensorType(int handle, uint8_t channel, uint16_t *value);
ZV_EXPORT int TC3K_SetEngUnits(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int TC3K_GetEngUnits(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int TC3K_SetEngUnit(int handle, uint8_t channel, uint16_t value);
ZV_EXPORT int TC3K_GetEngUnit(int handle, uint8_t channel, uint16_t *value);
ZV_EXPORT int TC3K_SetChannelStatuses(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int TC3K_GetChannelStatuses(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int TC3K_SetChannelStatus(int handle, uint8_t channel, uint8_t value);
ZV_EXPORT int TC3K_GetChannelStatus(int handle, uint8_t channel, uint8_t *value);
ZV_EXPORT int TC3K_ResetMaxs(int handle, uint8_t start, uint8_t count);
ZV_EXPORT int TC3K_ResetMax(int handle, uint8_t channel);
ZV_EXPORT int TC3K_ResetMins(int handle, uint8_t start, uint8_t count);
ZV_EXPORT int TC3K_ResetMin(int handle, uint8_t channel);
ZV_EXPORT int TC3K_ReadRaws(int handle, uint8_t start, uint8_t count, uint32_t *values); /* count entries */
ZV_EXPORT int TC3K_ReadRaw(int handle, uint8_t channel, uint32_t *value);

ZV_EXPORT int RTD3K_ReadMaxs(int handle, uint8_t start, uint8_t count, double *values); /* count entries */
ZV_EXPORT int RTD3K_ReadMax(int handle, uint8_t channel, double *value);
ZV_EXPORT int RTD3K_ReadMins(int handle, uint8_t start, uint8_t count, double *values); /* count entries */
ZV_EXPORT int RTD3K_ReadMin(int handle, uint8_t channel, double *value);
ZV_EXPORT int RTD3K_ReadMaxRaws(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int RTD3K_ReadMaxRaw(int handle, uint8_t channel, uint16_t *value);
ZV_EXPORT int RTD3K_ReadMinRaws(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int RTD3K_ReadMinRaw(int handle, uint8_t channel, uint16_t *value);
ZV_EXPORT int RTD3K_SetChnDev(int handle, uint8_t channel, uint8_t first, uint8_t second);
ZV_EXPORT int RTD3K_SetChnAvg(int handle, uint8_t channel, uint8_t *list, uint8_t n); /* n entries */
ZV_EXPORT int RTD3K_SetMathPars(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int RTD3K_GetMathPars(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int RTD3K_SetMathPar(int handle, uint8_t channel, uint16_t value);
ZV_EXPORT int RTD3K_GetMathPar(int handle, uint8_t channel, uint16_t *value);
ZV_EXPORT int RTD3K_SetSensorTypes(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int RTD3K_GetSensorTypes(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int RTD3K_SetSensorType(int handle, uint8_t channel, uint16_t value);
ZV_EXPORT int RTD3K_GetSensorType(int handle, uint8_t channel, uint16_t *value);
ZV_EXPORT int RTD3K_SetEngUnits(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int RTD3K_GetEngUnits(int handle, uint8_t start, uint8_t count, uint16_t *values); /* count words */
ZV_EXPORT int RTD3K_SetEngUnit(int handle, uint8_t channel, uint16_t value);
ZV_EXPORT int RTD3K_GetEngUnit(int handle, uint8_t channel, uint16_t *value);
ZV_EXPORT int RTD3K_SetChannelStatuses(int handle, uint8_t start, uint8_t count, uint32_t mask);
ZV_EXPORT int RTD3K_GetChannelStatuses(int handle, uint8_t start, uint8_t count, uint32_t *mask);
ZV_EXPORT int RTD3K_SetChannelStatus(int handle, uint8_t channel, uint8_t value);
ZV_EXPORT int RTD3K_GetChannelStatus(int handle, uint8_t channel, uint8_t *value);
ZV_EXPORT int RTD3K_ResetMaxs(int handle, uint8_t start, uint8_t count);
ZV_EXPORT int RTD3K_ResetMax(int handle, uint8_t channel);
ZV_EXPORT int RTD3K_ResetMins(int handle, uint8_t start, uint8_t count);
ZV_EXPORT int RTD3K_ResetMin(int handle, uint8_t channel);

ZV_EXPORT int DO_SetSafeValues_W(int handle, uint8_t slot, uint8_t start, uint8_t count, uint16_t *values); /* count words; slot ignored */
ZV_EXPORT int DO_GetSafeValues_W(int handle, uint8_t slot, uint8_t start, uint8_t count, uint16_t *values); /* count words; slot ignored */

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* Entry points exported with C++ linkage. They do nothing. */
#include <pthread.h>
ZV_EXPORT int ZVIO_SetCmdTimeout_ActiveTag(int handle, uint32_t timeout_ms);
ZV_EXPORT int ZVIO_GetCmdTimeout_ActiveTag(int handle, uint32_t *timeout_ms);
ZV_EXPORT int ZVIO_WriteTag_PGM(char *device, char *group, char *tag, uint16_t type, uint32_t length, int count, ...);
ZV_EXPORT void APIStatus_DoNothing(uint8_t *data, uint16_t length);
ZV_EXPORT unsigned long long ZV_GetTickCount(void);
ZV_EXPORT int ZV_InitCriticalSection(pthread_mutex_t *mutex);
/* Active-tag record queue: 1 to 256 records per connection (else 1003). */
ZV_EXPORT int ZVIO_SetQueueSize_ActiveTag(uint16_t size);
ZV_EXPORT int ZVIO_GetQueueSize_ActiveTag(uint16_t *size);
/* PGM devices. ZVIO_ListDevs_PGM counts the live PGM devices and takes
 * their records; ZVIO_GetDevsInfo_PGM copies the first count of them (at
 * most 256) as _PGM_DEV_INFO. ZVIO_ListTags_PGM counts the tags of the
 * device with that MAC (6 bytes) and name (0 when there is none) and
 * ZVIO_GetTagsInfo_PGM copies up to count of them as _PGM_TAG_INFO. The
 * writes send one tag value to the device (4002 when it is not connected,
 * 1003 for a tag name over 255 or a text over 254 characters); ms bounds
 * the send (0: 30 s); the int before the value is not used. The
 * device's acknowledgement arrives as records. None of them may be called
 * from the record callbacks. */
ZV_EXPORT int ZVIO_ListDevs_PGM(uint16_t *count);
ZV_EXPORT int ZVIO_GetDevsInfo_PGM(uint16_t count, char *records);
ZV_EXPORT int ZVIO_ListTags_PGM(char *mac, char *name, uint16_t *count);
ZV_EXPORT int ZVIO_GetTagsInfo_PGM(char *mac, char *name, uint16_t count, char *records);
ZV_EXPORT int ZVIO_WriteTag_BOOL_PGM(char *mac, char *device, char *tag, uint16_t sequence, uint32_t ms, int,
                                     bool value);
ZV_EXPORT int ZVIO_WriteTag_WORD_PGM(char *mac, char *device, char *tag, uint16_t sequence, uint32_t ms, int,
                                     uint16_t value);
ZV_EXPORT int ZVIO_WriteTag_INTEGER_PGM(char *mac, char *device, char *tag, uint16_t sequence, uint32_t ms, int,
                                        uint32_t value);
ZV_EXPORT int ZVIO_WriteTag_DWORD_PGM(char *mac, char *device, char *tag, uint16_t sequence, uint32_t ms, int,
                                      uint32_t value);
ZV_EXPORT int ZVIO_WriteTag_FLOAT_PGM(char *mac, char *device, char *tag, uint16_t sequence, uint32_t ms, int,
                                      float value);
ZV_EXPORT int ZVIO_WriteTag_STRING_PGM(char *mac, char *device, char *tag, uint16_t sequence, uint32_t ms, int,
                                       char *text);
/* 3K work internal registers, exported without C linkage (count words). */
ZV_EXPORT int Module3K_SetWorkInternalRegs(int handle, uint8_t start, uint8_t count, uint16_t *values);
ZV_EXPORT int Module3K_GetWorkInternalRegs(int handle, uint8_t start, uint8_t count, uint16_t *values);
#endif

#endif /* ZVIO_H */
