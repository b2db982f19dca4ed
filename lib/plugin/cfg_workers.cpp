// Configuration export, import and restart over Modbus/TCP port 502.
//
// These workers log in to the device with the K8K module connect, which the
// library does not offer yet: until it does they report "not supported"
// (never success), so the entry points stay honest about what they did.
#include "plugin/plugin.h"

namespace {

void* not_supported(void* record, bool export_record) {
    auto* rec = static_cast<_WORKER_RECORD*>(record);
    if (export_record)
        rec->export_result = DEV_RC_NOT_SUPPORTED;
    else
        rec->result = DEV_RC_NOT_SUPPORTED;
    return nullptr;
}

}  // namespace

void* ThreadRestartDevice(void* record) { return not_supported(record, false); }
void* ThreadImportCFG(void* record) { return not_supported(record, false); }
void* ThreadExportCFG(void* record) { return not_supported(record, true); }
