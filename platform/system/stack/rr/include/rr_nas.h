// What RR and MM exchange about the cell and the registration: the cell indication RR sends to
// MM (and to CB while CB wants the CBCH) and the updating status MM reports back.
#pragma once

#include "cs_types.h"

// rr_CellInd_t.AvailableServ: the service bits, and the GPRS bits a GPRS cell adds to normal
// service.
#define RR_SERV_NONE     0
#define RR_SERV_LIMITED  1
#define RR_SERV_NORMAL   2
#define RR_SERV_GPRS     0x80
#define RR_SERV_GPRS_PENDING 0x40

// rri_SendNasInfo's NasUpdType bits: the indication goes to MM, to CB.
#define RR_NAS_UPD_MM 0x01
#define RR_NAS_UPD_CB 0x02

#pragma pack(push, 1)
typedef struct {
    u16 Arfcn;
    u8 Bsic;
    u8 AttFlag;
    u8 T3212Duration;
    u8 Lai[5];
    u8 Rac;
    u8 NMO;
    u8 Classmark2[3];
    u8 PrioAccThr;
    u8 Cbch;
    u8 AvailableServ;
} rr_CellInd_t;

// RR_LOCUP_STA and RR_RAUPD_STA.
#define RR_EQ_PLMN_LIST_MAX 45
typedef struct {
    u8 EqPlmnChange;
    u8 Status;
    u8 EqPlmnListSize;
    u8 EqPlmnList[RR_EQ_PLMN_LIST_MAX];
    u8 Lai[5];
    u8 Cause;                       // the network's reject cause of a rejected update, else 0
} rr_LocUpSta_t;

// RR_CBCH_REQ from CB: start (1) or stop (0) the reading of the serving cell's CBCH.
typedef struct {
    u8 Status;
} rr_CbchReq_t;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(rr_CellInd_t) == 18 && sizeof(rr_LocUpSta_t) == 54);
static_assert(sizeof(rr_CbchReq_t) == 1);
extern "C" {
#endif

// The serving cell and the service offered (RR_SERV_ value) to MM and CB as NasUpdType says.
void rri_SendNasInfo(u8 Service, u8 NasUpdType);
// The cell indication to one mailbox.
void rri_SendCell(u8 DstMbx, u8 Service);

#ifdef __cplusplus
}
#endif
