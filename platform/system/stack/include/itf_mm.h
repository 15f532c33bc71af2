// Mobility management's service access point: the primitives MM exchanges with the CM entities
// (CC, SS, SMS), session management, SNDCP and the stack interface task, with their bodies, and
// what other layers call of MM in their own tasks (the paging check, the test-SIM rule and the
// location updating a test SIM's user starts and stops). Identifiers carry MM's mailbox (5) in
// bits 16-23; 0x0005000x serve the circuit-switched domain, 0x0005002x the packet domain. Every
// layer spells these names from here only.
#pragma once

#include <cstddef>

#include "cs_types.h"

struct Msg_t;

#define MM_MBX 5

// Circuit-switched connection management.
#define MM_ESTAB_REQ              0x00050001u   // CC, SS, SMS -> MM: mm_EstabReq_t
#define MM_ESTAB_CNF              0x00050002u   // MM -> CM entity: mm_PDTIInd_t
#define MM_ESTAB_IND              0x00050003u   // CM entity -> MM: a mobile-terminated transaction opened
#define MM_ESTAB_ERR              0x00050004u   // MM -> CM entity: mm_EstabErrInd_t
#define MM_ABORT_REQ              0x00050005u   // CM entity -> MM: body not read
#define MM_RELEASE_REQ            0x00050006u   // CM entity -> MM: mm_PDTIInd_t
#define MM_RELEASE_IND            0x00050007u   // MM -> CM entity: mm_ReleaseInd_t
#define MM_REESTAB_REQ            0x00050008u   // CC -> MM: mm_ReestabReq_t
#define MM_REESTAB_CNF            0x00050009u   // MM -> CC: 4 octets left unset
#define MM_REESTAB_ERR            0x0005000Au   // MM -> CC: 4 octets left unset
#define MM_SERVREQ_ACK            0x0005000Bu   // MM -> CM entity: mm_PDTIInd_t
#define MM_DATA_REQ               0x0005000Cu   // CM entity -> MM: IL data, relabelled RR_DATA_REQ
#define MM_DATA_IND               0x0005000Du   // MM -> CM entity: RR_DATA_IND relabelled, same buffer
#define MM_NWKINFO_IND            0x0005000Eu   // MM -> stack interface task: mm_NwkInfoInd_t
#define MM_PAGINGD_BEGIN_IND      0x0005000Fu   // MM -> CC, once per SIM: 4 octets left unset

// Packet domain.
#define MMP_ATTACH_REQ            0x00050021u   // stack interface task -> MM: mm_PsAttachReq_t
#define MMP_DETACH_REQ            0x00050022u   // stack interface task -> MM: mm_PsDetachReq_t
#define MMP_DATA_REQ              0x00050023u   // SM, SMS -> MM: IL data, header mmp_DataReq_t
#define MMP_DATA_IND              0x00050024u   // MM -> SM (PD 10), SMS (PD 9): IL data
#define MMP_ABORT_IND             0x00050025u   // MM -> SM, SMS: mmp_AbortInd_t
#define MMP_PDPCTXSTATUS_IND      0x00050026u   // SM -> MM: mmp_PdpCtxStatusInd_t
#define MMP_SEQUENCE_IND          0x00050027u   // MM -> SNDCP, at the head: mmp_SequenceInd_t
#define MMP_SEQUENCE_RSP          0x00050028u   // SNDCP -> MM: mmp_SequenceRsp_t
#define MMP_SMNONETRSP_IND        0x00050029u   // SM -> MM: no body
#define MMP_DEL_SAVE_DATA_REQ     0x0005002Au   // SM -> MM: mmp_DelSavaDataReq_t
#define MMP_RAUACC_PDP_STATUS_IND 0x0005002Bu   // MM -> SM: mmp_RauAccPdpStatusInd_t
#define MMP_GPRS_TESTMODE_IND     0x0005002Cu   // MM -> stack interface task: 4 octets
// MM -> SM (PD 10), SMS (PD 9): an MMP_DATA_REQ MM could not keep or forward was released;
// body mmp_DataErrInd_t. The sender repeats it or gives up as its own timers say.
#define MMP_DATA_ERR_IND          0x0005002Du

// Protocol discriminators in the low nibble of a PDTI, and the CM service types of
// mm_EstabReq_t.CallType (TS 24.008 10.5.3.3).
#define MM_PD_CC  3
#define MM_PD_SMS 9
#define MM_PD_SS  11
#define MM_CALL_MO        1
#define MM_CALL_EMERGENCY 2
#define MM_CALL_SMS       4
#define MM_CALL_SS        8

// mm_EstabErrInd_t.EstabErrCause.
#define MM_ESTAB_ERR_BUSY        4    // the other SIM holds the radio, or another request waits
#define MM_ESTAB_ERR_FAILED      5
#define MM_ESTAB_ERR_NO_SERVICE  69   // a normal request without a valid SIM
#define MM_ESTAB_ERR_LU_BARRED   0x80 // added when the last updating status given to RR was 5, 6 or 7

// mm_ReleaseInd_t.ReleaseCause; a PDTI of 0xFF names every transaction of the entity.
#define MM_REL_RR_CAUSE_4   1
#define MM_REL_RELEASED     2
#define MM_REL_PAGING       3
#define MM_PDTI_ALL         0xFF

// mmp_DataReq_t.Id: the LLC SAPI.
#define MMP_SAPI_GMM 1
#define MMP_SAPI_SMS 7

// mmp_DataErrInd_t.Cause.
#define MMP_DATA_ERR_FULL      1   // no room left to keep it while GMM cannot send
#define MMP_DATA_ERR_MALFORMED 2   // no payload, no room for LLC's header, or an unknown SAPI
#define MMP_DATA_ERR_DETACHED  3   // GPRS is not registered: nothing can carry it

#define MM_NWK_NAMES_LEN 247
#define MMP_NPDU_LIST_LEN 11
#define MMP_NSAPI_NB 16

extern "C" {

#pragma pack(push, 1)
typedef struct { u8 PDTI; u8 CallType; } mm_EstabReq_t;
typedef struct { u8 PDTI; } mm_PDTIInd_t;
typedef struct { u8 PDTI; u8 EstabErrCause; } mm_EstabErrInd_t;
typedef struct { u8 PDTI; u8 ReleaseCause; } mm_ReleaseInd_t;
typedef struct { u8 NbReest; } mm_ReestabReq_t;
typedef struct { u8 Unused[4]; } mm_NoBody_t;   // MM_REESTAB_CNF, MM_REESTAB_ERR, MM_PAGINGD_BEGIN_IND
// Network names and time zones of MM INFORMATION or GMM INFORMATION; a length 0 marks an
// element the network left out. The full name comes first in NwkNames, the short one after it.
typedef struct {
    u8 LocalTimeZoneLen;
    u8 LocalTimeZone;
    u8 UniversalTimeZoneLen;      // 7 when present
    u8 UniversalTimeZone[7];
    u8 DaylightSavingTimeLen;
    u8 DaylightSavingTime;
    u8 NwkFullNameLen;
    u8 NwkShortNameLen;
    u8 NwkNames[MM_NWK_NAMES_LEN];
} mm_NwkInfoInd_t;
typedef mm_NwkInfoInd_t api_NwkInfoInd_t;
typedef struct { u8 Type; } mm_PsAttachReq_t;
typedef struct { u8 Type; } mm_PsDetachReq_t;

typedef struct { u8 Id; } mmp_DataReq_t;   // IlBody_t header of MMP_DATA_REQ
typedef struct { u8 Cause; } mmp_AbortInd_t;
typedef struct { u8 Nsapi; u8 Status; } mmp_PdpCtxStatusInd_t;
typedef struct { struct Msg_t* pMsg; u8 Pd; } mmp_DelSavaDataReq_t;
typedef struct { u8 Nsapi; u8 NpduNum; } mmp_NpduElmt_t;
typedef struct { u8 MbxRsp; u8 NbItems; mmp_NpduElmt_t NpduList[MMP_NPDU_LIST_LEN]; } mmp_SequenceInd_t;
typedef struct { u8 NbItems; mmp_NpduElmt_t NpduList[MMP_NPDU_LIST_LEN]; } mmp_SequenceRsp_t;
typedef struct { u8 StatusNum; u8 Status[MMP_NSAPI_NB]; } mmp_RauAccPdpStatusInd_t;
typedef struct { u8 Data[4]; } mmp_GprsTestModeInd_t;
typedef struct { u8 Sapi; u8 Pd; u8 Cause; } mmp_DataErrInd_t;   // Pd 0xFF: unreadable
#pragma pack(pop)

// Whether a paging block addresses the SIM: called by RR in its own task with RR_PAGING_IND
// (Data the CCCH block's IL data area, len its DataLen) or RR_PPAGING_IND (Data the RLC/MAC
// block, offset the bit offset of the message). Reads MM's context of the SIM only.
bool mm_PagingCheckFun(u32 SIMID, u32 MsgId, const u8* Data, u16 len, u16 offset);

// Whether the SIM is a test SIM (its IMSI, or an updated SIM on a cell of PLMN 001-01): the layers
// switch to the test networks' behaviour on it. False for a SIM index out of range.
bool mm_CheckTestSim(u32 nSimId);
// Location updating asked, stopped or abandoned for a test SIM (the stack interface task's calls).
void mmc_StartLuReq(u32 nSimId);
void mmc_StopLuReq(u32 nSimId);
void mmc_abort_LU(u32 nSimId);

}

// The layouts other layers build and read.
static_assert(sizeof(mm_EstabReq_t) == 2 && offsetof(mm_EstabReq_t, CallType) == 1);
static_assert(sizeof(mm_PDTIInd_t) == 1);
static_assert(sizeof(mm_EstabErrInd_t) == 2 && offsetof(mm_EstabErrInd_t, EstabErrCause) == 1);
static_assert(sizeof(mm_ReleaseInd_t) == 2 && offsetof(mm_ReleaseInd_t, ReleaseCause) == 1);
static_assert(sizeof(mm_ReestabReq_t) == 1 && sizeof(mm_NoBody_t) == 4);
static_assert(sizeof(mm_NwkInfoInd_t) == 261 && offsetof(mm_NwkInfoInd_t, UniversalTimeZone) == 3 &&
              offsetof(mm_NwkInfoInd_t, DaylightSavingTimeLen) == 10 && offsetof(mm_NwkInfoInd_t, NwkNames) == 14);
static_assert(sizeof(mm_PsAttachReq_t) == 1 && sizeof(mm_PsDetachReq_t) == 1);
static_assert(sizeof(mmp_DataReq_t) == 1 && sizeof(mmp_AbortInd_t) == 1 && sizeof(mmp_PdpCtxStatusInd_t) == 2);
static_assert(sizeof(mmp_DelSavaDataReq_t) == 5 && offsetof(mmp_DelSavaDataReq_t, Pd) == 4, "a 32-bit pointer");
static_assert(sizeof(mmp_SequenceInd_t) == 24 && offsetof(mmp_SequenceInd_t, NpduList) == 2);
static_assert(sizeof(mmp_SequenceRsp_t) == 23);
static_assert(sizeof(mmp_RauAccPdpStatusInd_t) == 17 && sizeof(mmp_GprsTestModeInd_t) == 4);
static_assert(sizeof(mmp_DataErrInd_t) == 3);
static_assert(((MM_ESTAB_REQ >> 16) & 0xFF) == MM_MBX && ((MMP_GPRS_TESTMODE_IND >> 16) & 0xFF) == MM_MBX);
