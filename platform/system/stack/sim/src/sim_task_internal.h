// The "Sim" task's per-SIM contexts and the pieces its dispatch, its request handlers and its
// T=0 engine share. One command runs at a time (g_Semaphore): the engine works on pSimCtx from
// the request's handler, the SIM interrupt and its timers until it releases the token.
#pragma once

#include "sim_file_table.h"
#include "sim_t0.h"
#include "sim_task.h"
#include "sim_usim.h"
#include "sxs_io.h"

#define SIM_TRC SXS_TRC_MODULE(9)

enum SimResetState_t : u8 { SIM_IDLE = 0, WAITING_ATR = 1, WAITING_PPS_ANSWER = 2, WAITING_ENHANCED_PPS_ANSWER = 3, RESET_DONE = 4 };

enum SimState_t : u8 {
    SELECT_MF = 0,
    ANALYZE_SW_SELECT_MF = 1,
    SELECT_DF = 2,
    ANALYZE_SW_SELECT_DF = 3,
    SELECT_EF = 4,
    ANALYZE_SW_SELECT_EF = 5,
    MAIN_INSTRUCTION = 6,
    GET_RESPONSE = 7,
    FETCH = 8,
    ANALYZE_SW_FETCH = 9,
};

enum : u8 { INSTRUCTION_WITHOUT_DATA = 0, INSTRUCTION_WITH_INPUT = 1, INSTRUCTION_WITH_OUTPUT = 2 };

// Voltage classes, the physical layer's supply levels.
enum : u8 { SIM_CLASS_A = 0, SIM_CLASS_B = 1, SIM_CLASS_C = 2, SIM_SUPPLY_OFF = 3 };

#define SIM_GSM_CLASS 0xA0
#define SIM_3G_CLASS 0x00

struct Instruction_t {
    u8 Cla, Ins, P1, P2, P3;
    const u8* PtTxData;
    u8 NbDataByteSent;
    u8 Sw1, Sw2;
    u8 InstructionType;
};

struct DFAddress_t {
    u8 Upper, Lower;
};

struct sim_Data_t {
    void* RecMsg;          // the request being served
    void* MemMsg;          // a request kept for a replay after a silent card
    u32 SimId;             // 0xFFFFFFFF before the first selection
    u8 CheckSwitch;        // 0 once the slot switch failed
    Instruction_t MainInstruction, CurrentInstruction;
    u32 ResponseId;
    u8 EfFile;             // file row; 0xFF none
    u8 RequestFile;        // the request's own file byte, for the answer
    u8 SimState;
    u8 SrcMbx;
    u16 NbByteToReceive, NbReceivedByte;
    u8* PtRxBuffer;
    u8* PtRxDataCnf;
    u16 NbRxDataCnf;
    u8 GetResponseLength;
    u16 FetchLength;
    bool SimToolKitActivate;
    u8 SimToolKitDestMbx;
    bool StatusTimer;      // the command running is the periodic STATUS or the probe
    u32 StatusTimerDuration;
    u8 StatusP3, StatusLength;
    DFAddress_t CurrentDFAddress;
    u8 CurrentEFNumber;
    u8 SimResetState, VoltageClass, NbReset, InterruptCause;
    bool ResetDone, InitialStatus, CnfWithFile, ExtraRxInt;
    u8 NbEnhancedPPS;
    bool ExpectedInt;
    u8 ResendTimes;
    bool ResetAgain, ResetCnfFlag, WeakSimFlag;
    u8 SimAnswer, RetryCount, ATRLength;
    bool SelectApplication;
    SimATRPara_t SimATRPara;
    u8 ClassByte, LogicalChannel, CardIsUsim;
    bool SupportUsim;
    sim_UsimCtx_t Usim;
    u8 ResetCount;         // resets asked for on this slot
    bool NoCnf;            // the command answers nobody (the periodic STATUS)
    u8 TxData[2];          // a directory's or file's identifier being selected
};

extern sim_Data_t sim_Data[SIM_NB_SIM];
extern sim_Data_t* pSimCtx;
extern u8 g_Semaphore;
extern BOOL g_sim_present[4];
extern u8 g_sim_status[4];

// Dispatch and answers (sim_task.cc). The task's entries (sim_TaskParse): start, a message, a
// timer event; both dispatches end in sim_Parse, which runs the identifier's handler.
void sim_Init();
void sim_MultiSim_Init();
void sim_ParseMsg(void* msg);
void sim_ParseEvt(u32* evt);
void sim_Parse(u32 id);
void sim_ReleaseResource();
void sim_BuildAnswerMessage();
// A block {Id, SimId} with a body of `size` bytes, cleared; sent with sim_Post.
void* sim_NewMessage(u32 id, u32 size);
void sim_Post(void* msg, u8 mbx);
void sim_FreeRecMsg();
void sim_SendStatusErrorInd(u8 error);
void sim_SendResetCnf(u8 result, u8 sw1, u8 sw2, const u8* data, u16 length, u8 usimFlag);
// The status timer for the current SIM: `ticks` from now.
void sim_StartStatusTimer(u32 ticks);
void sim_StopStatusTimer();
// A request kept after a silent card goes back to the task's mailbox, to be served again.
void sim_ReplayMemorised();
template <typename T>
inline T* sim_Body(void* msg)
{
    return reinterpret_cast<T*>(static_cast<u8*>(msg) + sizeof(MsgHead_t));
}

// Handlers (sim_procedures.cc).
struct sim_EvtDsc_t {
    u32 Id;
    u16 MinBody;       // bytes the handler reads
    void (*Handler)();
    const ascii* Name;
};
const sim_EvtDsc_t* sim_FindEvt(u32 id);
BOOL sim_CheckResetState();
// The handler of each request and of the poll timer: each works on pSimCtx and its RecMsg.
void sim_ResetReq();
void sim_RunGsmAlgoReq();
void sim_ReadBinaryReq();
void sim_UpdateBinaryReq();
void sim_ReadRecordReq();
void sim_UpdateRecordReq();
void sim_InvalidateReq();
void sim_RehabilitateReq();
void sim_VerifyCHVReq();
void sim_ChangeCHVReq();
void sim_DisableCHVReq();
void sim_EnableCHVReq();
void sim_UnblockCHVReq();
void sim_SeekReq();
void sim_IncreaseReq();
void sim_DedicFileStatusReq();
void sim_ElemFileStatusReq();
void sim_StatusTimer();
void sim_TerminalProfileReq();
void sim_EnvelopeReq();
void sim_TerminalResponseReq();
void sim_StopReq();
void sim_PollReq();
void sim_PollOffReq();
void sim_SelectApplicationReq();
void sim_RunUmtsAlgoReq();
void sim_SetUsimPbkReq();
void sim_PowerOffReq();
void sim_RetryReq();
void sim_SeekAllReq();
void sim_SendCmdReq();
void sim_ManageChannelReq();

// The T=0 engine (sim_engine.cc, sim_reset.cc).
void sim_InitVar();
void sim_Reset();
void sim_ProcessInstruction();
void sim_SendInstruction();
// The data of a command with input, after the card's procedure byte asked for it: all that
// remain (then the status is awaited), or the next byte alone. At least one byte remains.
void sim_SendDataOfInstructionWithInput();
void sim_SendOneByteOfData();
// The standard PPS (FF 00 FF), or the enhanced one for the TA1 the answer to reset offered.
void sim_StartPPSProcedure();
void sim_StartEnhancedPPSProcedure();
void sim_AnalyzeReceivedBytes();
void sim_Interrupt(u8 cause);
void sim_SW1TimeOut(void*);
void sim_CheckVoltageFault();
void sim_SetNextVoltage();
void sim_ResetDone();
void sim_Wait(u32 ticks);
void sim_StopCharTimer();
// The identifiers of a file row (the phonebook rows from this SIM's copies) and its path.
EfAddress_t sim_FileAddress(u8 row);
const u8* sim_Path(u8 row, u8* length);
