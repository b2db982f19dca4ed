#include "zvio.h"

int header_c99_probe(void) { return 0; }

/* Serial ports, serial and inbound connects, and one T8K function of each kind. */
int header_c99_t8k(void) {
    char name[] = "pts/0";
    uint8_t mac[6] = {0};
    uint16_t words[1] = {0}, widths[1] = {1}, status = 0;
    double values[1] = {0.0};
    uint32_t longs[1] = {0}, mask = 0;
    int port = 0, h = 0;
    int rc = ZVSIO_OpenCommport(name, 9600, 3, 500, &port);
    rc |= ZVSIO_Connect(port, 1, 0, &h);
    rc |= ZVIO_Connect_ActiveTag(500, &h, mac, 0, name);
    rc |= T8K_DI_GetModes(h, 0, 1, words);
    rc |= T8K_AO_Writes(h, 0, 1, values);
    rc |= T8K_Cnt_Reads(h, 0, 1, longs);
    rc |= T8K_DO_Writes(h, 0, 1, 0x1u);
    rc |= T8K_DI_Reads(h, 0, 1, &mask);
    rc |= T8K_Cnt_Clears(h, 0, 1);
    rc |= T8K_Pulse_SetSignalWidths(h, 0, 1, widths, widths);
    rc |= T8K_ClearSafeStatus(h);
    rc |= T8K_GetSafeStatus(h, &status);
    rc |= ZVSIO_Disconnect(h);
    rc |= ZVSIO_CloseCommport(port);
    return rc;
}
