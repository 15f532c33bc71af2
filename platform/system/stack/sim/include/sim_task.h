// The "Sim" task's service access point: the requests it takes on mailbox 9 and the answers it
// sends. Every request body starts with the mailbox the confirmation goes to; the reset answer,
// the status errors and the card's proactive commands go to the stack interface task.
#pragma once

#include "cs_types.h"
#include "msg_head.h"
#include "sxs_task.h"

#define SIM_MBX 9
#define SIM_API_MBX 10
#define SIM_NB_SIM 2

enum : u32 {
    SIM_RESET_REQ = 0x00090001u,
    SIM_RUN_GSM_ALGO_REQ = 0x00090002u,
    SIM_READ_BINARY_REQ = 0x00090003u,
    SIM_UPDATE_BINARY_REQ = 0x00090004u,
    SIM_READ_RECORD_REQ = 0x00090005u,
    SIM_UPDATE_RECORD_REQ = 0x00090006u,
    SIM_INVALIDATE_REQ = 0x00090007u,
    SIM_REHABILITATE_REQ = 0x00090008u,
    SIM_VERIFY_CHV_REQ = 0x00090009u,
    SIM_CHANGE_CHV_REQ = 0x0009000Au,
    SIM_DISABLE_CHV_REQ = 0x0009000Bu,
    SIM_ENABLE_CHV_REQ = 0x0009000Cu,
    SIM_UNBLOCK_CHV_REQ = 0x0009000Du,
    SIM_SEEK_REQ = 0x0009000Eu,
    SIM_INCREASE_REQ = 0x0009000Fu,
    SIM_DEDIC_FILE_STATUS_REQ = 0x00090010u,
    SIM_ELEM_FILE_STATUS_REQ = 0x00090011u,
    SIM_TOOL_KIT_REQ = 0x00090012u,
    SIM_TERMINAL_PROFILE_REQ = 0x00090013u,
    SIM_ENVELOPE_REQ = 0x00090014u,
    SIM_TERMINAL_RESPONSE_REQ = 0x00090015u,
    SIM_STOP_REQ = 0x00090016u,
    SIM_POLL_REQ = 0x00090017u,
    SIM_POLL_OFF_REQ = 0x00090018u,
    SIM_SELECT_APPLICATION_REQ = 0x00090019u,
    SIM_RUN_UMTS_ALGO_REQ = 0x0009001Au,
    SIM_SET_USIM_PBK_REQ = 0x0009001Bu,
    SIM_POWER_OFF_REQ = 0x0009003Cu,
    SIM_RETRY_REQ = 0x0009003Du,
    SIM_SEEK_ALL_REQ = 0x0009003Eu,
    SIM_SEND_CMD_REQ = 0x00090040u,
    SIM_MANAGE_CHANNEL_REQ = 0x00090041u,

    SIM_STATUS_ERROR_IND = 0x0009001Cu,
    SIM_FETCH_IND = 0x0009001Du,
    SIM_RESET_CNF = 0x0009001Fu,
    SIM_RUN_GSM_ALGO_CNF = 0x00090020u,
    SIM_READ_BINARY_CNF = 0x00090021u,
    SIM_UPDATE_BINARY_CNF = 0x00090022u,
    SIM_READ_RECORD_CNF = 0x00090023u,
    SIM_UPDATE_RECORD_CNF = 0x00090024u,
    SIM_INVALIDATE_CNF = 0x00090025u,
    SIM_REHABILITATE_CNF = 0x00090026u,
    SIM_VERIFY_CHV_CNF = 0x00090027u,
    SIM_CHANGE_CHV_CNF = 0x00090028u,
    SIM_DISABLE_CHV_CNF = 0x00090029u,
    SIM_ENABLE_CHV_CNF = 0x0009002Au,
    SIM_UNBLOCK_CHV_CNF = 0x0009002Bu,
    SIM_SEEK_CNF = 0x0009002Cu,
    SIM_INCREASE_CNF = 0x0009002Du,
    SIM_DEDIC_FILE_STATUS_CNF = 0x0009002Eu,
    SIM_ELEM_FILE_STATUS_CNF = 0x0009002Fu,
    SIM_TERMINAL_PROFILE_CNF = 0x00090030u,
    SIM_ENVELOPE_CNF = 0x00090031u,
    SIM_TERMINAL_RESPONSE_CNF = 0x00090032u,
    SIM_SELECT_APPLICATION_CNF = 0x00090035u,
    SIM_RUN_UMTS_ALGO_CNF = 0x00090036u,
    SIM_SEEK_ALL_CNF = 0x00090037u,
    SIM_SEND_CMD_CNF = 0x00090038u,
    SIM_MANAGE_CHANNEL_CNF = 0x00090039u,

    // Stack timer of the periodic STATUS and of the probe after a silent card; the SIM index
    // rides in bits 29 and 31.
    SIM_STATUS_TIMER_EXP = 0x40090033u,
};


extern "C" {

typedef struct { u8 SrcMbx; u8 UsimFlag; } sim_ResetReq_t;
typedef struct { u8 SrcMbx; u8 CKSN; u8 Rand[17]; } sim_RunGsmAlgoReq_t;
typedef struct { u8 SrcMbx; u8 CKSN; u8 Data[34]; } usim_RunUmtsAlgoReq_t;
typedef struct { u8 SrcMbx; u8 File; u16 Offset; u8 NbByte; } sim_ReadBinaryReq_t;
typedef struct { u8 SrcMbx; u8 File; u16 Offset; u8 NbByte; u8 Data[256]; } sim_UpdateBinaryReq_t;
typedef struct { u8 SrcMbx; u8 File; u8 RecordNb; u8 Mode; u8 NbByte; } sim_ReadRecordReq_t;
typedef struct { u8 SrcMbx; u8 File; u8 RecordNb; u8 Mode; u8 NbByte; u8 Data[256]; } sim_UpdateRecordReq_t;
typedef struct { u8 SrcMbx; u8 File; } sim_FileReq_t;   // invalidate, rehabilitate, file status
typedef struct { u8 SrcMbx; u8 CHVNumber; u8 CHVValue[8]; } sim_VerifyCHVReq_t;
typedef struct { u8 SrcMbx; u8 CHVNumber; u8 OldCHVValue[8]; u8 NewCHVValue[8]; } sim_ChangeCHVReq_t;
typedef struct { u8 SrcMbx; u8 CHV1Value[8]; } sim_DisableCHVReq_t;
typedef sim_DisableCHVReq_t sim_EnableCHVReq_t;
typedef struct { u8 SrcMbx; u8 CHVNumber; u8 UnblockCHVValue[8]; u8 NewCHVValue[8]; } sim_UnblockCHVReq_t;
typedef struct { u8 SrcMbx; u8 TypeMode; u8 File; u8 PatternNbByte; u8 Pattern[256]; } sim_SeekReq_t;
typedef struct { u8 SrcMbx; u8 ValueToBeAdded[3]; u8 File; } sim_IncreaseReq_t;
typedef struct { u8 FetchMbx; u8 Activate; } sim_ToolKitReq_t;
typedef struct { u8 SrcMbx; u8 Length; u8 Data[256]; } sim_DataReq_t;   // profile, envelope, terminal response
typedef struct { u8 SrcMbx; u32 Duration; } sim_PollReq_t;   // tenths of a second
typedef struct { u8 SrcMbx; u8 AID[16]; u8 AIDLength; u8 ChannelNum; } sim_SelectApplicationReq_t;
typedef struct { u8 SrcMbx; u8 DataLength; u8 RecordNum; u8 flag; u8 Data[256]; } sim_SetUsimPbkReq_t;
typedef struct { u8 SrcMbx; u8 ChannelNum; u8 Data[260]; } sim_SendCmdReq_t;
typedef struct { u8 SrcMbx; u8 CmdType; u8 ChannelNum; u8 len; } sim_ManageChannelReq_t;

typedef struct { u8 StatusError; } sim_StatusErrorInd_t;   // 1: the card failed or changed; 0: stopped
typedef struct { u16 Len; u8 FetchData[260]; } sim_FetchInd_t;
typedef struct { u8 ResetResult; u8 Sw1; u8 Sw2; u8 Data[256]; u8 UsimFlag; } sim_ResetCnf_t;
typedef struct { u8 Sw1; u8 Sw2; u8 Data[260]; } sim_Cnf_t;
typedef struct { u8 Sw1; u8 Sw2; u8 File; u8 Data[260]; } sim_CnfWithFile_t;
typedef struct { u8 Sw1; u8 Sw2; u8 NbByte; u8 EnvelopeData[256]; } sim_EnvelopeCnf_t;
typedef struct { u8 Sw1; u8 Sw2; u8 Data[256]; u16 len; } sim_SendCmdCnf_t;

// ResetResult of SIM_RESET_CNF.
enum : u8 { SIM_RESET_NO_CARD = 0, SIM_RESET_FIRST_TRY = 2, SIM_RESET_AFTER_RETRIES = 3, SIM_RESET_START_FAILED = 4 };

extern const sxs_TaskParse_t sim_TaskParse;

// Every confirmation is one block of this size, header included: room for the largest body.
#define SIM_CNF_BLOCK_SIZE (sizeof(MsgHead_t) + sizeof(sim_CnfWithFile_t))

}
