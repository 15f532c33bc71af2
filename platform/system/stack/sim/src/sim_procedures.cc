// One handler per request: either it completes at once, or it describes the card command that
// serves the request and hands it to the engine. A request naming a row past the file table,
// or a command with input and no data, never reaches the card: it is answered at once with a
// status the requester knows (94 04 file not found, 67 00 wrong length).
#include <algorithm>
#include <cstring>

#include "hal_sim.h"
#include "pal_sim.h"
#include "sim_task_internal.h"
#include "sxr_mem.h"
#include "sxr_tksd.h"

// Each handler turns its request into one command: the header bytes and a data pointer go to
// MainInstruction, along with a file row and the state the engine starts in. sim_Parse finds the
// handler in sim_EvtList and calls it with the semaphore taken. A handler therefore either gives
// the semaphore back itself, through AnswerNow or Complete, or leaves a command or an activation
// running that does so later. Expect comes before Refuse or Start, because early answers are
// addressed from the fields it sets. All of this works on the one context behind pSimCtx.
constexpr u8 kRowDfGsm = API_SIM_EF_IMSI;
constexpr u8 kRowDfTelecom = API_SIM_EF_ADN;
constexpr u8 kRowUsimApp = API_USIM_EF_LI;
// Waits are counted in ticks of 1/16384 s: 328 / 16384 is 20.02 ms and 656 / 16384 is 40.04 ms.
constexpr u32 kSupplyOffWait = 328;   // 20 ms
constexpr u32 kPowerOffWait = 656;    // 40 ms
// sim_PollReq multiplies by 100, so the longest period it stores is 36000 * 100 = 3,600,000.
constexpr u32 kMaxPollTenths = 36000; // an hour: the period in ticks stays within a timer's range

static sim_Data_t& Ctx() { return *pSimCtx; }

// The result points into the pending message, so it dies with sim_FreeRecMsg. A timer event has no
// message: sim_ParseEvt leaves RecMsg null, and its handler must not call this.
template <typename T>
static T* Req()
{
    return sim_Body<T>(Ctx().RecMsg);
}

// Answers at once with a status and no data.
static void AnswerNow(u8 sw1, u8 sw2)
{
    // The block has the full confirmation size and comes zeroed, so the data part of the answer
    // reads as zeros.
    void* msg = sim_NewMessage(Ctx().ResponseId, SIM_CNF_BLOCK_SIZE - sizeof(MsgHead_t));
    sim_Body<u8>(msg)[0] = sw1;
    sim_Body<u8>(msg)[1] = sw2;
    if (Ctx().CnfWithFile) { sim_Body<sim_CnfWithFile_t>(msg)->File = Ctx().RequestFile; }
    // From here the caller's request pointer is dead. That is why the file number above comes from
    // RequestFile and not from the request.
    sim_FreeRecMsg();
    sim_Post(msg, Ctx().SrcMbx);
    // This has to come last: once the semaphore is free, the next request may move pSimCtx to the
    // other SIM.
    sim_ReleaseResource();
}

static void Refuse(const char* trace, u8 sw1, u8 sw2)
{
    sxs_fprintf(SIM_TRC | SXS_TRC_LEVEL(1), "%s", trace);
    AnswerNow(sw1, sw2);
}

// Done at once: the request is freed and the token given back.
static void Complete()
{
    // No confirmation is posted on this path. sim_StopReq, which also ends here, has sent its
    // indication before.
    sim_FreeRecMsg();
    sim_ReleaseResource();
}

namespace {
// The command header without its class byte. p3 is the data length for input and the expected
// length for output. data is handed on as a bare pointer, mostly into the request, so the request
// must stay allocated until the card has taken the bytes.
struct Command {
    u8 ins, p1, p2, p3;
    const u8* data;
    u8 type;
};
}  // namespace

// Fills the context and starts the engine. row is the file the engine works on, 0xFF for none.
// state is where it begins: SELECT_DF goes through file selection, MAIN_INSTRUCTION sends the
// command directly.
static void Start(u32 cnf, u8 srcMbx, const Command& cmd, u8 row, u8 state, bool withFile)
{
    sim_Data_t& c = Ctx();
    c.ResponseId = cnf;
    c.SrcMbx = srcMbx;
    c.CnfWithFile = withFile;
    c.EfFile = row;
    c.SimState = state;
    // The status poll sets this flag, so a real request has to clear it or it would go unanswered.
    c.NoCnf = false;
    c.MainInstruction = Instruction_t{0, cmd.ins, cmd.p1, cmd.p2, cmd.p3, cmd.data, 0, 0, 0, cmd.type};
    // On FALSE the request has already been answered and freed and the semaphore released, so
    // nothing may be touched after it.
    if (!sim_CheckResetState()) { return; }
    sim_ProcessInstruction();
}

// Sets what an answer given before any command needs.
static void Expect(u32 cnf, u8 srcMbx, u8 file, bool withFile)
{
    Ctx().ResponseId = cnf;
    Ctx().SrcMbx = srcMbx;
    // Start repeats the other three fields but not this one. A handler that skipped Expect would
    // echo the file number of an earlier request.
    Ctx().RequestFile = file;
    Ctx().CnfWithFile = withFile;
}

// A command on a file of the table; `withData` when it carries `length` bytes to the card.
static void FileCommand(u32 cnf, u8 srcMbx, u8 file, const Command& cmd, bool withData, const char* bad)
{
    Expect(cnf, srcMbx, file, true);
    // The row is checked first, so a request with both a bad file and a zero length gets 94 04.
    if (!sim_FileRowValid(file)) {
        Refuse(bad, 0x94, 0x04);
        return;
    }
    // Only input commands need a length. sim_ElemFileStatusReq passes p3 = 0 with withData false
    // and goes through.
    if (withData && cmd.p3 == 0) {
        Refuse(bad, 0x67, 0x00);
        return;
    }
    Start(cnf, srcMbx, cmd, file, SELECT_DF, true);
}

// A command that selects nothing and carries data to the card.
static void DataCommand(u32 cnf, u8 ins, const char* bad)
{
    const sim_DataReq_t* r = Req<sim_DataReq_t>();
    Expect(cnf, r->SrcMbx, 0, false);
    if (r->Length == 0) {
        Refuse(bad, 0x67, 0x00);
        return;
    }
    // The 0xFF row and MAIN_INSTRUCTION leave the current selection on the card alone. The data is
    // sent from the request itself.
    Start(cnf, r->SrcMbx, {ins, 0, 0, r->Length, r->Data, INSTRUCTION_WITH_INPUT}, 0xFF, MAIN_INSTRUCTION, false);
}

static bool Usim() { return Ctx().CardIsUsim != 0; }

void sim_ResetReq()
{
    sim_Data_t& c = Ctx();
    const sim_ResetReq_t* r = Req<sim_ResetReq_t>();
    // Kept in a local across sim_InitVar and stored only afterwards, so no initialisation there
    // can override what the request asked for.
    const bool usim = r->UsimFlag != 0;
    sim_InitVar();
    // The count stops at 255. Without the limit a u8 would wrap to 0 and WeakSimFlag would drop
    // again.
    c.ResetCount = static_cast<u8>(std::min(c.ResetCount + 1, 255));
    c.WeakSimFlag = c.ResetCount >= 2;
    // A poll that expired during the activation would find a card that is not ready yet.
    sim_StopStatusTimer();
    c.SupportUsim = usim;
    c.NbEnhancedPPS = 0;
    c.SrcMbx = SIM_API_MBX;
    // On a fault sim_CheckVoltageFault sends the negative confirmation, frees the request and
    // gives the semaphore back, so only the return is left to do.
    if (!pal_SimSetSimVoltage(SIM_SUPPLY_OFF)) {
        sim_CheckVoltageFault();
        return;
    }
    sxr_Sleep(kSupplyOffWait);
    hal_SimPowerDown();
    (void)pal_SelectSwitch();
    // This only starts the activation; the rest runs from the SIM interrupts. The semaphore stays
    // taken meanwhile, so a message replayed below waits in sim_ParseMsg until the activation has
    // ended.
    sim_Reset();   // the request is freed when the reset's answer is sent
    // A request kept from before is served after the reset, by the card it finds then.
    sim_ReplayMemorised();
}

void sim_StopReq()
{
    // Both fields are cleared before the replay, since sim_CheckResetState reads ResetDone to
    // decide on the FF FF answer.
    Ctx().SimResetState = SIM_IDLE;
    Ctx().ResetDone = false;
    sim_StopStatusTimer();
    // The value is 0 for a requested stop, while sim_CheckResetState sends 1 when a poll finds the
    // slot switch failed.
    sim_SendStatusErrorInd(0);
    sim_ReplayMemorised();   // answered FF FF: the card is stopped
    Complete();
}

void sim_PollReq()
{
    const u32 duration = Req<sim_PollReq_t>()->Duration;
    // A refused duration keeps the period in force, and the requester is not told. An accepted one
    // is only stored: 300 tenths become 30000, and a timer already running is not restarted here.
    if (duration == 0 || duration > kMaxPollTenths) {
        sxs_fprintf(SIM_TRC | SXS_TRC_LEVEL(1), "sim_PollReq: period %u refused", static_cast<unsigned>(duration));
    } else {
        Ctx().StatusTimerDuration = duration * 100u;
    }
    Complete();
}

void sim_PollOffReq()
{
    // This is the period sim_MultiSim_Init starts with. The handler does not stop the status
    // timer, it only puts the default back.
    Ctx().StatusTimerDuration = 29500;
    Complete();
}

void sim_PowerOffReq()
{
    // A card without supply is not polled: its silence would be reported as a failure.
    Ctx().ResetDone = false;
    Ctx().SimResetState = SIM_IDLE;
    sim_StopStatusTimer();
    // The driver's deactivation runs while the supply is still on; the supply is cut after it.
    hal_SimDeactive(1);
    (void)pal_SimSetSimVoltage(SIM_SUPPLY_OFF);
    // The semaphore is held through the wait, so no other request can switch the supply on again
    // within these 40 ms.
    sxr_Sleep(kPowerOffWait);
    Complete();
}

void sim_RetryReq()
{
    // The kept request travels through the mailbox again and takes the semaphore like a new
    // message, so this request gives it back first.
    Complete();
    sim_ReplayMemorised();
}

void sim_SetUsimPbkReq()
{
    // The length handed to the decoder is cut to the size of the Data array, so a larger
    // DataLength cannot make it read past the request.
    const sim_SetUsimPbkReq_t* r = Req<sim_SetUsimPbkReq_t>();
    (void)Usim_DecodePbrRecord(r->Data, std::min<u16>(r->DataLength, sizeof r->Data), r->RecordNum, r->flag,
                               static_cast<u8>(Ctx().SimId));
    Complete();
}

void sim_ReadBinaryReq()
{
    const sim_ReadBinaryReq_t* r = Req<sim_ReadBinaryReq_t>();
    // The offset is split over P1 and P2: offset 0x0123 with 16 bytes gives B0 01 23 10. In ISO
    // 7816-4 the top bit of P1 announces a short file identifier, so a plain offset has to stay
    // below 0x8000.
    FileCommand(SIM_READ_BINARY_CNF, r->SrcMbx, r->File,
                {0xB0, static_cast<u8>(r->Offset >> 8), static_cast<u8>(r->Offset), r->NbByte, nullptr, INSTRUCTION_WITH_OUTPUT}, false,
                "Bad file number or length in sim_ReadBinaryReq");
}

void sim_UpdateBinaryReq()
{
    const sim_UpdateBinaryReq_t* r = Req<sim_UpdateBinaryReq_t>();
    // The offset is split as in sim_ReadBinaryReq, but here a zero NbByte is refused with 67 00.
    FileCommand(SIM_UPDATE_BINARY_CNF, r->SrcMbx, r->File,
                {0xD6, static_cast<u8>(r->Offset >> 8), static_cast<u8>(r->Offset), r->NbByte, r->Data, INSTRUCTION_WITH_INPUT}, true,
                "Bad file number or length in sim_UpdateBinaryReq ");
}

void sim_ReadRecordReq()
{
    const sim_ReadRecordReq_t* r = Req<sim_ReadRecordReq_t>();
    // P1 is the record number and P2 the access mode. Both go to the card unchecked, so a bad
    // record number comes back as the card's own status.
    FileCommand(SIM_READ_RECORD_CNF, r->SrcMbx, r->File, {0xB2, r->RecordNb, r->Mode, r->NbByte, nullptr, INSTRUCTION_WITH_OUTPUT},
                false, "Bad file number or length in sim_ReadRecordReq");
}

void sim_UpdateRecordReq()
{
    const sim_UpdateRecordReq_t* r = Req<sim_UpdateRecordReq_t>();
    FileCommand(SIM_UPDATE_RECORD_CNF, r->SrcMbx, r->File, {0xDC, r->RecordNb, r->Mode, r->NbByte, r->Data, INSTRUCTION_WITH_INPUT},
                true, "Bad file number or length in sim_UpdateRecordReq");
}

static void Seek(u32 cnf, const char* bad)
{
    const sim_SeekReq_t* r = Req<sim_SeekReq_t>();
    // On a UICC P1 is the record the search starts from, hence 1. A SIM expects 0 there. The
    // remaining case, seek all on a SIM, also gets 1 but is refused just below.
    const u8 p1 = cnf == SIM_SEEK_ALL_CNF || Usim() ? 1 : 0;
    if (cnf == SIM_SEEK_ALL_CNF && !Usim()) {
        // FileCommand is not reached on this path, so the answer's address has to be set here. The
        // file row is not checked either: 6D 00 wins over 94 04.
        Expect(cnf, r->SrcMbx, r->File, true);
        Refuse("sim card can't seek all", 0x6D, 0x00);
        return;
    }
    FileCommand(cnf, r->SrcMbx, r->File, {0xA2, p1, r->TypeMode, r->PatternNbByte, r->Pattern, INSTRUCTION_WITH_INPUT}, true, bad);
}

void sim_SeekReq() { Seek(SIM_SEEK_CNF, "Bad file number or length in sim_Seek file status req"); }
void sim_SeekAllReq() { Seek(SIM_SEEK_ALL_CNF, "Bad file number or length in sim_SeekAll file status req"); }

void sim_IncreaseReq()
{
    const sim_IncreaseReq_t* r = Req<sim_IncreaseReq_t>();
    // INCREASE takes a value of exactly three bytes, so the length is fixed and the 67 00 refusal
    // cannot occur here.
    FileCommand(SIM_INCREASE_CNF, r->SrcMbx, r->File, {0x32, 0, 0, 3, r->ValueToBeAdded, INSTRUCTION_WITH_INPUT}, true,
                "Bad file number  in sim_Increase file status req");
}

// INVALIDATE and REHABILITATE: a UICC names the file by its path in the command, a SIM's
// file is selected first.
static void Validity(u32 cnf, u8 ins, const char* bad)
{
    const sim_FileReq_t* r = Req<sim_FileReq_t>();
    Expect(cnf, r->SrcMbx, r->File, true);
    if (!sim_FileRowValid(r->File)) {
        Refuse(bad, 0x94, 0x04);
        return;
    }
    if (Usim()) {
        u8 length = 0;
        const u8* path = sim_Path(r->File, &length);
        // P1 = 8 means selection by path from the master file. The path in the data names the
        // file, so the engine starts at the main instruction. The path bytes come from sim_Path
        // and not from the request.
        Start(cnf, r->SrcMbx, {ins, 8, 0, length, path, INSTRUCTION_WITH_INPUT}, r->File, MAIN_INSTRUCTION, true);
    } else {
        Start(cnf, r->SrcMbx, {ins, 0, 0, 0, nullptr, INSTRUCTION_WITHOUT_DATA}, r->File, SELECT_DF, true);
    }
}

void sim_InvalidateReq() { Validity(SIM_INVALIDATE_CNF, 0x04, "Bad file number or length in sim_Invalidate file status req"); }
void sim_RehabilitateReq() { Validity(SIM_REHABILITATE_CNF, 0x44, "Bad file number  in sim_Rehabilitate file status req"); }

void sim_ElemFileStatusReq()
{
    const sim_FileReq_t* r = Req<sim_FileReq_t>();
    // INS C0 is GET RESPONSE: the engine starts at the selection, and this command collects what
    // the card has to say about the selected file. The length is not known here, so P3 starts at
    // 0.
    FileCommand(SIM_ELEM_FILE_STATUS_CNF, r->SrcMbx, r->File, {0xC0, 0, 0, 0, nullptr, INSTRUCTION_WITH_OUTPUT}, false,
                "Bad ElemFileStatus");
}

void sim_DedicFileStatusReq()
{
    const sim_FileReq_t* r = Req<sim_FileReq_t>();
    // The request numbers directories, not table rows: 0 is DF GSM, 1 is DF TELECOM and any other
    // value the USIM application. Each constant is a row inside that directory. The result is one
    // of three fixed rows, so no row check is needed, while the answer echoes the request's own
    // number.
    const u8 row = r->File == 0 ? kRowDfGsm : r->File == 1 ? kRowDfTelecom : kRowUsimApp;
    Expect(SIM_DEDIC_FILE_STATUS_CNF, r->SrcMbx, r->File, true);
    Start(SIM_DEDIC_FILE_STATUS_CNF, r->SrcMbx, {0xF2, 0, 0, 0, nullptr, INSTRUCTION_WITH_OUTPUT}, row, SELECT_DF, true);
}

void sim_VerifyCHVReq()
{
    const sim_VerifyCHVReq_t* r = Req<sim_VerifyCHVReq_t>();
    const u8 n = r->CHVNumber;
    // A UICC uses 01 for the first PIN and 81 for the second; a SIM takes the CHV number as it is.
    const u8 p2 = Usim() ? (n == 2 || n == 3 ? 0x81 : 0x01) : n;
    // Numbers 0 and 3 send no PIN. On a UICC an empty VERIFY asks for the tries left without using
    // one up: 0 asks for the first PIN and 3 for the second.
    const u8 p3 = n == 0 || n == 3 ? 0 : 8;
    Expect(SIM_VERIFY_CHV_CNF, r->SrcMbx, 0, false);
    Start(SIM_VERIFY_CHV_CNF, r->SrcMbx,
          {0x20, 0, p2, p3, r->CHVValue, p3 == 0 ? INSTRUCTION_WITHOUT_DATA : INSTRUCTION_WITH_INPUT}, 0xFF, MAIN_INSTRUCTION, false);
}

void sim_ChangeCHVReq()
{
    const sim_ChangeCHVReq_t* r = Req<sim_ChangeCHVReq_t>();
    const u8 p2 = Usim() && r->CHVNumber == 2 ? 0x81 : r->CHVNumber;
    Expect(SIM_CHANGE_CHV_CNF, r->SrcMbx, 0, false);
    // The 16 bytes are the old value followed by the new one, 8 each. They are sent in one run
    // from OldCHVValue, so the request must hold them back to back.
    Start(SIM_CHANGE_CHV_CNF, r->SrcMbx, {0x24, 0, p2, 16, r->OldCHVValue, INSTRUCTION_WITH_INPUT}, 0xFF, MAIN_INSTRUCTION, false);
}

// Both callers read the request as sim_DisableCHVReq_t, although the table lists the enable
// request with its own type, so the two layouts must stay the same. P2 is fixed at 1, the first
// CHV.
static void Chv1Command(u32 cnf, u8 ins)
{
    const sim_DisableCHVReq_t* r = Req<sim_DisableCHVReq_t>();
    Expect(cnf, r->SrcMbx, 0, false);
    Start(cnf, r->SrcMbx, {ins, 0, 1, 8, r->CHV1Value, INSTRUCTION_WITH_INPUT}, 0xFF, MAIN_INSTRUCTION, false);
}

void sim_DisableCHVReq() { Chv1Command(SIM_DISABLE_CHV_CNF, 0x26); }
void sim_EnableCHVReq() { Chv1Command(SIM_ENABLE_CHV_CNF, 0x28); }

void sim_UnblockCHVReq()
{
    const sim_UnblockCHVReq_t* r = Req<sim_UnblockCHVReq_t>();
    const u8 n = r->CHVNumber;
    Expect(SIM_UNBLOCK_CHV_CNF, r->SrcMbx, 0, false);
    u8 p2 = 0;
    if (Usim()) {
        p2 = n == 2 || n == 3 ? 0x81 : 0x01;
    } else if (n == 1 || n == 2) {
        // A SIM names CHV1 by 00 in this command, not by 01 as in VERIFY, and CHV2 by 02.
        p2 = n == 1 ? 0x00 : 0x02;
    } else {
        Refuse("sim_UnblockCHVReq: CHV number other than 1 or 2", 0x6B, 0x00);
        return;
    }
    // The 16 bytes are the unblocking key and the new value, 8 each. On a SIM n is 1 or 2 by now,
    // so the empty form can only go to a UICC.
    const u8 p3 = n == 0 || n == 3 ? 0 : 16;
    Start(SIM_UNBLOCK_CHV_CNF, r->SrcMbx,
          {0x2C, 0, p2, p3, r->UnblockCHVValue, p3 == 0 ? INSTRUCTION_WITHOUT_DATA : INSTRUCTION_WITH_INPUT}, 0xFF, MAIN_INSTRUCTION,
          false);
}

void sim_RunGsmAlgoReq()
{
    const sim_RunGsmAlgoReq_t* r = Req<sim_RunGsmAlgoReq_t>();
    Expect(SIM_RUN_GSM_ALGO_CNF, r->SrcMbx, 0, false);
    if (Usim()) {
        // The USIM form of the GSM context (P2 = 80) is a length byte and 16 bytes of RAND, 17 in
        // all. No length byte is added here, so Rand must already begin with it.
        Start(SIM_RUN_GSM_ALGO_CNF, r->SrcMbx, {0x88, 0, 0x80, 17, r->Rand, INSTRUCTION_WITH_INPUT}, API_USIM_EF_KEYS, SELECT_DF, false);
    } else {
        Start(SIM_RUN_GSM_ALGO_CNF, r->SrcMbx, {0x88, 0, 0, 16, r->Rand, INSTRUCTION_WITH_INPUT}, API_SIM_EF_KC, SELECT_DF, false);
    }
}

void sim_RunUmtsAlgoReq()
{
    const usim_RunUmtsAlgoReq_t* r = Req<usim_RunUmtsAlgoReq_t>();
    Expect(SIM_RUN_UMTS_ALGO_CNF, r->SrcMbx, 0, false);
    // The 34 bytes are RAND and AUTN, each 16 bytes behind its own length byte. The requester lays
    // them out that way, and P2 = 81 asks for the 3G context.
    Start(SIM_RUN_UMTS_ALGO_CNF, r->SrcMbx, {0x88, 0, 0x81, 34, r->Data, INSTRUCTION_WITH_INPUT}, API_USIM_EF_KEYS, SELECT_DF, false);
}

void sim_TerminalProfileReq() { DataCommand(SIM_TERMINAL_PROFILE_CNF, 0x10, "Bad file  length in TerminalProfileReq"); }
void sim_EnvelopeReq() { DataCommand(SIM_ENVELOPE_CNF, 0xC2, "Bad file  length in EnvelopeReq"); }
void sim_TerminalResponseReq() { DataCommand(SIM_TERMINAL_RESPONSE_CNF, 0x14, "Bad file  length in TerminalResponseReq"); }

void sim_SelectApplicationReq()
{
    const sim_SelectApplicationReq_t* r = Req<sim_SelectApplicationReq_t>();
    Expect(SIM_SELECT_APPLICATION_CNF, r->SrcMbx, 0, true);
    // The upper limit is the size of the request's AID array and bounds the copy that follows.
    if (r->AIDLength == 0 || r->AIDLength > sizeof r->AID) {
        Refuse("sim_SelectApplicationReq: bad AID length", 0x67, 0x00);
        return;
    }
    std::memcpy(Ctx().Usim.Aid.data, r->AID, r->AIDLength);
    Ctx().Usim.Aid.length = r->AIDLength;
    // The command below carries no data, so the application to select is passed on through the
    // context: this flag and the AID copied above.
    Ctx().SelectApplication = true;
    const u8 channel = r->ChannelNum;
    // The channel applies to this request only, since sim_ReleaseResource sets it back to 0.
    Ctx().LogicalChannel = channel;
    Start(SIM_SELECT_APPLICATION_CNF, r->SrcMbx, {0xF2, 0, 0, 0, nullptr, INSTRUCTION_WITH_OUTPUT}, 0xFF, SELECT_DF, true);
}

void sim_ManageChannelReq()
{
    const sim_ManageChannelReq_t* r = Req<sim_ManageChannelReq_t>();
    Expect(SIM_MANAGE_CHANNEL_CNF, r->SrcMbx, 0, false);
    // Only CmdType 0, opening a channel, brings data back: the number of the channel the card
    // assigned.
    Start(SIM_MANAGE_CHANNEL_CNF, r->SrcMbx,
          {0x70, r->CmdType, r->ChannelNum, r->len, nullptr, r->CmdType == 0 ? INSTRUCTION_WITH_OUTPUT : INSTRUCTION_WITHOUT_DATA}, 0xFF,
          MAIN_INSTRUCTION, false);
}

// A T=0 header does not say which way the data goes, so the direction is derived from the
// instruction byte.
static u8 PassThroughType(u8 ins, u8 p3)
{
    switch (ins) {
    case 0x88: case 0xD6: case 0xDC: case 0x24: case 0x26: case 0x28: case 0xA2: case 0x32: case 0x10: case 0xC2: case 0x14:
    case 0xA4: case 0xF6:
        return INSTRUCTION_WITH_INPUT;
    // These carry data only when P3 is not 0: VERIFY 20 00 01 08 has input, 20 00 01 00 has none.
    case 0x20: case 0x2C: case 0x04: case 0x44:
        return p3 != 0 ? INSTRUCTION_WITH_INPUT : INSTRUCTION_WITHOUT_DATA;
    case 0xB0: case 0xB2: case 0xF2: case 0xC0:
        return INSTRUCTION_WITH_OUTPUT;
    default:
        // Any other instruction, 70 for example, counts as carrying no data, whatever its P3 says.
        return INSTRUCTION_WITHOUT_DATA;
    }
}

void sim_SendCmdReq()
{
    const sim_SendCmdReq_t* r = Req<sim_SendCmdReq_t>();
    const u8* d = r->Data;
    // d holds a raw command: class, instruction, P1, P2, P3, then data. The class byte d[0] is not
    // passed on: A0 B0 00 00 0A becomes a read of 10 bytes.
    const u8 type = PassThroughType(d[1], d[4]);
    Expect(SIM_SEND_CMD_CNF, r->SrcMbx, 0, false);
    if (type == INSTRUCTION_WITH_INPUT && d[4] == 0) {
        Refuse("sim_SendCmdReq: command with input and no data", 0x67, 0x00);
        return;
    }
    // Set only after the refusal above and before Start, which may already send the command.
    Ctx().LogicalChannel = r->ChannelNum;
    Start(SIM_SEND_CMD_CNF, r->SrcMbx, {d[1], d[2], d[3], d[4], d + 5, type}, 0xFF, MAIN_INSTRUCTION, false);
}

void sim_StatusTimer()
{
    sim_Data_t& c = Ctx();
    // This flag sends sim_CheckResetState down its poll branch, where a missing card leads to an
    // indication and not to an answer.
    c.StatusTimer = true;
    c.ResponseId = 0;
    c.SrcMbx = SIM_API_MBX;
    c.CnfWithFile = false;
    // Nobody asked for this STATUS and RecMsg is null, so no confirmation is wanted.
    c.NoCnf = true;
    c.EfFile = 0xFF;
    c.SimState = MAIN_INSTRUCTION;
    // P3 is the length sim_ResetDone stored for the card.
    c.MainInstruction = Instruction_t{0, 0xF2, 0, 0, c.StatusP3, nullptr, 0, 0, 0, INSTRUCTION_WITH_OUTPUT};
    if (!sim_CheckResetState()) { return; }
    sim_ProcessInstruction();
}

// sizeof(body) lets sim_Parse drop a message too short for the type its handler reads, and #id
// supplies the name for the trace. Events without a body are written out by hand with size 0.
#define SIM_EVT(id, body, handler) {id, sizeof(body), handler, #id}
constexpr sim_EvtDsc_t sim_EvtList[] = {
    SIM_EVT(SIM_RESET_REQ, sim_ResetReq_t, sim_ResetReq),
    SIM_EVT(SIM_RUN_GSM_ALGO_REQ, sim_RunGsmAlgoReq_t, sim_RunGsmAlgoReq),
    SIM_EVT(SIM_READ_BINARY_REQ, sim_ReadBinaryReq_t, sim_ReadBinaryReq),
    SIM_EVT(SIM_UPDATE_BINARY_REQ, sim_UpdateBinaryReq_t, sim_UpdateBinaryReq),
    SIM_EVT(SIM_READ_RECORD_REQ, sim_ReadRecordReq_t, sim_ReadRecordReq),
    SIM_EVT(SIM_UPDATE_RECORD_REQ, sim_UpdateRecordReq_t, sim_UpdateRecordReq),
    SIM_EVT(SIM_INVALIDATE_REQ, sim_FileReq_t, sim_InvalidateReq),
    SIM_EVT(SIM_REHABILITATE_REQ, sim_FileReq_t, sim_RehabilitateReq),
    SIM_EVT(SIM_VERIFY_CHV_REQ, sim_VerifyCHVReq_t, sim_VerifyCHVReq),
    SIM_EVT(SIM_CHANGE_CHV_REQ, sim_ChangeCHVReq_t, sim_ChangeCHVReq),
    SIM_EVT(SIM_DISABLE_CHV_REQ, sim_DisableCHVReq_t, sim_DisableCHVReq),
    SIM_EVT(SIM_ENABLE_CHV_REQ, sim_EnableCHVReq_t, sim_EnableCHVReq),
    SIM_EVT(SIM_UNBLOCK_CHV_REQ, sim_UnblockCHVReq_t, sim_UnblockCHVReq),
    SIM_EVT(SIM_SEEK_REQ, sim_SeekReq_t, sim_SeekReq),
    SIM_EVT(SIM_INCREASE_REQ, sim_IncreaseReq_t, sim_IncreaseReq),
    SIM_EVT(SIM_DEDIC_FILE_STATUS_REQ, sim_FileReq_t, sim_DedicFileStatusReq),
    SIM_EVT(SIM_ELEM_FILE_STATUS_REQ, sim_FileReq_t, sim_ElemFileStatusReq),
    {SIM_STATUS_TIMER_EXP, 0, sim_StatusTimer, "SIM_STATUS_TIMER_EXP"},
    SIM_EVT(SIM_TERMINAL_PROFILE_REQ, sim_DataReq_t, sim_TerminalProfileReq),
    SIM_EVT(SIM_ENVELOPE_REQ, sim_DataReq_t, sim_EnvelopeReq),
    SIM_EVT(SIM_TERMINAL_RESPONSE_REQ, sim_DataReq_t, sim_TerminalResponseReq),
    {SIM_STOP_REQ, 0, sim_StopReq, "SIM_STOP_REQ"},
    SIM_EVT(SIM_POLL_REQ, sim_PollReq_t, sim_PollReq),
    {SIM_POLL_OFF_REQ, 0, sim_PollOffReq, "SIM_POLL_OFF_REQ"},
    SIM_EVT(SIM_SELECT_APPLICATION_REQ, sim_SelectApplicationReq_t, sim_SelectApplicationReq),
    SIM_EVT(SIM_RUN_UMTS_ALGO_REQ, usim_RunUmtsAlgoReq_t, sim_RunUmtsAlgoReq),
    SIM_EVT(SIM_SET_USIM_PBK_REQ, sim_SetUsimPbkReq_t, sim_SetUsimPbkReq),
    {SIM_POWER_OFF_REQ, 0, sim_PowerOffReq, "SIM_POWER_OFF_REQ"},
    {SIM_RETRY_REQ, 0, sim_RetryReq, "SIM_RETRY_REQ"},
    SIM_EVT(SIM_SEEK_ALL_REQ, sim_SeekReq_t, sim_SeekAllReq),
    SIM_EVT(SIM_SEND_CMD_REQ, sim_SendCmdReq_t, sim_SendCmdReq),
    SIM_EVT(SIM_MANAGE_CHANNEL_REQ, sim_ManageChannelReq_t, sim_ManageChannelReq),
};
#undef SIM_EVT
// Adding or removing a row has to change this number as well.
static_assert(std::size(sim_EvtList) == 32);

// Returns null for an unknown identifier; sim_Parse then drops the message and gives the semaphore
// back. The first match wins, so identifiers must be unique.
const sim_EvtDsc_t* sim_FindEvt(u32 id)
{
    for (const sim_EvtDsc_t& d : sim_EvtList) {
        if (d.Id == id) { return &d; }
    }
    return nullptr;
}

// TRUE lets the caller start its command. FALSE means the event is finished and the semaphore
// given back.
BOOL sim_CheckResetState()
{
    sim_Data_t& c = Ctx();
    if (c.StatusTimer && (c.CheckSwitch == 0 || !c.ResetDone)) {
        // The card is gone: the poll reports it once, a kept request is answered.
        c.StatusTimer = false;
        // Only a failed slot switch is reported. A poll that finds the card merely not reset ends
        // silently.
        if (c.CheckSwitch == 0) { sim_SendStatusErrorInd(1); }
        c.ResetDone = false;
        c.SimResetState = SIM_IDLE;
        sim_ReplayMemorised();
        sim_ReleaseResource();
        return FALSE;
    }
    if (c.CheckSwitch != 0 && c.ResetDone) { return TRUE; }
    // FF FF is no status from the card: it tells the requester that the command was never sent.
    AnswerNow(0xFF, 0xFF);
    return FALSE;
}
