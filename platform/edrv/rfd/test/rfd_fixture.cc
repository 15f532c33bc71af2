/*
 * Puts the RF drivers' globals back to their start values, gives the drivers calibration records
 * the test itself owns, and offers helpers that read back what the drivers programmed. The
 * constructor sets up records and doubles before a driver is opened, and the destructor frees the
 * heap blocks handed out meanwhile. Inside Run, a test calls OpenAndStartFrame, programs a window,
 * then reads QueuedWrites or TcuEvents, which look at the live SPI queue and TCU slots. FrameStart
 * instead works from the log of events that have fired.
 */
#include "rfd_fixture.h"

#include <cstdlib>

#include "hal_cpu.h"
#include "hal_irq.h"
#include "hal_rfspi.h"
#include "hal_tcu.h"
#include "rfd_pa.h"
#include "rfd_pa_state.h"
#include "rfd_xcv.h"
#include "rfd_xcv_state.h"
#include "sxr_mem.h"
#include "sim/models/tcu_model.h"
#include "tcu.h"

namespace rfd_test {
int g_calibVersionChecks = 0;
std::vector<void (*)(void)> g_idleHooks;
BOOL g_onSite = FALSE;
bool g_heapFull = false;
}  // namespace rfd_test

namespace {
// The kernel heap's blocks given out during the test, freed at its end as a restart's fresh RAM
// would (the next test's drivers start afresh and allocate again).
std::vector<void*> g_heapBlocks;
}  // namespace

using namespace rfd_test;

// Doubles of the neighbours' interfaces the drivers call.
extern "C" {
BOOL sxs_RegisterDebugIdleHookFunc(void (*func)(void))
{
    g_idleHooks.push_back(func);
    return TRUE;
}
void* _sxr_HMalloc(u32 Size, u8)
{
    if (g_heapFull) { return nullptr; }
    g_heapBlocks.push_back(std::calloc(1, Size));
    return g_heapBlocks.back();
}
}

namespace {
// The driver's state as a fresh start leaves it.
void ResetDrivers()
{
    // These globals outlive a test within one process, and the destructor has freed the previous
    // test's blocks, so pointers must not carry over.
    XCV = nullptr;
    g_xcvCalibPtr = nullptr;
    g_xcvChipId = 0;
    g_CDAC = 0;
    g_CdacDelta = 0;
    g_afcDacVal = 7168;
    g_lastSleepMode = RFD_POWER_ON;
    g_xcvCalibSetPaRamp = FALSE;
    g_xcvCalibPaOffset = FALSE;
    g_XcvRxSdmMode = FALSE;
    g_XcvLimitMaxTxPower = FALSE;
    for (UINT16& t : g_tempgpadcvalue) { t = 0; }
    g_dcoffsetflag = 0;
    gbw = 0;
    g_paCalibPtr = nullptr;
    g_padac_state = 0;
    g_Calib_OnSite = FALSE;
    g_calibVersionChecks = 0;
    rfd_RegisterCalibVersionCheck([] { ++g_calibVersionChecks; });
    g_idleHooks.clear();
    g_heapFull = false;
}
}  // namespace

RfdTest::RfdTest() : chip(board)
{
    xcv = hstXcv = *rfd_XcvCalibGetDefault();
    pa = hstPa = *rfd_PaCalibGetDefault();
    sw = hstSw = *rfd_SwCalibGetDefault();
    // The drivers work on the fixture's own members, so a test can change a field before opening
    // and read the driver's writes straight from it.
    calib.xcv = &xcv;
    calib.hstXcv = &hstXcv;
    calib.pa = &pa;
    calib.hstPa = &hstPa;
    calib.sw = &sw;
    calib.hstSw = &hstSw;
    ResetDrivers();
    SetHalDoubles(52000000, &calib);
    hal_CpuSetIrqEntry(&hal_IrqDispatch);
}

RfdTest::~RfdTest()
{
    for (void* block : g_heapBlocks) { std::free(block); }
    g_heapBlocks.clear();
}

sim::RunResult RfdTest::Run(std::function<void()> body, sim::Time limit) { return chip.Run(std::move(body), limit); }

void RfdTest::OpenAndStartFrame()
{
    (void)rfd_XcvReadChipId();
    rfd_XcvOpen(0, &xcvConfig);
    rfd_PaOpen(nullptr);
    rfd_SwOpen(nullptr);
    hal_TcuSetWrap(TCU_GSM_FRAME_WRAP);
    hal_TcuStart(0);
    hal_TcuSetEvtPtr(0);
    hal_RfspiSetupFifo();
    hal_RfspiInitQueue();
}

// Each command holds big-endian 32-bit words with the register in bits 22 to 30 and its 18-bit
// value in bits 4 to 21: bytes 00 52 34 50 give register 0x01 the value 0x12345. If a register is
// written twice, the later value stays in the map.
std::map<std::uint32_t, std::uint32_t> RfdTest::QueuedWrites(UINT8 winIdx)
{
    std::map<std::uint32_t, std::uint32_t> writes;
    for (const HAL_RFSPI_CMD_T* c = g_spiCmdQueue.firstCmd; c != nullptr; c = c->next) {
        if (c->winIdx != winIdx) { continue; }
        for (UINT32 i = 0; i + 4 <= c->byteQty; i += 4) {
            const UINT32 word = UINT32{c->data[i]} << 24 | UINT32{c->data[i + 1]} << 16 | UINT32{c->data[i + 2]} << 8 |
                                c->data[i + 3];
            writes[(word >> 22) & 0x1FFu] = (word >> 4) & 0x3FFFFu;
        }
    }
    return writes;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> RfdTest::TcuEvents()
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> events;
    for (UINT32 i = 0; i < hal_TcuGetEvtPtr(); ++i) {
        const UINT32 slot = hwp_tcu->event[i];
        events.emplace_back((slot >> TCU_EVENT_ID_SHIFT) & TCU_EVENT_ID_MASK, slot & TCU_COUNT_MASK);
    }
    return events;
}

// Works back from the first logged event, at 5000 quarter bits a frame: one fired in frame 1 at
// count 830 lies 5830 quarter bits after the start.
sim::Time RfdTest::FrameStart()
{
    const auto& log = chip.Model<sim::TcuModel>().Log();
    if (log.empty()) {
        ADD_FAILURE() << "no TCU event fired";
        return 0;
    }
    return log.front().at - log.front().count * sim::kQuarterBit - log.front().frame * 5000 * sim::kQuarterBit;
}

RFD_WIN_T RfdTest::Window(GSM_WIN_TYPE_T type, UINT16 arfcn, GSM_RFBAND_T band, UINT8 bitmap,
                          std::initializer_list<UINT8> gains, UINT8 winIdx)
{
    RFD_WIN_T w {};
    w.type = type;
    w.arfcn = arfcn;
    w.band = band;
    w.bitmap = bitmap;
    UINT32 k = 0;
    for (UINT8 g : gains) { w.gain[k++] = g; }
    w.winIdx = winIdx;
    w.swapIQ = TRUE;
    return w;
}
