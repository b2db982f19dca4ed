#include "zvio.h"

int header_c99_probe(void) { return 0; }

/* One K8K export of each parameter shape, called as C. */
int header_c99_k8k(int handle) {
    uint16_t words[2] = {0, 0}, width2[2] = {1, 1}, status = 0;
    double values[2] = {0.0, 0.0};
    uint32_t counts[2] = {0, 0}, mask = 0;
    int rc = 0;
    rc |= K8K_DI_GetFilters(handle, 0, 2, words);
    rc |= K8K_AI_Reads(handle, 0, 2, values);
    rc |= K8K_Cnt_Reads(handle, 0, 2, counts);
    rc |= K8K_DO_Writes(handle, 0, 2, 0x3u);
    rc |= K8K_DI_Reads(handle, 0, 2, &mask);
    rc |= K8K_Cnt_Clears(handle, 0, 2);
    rc |= K8K_Pulse_SetSignalWidths(handle, 0, 2, words, width2);
    rc |= K8K_ClearSafeStatus(handle);
    rc |= K8K_GetSafeStatus(handle, &status);
    return rc;
}
