// The boot loader: recovers the watchdog context, puts the memory images in place, arms the page
// spy, opens the HAL and starts main, the calibration stub, or a break before main.
#include <cstring>
#include <initializer_list>

#include "boot_images.h"
#include "boot_main.h"
#include "boot_neighbours.h"
#include "boot_rom.h"
#include "boot_sector.h"
#include "hal_assert.h"
#include "hal_cpu.h"
#include "hal_irq.h"
#include "hal_open.h"
#include "hal_timers.h"
#include "hx41_ram_layout.h"
#include "sys_ctrl.h"
#include "tgt_hal_cfg.h"

namespace {
constexpr UINT32 kLoaderEvent = 0x57;
constexpr UINT32 kCalibWithoutFlashEvent = 0xF1A5B00Eu;
constexpr UINT32 kFirmwareStatus = 0xE001;      // interrupt lines 5-7 unmasked, interrupts on

// A watchdog reset keeps the previous run's PSRAM: its context is recovered while it is there.
void RecoverWatchdogContext()
{
    HAL_DBG_WATCHDOG_CTX_T& ctx = g_halWatchdogCtx;
    if ((g_bootResetCause & SYS_CTRL_RESET_CAUSE_WATCHDOG) == 0) {
        ctx.validityMarker = HAL_WATCHDOG_CTX_VALID;
        return;
    }
    if (ctx.validityMarker != HAL_WATCHDOG_CTX_VALID && ctx.validityMarker != HAL_WATCHDOG_CTX_INVALID) {
        ctx.validityMarker = HAL_WATCHDOG_CTX_INVALID;
        return;
    }
    std::memcpy(ctx.errorContext.regs, reinterpret_cast<const void*>(static_cast<uintptr_t>(BOOT_ROM_SAVE_AREA)),
                sizeof ctx.errorContext.regs);
    ctx.validityMarker = HAL_WATCHDOG_CTX_VALID;
    hal_TimeWdRecover();
}

void LoadMemoryImages()
{
    const BOOT_IMAGE_MAP_T& m = boot_ImageMap();
    for (const BOOT_IMAGE_T* image : {&m.dualportCode, &m.dualportZero, &m.intSramCode, &m.sramCode, &m.sramUncached,
                                      &m.sramUncachedZero, &m.sramZero, &m.psramCode, &m.psramUncached,
                                      &m.psramUncachedZero, &m.psramZero}) {
        boot_LoadImage(*image);
    }
}

void Watch(UINT32 page, UINT32 start, UINT32 end)
{
    hal_DbgPageProtectSetup(page, HAL_DBG_PAGE_WRITE_TRIGGER, start, end);
    hal_DbgPageProtectEnable(page);
}

void WatchImage(UINT32 page, const BOOT_IMAGE_T& image) { Watch(page, image.ramStart, image.ramStart + image.size); }

// Writes to code, above the PSRAM, to the low 4 MB (null pointers) and into the bytes below the
// interrupt stack stop the system where they happen.
void ArmPageSpy()
{
    const BOOT_IMAGE_MAP_T& m = boot_ImageMap();
    Watch(1, HX_SRAM_DATA_END, HX_SRAM_DATA_END + HX_IRQ_STACK_WATCH_SIZE);
    WatchImage(2, m.psramCode);
    WatchImage(3, m.sramCode);
    WatchImage(6, m.intSramCode);
    WatchImage(7, m.bootSramCode);
    WatchImage(8, m.bootPsramCode);
    Watch(9, HX_PSRAM_BASE + HX_PSRAM_SIZE, HX_PSRAM_WINDOW_END);
    Watch(11, HX_MEMORY_SEGMENT, HX_MEMORY_SEGMENT + HX_NULL_GUARD_SIZE);
    hal_DbgPageProtectSetup(14, HAL_DBG_PAGE_READWRITE_TRIGGER, HX_PSRAM_BASE, HX_PSRAM_WINDOW_END);
}

[[noreturn]] void HaltForever()
{
    for (;;) { hal_TimDelay(HAL_TICK1S); }
}

[[noreturn]] void StartCalibration()
{
    if (!boot_FlashProgrammed()) {
        mon_Event(kCalibWithoutFlashEvent);
        HaltForever();
    }
    // The image registered its calibration stub with its drivers (the board's start), as it does
    // the flash driver's opening: the boot names no component above the chip support.
    const HAL_CALIB_STUB_T stub = hal_CalibStubHook("calibration boot");
    if (stub == nullptr) { hal_CpuBreakpoint("boot: no calibration stub"); }
    stub(0, 0);
    hal_CpuBreakpoint("boot: the calibration stub returned");
}
}  // namespace

extern "C" void boot_LoaderEnter(UINT32 param)
{
    // On the chip the stack pointer moves to the interrupt stack here; host code keeps its stack.
    sxr_IrqStack_pointer = HX_IRQ_STACK_TOP;
    boot_Loader(param);
}

extern "C" void boot_BreakBootMain(void)
{
    hal_CpuBreakpoint("boot: break before main");
}

extern "C" void boot_Loader(UINT32 param)
{
    RecoverWatchdogContext();
    HX_FIXED_WORD(HX_XCPU_ERROR_CODE_ADDR) = 0;
    HX_FIXED_WORD(HX_XCPU_SP_CONTEXT_ADDR) = 0;
    HX_FIXED_WORD(HX_XCPU_ERROR_STATUS_ADDR) = 0;
    LoadMemoryImages();
    boot_FlushDCache(TRUE);
    boot_InvalidDCache();
    ArmPageSpy();
    // Leaving the boot exception vectors: interrupts now reach the firmware's dispatcher.
    hal_CpuSetIrqEntry(hal_IrqDispatch);
    hal_CpuSetStatus(kFirmwareStatus);
    hal_HstSendEvent(kLoaderEvent);
    hal_Open(tgt_GetHalConfig());
    if (param == BOOT_PARAM_BREAK_BEFORE_MAIN) { boot_BreakBootMain(); }
    if (param == BOOT_PARAM_CALIB) { StartCalibration(); }
    main();
    hal_CpuBreakpoint("boot: main returned");
}
