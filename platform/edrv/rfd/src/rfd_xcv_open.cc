// Start of the transceiver: its identity, the crystal trim at open, the start-up list with the
// PA ramp table and DC calibration, and the parameters the physical layer reads.
#include "hal_assert.h"
#include "hal_clk.h"
#include "hal_rfspi.h"
#include "hal_sys.h"
#include "hal_timers.h"
#include "rfd_pa.h"
#include "rfd_xcv.h"
#include "rfd_xcv_state.h"

namespace {

constexpr UINT32 kChipIdReg = 0x3F;
constexpr UINT32 kOpenTrimReg = 0xC0;
constexpr UINT32 kTrimReg = 0x19;
constexpr UINT32 kRampTableReg = 0x3D;
constexpr UINT32 kDcCalReg = 0x0A;
constexpr UINT32 kDcCalPulseTicks = 3276;   // 200 ms of the 16384 Hz up-time
constexpr UINT32 kDcCalSettleTicks = 49;    // 3 ms
constexpr INT32 kAfcOffsetPerTrimStep = 159;
constexpr INT32 kTrimMax = 64;

// 28-bit frames: a write is 10 command bits and 18 data bits; a read answers 18 bits after 10.
constexpr HAL_RFSPI_CFG_T kXcvSpiCfg {
    .enable = TRUE, .csActiveHi = FALSE, .modeDigRFRead = FALSE, .modeClockedBack2back = FALSE,
    .inputEn = TRUE, .clkFallEdge = FALSE, .clkDelay = 0, .doDelay = 0, .diDelay = 0, .csDelay = 0,
    .csEndHold = 0, .csEndPulse = 0, .turnAroundCycles = 0, .frameSize = 27, .inputFrameSize = 17,
};

struct RegValue { UINT16 addr; UINT32 value; };

// The transceiver's fixed start-up settings after the trim: the receive and transmit paths at
// rest, the synthesiser's loop, and the filter of the wide receive mode.
constexpr RegValue kStartList[] = {
    {0x02, 0x00000}, {0x04, 0x0C1A0}, {0x05, 0x08318}, {0x06, 0x2A740}, {0x07, 0x01F40},
    {0x09, 0x00C30}, {0x0B, 0x11110}, {0x0C, 0x0A4D0}, {0x0D, 0x03355}, {0x0E, 0x2C808},
    {0x10, 0x088D8}, {0x12, 0x1F0F0}, {0x13, 0x07241}, {0x17, 0x033A8}, {0x1F, 0x15C00},
    {0x24, 0x20748}, {0x29, 0x08C00}, {0x35, 0x30000}, {0x56, 0x02200}, {0x92, 0x00000},
};

// Each DC-calibration round measures the offsets of one receive filter, set after its pulse.
constexpr RegValue kDcCalSettings[3][2] = {
    {{0x12, 0x1F0F0}, {0x13, 0x07241}},
    {{0x12, 0x110F0}, {0x13, 0x01241}},
    {{0x12, 0x010F0}, {0x13, 0x01241}},
};

void OpenSpi() { hal_RfspiOpen(&kXcvSpiCfg, HAL_RFSPI_13M_CLK); }

// A run of writes sent at once as one command.
class SingleCmd {
public:
    SingleCmd() : cmd_(hal_RfspiNewSingleCmd()) {}
    void Write(UINT32 addr, UINT32 value) { rfd::PushWrite(cmd_, addr, value); }
    void Send() { hal_RfspiSendCmd(cmd_); }
private:
    HAL_RFSPI_CMD_T* cmd_;
};

}  // namespace

// The PA's ramp shapes into the transceiver's table, one command per row.
void rfd::WriteRampTable()
{
    const CALIB_PA_PALCUST_T& pa = rfd::PaCalib().palcust;
    for (UINT32 row = 0; row < CALIB_PA_RAMP_ROWS; ++row) {
        SingleCmd cmd;
        for (UINT32 col = 0; col < CALIB_PA_RAMP_COLUMNS; ++col) {
            cmd.Write(kRampTableReg, UINT32{pa.rampCurve[row][col]} << 9 | row << 4 | (15 - col));
        }
        cmd.Send();
    }
}

namespace {

void RunDcCalibration()
{
    for (const auto& round : kDcCalSettings) {
        rfd_XcvRegForceWriteSingle(kDcCalReg, 1);
        hal_TimDelay(kDcCalPulseTicks);
        rfd_XcvRegForceWriteSingle(kDcCalReg, 0);
        hal_TimDelay(kDcCalSettleTicks);
        SingleCmd cmd;
        for (const RegValue& r : round) { cmd.Write(r.addr, r.value); }
        cmd.Send();
    }
}

}  // namespace

extern "C" UINT32 rfd_XcvReadChipId(void)
{
    OpenSpi();
    rfd_XcvRegForceWriteSingle(kChipIdReg, 0);
    g_xcvChipId = hal_SysGetMetalId();
    hal_RfspiClose();
    return g_xcvChipId;
}

extern "C" void rfd_XcvOpen(INT32 AfcOffset, const XCV_CONFIG_T* xcvConfig)
{
    if (xcvConfig == nullptr) { hal_DbgAssert("rfd_XcvOpen: no configuration"); }
    XCV = xcvConfig;
    rfd_RegisterXcvRegCheckFunc();
    g_xcvCalibPtr = calib_GetPointers();
    g_AfcOffset = AfcOffset;
    if (g_xcvCalibPtr != nullptr && g_xcvCalibPtr->xcv != nullptr) {
        // The stored crystal ageing moves the trim by one step per 159 units; values below 159
        // move it the other way, so that a negative ageing raises it too.
        const INT32 steps = AfcOffset / kAfcOffsetPerTrimStep;
        g_CDAC = g_xcvCalibPtr->xcv->param[0] + (AfcOffset >= kAfcOffsetPerTrimStep + 1 ? steps
                                                : AfcOffset == kAfcOffsetPerTrimStep ? 0 : -steps);
        g_afcDacVal = 7168;
        g_CdacDelta = 0;
    }
    OpenSpi();
    INT32 trim = g_CDAC + g_CdacDelta;
    trim = trim < 0 ? 0 : trim > kTrimMax ? kTrimMax : trim;
    rfd_XcvRegForceWriteSingle(kOpenTrimReg, static_cast<UINT32>(trim) << 10 | 4);
}

extern "C" void rfd_XcvRfInit(void)
{
    struct clk* clock = hal_ClkGet(HAL_FourCC("XCV "));
    if (clock == nullptr || !hal_ClkEnable(clock)) { hal_DbgAssert("rfd_XcvRfInit: no XCV clock"); }
    g_xcvRfIniting = TRUE;
    SingleCmd list;
    list.Write(kTrimReg, rfd::TrimWord());
    for (const RegValue& r : kStartList) { list.Write(r.addr, r.value); }
    list.Send();
    rfd::WriteRampTable();
    RunDcCalibration();
    g_xcvRfIniting = FALSE;
    hal_ClkDisable(clock);
}

extern "C" void rfd_XcvFrameInit(void) {}
extern "C" void rfd_XcvFrameStart(void) {}

extern "C" const RFD_XCV_PARAMS_T* rfd_XcvGetParameters(void)
{
    static RFD_XCV_PARAMS_T params;
    const INT16* t = rfd::XcvCalib().times;
    const UINT32 pdn = XCV != nullptr ? XCV->PDN : 11;
    params = RFD_XCV_PARAMS_T{
        .wakeUpFrameNbr = 0,
        .pu2VcoEnDelay = 1,
        .vcoEn2VcoStableDelay = 2,
        .vrfBehaviour = RFD_LDO_BEHAVIOR_DONT_USE,
        .dtxTcoSettings = (1u << pdn) | 0x82000040u,
        .rxOnTcoSettings = (1u << pdn) | 0x400u,
        .lowRla = 108,
        .dcocMode = 2,
        .winBounds = {static_cast<INT16>(t[4] - 14), t[3], static_cast<INT16>(t[4] - 22), t[1]},
        .digRf = {.used = TRUE, .rxRate = 0, .rxSampleWidth = 12, .rxSampleAlign = 0, .rxAdc2DbmGain = 50,
                  .rxClkPol = 0, .txMode = 0, .txClkPol = 1},
        .txBstMap = {.preamble = 4, .guardStart = 4, .postamble = 4},
    };
    return &params;
}

extern "C" INT16 rfd_XcvSetRxTxTimeOffset(void)
{
    rxTxTimeOffset = 0;
    return 0;
}

extern "C" INT32 rfd_XcvGetAfcOffset(void) { return 0; }
