// Exports of the network interfaces, ARP entries and host routes.
#include "core/IPHelp.h"
#include "core/QiraIO.h"
#include "core/zv_export.h"
#include "zvio.h"

int ZVIO_ListIF(uint16_t* count) { return zv_call([&] { zvio.ZVIO_ListIF(count); }); }
int ZVIO_GetIFInfo(uint16_t count, char* records) { return zv_call([&] { zvio.ZVIO_GetIFInfo(count, records); }); }
int ZVIO_GetIFInfoEx(uint16_t count, char* records) {
    return zv_call([&] { zvio.ZVIO_GetIFInfoEx(count, records); });
}
int ZVIO_SelectIF(uint16_t count, char* records, int position) {
    return zv_call([&] { zvio.ZVIO_SelectIF(count, records, position); });
}
int ZVIO_SelectIFEx(uint16_t count, char* records, int position) {
    return zv_call([&] { zvio.ZVIO_SelectIFEx(count, records, position); });
}
int ZVIO_TableAdd(char* address, unsigned char* hardware) {
    return zv_call([&] { zvio.TableAdd(address, hardware); });
}
int ZVIO_TableDel(char* address) { return zv_call([&] { zvio.TableDel(address); }); }

// The ARP entry points the old address at the module's hardware address, so
// the connection reaches that module even when another host holds the
// address. A failed address write or restart still disconnects the handle.
// The ARP entry is permanent: whatever fails after it was set, the entry and
// the host route are removed again before the code is returned (a removal
// that fails there changes nothing in the code), so that the address leads
// to whoever holds it once more.
int ZVIO_ChangeDupIP(char* address, uint16_t port, unsigned char* hardware, uint32_t timeout_ms, char* password,
                     char* new_address) {
    if (!ConfirmIP(address) || !ConfirmIP(new_address)) return zv::kErrBadCount;
    bool arp_set = false;
    int handle = 0;
    int rc = zv_call([&] {
        zvio.TableAdd(address, hardware, &arp_set);
        handle = zvio.K8K_EConnect(address, port, timeout_ms, password);
    });
    if (rc == 0) {
        rc = zv_call([&] {
            zvio.ZVIO_ChangeIP(handle, new_address);
            zvio.ZVIO_Restart(handle);
        });
        const int closed = zv_call([&] { zvio.EDisconnect(handle); });
        if (rc == 0) rc = closed;
    }
    if (rc == 0) return zv_call([&] { zvio.TableDel(address); });
    if (arp_set) zvio.TableDrop(address);
    return rc;
}
