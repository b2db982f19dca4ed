// The public headers in strict C99.
#include "zvio.h"
#include "zvio_rtu.h"

// Returns 0 and takes nothing from the headers; the unit's use is that both headers compile under
// C99 together with the calls below.
int header_c99_probe(void) { return 0; }

/* Serial ports, serial and inbound connects, and one T8K function of each kind. */
int header_c99_t8k(void) {
    // Kept as a char array so the same writable name goes to both the port open and the inbound
    // connect.
    char name[] = "pts/0";
    uint8_t mac[6] = {0};
    uint16_t words[1] = {0}, widths[1] = {1}, status = 0;
    double values[1] = {0.0};
    uint32_t longs[1] = {0}, mask = 0;
    int port = 0, h = 0;
    // Every result is joined into rc with a bitwise OR, so rc is nonzero when any call returned
    // nonzero, but the mixed bits name no single code.
    int rc = ZVSIO_OpenCommport(name, 9600, 3, 500, &port);
    rc |= ZVSIO_Connect(port, 1, 0, &h);
    // Takes the address of the same h as the serial connect, and the six-byte mac array.
    rc |= ZVIO_Connect_ActiveTag(500, &h, mac, 0, name);
    rc |= T8K_DI_GetModes(h, 0, 1, words);
    rc |= T8K_AO_Writes(h, 0, 1, values);
    rc |= T8K_Cnt_Reads(h, 0, 1, longs);
    // The outputs go as a mask passed by value, bit 0 for the single channel at 0, whereas the
    // input read on the next line returns its mask through a pointer.
    rc |= T8K_DO_Writes(h, 0, 1, 0x1u);
    rc |= T8K_DI_Reads(h, 0, 1, &mask);
    rc |= T8K_Cnt_Clears(h, 0, 1);
    // The one-element widths array serves as both width arguments.
    rc |= T8K_Pulse_SetSignalWidths(h, 0, 1, widths, widths);
    rc |= T8K_ClearSafeStatus(h);
    rc |= T8K_GetSafeStatus(h, &status);
    rc |= ZVSIO_Disconnect(h);
    rc |= ZVSIO_CloseCommport(port);
    return rc;
}

/* One K8K export of each parameter shape, called as C. */
int header_c99_k8k(int handle) {
    // width2 holds a second pair of widths, so the K8K widths call gets two distinct arrays of
    // two.
    uint16_t words[2] = {0, 0}, width2[2] = {1, 1}, status = 0;
    double values[2] = {0.0, 0.0};
    uint32_t counts[2] = {0, 0}, mask = 0;
    int rc = 0;
    rc |= K8K_DI_GetFilters(handle, 0, 2, words);
    rc |= K8K_AI_Reads(handle, 0, 2, values);
    rc |= K8K_Cnt_Reads(handle, 0, 2, counts);
    // 0x3 sets the two low bits, one for each of the two channels counted from 0.
    rc |= K8K_DO_Writes(handle, 0, 2, 0x3u);
    rc |= K8K_DI_Reads(handle, 0, 2, &mask);
    rc |= K8K_Cnt_Clears(handle, 0, 2);
    rc |= K8K_Pulse_SetSignalWidths(handle, 0, 2, words, width2);
    rc |= K8K_ClearSafeStatus(handle);
    rc |= K8K_GetSafeStatus(handle, &status);
    return rc;
}

/* Bus adapters and slot-addressed channels: one function of each group. */
static void header_c99_on_message(uint8_t *data, uint16_t length) { (void)data; (void)length; }
// The handles 60001 and 40001 are literals, not results of a connect; the calls are there for
// their parameter types.
int header_c99_adapters(void) {
    uint16_t words[2] = {0, 0}, a = 0, b = 0, c = 0, d = 0, e = 0;
    uint32_t bits = 0, alarmed = 0;
    double values[1] = {0.0}, value = 0.0;
    uint8_t bit = 0, revision[4] = {0};
    char path[] = "/tmp/io.txt";
    int rc = K73_ReadStatus(60001, &a, &b);
    rc |= K73_Modbus_List(60001, path);
    rc |= K73_AO_SetPowerOnValues(60001, 1, 0, 2, words);
    rc |= K73_DI_Reads(60001, 1, 0, 8, &bits);
    rc |= K73_ReadFirmwareDate(60001, words);
    rc |= K73_ReadFirmwareRevision(60001, revision);
    // The message callback must match a function of a uint8_t pointer and a uint16_t length with
    // no result, as header_c99_on_message does.
    rc |= K73_Message_Start(1, 5000, header_c99_on_message);
    rc |= K73_Message_Stop(1);
    rc |= AO7K_SetSafeActions(40001, 1, 0, 2, words);
    rc |= Adp7K_ReadAlarmedSlot(40001, &alarmed);
    rc |= Adp7K_ReadStatus(40001, &a, &b, &c, &d, &e);
    rc |= DI_Read(40001, 1, 0, &bit);
    rc |= AO_Writes(40001, 1, 0, 1, values);
    rc |= AI_Read(40001, 1, 0, &value);
    rc |= TC_ReadRaws(40001, 1, 0, 2, words);
    return rc;
}

// Has the same shape as header_c99_on_message and is passed to the 3K message start.
static void header_c99_3k_callback(uint8_t *data, uint16_t length) {
    (void)data;
    (void)length;
}

/* One 3K export of each form, and the written-out ones, called as C. */
int header_c99_3k(int handle) {
    uint8_t byte = 0, list[2] = {0, 1};
    uint16_t word = 0, words[6] = {0}, width2[6] = {0};
    uint32_t dword = 0, dwords[2] = {0, 0}, dwords2[2] = {0, 0}, mask = 0;
    double value = 0.0, values[2] = {0.0, 0.0};
    int rc = Message3K_Start(1, 5000, header_c99_3k_callback);
    rc |= Message3K_Stop(1);
    rc |= AI3K_ResetMax(handle, 0);                      /* R1 */
    rc |= AI3K_ResetMaxs(handle, 0, 2);                  /* RN */
    rc |= Pulse3K_SetSafeValue(handle, 0, 1);            /* S8 */
    rc |= AO3K_SetRange(handle, 0, 1);                   /* S16 */
    // 70000 is above 65535, so the value only fits the 32-bit parameter of this form.
    rc |= Pulse3K_SetOutputCount(handle, 0, 70000u);     /* S32 */
    rc |= AO3K_SetPowerOnValue(handle, 0, 2.5);          /* SD */
    rc |= Cnt3K_GetOverflow(handle, 0, &byte);           /* G8 */
    rc |= AO3K_GetRange(handle, 0, &word);               /* G16 */
    rc |= Cnt3K_Read(handle, 0, &dword);                 /* G32 */
    rc |= AI3K_ReadMax(handle, 0, &value);               /* GD */
    rc |= DIO3K_SetIOModes(handle, 0, 2, 0x3u);          /* MS */
    rc |= Cnt3K_GetOverflows(handle, 0, 2, &mask);       /* MG */
    rc |= DI3K_GetFilters(handle, 0, 2, words);          /* W16 */
    rc |= Cnt3K_Reads(handle, 0, 2, dwords);             /* W32 */
    rc |= TC3K_ReadMaxs(handle, 0, 2, values);           /* WD */
    rc |= Logic3K_SetStartStatus(handle, 1);
    rc |= Logic3K_GetStartStatus(handle, &word);
    rc |= Module3K_ClearSafeStatus(handle);
    rc |= Module3K_GetSafeStatus(handle, &word);
    rc |= Module3K_GetInternalReg(handle, 0, &word);
    rc |= RLY3K_GetResetTime(handle, 0, words);
    rc |= Pulse3K_SetSignalWidth(handle, 0, 1, 2);
    // Single outputs are given as pointers to the first elements of the two arrays.
    rc |= Pulse3K_GetSignalWidth(handle, 0, &words[0], &width2[0]);
    rc |= Pulse3K_SetSignalWidths(handle, 0, 2, words, width2);
    rc |= Pulse3K_SetSignalWidth32(handle, 0, 1u, 2u);
    rc |= Pulse3K_GetSignalWidth32(handle, 0, &dword, &dwords[0]);
    rc |= Pulse3K_GetSignalWidths32(handle, 0, 2, dwords, dwords2);
    rc |= TC3K_SetChnDev(handle, 8, 0, 1);
    // list carries the two channel numbers 0 and 1, with 2 as its length.
    rc |= RTD3K_SetChnAvg(handle, 6, list, 2);
    rc |= DO_SetSafeValues_W(handle, 0, 0, 2, words);
    rc |= DO_GetSafeValues_W(handle, 0, 0, 2, words);
    return rc;
}
