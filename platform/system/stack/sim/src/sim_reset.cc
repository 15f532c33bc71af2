// Activation of a card: supply classes C then B, the answer to reset, the protocol and
// parameter selection, then the first STATUS. Runs from the reset request and then in the SIM
// interrupt; every way out ends in the first STATUS or in SIM_RESET_CNF to the stack interface.
#include "hal_sim.h"
#include "hal_timers.h"
#include "pal_sim.h"
#include "sap_cust.h"
#include "sim_task_internal.h"

namespace {

constexpr u32 kSupplyOffTicks = 656;    // 40 ms
constexpr u32 kBeforeResetTicks = 164;  // 10 ms
// NbReset starts at 1 and another reset follows while it is below 4, so a supply class gets four
// resets at most.
constexpr u8 kMaxResets = 4;

constexpr u16 g_F[16] = {372, 372, 558, 744, 1116, 1488, 1860, 255, 255, 512, 768, 1024, 1536, 2048, 255, 255};
constexpr u8 g_D[16] = {255, 1, 2, 4, 8, 16, 32, 64, 12, 20, 255, 255, 255, 255, 255, 255};

sim_Data_t& Ctx() { return *pSimCtx; }

// The mask keeps the index inside the four-entry slot arrays, even for the unset SimId 0xFFFFFFFF,
// which gives 3.
u8 Slot() { return static_cast<u8>(Ctx().SimId & 3u); }

// Supply off, then the context's class; FALSE after a voltage fault was reported.
bool PowerCycle()
{
    if (!pal_SimSetSimVoltage(SIM_SUPPLY_OFF)) {
        // This also ends the request and gives the semaphore back, so every caller must return at
        // once on false.
        sim_CheckVoltageFault();
        return false;
    }
    sim_Wait(kSupplyOffTicks);
    if (!pal_SimSetSimVoltage(Ctx().VoltageClass)) {
        sim_CheckVoltageFault();
        return false;
    }
    return true;
}

void ColdReset()
{
    // Set before the hardware starts, because the interrupt may arrive before the call returns.
    Ctx().ExpectedInt = true;
    hal_SimReset(Ctx().PtRxBuffer, Ctx().ATRLength);
}

// The state is left as it is, so a caller must already be in WAITING_ATR or set it first, as the
// enhanced PPS branch of sim_Reset does.
void ResetAgain()
{
    sim_Data_t& c = Ctx();
    ++c.NbReset;
    c.ATRLength = 255;
    if (!PowerCycle()) { return; }
    // The DMA channel of the previous reception is given back before the next reset claims one.
    hal_SimDMAReleaseIFC();
    sim_Wait(kBeforeResetTicks);
    ColdReset();
}

void Exchange(const u8* bytes, u16 count)
{
    Ctx().ExpectedInt = true;
    hal_SimTxByteRxByte(count, bytes, count, Ctx().PtRxBuffer, FALSE);
}

}  // namespace

void sim_StartPPSProcedure()
{
    // This is the shortest PPS: start byte FF, 00 for T=0 with no parameters, and the check byte
    // FF ^ 00 = FF. The array is static so that it outlives the call during the transfer.
    static const u8 kPps[3] = {0xFF, 0x00, 0xFF};
    Ctx().SimResetState = WAITING_PPS_ANSWER;
    Exchange(kPps, 3);
}

void sim_StartEnhancedPPSProcedure()
{
    static u8 pps[4];   // sent by the driver's DMA after this returns
    sim_EnhancedPps(Ctx().SimATRPara.TA1, pps);
    Exchange(pps, 4);
}

namespace {

void AtrReceived()
{
    sim_Data_t& c = Ctx();
    c.SimATRPara = SimATRPara_t{};
    // Cause 3 is a complete answer. Cause 2, a bad first character, also comes here and is
    // analysed as zero bytes.
    const u16 n = c.InterruptCause == 3 ? c.NbReceivedByte : 0;
    switch (sim_AnalyzeATR(c.PtRxBuffer, n, &c.SimATRPara, pal_SetTS)) {
    case SIM_ATR_ACCEPTED:
        if (c.SimATRPara.WorkWaitingInteger != 0) { hal_SimSetWorkWaitingTime(c.SimATRPara.WorkWaitingInteger); }
        sim_ResetDone();
        return;
    case SIM_ATR_ERROR:
        if (c.NbReset < kMaxResets) {
            ResetAgain();
        } else {
            sim_SetNextVoltage();
        }
        return;
    case SIM_ATR_STANDARD_PPS:
        sim_StartPPSProcedure();
        return;
    case SIM_ATR_ENHANCED_PPS:
        // Each failed enhanced PPS resets the card and returns here with the count one higher.
        // After two of them the third answer gets the standard PPS.
        if (c.NbEnhancedPPS >= 2) {
            sim_StartPPSProcedure();
            return;
        }
        c.SimResetState = WAITING_ENHANCED_PPS_ANSWER;
        ++c.NbEnhancedPPS;
        if (c.ResetAgain) {
            // The second start of a card that failed its first STATUS stays at the basic rate.
            c.SimATRPara.TA1 = 0x11;
            sim_ResetDone();
            return;
        }
        sim_StartEnhancedPPSProcedure();
        return;
    }
}

bool Echo(const u8* expected, u16 count)
{
    // Extra bytes after the echo are tolerated, missing ones are not.
    if (Ctx().NbReceivedByte < count) { return false; }
    for (u16 i = 0; i < count; ++i) {
        if (Ctx().PtRxBuffer[i] != expected[i]) { return false; }
    }
    return true;
}

}  // namespace

// The activation also runs in the SIM interrupt, where sxr_Sleep cannot be used, so it waits by a
// plain delay.
void sim_Wait(u32 ticks)
{
    hal_TimDelay(ticks);
}

void sim_CheckVoltageFault()
{
    sim_SendResetCnf(SIM_RESET_NO_CARD, 0xFF, 0xFF, nullptr, 0, 0);
    sim_FreeRecMsg();
    sim_ReleaseResource();
}

// One step of the activation: it acts on SimResetState and, after the first step, on the
// InterruptCause of the interrupt that called it. A new card is started only from SIM_IDLE.
void sim_Reset()
{
    sim_Data_t& c = Ctx();
    switch (c.SimResetState) {
    case SIM_IDLE:
        c.NbReset = 1;
        c.SimResetState = WAITING_ATR;
        pal_SimSetEtuDuration(372, 1);
        if (sxs_SimFastAtr()) { hal_SimSetWorkWaitingTime(3); }
        // A slot with status 1 begins at class B, which leaves sim_SetNextVoltage no further class
        // to try.
        c.VoltageClass = g_sim_status[Slot()] == 1 ? SIM_CLASS_B : SIM_CLASS_C;
        if (!PowerCycle()) { return; }
        ColdReset();
        return;
    case WAITING_ATR:
        if (c.InterruptCause == 2 || c.InterruptCause == 3) {
            AtrReceived();
        } else {
            // Silence or another cause moves on to the next class without repeating the reset at
            // this one.
            sim_SetNextVoltage();
        }
        return;
    case WAITING_PPS_ANSWER: {
        static const u8 kEcho[3] = {0xFF, 0x00, 0xFF};
        // After two failed enhanced attempts the card is accepted at the basic rate even without a
        // correct echo.
        if (Echo(kEcho, 3) || c.NbEnhancedPPS == 2) {
            sim_ResetDone();
        } else {
            sim_SetNextVoltage();
        }
        return;
    }
    case WAITING_ENHANCED_PPS_ANSWER: {
        u8 echo[4];
        sim_EnhancedPps(c.SimATRPara.TA1, echo);
        if (Echo(echo, 4)) {
            // The high half of TA1 picks the clock factor, the low half the divisor: 0x95 gives
            // 512 and 16, or 32 clocks per bit. The switch comes after the echo, which still
            // arrives at the old rate.
            pal_SimSetEtuDuration(g_F[c.SimATRPara.TA1 >> 4], g_D[c.SimATRPara.TA1 & 15]);
            hal_SimDelayAfterEpps();
            sim_ResetDone();
        } else {
            c.SimResetState = WAITING_ATR;
            ResetAgain();
        }
        return;
    }
    default:
        return;
    }
}

void sim_SetNextVoltage()
{
    sim_Data_t& c = Ctx();
    c.NbEnhancedPPS = 0;
    c.ResetDone = false;
    c.InitialStatus = false;
    if (c.VoltageClass == SIM_CLASS_C) {
        c.VoltageClass = SIM_CLASS_B;
        c.NbReset = 1;
        c.SimResetState = WAITING_ATR;
        // A restarted card has lost its selection, so the remembered one is cleared to force a new
        // select.
        c.CurrentDFAddress = {0xFF, 0xFF};
        c.CurrentEFNumber = 0xFF;
        hal_SimDeactive(0);
        pal_SimSetEtuDuration(372, 1);
        if (!PowerCycle()) { return; }
        sim_Wait(kBeforeResetTicks);
        ColdReset();
        return;
    }
    // No class left: the slot has no usable card.
    c.VoltageClass = SIM_SUPPLY_OFF;
    c.SimResetState = SIM_IDLE;
    hal_SimPowerDown();
    g_sim_present[Slot()] = FALSE;
    // The interface is shut down only when none of the four slots has a card left.
    if (!g_sim_present[0] && !g_sim_present[1] && !g_sim_present[2] && !g_sim_present[3]) { hal_SimDeactive(1); }
    (void)pal_SimSetSimVoltage(SIM_SUPPLY_OFF);
    sim_Wait(kSupplyOffTicks);
    sim_FreeRecMsg();
    sim_SendResetCnf(SIM_RESET_NO_CARD, 0xFF, 0xFF, nullptr, 0, 0);
    sim_ReleaseResource();
}

void sim_ResetDone()
{
    sim_Data_t& c = Ctx();
    hal_SimRegReset();
    c.SimResetState = RESET_DONE;
    c.ResetDone = true;
    // The fields are first set for a plain SIM: a STATUS on DF GSM, answered as SIM_RESET_CNF.
    c.MainInstruction = Instruction_t{0, 0xF2, 0, 0, c.StatusLength, nullptr, 0, 0, 0, INSTRUCTION_WITH_OUTPUT};
    c.SimState = SELECT_DF;
    c.InitialStatus = true;
    c.EfFile = API_SIM_EF_IMSI;   // DF GSM
    c.ResetCnfFlag = false;
    c.ClassByte = SIM_GSM_CLASS;
    c.CardIsUsim = 0;
    c.StatusP3 = c.StatusLength;
    c.NoCnf = false;
    c.CnfWithFile = false;
    c.SrcMbx = SIM_API_MBX;
    c.ResponseId = SIM_RESET_CNF;
    c.CurrentDFAddress = {0xFF, 0xFF};
    c.CurrentEFNumber = 0xFF;
    g_sim_present[Slot()] = TRUE;
    // The card is treated as a USIM only if the slot status is not 0, the request asked for it and
    // the answer to reset indicated it. The start then moves to EF DIR, where the applications are
    // listed.
    if (g_sim_status[Slot()] != 0 && c.SupportUsim && c.SimATRPara.CategoryInd != 0) {
        c.CardIsUsim = 1;
        c.ClassByte = SIM_3G_CLASS;
        c.SimState = SELECT_EF;
        c.EfFile = API_USIM_EF_DIR;
        if (g_sim_status[Slot()] == 3) { c.MainInstruction.Ins = 0xC0; }
    }
    sim_ProcessInstruction();
}
