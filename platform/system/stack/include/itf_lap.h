// The primitives RR exchanges with LAPDm (mailbox 4), one data link per SIM and SAPI. The Sapi
// field of every body, in both directions, holds the SAPI index (0 for SAPI 0, 1 for SAPI 3),
// not the SAPI value.
#pragma once

#include "cs_types.h"
#include "itf_il.h"

#define LAP_MBX 4
#define LAP_RR_MBX 3

// Requests from RR.
#define LAP_ESTABLISH_REQ         0x00040001u   // IlBody_t, header lap_EstablishReq_t; SAPI 0 may carry a layer-3 message
#define LAP_SUSPEND_REQ           0x00040005u   // lap_SapiBody_t
#define LAP_RESUME_REQ            0x00040006u   // IlBody_t, header lap_EstablishReq_t
#define LAP_RECONNECT_REQ         0x00040009u   // IlBody_t, header lap_SapiBody_t
#define LAP_NORMAL_RELEASE_REQ    0x0004000Cu   // lap_SapiBody_t
#define LAP_LOCAL_RELEASE_REQ     0x0004000Fu   // lap_SapiBody_t
#define LAP_DATA_REQ              0x00040012u   // IlBody_t, header lap_SapiBody_t
#define LAP_UNIT_DATA_REQ         0x00040013u   // IlBody_t, header lap_SapiBody_t (SAPI 0 only)

// Confirmations and indications to RR.
#define LAP_ESTABLISH_CNF         0x00040002u   // lap_SapiBody_t
#define LAP_ESTABLISH_IND         0x00040003u   // lap_SapiBody_t (4 octets)
#define LAP_ESTABLISH_FAILURE_IND 0x00040004u   // lap_CauseBody_t
#define LAP_RESUME_CNF            0x00040007u   // lap_SapiBody_t (4 octets)
#define LAP_RESUME_FAILURE_IND    0x00040008u   // one octet: Cause
#define LAP_RECONNECT_CNF         0x0004000Au   // lap_SapiBody_t (4 octets)
#define LAP_RECONNECT_FAILURE_IND 0x0004000Bu   // one octet: Cause
#define LAP_NORMAL_RELEASE_CNF    0x0004000Du   // lap_SapiBody_t
#define LAP_NORMAL_RELEASE_FAILURE_IND 0x0004000Eu   // lap_CauseBody_t
#define LAP_RELEASE_IND           0x00040011u   // lap_CauseBody_t
#define LAP_DATA_IND              0x00040015u   // IlBody_t, header lap_SapiBody_t
#define LAP_UNIT_DATA_IND         0x00040016u   // IlBody_t, header lap_EstablishReq_t {Sapi, Chan}

// Channels of a link.
enum : u8 { LAP_CHAN_SDCCH, LAP_CHAN_FACCH_HR, LAP_CHAN_FACCH_FR, LAP_CHAN_SACCH, LAP_NB_CHAN };
// SAPI indexes.
enum : u8 { LAP_SAPI0_IDX, LAP_SAPI3_IDX, LAP_NB_SAPI };

// Causes of LAP_ESTABLISH_FAILURE_IND.
enum : u8 {
    LAP_EST_CAUSE_CONTENTION = 1,   // the UA's information field differs from the SABM's
    LAP_EST_CAUSE_DISC = 2,         // DISC received while a SABM was outstanding
    LAP_EST_CAUSE_DM = 3,           // DM with F = 1 in answer to the SABM
    LAP_EST_CAUSE_T200 = 5,         // no answer after the last SABM
};
// Causes of LAP_RELEASE_IND.
enum : u8 {
    LAP_REL_CAUSE_DISC = 0,         // the network released the link
    LAP_REL_CAUSE_DM = 1,           // DM with F = 1 while established
    LAP_REL_CAUSE_SEQUENCE = 2,     // N(R) sequence error
    LAP_REL_CAUSE_T200 = 3,         // retransmissions exhausted
};
// Causes of the resume, reconnect and normal-release failures.
enum : u8 { LAP_FAIL_CAUSE_DM = 3, LAP_FAIL_CAUSE_T200 = 5 };

#ifdef __cplusplus
extern "C" {
#endif

typedef struct { u8 Sapi; } lap_SapiBody_t;
typedef struct {
    u8 Sapi;
    u8 Chan;             // LAP_CHAN_...
} lap_EstablishReq_t;
typedef lap_EstablishReq_t lap_UnitDataInd_t;
typedef struct {
    u8 Sapi;
    u8 Cause;
} lap_CauseBody_t;

#ifdef __cplusplus
}
#endif
