#include "core/Modbus.h"
#include "core/zv_errors.h"

// Defaults for the framings that do not implement an operation: probes are
// not available, the K8K forms do nothing.

int CModbus::CheckConnection(u32) { throw zv::kErrNotSupported; }
int CModbus::CheckConnection7355(u32) { throw zv::kErrNotSupported; }
int CModbus::CheckConnection(u32, u8*) { throw zv::kErrNotSupported; }
int CModbus::CheckConnection_K8K(u32, u8) { throw zv::kErrNotSupported; }

void CModbus::WriteCoil_K8K(u8, u16, u8) {}
void CModbus::WriteCoils_K8K(u8, u16, u16, u8*) {}
void CModbus::WriteReg_K8K(u8, u16, u16) {}
void CModbus::WriteRegs_K8K(u8, u16, u16, u16*) {}
void CModbus::HexAscToInt(char*, u16*) {}
void CModbus::Diagnostics_K8K(u8, u16, u16) {}
