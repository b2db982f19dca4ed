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

/* Callback of the message listeners: one block as it arrived, valid
 * during the call only. */
typedef void (*ZV_RAW_CALLBACK)(uint8_t *data, uint16_t length);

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
 * cannot be read). ZVIO_SelectIF/Ex select the record whose position byte
 * equals position (the last such record; 5002 when none; a null list
 * clears the selection). The device search binds to the selected
 * interface. ZVIO_TableAdd sets an ARP entry and a host route for a device
 * on the selected interface (selecting the first usable one when none is
 * selected; 5002 without one), ZVIO_TableDel removes both (5003 when the
 * system refuses; 1003 for an address text that is no usable IPv4
 * address). ZVIO_ChangeDupIP changes the address of the K8K module with
 * the given hardware address, also when another host holds the same
 * address: table entries, login, address write, restart, disconnect,
 * table entries removed; 1003 for an unusable address text. */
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
#endif

#endif /* ZVIO_H */
