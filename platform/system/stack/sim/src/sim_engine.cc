// The T=0 engine's command side: one request as a sequence of commands (select the directory,
// select the file, the main command, GET RESPONSE, FETCH), each sent as a header with its
// procedure bytes and status words read back, with retries, the resend of a wrong length and
// the probe of a silent card. It continues in the SIM interrupt and in kernel function timers.
#include <algorithm>
#include <cstring>

#include "hal_sim.h"
#include "itf_mm.h"
#include "pal_sim.h"
#include "sim_task_internal.h"
#include "sxr_tim.h"

namespace {

// Function timers count 16384 ticks per second, so 30 s is 30 * 16384 = 491520.
constexpr u32 kCharTimeoutTicks = 491520;   // 30 s without an interrupt
constexpr u32 kResendTicks = 163;           // 10 ms
constexpr u32 kProbeTicks = 819;            // 50 ms
constexpr u32 kFirstPollTicks = 819200;     // 50 s after a reset
constexpr u8 kNull = 0x60;
// Bounds both ResendTimes and the wrong-length counter: two repeats, so three transmissions at
// most under either count.
constexpr u8 kMaxResends = 2;

// Automatic resends after a wrong-length status, shared by both SIMs.
u8 g_WrongLengthResends;

sim_Data_t& Ctx() { return *pSimCtx; }
Instruction_t& Cur() { return pSimCtx->CurrentInstruction; }
u8 Slot() { return static_cast<u8>(Ctx().SimId & 3u); }
u8 Class() { return static_cast<u8>(Ctx().ClassByte | Ctx().LogicalChannel); }

void StartCharTimer()
{
    // Stopping first leaves a single bound running, counted from the latest transmission or wait.
    _sxr_StopFunctionTimer(sim_SW1TimeOut, SXR_REGULAR_TIMER);
    _sxr_StartFunctionTimer(kCharTimeoutTicks, sim_SW1TimeOut, nullptr, 0, SXR_REGULAR_TIMER);
}

void Resend(void*)
{
    sim_SendInstruction();
}

void ResendLater()
{
    // Until the timer fires, ExpectedInt stays false and no character timer runs, so an interrupt
    // in this gap is dropped by sim_Interrupt.
    _sxr_StartFunctionTimer(kResendTicks, Resend, nullptr, 0, SXR_REGULAR_TIMER);
}

SimAnswerState_t Classify(u8 flag)
{
    // GetResponseLength goes in as 0 so that a length from an earlier command cannot survive,
    // while the current FetchLength is handed in. The status words are copied back because the
    // callee may change them; later tests of Cur() see the result.
    SimStatus_t s{Cur().Sw1, Cur().Sw2, 0, Ctx().FetchLength};
    const SimAnswerState_t r = sim_TestSW1SW2(&s, flag);
    Cur().Sw1 = s.Sw1;
    Cur().Sw2 = s.Sw2;
    Ctx().GetResponseLength = s.GetResponseLength;
    Ctx().FetchLength = s.FetchLength;
    Ctx().SimAnswer = r;
    return r;
}

// Starts an exchange and returns without waiting. nextState is the state that will judge the
// answer once sim_ProcessInstruction runs again. Only the pointer to the transmit data is kept, so
// the data must outlive the exchange.
void Send(const Instruction_t& ins, u8 nextState)
{
    Cur() = ins;
    Ctx().SimState = nextState;
    sim_SendInstruction();
}

void Select(u8 p1, u8 p2, const u8* data, u8 length, u8 nextState)
{
    Send(Instruction_t{Class(), 0xA4, p1, p2, length, data, 0, 0, 0, INSTRUCTION_WITH_INPUT}, nextState);
}

void SelectId(const u8 id[2], u8 nextState)
{
    // The identifier is copied into the context because callers pass it from a local or temporary
    // EfAddress_t, while the octets go out later, after the card's procedure byte.
    Ctx().TxData[0] = id[0];
    Ctx().TxData[1] = id[1];
    Select(0x00, Ctx().CardIsUsim != 0 ? 0x04 : 0x00, Ctx().TxData, 2, nextState);
}

void SelectPath()
{
    u8 length = 0;
    const u8* path = sim_Path(Ctx().EfFile, &length);
    // One SELECT by path covers directory and file together, so the directory states are skipped.
    Select(0x08, 0x04, path, length, ANALYZE_SW_SELECT_EF);
}

// Enters a state at once, within the current call, when no answer from the card is needed first.
void Goto(u8 state)
{
    Ctx().SimState = state;
    sim_ProcessInstruction();
}

void Confirm()
{
    if (!Ctx().NoCnf) { sim_BuildAnswerMessage(); }
}

// The first STATUS failed: one more reset, then the card is reported as not started.
void FailedInitialStatus()
{
    sim_Data_t& c = Ctx();
    c.ResendTimes = 0;
    // ResetAgain allows a single extra reset; sim_InitVar clears it. The reset state and ResetDone
    // are set back before sim_Reset so that it starts from idle and the next interrupt goes to the
    // reset, not to the command analysis.
    if (!c.ResetAgain) {
        c.ResetAgain = true;
        c.SimResetState = SIM_IDLE;
        c.ResetDone = false;
        c.InitialStatus = false;
        c.NbEnhancedPPS = 0;
        sim_Reset();
        return;
    }
    if (c.CardIsUsim != 0) {
        c.CardIsUsim = 0;
        c.ClassByte = SIM_GSM_CLASS;
        if (g_sim_status[Slot()] > 0) { --g_sim_status[Slot()]; }
    }
    c.ResetDone = false;
    c.InitialStatus = false;
    // ResetCnfFlag keeps the reset from being confirmed twice.
    if (!c.ResetCnfFlag) {
        c.ResetCnfFlag = true;
        sim_FreeRecMsg();
        sim_SendResetCnf(SIM_RESET_START_FAILED, Cur().Sw1, Cur().Sw2, nullptr, 0, 0);
    }
    sim_ReleaseResource();
}

// A command that failed in a select state or as the request's own command.
void Errors(bool ordinary)
{
    sim_Data_t& c = Ctx();
    // SimState is left alone, so the answer to the repeated command comes back to the same state
    // and is judged again.
    if (c.SimAnswer == ERROR_RETRY && c.ResendTimes < kMaxResends) {
        ++c.ResendTimes;
        pal_SimClkInv();
        sim_SendInstruction();
        return;
    }
    c.ResendTimes = 0;
    if (c.InitialStatus) {
        FailedInitialStatus();
        return;
    }
    const u8 ins = c.MainInstruction.Ins;
    // A silent card may have carried out the command already; repeating VERIFY (0x20) with a wrong
    // PIN, for example, would cost another try. The list counts only for an ordinary answer: in a
    // select state the main command has not been sent yet.
    const bool unrepeatable = ordinary && (ins == 0x10 || ins == 0x14 || ins == 0x20 || ins == 0x24 || ins == 0x26 ||
                                           ins == 0x28 || ins == 0x88);
    // Sw2 0xFF is the mark that sim_SW1TimeOut and Status(0xFF, 0xFF) leave for silence. MemMsg
    // holds one request, so it must be free, and RetryCount lets a request be kept twice before it
    // is answered with the failure.
    if (Cur().Sw2 == 0xFF && c.MemMsg == nullptr && c.RetryCount < 2 && !unrepeatable && c.RecMsg != nullptr) {
        // The card said nothing: keep the request and probe the card before serving it again.
        sim_StartStatusTimer(kProbeTicks);
        ++c.RetryCount;
        // The request moves from RecMsg to MemMsg without a confirmation. It waits there until the
        // answer to the periodic STATUS calls sim_ReplayMemorised.
        c.MemMsg = c.RecMsg;
        c.RecMsg = nullptr;
        sim_ReleaseResource();
        return;
    }
    c.RetryCount = 0;
    Confirm();
    sim_ReleaseResource();
}

void FetchDecision()
{
    sim_Data_t& c = Ctx();
    // Callers confirm the request before coming here, so the FETCH does not delay its answer. P3
    // is one octet: a length of 256 is sent as 0, which sim_SendInstruction reads as 256 again.
    if (c.FetchLength != 0 && c.SimToolKitActivate) {
        const u8 cla = c.CardIsUsim != 0 ? static_cast<u8>(0x80 | c.LogicalChannel) : Class();
        Send(Instruction_t{cla, 0x12, 0, 0, static_cast<u8>(c.FetchLength == 256 ? 0 : c.FetchLength), nullptr, 0, 0, 0,
                           INSTRUCTION_WITH_OUTPUT},
             ANALYZE_SW_FETCH);
        return;
    }
    sim_ReleaseResource();
}

void GetResponseCheck()
{
    sim_Data_t& c = Ctx();
    // When the card holds response data, GET RESPONSE is sent first and the confirmation is left
    // to the FETCH state; otherwise the request is confirmed now.
    if (c.GetResponseLength != 0) {
        Send(Instruction_t{Class(), 0xC0, 0, 0, c.GetResponseLength, nullptr, 0, 0, 0, INSTRUCTION_WITH_OUTPUT}, FETCH);
        return;
    }
    Confirm();
    FetchDecision();
}

// The directory a STATUS answer names (its octets 5 and 6) is not the one the task selected last.
// Unknown to the task (after a failed selection), nothing is compared.
bool DirectoryMoved(const sim_Data_t& c)
{
    // Octets 5 and 6 are at indices 4 and 5, so a shorter answer cannot be compared and counts as
    // not moved.
    if (c.PtRxDataCnf == nullptr || c.NbRxDataCnf < 6) { return false; }
    if (c.CurrentDFAddress.Upper == 0xFF && c.CurrentDFAddress.Lower == 0xFF) { return false; }
    return c.PtRxDataCnf[4] != c.CurrentDFAddress.Upper || c.PtRxDataCnf[5] != c.CurrentDFAddress.Lower;
}

void PeriodicStatusAnswer()
{
    sim_Data_t& c = Ctx();
    if (c.SimAnswer == RIGHT) {
        // StatusTimer must be cleared on every way out except a resend, or the GET_RESPONSE state
        // would take the next request's answer for that of the periodic STATUS.
        c.StatusTimer = false;
        c.ResendTimes = 0;
        if (c.CardIsUsim == 0 && DirectoryMoved(c) && mm_CheckTestSim(c.SimId)) {
            // A test system swaps or restarts cards under a running terminal: the card no longer
            // stands where we left it, so it is taken as a new card to be started again.
            sxs_fprintf(SIM_TRC | SXS_TRC_LEVEL(1), "SIM %u: test card left its directory", static_cast<unsigned>(c.SimId));
            sim_SendStatusErrorInd(1);
            // The card is marked as not started before the kept request is replayed, so that
            // request is not run against the new card's unknown state.
            c.ResetDone = false;
            c.SimResetState = SIM_IDLE;
            sim_ReplayMemorised();
            sim_ReleaseResource();
            return;
        }
        // Converts milliseconds to ticks: 29500 ms gives 29500 * 16384 / 1000 = 483328. The
        // product is formed in 64 bits because it would overflow 32 bits from 262144 ms on.
        sim_StartStatusTimer(static_cast<u32>(static_cast<u64>(c.StatusTimerDuration) * 16384u / 1000u));
        // The card answers: a request kept after its silence is served again.
        sim_ReplayMemorised();
        GetResponseCheck();
        return;
    }
    // During resends StatusTimer stays set, so the repeated answer returns here. After two of them
    // the card is reported as lost.
    if (c.SimAnswer == ERROR_RETRY && c.ResendTimes < kMaxResends) {
        ++c.ResendTimes;
        pal_SimClkInv();
        sim_SendInstruction();
        return;
    }
    c.StatusTimer = false;
    c.ResendTimes = 0;
    sim_SendStatusErrorInd(1);
    c.ResetDone = false;
    c.SimResetState = SIM_IDLE;
    // A kept request now meets a card that is not started and is answered FF FF.
    sim_ReplayMemorised();
    sim_ReleaseResource();
}

// Uses bits 1, 3 and 4 of the characteristics. 0x01, 0x08 and 0x09 stop the clock low, 0x04 and
// 0x05 stop it high, and 0x00, 0x0C and 0x0D give no stop. No two tests overlap, so their order
// does not matter.
HAL_SIM_CLOCK_STOP_MODE_T ClockStopOf(u8 characteristics)
{
    const bool b1 = (characteristics & 0x01) != 0, b3 = (characteristics & 0x04) != 0, b4 = (characteristics & 0x08) != 0;
    if (b1 && !b3) { return HAL_SIM_CLOCK_STOP_L; }    // b1 alone, b1 with b4
    if (b4 && !b1 && !b3) { return HAL_SIM_CLOCK_STOP_L; }
    if (b3 && !b4) { return HAL_SIM_CLOCK_STOP_H; }    // b3 alone, b1 with b3
    return HAL_SIM_CLOCK_NO_STOP;
}

void InitialStatusAnswer()
{
    sim_Data_t& c = Ctx();
    if (c.SimAnswer != RIGHT) {
        if (c.SimAnswer == ERROR_RETRY && c.ResendTimes < kMaxResends) {
            ++c.ResendTimes;
            pal_SimClkInv();
            sim_SendInstruction();
            return;
        }
        FailedInitialStatus();
        return;
    }
    c.InitialStatus = false;
    c.ResendTimes = 0;
    // P3 is read from the current command, not the main one, because WithOutput may have corrected
    // it after a wrong-length status.
    c.StatusLength = Cur().P3;
    const u8* data = c.PtRxDataCnf;
    const u16 n = data != nullptr ? c.NbRxDataCnf : 0;
    if (c.CardIsUsim == 0) {
        // The characteristics are the 14th octet. A shorter answer yields 0, which means neither a
        // voltage change nor a clock stop.
        const u8 characteristics = n > 13 ? data[13] : 0;
        // Bits 5 to 7 give the voltage: 0x11 yields (0x11 >> 4) & 7 = 1. The restart leaves
        // ResetCnfFlag clear, so the reset is confirmed only after the start at the new voltage.
        if (c.VoltageClass == SIM_CLASS_C && ((characteristics >> 4) & 7) == 1) {
            // A 3 V card: started again at class B before anyone uses it.
            hal_SimPowerDown();
            sim_SetNextVoltage();
            return;
        }
        const HAL_SIM_CLOCK_STOP_MODE_T mode = ClockStopOf(characteristics);
        if (mode != HAL_SIM_CLOCK_NO_STOP) { pal_SimSetClockStopMode(mode); }
    } else if (c.MainInstruction.Ins == 0xF2) {
        (void)Usim_DecodeDFFcp(&c.Usim, data, n);
        if (c.Usim.ClockStopMode != 0) { pal_SimSetClockStopMode(static_cast<HAL_SIM_CLOCK_STOP_MODE_T>(c.Usim.ClockStopMode)); }
        if (Cur().Sw1 == 0x91) {
            c.ResetDone = false;
            g_sim_status[Slot()] = 3;
        }
    }
    // The first poll comes after 50 s; from then on PeriodicStatusAnswer rearms the timer with
    // this duration in milliseconds.
    c.StatusTimerDuration = 29500;
    sim_StartStatusTimer(kFirstPollTicks);
    // The first successful start is reported with the STATUS data and ends here. If the reset was
    // confirmed before, the answer goes through the usual GET RESPONSE and FETCH steps.
    if (!c.ResetCnfFlag) {
        c.ResetCnfFlag = true;
        sim_FreeRecMsg();
        sim_SendResetCnf(c.NbReset == 1 ? SIM_RESET_FIRST_TRY : SIM_RESET_AFTER_RETRIES, Cur().Sw1, Cur().Sw2, data, n, c.CardIsUsim);
        sim_ReleaseResource();
        return;
    }
    GetResponseCheck();
}

void OrdinaryAnswer()
{
    sim_Data_t& c = Ctx();
    // The flag alone is not enough: the instruction just answered must be the SELECT itself.
    const bool selectedApplication = c.SelectApplication && Cur().Ins == 0xA4;
    if (c.SimAnswer == RIGHT) {
        c.ResendTimes = 0;
        c.RetryCount = 0;
        if (selectedApplication) {
            c.SelectApplication = false;
            // The selection's second status byte becomes the length of the next STATUS. 7F FF
            // stands for the current application, and no file is selected in it yet.
            c.StatusP3 = Cur().Sw2;
            c.CurrentDFAddress = {0x7F, 0xFF};
            c.CurrentEFNumber = 0xFF;
        }
        // Status 61 xx announces xx octets waiting, so 61 1E makes GetResponseCheck ask for 0x1E
        // octets.
        if (Cur().Sw1 == 0x61) { c.GetResponseLength = Cur().Sw2; }
        if (c.CardIsUsim != 0 && (Cur().Ins == 0x04 || Cur().Ins == 0x44)) { c.CurrentEFNumber = c.EfFile; }
        GetResponseCheck();
        return;
    }
    // A failed application selection is handled before Errors, so it is neither repeated nor kept:
    // the card goes on as a GSM card and the request is confirmed with the failure.
    if (selectedApplication) {
        c.SelectApplication = false;
        if (g_sim_status[Slot()] > 0) { --g_sim_status[Slot()]; }
        c.CardIsUsim = 0;
        c.ClassByte = SIM_GSM_CLASS;
        Confirm();
        sim_ReleaseResource();
        return;
    }
    Errors(true);
}

void SelectDf()
{
    sim_Data_t& c = Ctx();
    const Instruction_t& main = c.MainInstruction;
    if (c.SelectApplication) {
        Select(0x04, 0x04, c.Usim.Aid.data, c.Usim.Aid.length, GET_RESPONSE);
        return;
    }
    if (c.CardIsUsim != 0 && c.SimATRPara.DfSelectByPath != 0 && main.Ins != 0xF2) {
        // The file is already selected, so its SELECT is left out, except for API_USIM_EF_DIR and
        // for instructions 0xC0 and 0xD6, which select again. GET RESPONSE (0xC0) needs a fresh
        // selection, since it takes its length from the last status.
        if (c.CurrentEFNumber == c.EfFile && c.EfFile != API_USIM_EF_DIR && main.Ins != 0xC0 && main.Ins != 0xD6) {
            Goto(MAIN_INSTRUCTION);
            return;
        }
        SelectPath();
        return;
    }
    const EfAddress_t a = sim_FileAddress(c.EfFile);
    if (c.CurrentDFAddress.Upper == a.DfAddress[0] && c.CurrentDFAddress.Lower == a.DfAddress[1]) {
        // STATUS concerns the directory, so it needs no file selection; the others go on to select
        // the file.
        Goto(main.Ins == 0xF2 ? MAIN_INSTRUCTION : SELECT_EF);
        return;
    }
    SelectId(a.DfAddress, ANALYZE_SW_SELECT_DF);
}

void MainInstruction()
{
    sim_Data_t& c = Ctx();
    const Instruction_t& main = c.MainInstruction;
    // Read before Send overwrites the current instruction. After a SELECT answered 9F 0F, the GET
    // RESPONSE below asks for 0x0F octets.
    const u8 lastSw2 = Cur().Sw2;
    Instruction_t cur = main;
    // The class is set at sending time, as ClassByte and LogicalChannel may have changed since the
    // request was built. On a UICC the instructions listed next take class 0x80 with the channel.
    cur.Cla = Class();
    if (c.CardIsUsim != 0 && (main.Ins == 0x10 || main.Ins == 0x14 || main.Ins == 0xC2 || main.Ins == 0xF2 || main.Ins == 0xF6)) {
        cur.Cla = static_cast<u8>(0x80 | c.LogicalChannel);
    }
    if (main.Ins == 0xF2) { cur.P3 = c.StatusP3; }
    if (main.Ins == 0xC0) { cur.P3 = lastSw2; }
    Send(cur, GET_RESPONSE);
}

}  // namespace

EfAddress_t sim_FileAddress(u8 row)
{
    const u32 sim = Ctx().SimId < SIM_NB_SIM ? Ctx().SimId : 0;
    // Phonebook rows lie in a table per SIM; the others share one table. An unknown row falls back
    // to row 0 and an unknown SIM to SIM 0, so the indices stay in range.
    if (row >= SIM_PBK_FIRST_ROW && row < SIM_PBK_FIRST_ROW + SIM_PBK_ROW_QTY) { return Usim_ADNAddress[sim][row - SIM_PBK_FIRST_ROW]; }
    return sim_ElementaryFileAddress[row < SIM_FILE_ROW_QTY ? row : 0];
}

// The row is brought into range before either table is read. The length comes from
// sim_FilePathLength even for a phonebook row, so paths in Usim_ADNPath must have the length given
// there.
const u8* sim_Path(u8 row, u8* length)
{
    const u32 sim = Ctx().SimId < SIM_NB_SIM ? Ctx().SimId : 0;
    if (row >= SIM_FILE_ROW_QTY) { row = 0; }
    *length = sim_FilePathLength[row];
    if (row >= SIM_PBK_FIRST_ROW && row < SIM_PBK_FIRST_ROW + SIM_PBK_ROW_QTY) { return Usim_ADNPath[sim][row - SIM_PBK_FIRST_ROW]; }
    return sim_FilePath[row];
}

// Prepares the context for a card start. FF FF as directory and 0xFF as file mean unknown, so the
// next request cannot skip its selection. VoltageClass, CardIsUsim, ClassByte, RetryCount and
// MemMsg are not touched and keep their values.
void sim_InitVar()
{
    sim_Data_t& c = Ctx();
    c.GetResponseLength = 0;
    c.FetchLength = 0;
    c.SimToolKitActivate = false;
    c.StatusTimer = false;
    c.SimResetState = SIM_IDLE;
    c.ResetDone = false;
    c.InitialStatus = false;
    c.CnfWithFile = false;
    c.ExtraRxInt = false;
    c.ExpectedInt = false;
    c.ResendTimes = 0;
    c.SimAnswer = RIGHT;
    c.WeakSimFlag = false;
    c.LogicalChannel = 0;
    c.SupportUsim = false;
    c.SelectApplication = false;
    c.ResetAgain = false;
    c.ResetCnfFlag = false;
    c.SimATRPara = SimATRPara_t{};
    c.Usim = sim_UsimCtx_t{};
    c.CurrentDFAddress = {0xFF, 0xFF};
    c.CurrentEFNumber = 0xFF;
    c.EfFile = 0xFF;
    c.StatusP3 = 0;
}

void sim_StopCharTimer()
{
    _sxr_StopFunctionTimer(sim_SW1TimeOut, SXR_REGULAR_TIMER);
}

void sim_SendInstruction()
{
    sim_Data_t& c = Ctx();
    Instruction_t& cur = Cur();
    // A resend has to offer the input data from its first octet again. Clearing the answer fields
    // as well keeps old data and status from being taken for the new answer.
    cur.NbDataByteSent = 0;
    c.PtRxBuffer[0] = 0xFF;
    c.PtRxBuffer[1] = 0xFF;
    c.PtRxDataCnf = nullptr;
    c.NbRxDataCnf = 0;
    // The flag and the timer are set before the transfer starts, because sim_Interrupt drops an
    // interrupt that finds the flag clear.
    c.ExpectedInt = true;
    StartCharTimer();
    const u8 header[5] = {cur.Cla, cur.Ins, cur.P1, cur.P2, cur.P3};
    u16 rx = 2;
    BOOL stopClock = FALSE;
    if (cur.InstructionType == INSTRUCTION_WITH_OUTPUT) {
        // Counts one procedure byte, the data and two status bytes: P3 15 needs 18, and P3 0 means
        // 256 data octets, so 259. A command with input first waits for one procedure byte alone,
        // and one without data for its two status bytes.
        rx = cur.P3 == 0 ? 259 : static_cast<u16>(cur.P3 + 3);
        stopClock = TRUE;
    } else if (cur.InstructionType == INSTRUCTION_WITH_INPUT) {
        rx = 1;
    }
    c.NbByteToReceive = rx;
    hal_SimTxByteRxByte(5, header, rx, c.PtRxBuffer, stopClock);
}

void sim_SW1TimeOut(void*)
{
    sim_Data_t& c = Ctx();
    // If the interrupt came first, it has cleared the flag and the timeout has nothing to do.
    // Clearing it here in turn makes a late interrupt be ignored.
    if (!c.ExpectedInt) { return; }
    c.ExpectedInt = false;
    hal_simParseReg();
    hal_SimDMAReleaseIFC();
    // During a reset the silence goes to sim_Reset as cause 6 with no bytes; during a command it
    // becomes status FF FF.
    if (!c.ResetDone) {
        c.InterruptCause = 6;
        c.NbReceivedByte = 0;
        sim_Reset();
        return;
    }
    Cur().Sw1 = 0xFF;
    Cur().Sw2 = 0xFF;
    sim_ProcessInstruction();
}

void sim_Interrupt(u8 cause)
{
    sim_Data_t& c = Ctx();
    if (!c.ExpectedInt || c.PtRxBuffer == nullptr) {
        sxs_fprintf(SIM_TRC | SXS_TRC_LEVEL(3), "SIM: interrupt %u not expected", cause);
        return;
    }
    sim_StopCharTimer();
    c.InterruptCause = cause;
    c.NbReceivedByte = cause == 1 || cause == 2 ? 0 : hal_SimGetNumRxBytes();
    if (cause == 7) { c.ExtraRxInt = true; }
    if (cause == 5) { sxs_fprintf(SIM_TRC | SXS_TRC_LEVEL(1), "SIM: answer to reset started while a command ran"); }
    // Cleared before the handlers run, because they may start another transfer or wait and set it
    // again.
    c.ExpectedInt = false;
    if (c.ResetDone) {
        sim_AnalyzeReceivedBytes();
    } else {
        sim_Reset();
    }
}

void sim_SendDataOfInstructionWithInput()
{
    sim_Data_t& c = Ctx();
    Instruction_t& cur = Cur();
    const u8* data = cur.PtTxData + cur.NbDataByteSent;
    // Counts from what was already sent, so the card may switch from single octets to the whole
    // rest: with P3 10 and three octets sent, seven remain.
    const u16 rest = static_cast<u16>(cur.P3 - cur.NbDataByteSent);
    cur.NbDataByteSent = cur.P3;
    c.ExpectedInt = true;
    StartCharTimer();
    hal_SimTxByteRxByte(rest, data, 2, c.PtRxBuffer, FALSE);
}

void sim_SendOneByteOfData()
{
    sim_Data_t& c = Ctx();
    Instruction_t& cur = Cur();
    const u8* data = cur.PtTxData + cur.NbDataByteSent;
    ++cur.NbDataByteSent;
    c.ExpectedInt = true;
    StartCharTimer();
    // After the last byte the card answers with its status, two bytes; else the next procedure byte.
    hal_SimTxByteRxByte(1, data, cur.NbDataByteSent == cur.P3 ? 2 : 1, c.PtRxBuffer, FALSE);
}

namespace {

// Waits for the character still missing (a status word's second byte).
void AwaitMore()
{
    // No new receive is started. The next interrupt leads to an analysis of the buffer from its
    // beginning, including the bytes already seen.
    Ctx().ExpectedInt = true;
    StartCharTimer();
}

void Status(u8 sw1, u8 sw2)
{
    Cur().Sw1 = sw1;
    Cur().Sw2 = sw2;
    sim_ProcessInstruction();
}

bool WrongLengthResend()
{
    // Returns false once the two resends are used up, so the caller then reports the card's
    // status. Callers set the counter back to zero when they do.
    if (g_WrongLengthResends >= kMaxResends) { return false; }
    ++g_WrongLengthResends;
    ResendLater();
    return true;
}

// b[i] is the first byte that is not NULL.
void WithInput(const u8* b, u16 n, u16 i)
{
    sim_Data_t& c = Ctx();
    Instruction_t& cur = Cur();
    const u8 p = b[i];
    // The instruction byte asks for all the remaining data, its complement for one octet: for
    // SELECT 0xA4 these are 0xA4 and 0x5B.
    if (p == cur.Ins || p == static_cast<u8>(cur.Ins ^ 0xFF)) {
        if (cur.NbDataByteSent >= cur.P3) {
            // The card asks for more than the command holds: the exchange ends unanswered.
            Status(0xFF, 0xFF);
            return;
        }
        if (p == cur.Ins) {
            sim_SendDataOfInstructionWithInput();
        } else {
            sim_SendOneByteOfData();
        }
        return;
    }
    if (p == 0xFF) {
        Status(0xFF, 0xFF);
        return;
    }
    // The transfer asked for a single byte after the header, so a status can arrive with its
    // second byte still missing.
    if (i + 1 >= n) {
        AwaitMore();
        return;
    }
    if (p == 0x6E && c.ClassByte == SIM_GSM_CLASS && WrongLengthResend()) { return; }
    g_WrongLengthResends = 0;
    Status(p, b[i + 1]);
}

// b[i] is the first byte that is not NULL.
void WithOutput(const u8* b, u16 n, u16 i)
{
    sim_Data_t& c = Ctx();
    Instruction_t& cur = Cur();
    const u8 p = b[i];
    if (p == cur.Ins) {
        const u16 expected = cur.P3 == 0 ? 256 : cur.P3;
        const u16 after = static_cast<u16>(n - i - 1);
        if (after < 2) {
            Status(0xFF, 0xFF);
            return;
        }
        // With P3 15 and 18 bytes received from i = 0, after is 17 and data is 15, so the status
        // is at b[16] and b[17]. If only the status follows the procedure byte, data is 0.
        const u16 data = std::min<u16>(expected, static_cast<u16>(after - 2));
        // Points into the receive buffer without a copy, so the data must be used before the next
        // sim_SendInstruction.
        c.PtRxDataCnf = const_cast<u8*>(b + i + 1);
        c.NbRxDataCnf = data;
        u8 sw1 = b[i + 1 + data], sw2 = b[i + 2 + data];
        // All the requested data came, so a wrong-length status is turned into success; for STATUS
        // the second byte is kept as the length to ask for next time.
        if (sw1 == 0x67 && data == expected) {
            if (cur.Ins == 0xF2) { c.StatusP3 = sw2; }
            sw1 = 0x90;
            sw2 = 0x00;
        }
        g_WrongLengthResends = 0;
        Status(sw1, sw2);
        return;
    }
    if (i + 1 >= n) {
        Status(0xFF, 0xFF);
        return;
    }
    if ((p == 0x6C || p == 0x67) && g_WrongLengthResends < kMaxResends) {
        // The second status byte is taken as the right length: 6C 16 sends the same command again
        // with P3 0x16. The counter was tested above, so this resend cannot be refused.
        cur.P3 = b[i + 1];
        if (cur.Ins == 0xF2) { c.StatusP3 = cur.P3; }
        (void)WrongLengthResend();
        return;
    }
    if (p == 0x6E && WrongLengthResend()) { return; }
    g_WrongLengthResends = 0;
    Status(p, b[i + 1]);
}

void WithoutData(const u8* b, u16 n, u16 i)
{
    // The card may send the instruction byte, and NULL bytes after it, before its status. If
    // nothing follows that byte yet, the status is still awaited rather than taken as silence.
    if (i < n && b[i] == Cur().Ins) {
        ++i;
        while (i < n && b[i] == kNull) { ++i; }
    }
    if (i >= n || b[i] == 0xFF) {
        if (i >= n && n > 0 && b[n - 1] == Cur().Ins) {
            AwaitMore();
            return;
        }
        Status(0xFF, 0xFF);
        return;
    }
    if (i + 1 >= n) {
        AwaitMore();
        return;
    }
    Status(b[i], b[i + 1]);
}

void Analyze(const u8* b, u16 n)
{
    u16 i = 0;
    while (i < n && b[i] == kNull) { ++i; }
    if (i == n && n > 0) {
        // Only NULL bytes so far: the card is still working.
        AwaitMore();
        return;
    }
    const u8 type = Cur().InstructionType;
    if (type == INSTRUCTION_WITHOUT_DATA) {
        WithoutData(b, n, i);
    } else if (i >= n) {
        Status(0xFF, 0xFF);   // nothing came
    } else if (type == INSTRUCTION_WITH_INPUT) {
        WithInput(b, n, i);
    } else {
        WithOutput(b, n, i);
    }
}

}  // namespace

void sim_AnalyzeReceivedBytes()
{
    Analyze(Ctx().PtRxBuffer, Ctx().NbReceivedByte);
}

void sim_ProcessInstruction()
{
    sim_Data_t& c = Ctx();
    switch (c.SimState) {
    case SELECT_DF:
        SelectDf();
        return;
    case ANALYZE_SW_SELECT_DF:
        if (Classify(0) == RIGHT) {
            const EfAddress_t a = sim_FileAddress(c.EfFile);
            // Recorded only after the card has accepted the selection; a failure sets FF FF below,
            // so the next request selects again.
            c.CurrentDFAddress = {a.DfAddress[0], a.DfAddress[1]};
            c.StatusP3 = Cur().Sw2;
            if (c.MainInstruction.Ins == 0xF2) {
                c.CurrentEFNumber = 0xFF;
                Goto(MAIN_INSTRUCTION);
            } else {
                Goto(SELECT_EF);
            }
            return;
        }
        c.CurrentDFAddress = {0xFF, 0xFF};
        Errors(false);
        return;
    case SELECT_EF:
        // Only READ RECORD (0xB2) uses the file still selected; the other instructions select it
        // again on this route.
        if (c.CurrentEFNumber == c.EfFile && c.MainInstruction.Ins == 0xB2) {
            Goto(MAIN_INSTRUCTION);
            return;
        }
        SelectId(sim_FileAddress(c.EfFile).EfAddress, ANALYZE_SW_SELECT_EF);
        return;
    case ANALYZE_SW_SELECT_EF:
        if (Classify(0) == RIGHT) {
            c.CurrentEFNumber = c.EfFile;
            Goto(MAIN_INSTRUCTION);
            return;
        }
        c.CurrentEFNumber = 0xFF;
        // Sw2 0xFF is silence and goes to Errors, which resets once more; any other refusal shows
        // that the card does answer, so it is only downgraded.
        if (c.InitialStatus && c.CardIsUsim != 0 && Cur().Sw2 != 0xFF) {
            // The card does not start as a UICC: it goes on as a plain SIM.
            g_sim_status[Slot()] = 0;
            c.CardIsUsim = 0;
            c.ClassByte = SIM_GSM_CLASS;
            c.InitialStatus = false;
            c.ResetCnfFlag = true;
            sim_FreeRecMsg();
            sim_SendResetCnf(SIM_RESET_START_FAILED, Cur().Sw1, Cur().Sw2, nullptr, 0, 0);
            sim_ReleaseResource();
            return;
        }
        Errors(false);
        return;
    case MAIN_INSTRUCTION:
        MainInstruction();
        return;
    case GET_RESPONSE:
        Classify(0);
        // All three kinds of main command end in this state; the flags tell whose answer it is,
        // with the periodic STATUS tested first.
        if (c.StatusTimer) {
            PeriodicStatusAnswer();
        } else if (c.InitialStatus) {
            InitialStatusAnswer();
        } else {
            OrdinaryAnswer();
        }
        return;
    case FETCH:
        // This state judges the GET RESPONSE. Even a failure is confirmed, so the requester gets
        // its answer, but no FETCH follows.
        if (Classify(1) != RIGHT) {
            Confirm();
            sim_ReleaseResource();
            return;
        }
        Confirm();
        FetchDecision();
        return;
    case ANALYZE_SW_FETCH: {
        const SimAnswerState_t r = Classify(0);
        if (r == RIGHT) {
            void* msg = sim_NewMessage(SIM_FETCH_IND, sizeof(sim_FetchInd_t));
            sim_FetchInd_t* ind = sim_Body<sim_FetchInd_t>(msg);
            // Len is the announced length, while the copy is bounded by the octets received and by
            // the size of FetchData.
            ind->Len = c.FetchLength;
            if (c.PtRxDataCnf != nullptr) {
                std::memcpy(ind->FetchData, c.PtRxDataCnf, std::min<u16>(c.NbRxDataCnf, sizeof ind->FetchData));
            }
            sim_Post(msg, c.SimToolKitDestMbx);
            c.ResendTimes = 0;
            sim_ReleaseResource();
            return;
        }
        if (r == ERROR_RETRY && c.ResendTimes < kMaxResends) {
            ++c.ResendTimes;
            pal_SimClkInv();
            sim_SendInstruction();
            return;
        }
        // The request was answered before the FETCH: the proactive command is lost, not the answer.
        sxs_fprintf(SIM_TRC | SXS_TRC_LEVEL(1), "SIM: FETCH failed %02X %02X", Cur().Sw1, Cur().Sw2);
        c.ResendTimes = 0;
        sim_ReleaseResource();
        return;
    }
    default:
        sim_ReleaseResource();
        return;
    }
}
