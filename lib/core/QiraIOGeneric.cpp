// Generic register and coil access and device services on any handle.
#include <type_traits>
#include <utility>

#include "adapters/Adapter73K.h"
#include "adapters/Adapter7K.h"
#include "core/K8KLookup.h"
#include "core/QiraIO.h"
#include "module3k/Module3K.h"
#include "modules/Module0K.h"
#include "modules/Module8K.h"
#include "modules/ModuleT8K.h"

namespace {

// Per-request count ceilings; each generic operation and its _Ex twin checks against the same
// limit, so a read of 125 registers passes and 126 fails.
constexpr u16 kMaxReadRegs = 125;
constexpr u16 kMaxWriteRegs = 123;
constexpr u16 kMaxReadCoils = 2000;
constexpr u16 kMaxWriteCoils = 1968;

// The range is 1 to max inclusive, so a count of zero fails like an oversized one; e.g. WriteRegs
// with count 124 against max 123 throws kErrBadCount.
void CheckCount(u16 count, u16 max) {
    if (count < 1 || count > max) throw zv::kErrBadCount;
}

// Whether a family class offers an operation. A family without it fails
// the call with 4007.
#define ZV_HAS_OPERATION(Trait, call)                                                              \
    template <class T, class = void>                                                               \
    struct Trait : std::false_type {};                                                             \
    template <class T>                                                                             \
    struct Trait<T, std::void_t<decltype(std::declval<T&>().call)>> : std::true_type {};

// Each trait asks only whether the call expression compiles for T with arguments of these types;
// the argument values sit in an unevaluated decltype and are never used, so the null pointers are
// placeholders for their types.
ZV_HAS_OPERATION(HasReadRegs, ReadRegs(u8(), u16(), u16(), static_cast<u16*>(nullptr)))
ZV_HAS_OPERATION(HasWriteRegs, WriteRegs(u16(), u16(), static_cast<u16*>(nullptr)))
ZV_HAS_OPERATION(HasReadCoils, ReadCoils(u8(), u16(), u16(), static_cast<u8*>(nullptr)))
ZV_HAS_OPERATION(HasWriteCoils, WriteCoils(u16(), u16(), static_cast<u8*>(nullptr)))
ZV_HAS_OPERATION(HasReset, Reset())
ZV_HAS_OPERATION(HasRestart, Restart())
ZV_HAS_OPERATION(HasFirmwareDate, ReadFirmwareDate(static_cast<u16*>(nullptr)))
ZV_HAS_OPERATION(HasFirmwareRevision, ReadFirmwareRevision(static_cast<u8*>(nullptr)))
ZV_HAS_OPERATION(HasECheckConnection, ECheckConnection(u32()))
#undef ZV_HAS_OPERATION

// Runs op on obj when its class has the operation (Has<T>), else 4007.
template <template <class, class = void> class Has, class T, class Op>
int Run(T* obj, Op&& op) {
    // The branch is chosen at compile time for each family class the generic lambda is
    // instantiated with, so a family lacking the member still compiles and the call fails at run
    // time with kErrNotSupported instead.
    if constexpr (Has<T>::value) {
        return op(obj);
    } else {
        (void)obj;
        throw zv::kErrNotSupported;
    }
}

// A K8K module sends the next request with the standard function code.
template <class T>
void UseStdFcOnce(T* obj) {
    // Other families compile to nothing here; the flag is set just before op runs, so it governs
    // exactly the request op sends.
    if constexpr (std::is_same_v<T, CModule8K>) obj->SetStdFcOnce(true);
}

// A generic register or coil operation: the count first, then the object
// of any family; a K8K module uses the standard code for this request.
template <template <class, class = void> class Has, class Op>
void Generic(CQiraIO& io, int handle, u16 count, u16 max, Op&& op) {
    // The count is checked before the handle is looked up, so a bad count is reported even on a
    // bad handle; Private checks in the opposite order.
    CheckCount(count, max);
    // The generic lambda is instantiated once per object type WithObject can hand it, and Run
    // picks support or kErrNotSupported for each.
    io.WithObject(handle, [&](auto* obj) {
        return Run<Has>(obj, [&](auto* o) {
            UseStdFcOnce(o);
            op(o);
            // The constant gives the lambda an int result, the same shape ECheckConnection uses to
            // pass a real value back through WithObject.
            return 0;
        });
    });
}

// The same on a K8K module with its private codes: the handle first.
template <class Op>
void Private(CQiraIO& io, int handle, u16 count, u16 max, Op&& op) {
    // The handle is resolved before the count check, so an invalid handle is reported ahead of an
    // invalid count.
    CModule8K* m = zv::K8KModule(io, handle);
    CheckCount(count, max);
    // Clearing the flag makes this request use the module's private function codes; Generic sets
    // it to true for the standard ones.
    m->SetStdFcOnce(false);
    op(m);
}

}  // namespace

void CQiraIO::ReadRegs(int handle, u8 fc, u16 start, u16 count, u16* values) {
    Generic<HasReadRegs>(*this, handle, count, kMaxReadRegs, [&](auto* o) { o->ReadRegs(fc, start, count, values); });
}
void CQiraIO::WriteRegs(int handle, u16 start, u16 count, u16* values) {
    Generic<HasWriteRegs>(*this, handle, count, kMaxWriteRegs, [&](auto* o) { o->WriteRegs(start, count, values); });
}
void CQiraIO::ReadCoils(int handle, u8 fc, u16 start, u16 count, u8* states) {
    Generic<HasReadCoils>(*this, handle, count, kMaxReadCoils, [&](auto* o) { o->ReadCoils(fc, start, count, states); });
}
void CQiraIO::WriteCoils(int handle, u16 start, u16 count, u8* states) {
    Generic<HasWriteCoils>(*this, handle, count, kMaxWriteCoils,
                           [&](auto* o) { o->WriteCoils(start, count, states); });
}

void CQiraIO::ReadRegs_Ex(int handle, u8 fc, u16 start, u16 count, u16* values) {
    Private(*this, handle, count, kMaxReadRegs, [&](CModule8K* m) { m->ReadRegs(fc, start, count, values); });
}
void CQiraIO::WriteRegs_Ex(int handle, u16 start, u16 count, u16* values) {
    Private(*this, handle, count, kMaxWriteRegs, [&](CModule8K* m) { m->WriteRegs(start, count, values); });
}
void CQiraIO::ReadCoils_Ex(int handle, u8 fc, u16 start, u16 count, u8* states) {
    Private(*this, handle, count, kMaxReadCoils, [&](CModule8K* m) { m->ReadCoils(fc, start, count, states); });
}
void CQiraIO::WriteCoils_Ex(int handle, u16 start, u16 count, u8* states) {
    Private(*this, handle, count, kMaxWriteCoils, [&](CModule8K* m) { m->WriteCoils(start, count, states); });
}

// The device services leave a K8K module's one-shot flag as it is.
void CQiraIO::ZVIO_Reset(int handle) {
    WithObject(handle, [](auto* obj) { return Run<HasReset>(obj, [](auto* o) { o->Reset(); return 0; }); });
}

void CQiraIO::ZVIO_Restart(int handle) {
    WithObject(handle, [](auto* obj) { return Run<HasRestart>(obj, [](auto* o) { o->Restart(); return 0; }); });
}

void CQiraIO::ReadFirmwareDate(int handle, u16* date) {
    WithObject(handle, [date](auto* obj) {
        return Run<HasFirmwareDate>(obj, [date](auto* o) { o->ReadFirmwareDate(date); return 0; });
    });
}

void CQiraIO::ReadFirmwareRevision(int handle, u8* revision) {
    WithObject(handle, [revision](auto* obj) {
        return Run<HasFirmwareRevision>(obj, [revision](auto* o) { o->ReadFirmwareRevision(revision); return 0; });
    });
}

int CQiraIO::ECheckConnection(int handle, u32 timeout_ms) {
    return WithObject(handle, [timeout_ms](auto* obj) -> int {
        using T = std::remove_pointer_t<decltype(obj)>;
        // A T8K module handle is refused with kErrBadHandle here whether or not its class has
        // ECheckConnection, so it never reaches Run.
        if constexpr (std::is_same_v<T, CModuleT8K>) {
            throw zv::kErrBadHandle;
        } else {
            return Run<HasECheckConnection>(obj, [timeout_ms](auto* o) { return o->ECheckConnection(timeout_ms); });
        }
    });
}
