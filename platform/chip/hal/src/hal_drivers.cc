// What the drivers above the chip support registered with it.
#include "hal_drivers.h"

#include <algorithm>
#include <array>

#include "hal_debug.h"

namespace {
// Forced out whatever the level maps say: a missing driver is news at any level.
constexpr UINT32 kNoDriverTraceId = 1u << 21;
constexpr UINT32 kFirstArgIsString = 1u << 0;

enum Kind : UINT8 { kPmd, kCalib, kXcv, kPal, kFlash, kCalibStub, kFlashReset, kKinds };
constexpr std::array<const CHAR*, kKinds> kMissing = {
    "no power driver: %s left out",
    "no calibration: %s left out",
    "no RF driver: %s left out",
    "no physical layer: %s left out",
    "no flash driver: %s left out",
    "no calibration stub: %s left out",
    "no flash driver: %s left out",
};

// Each step left out is traced once (a step polled on every idle pass must not flood the trace),
// and again after the next registration. Steps are named by literals, so their addresses tell
// them apart; a step past the capacity goes untraced.
constexpr std::size_t kReportedCapacity = 8;
struct Registration {
    const void* hooks = nullptr;          // a record, or a function's address
    std::array<const CHAR*, kReportedCapacity> reported {};
    std::size_t reportedCount = 0;
};
std::array<Registration, kKinds> g_registered;

void Register(Kind kind, const void* hooks) { g_registered[kind] = Registration{hooks}; }

const void* Lookup(Kind kind, const CHAR* step)
{
    Registration& r = g_registered[kind];
    if (r.hooks != nullptr) { return r.hooks; }
    const auto seen = r.reported.begin() + r.reportedCount;
    if (r.reportedCount < kReportedCapacity && std::find(r.reported.begin(), seen, step) == seen) {
        r.reported[r.reportedCount++] = step;
        hal_DbgTrace(kNoDriverTraceId, kFirstArgIsString, kMissing[kind], step);
    }
    return nullptr;
}
}  // namespace

extern "C" {
void hal_RegisterPmdHooks(const HAL_PMD_HOOKS_T* hooks) { Register(kPmd, hooks); }
void hal_RegisterCalibHooks(const HAL_CALIB_HOOKS_T* hooks) { Register(kCalib, hooks); }
void hal_RegisterXcvReadChipId(HAL_XCV_READ_CHIP_ID_T read) { Register(kXcv, reinterpret_cast<const void*>(read)); }
void hal_RegisterPalOpen(HAL_PAL_OPEN_T open) { Register(kPal, reinterpret_cast<const void*>(open)); }
void hal_RegisterFlashOpen(HAL_FLASH_OPEN_T open) { Register(kFlash, reinterpret_cast<const void*>(open)); }
void hal_RegisterCalibStub(HAL_CALIB_STUB_T stub) { Register(kCalibStub, reinterpret_cast<const void*>(stub)); }
void hal_RegisterFlashReset(HAL_FLASH_RESET_T reset) { Register(kFlashReset, reinterpret_cast<const void*>(reset)); }

const HAL_PMD_HOOKS_T* hal_PmdHooks(const CHAR* step) { return static_cast<const HAL_PMD_HOOKS_T*>(Lookup(kPmd, step)); }
const HAL_CALIB_HOOKS_T* hal_CalibHooks(const CHAR* step) { return static_cast<const HAL_CALIB_HOOKS_T*>(Lookup(kCalib, step)); }
HAL_XCV_READ_CHIP_ID_T hal_XcvReadChipIdHook(const CHAR* step) { return reinterpret_cast<HAL_XCV_READ_CHIP_ID_T>(Lookup(kXcv, step)); }
HAL_PAL_OPEN_T hal_PalOpenHook(const CHAR* step) { return reinterpret_cast<HAL_PAL_OPEN_T>(Lookup(kPal, step)); }
HAL_FLASH_OPEN_T hal_FlashOpenHook(const CHAR* step) { return reinterpret_cast<HAL_FLASH_OPEN_T>(Lookup(kFlash, step)); }
HAL_CALIB_STUB_T hal_CalibStubHook(const CHAR* step) { return reinterpret_cast<HAL_CALIB_STUB_T>(Lookup(kCalibStub, step)); }
HAL_FLASH_RESET_T hal_FlashResetHook(const CHAR* step) { return reinterpret_cast<HAL_FLASH_RESET_T>(Lookup(kFlashReset, step)); }
}
