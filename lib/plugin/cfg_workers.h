// Configuration transfer through the device's registers; each returns 0, a
// plug-in code (-4 file, -6 bad configuration file) or a library error code.
#pragma once

int ModbusImportCfg(int handle, char* path, unsigned flags);
int ModbusExportCfg(int handle, char* path);
