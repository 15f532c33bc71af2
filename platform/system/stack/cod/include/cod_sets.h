// The decoded-message sets of RR, MM and CC and their dispatchers: a received message is
// recognised by its protocol discriminator and message type and decoded into its member of the set.
// A set's member is valid from a dispatch that returned 0 or more until the next dispatch
// into the same set; a failed decode leaves Type set and the member partly filled.
#pragma once

#include "cod_cc_msgs.h"
#include "cod_mm_dl_msgs.h"
#include "cod_rr_msgs.h"
#include "cs_types.h"

enum TCcch_Type : INT32 {
    ID_Ccch_Unrecognized = 0,
    ID_Ccch_IMM_ASS = 1,
    ID_Ccch_IMM_ASS_EXT = 2,
    ID_Ccch_IMM_ASS_REJ = 3,
};

struct TCcch_Data {
    TCcch_Type Type;
    INT32 ProtocolDiscriminator;  // low nibble of the protocol discriminator octet
    INT32 MessageType;
    union {
        c_IMM_ASS fld_c_IMM_ASS;
        c_IMM_ASS_EXT fld_c_IMM_ASS_EXT;
        c_IMM_ASS_REJ fld_c_IMM_ASS_REJ;
        UINT8 Dummy;
    } Data;
};

enum TDchD_Type : INT32 {
    ID_DchD_Unrecognized = 0,
    ID_DchD_ASS_CMD = 1,
    ID_DchD_CHN_MOD_MODIFY = 2,
    ID_DchD_CHN_REL = 3,
    ID_DchD_CIP_MOD_CMD = 4,
    ID_DchD_FRQ_RDF = 5,
    ID_DchD_HOV_CMD = 6,
    ID_DchD_PHY_INFO = 7,
};

struct TDchD_Data {
    TDchD_Type Type;
    INT32 ProtocolDiscriminator;
    INT32 MessageType;
    union {
        c_ASS_CMD fld_c_ASS_CMD;
        c_CHN_MOD_MODIFY fld_c_CHN_MOD_MODIFY;
        c_CHN_REL fld_c_CHN_REL;
        c_CIP_MOD_CMD fld_c_CIP_MOD_CMD;
        c_FRQ_RDF fld_c_FRQ_RDF;
        c_HOV_CMD fld_c_HOV_CMD;
        c_PHY_INFO fld_c_PHY_INFO;
        UINT8 Dummy;
    } Data;
};

// Mobility management (PD 5), GPRS mobility management (PD 8) and GPRS test mode (PD 15).
enum TmmDl_Type : INT32 {
    ID_mmDl_Unrecognized = 0,
    ID_mmDl_ATTACH_ACCEPT = 1,
    ID_mmDl_ATTACH_REJECT = 2,
    ID_mmDl_DETACH_REQUEST_MT = 3,
    ID_mmDl_DETACH_ACCEPT = 4,
    ID_mmDl_PTMSI_REALLOCATION_COMMAND = 5,
    ID_mmDl_AUTHENTICATION_AND_CIPHERING_REQUEST = 6,
    ID_mmDl_AUTHENTICATION_AND_CIPHERING_REJECT = 7,
    ID_mmDl_PIDENTITY_REQUEST = 8,
    ID_mmDl_RAU_ACCEPT = 9,
    ID_mmDl_RAU_REJECT = 10,
    ID_mmDl_PSTATUS = 11,
    ID_mmDl_GMM_INFORMATION = 12,
    ID_mmDl_GPRS_TEST_MODE_CMD = 13,
    ID_mmDl_AUTHENTICATION_REJECT = 14,
    ID_mmDl_AUTHENTICATION_REQUEST = 15,
    ID_mmDl_CM_SERVICE_ACCEPT = 16,
    ID_mmDl_CM_SERVICE_REJECT = 17,
    ID_mmDl_ABORT = 18,
    ID_mmDl_IDENTITY_REQUEST = 19,
    ID_mmDl_LOCATION_UPDATE_ACCEPT = 20,
    ID_mmDl_LOCATION_UPDATE_REJECT = 21,
    ID_mmDl_MM_INFORMATION = 22,
    ID_mmDl_TMSI_REALLOCATION_COMMAND = 23,
};

struct TmmDl_Data {
    TmmDl_Type Type;
    INT32 ProtocolDiscriminator;
    INT32 MessageType;
    union {
        c_ATTACH_ACCEPT fld_c_ATTACH_ACCEPT;
        c_ATTACH_REJECT fld_c_ATTACH_REJECT;
        c_DETACH_REQUEST_MT fld_c_DETACH_REQUEST_MT;
        c_DETACH_ACCEPT fld_c_DETACH_ACCEPT;
        c_PTMSI_REALLOCATION_COMMAND fld_c_PTMSI_REALLOCATION_COMMAND;
        c_AUTHENTICATION_AND_CIPHERING_REQUEST fld_c_AUTHENTICATION_AND_CIPHERING_REQUEST;
        c_AUTHENTICATION_AND_CIPHERING_REJECT fld_c_AUTHENTICATION_AND_CIPHERING_REJECT;
        c_PIDENTITY_REQUEST fld_c_PIDENTITY_REQUEST;
        c_RAU_ACCEPT fld_c_RAU_ACCEPT;
        c_RAU_REJECT fld_c_RAU_REJECT;
        c_PSTATUS fld_c_PSTATUS;
        c_GMM_INFORMATION fld_c_GMM_INFORMATION;
        c_GPRS_TEST_MODE_CMD fld_c_GPRS_TEST_MODE_CMD;
        c_AUTHENTICATION_REJECT fld_c_AUTHENTICATION_REJECT;
        c_AUTHENTICATION_REQUEST fld_c_AUTHENTICATION_REQUEST;
        c_CM_SERVICE_ACCEPT fld_c_CM_SERVICE_ACCEPT;
        c_CM_SERVICE_REJECT fld_c_CM_SERVICE_REJECT;
        c_ABORT fld_c_ABORT;
        c_IDENTITY_REQUEST fld_c_IDENTITY_REQUEST;
        c_LOCATION_UPDATE_ACCEPT fld_c_LOCATION_UPDATE_ACCEPT;
        c_LOCATION_UPDATE_REJECT fld_c_LOCATION_UPDATE_REJECT;
        c_MM_INFORMATION fld_c_MM_INFORMATION;
        c_TMSI_REALLOCATION_COMMAND fld_c_TMSI_REALLOCATION_COMMAND;
        UINT8 Dummy;
    } Data;
};

// Call control (PD 3). Messages without IEs (CONNECT ACKNOWLEDGE, HOLD ACKNOWLEDGE, ...) are
// recognised by the CC task from their type alone and are not in the set.
enum TccDl_Type : INT32 {
    ID_ccDl_Unrecognized = 0,
    ID_ccDl_ALERTING_MT = 1,
    ID_ccDl_CALL_PROCEEDING = 2,
    ID_ccDl_CONGESTION_CONTROL = 3,
    ID_ccDl_CONNECT_MT = 4,
    ID_ccDl_DISCONNECT_MT = 5,
    ID_ccDl_FACILITY = 6,
    ID_ccDl_HOLD_REJECTED = 7,
    ID_ccDl_MODIFY = 8,
    ID_ccDl_MODIFY_COMPLETE = 9,
    ID_ccDl_MODIFY_REJECT = 10,
    ID_ccDl_NOTIFY = 11,
    ID_ccDl_PROGRESS = 12,
    ID_ccDl_RELEASE_MT = 13,
    ID_ccDl_RELEASE_COMPLETE_MT = 14,
    ID_ccDl_RETRIEVE_REJECTED = 15,
    ID_ccDl_SETUP_MT = 16,
    ID_ccDl_START_DTMF_ACK = 17,
    ID_ccDl_START_DTMF_REJ = 18,
    ID_ccDl_STATUS = 19,
    ID_ccDl_USER_INFO = 20,
};

struct TccDl_Data {
    TccDl_Type Type;
    INT32 ProtocolDiscriminator;
    INT32 MessageType;  // the whole octet: bits 7 and 8 take part in recognition
    union {
        c_ALERTING_MT fld_c_ALERTING_MT;
        c_CALL_PROCEEDING fld_c_CALL_PROCEEDING;
        c_CONGESTION_CONTROL fld_c_CONGESTION_CONTROL;
        c_CONNECT_MT fld_c_CONNECT_MT;
        c_DISCONNECT_MT fld_c_DISCONNECT_MT;
        c_FACILITY fld_c_FACILITY;
        c_HOLD_REJECTED fld_c_HOLD_REJECTED;
        c_MODIFY fld_c_MODIFY;
        c_MODIFY_COMPLETE fld_c_MODIFY_COMPLETE;
        c_MODIFY_REJECT fld_c_MODIFY_REJECT;
        c_NOTIFY fld_c_NOTIFY;
        c_PROGRESS fld_c_PROGRESS;
        c_RELEASE_MT fld_c_RELEASE_MT;
        c_RELEASE_COMPLETE_MT fld_c_RELEASE_COMPLETE_MT;
        c_RETRIEVE_REJECTED fld_c_RETRIEVE_REJECTED;
        c_SETUP_MT fld_c_SETUP_MT;
        c_START_DTMF_ACK fld_c_START_DTMF_ACK;
        c_START_DTMF_REJ fld_c_START_DTMF_REJ;
        c_STATUS fld_c_STATUS;
        c_USER_INFO fld_c_USER_INFO;
        UINT8 Dummy;
    } Data;
};

extern "C" {
// buffer holds the whole message (CCCH messages from the L2 pseudo length octet), bitLen
// bits. Returns the decoder's result (bits consumed or a negative coder result), -2 with
// Type 0 for a message not in the set, -7 with Type 0 when the header itself is cut.
long rrd_SetDecode_Ccch(const UINT8* buffer, TCcch_Data* data, long bitLen);
long rrd_SetDecode_DchD(const UINT8* buffer, TDchD_Data* data, long bitLen);
long mm_SetDecode_mmDl(const UINT8* buffer, TmmDl_Data* data, long bitLen);
long cc_SetDecode_ccDl(const UINT8* buffer, TccDl_Data* data, long bitLen);

// Selects the member: nothing happens when Type already has that value; otherwise the set
// is freed (Type 0), Type is set and the member cleared.
void SETPRESENT_TCcch_Data(TCcch_Data* sp, TCcch_Type toBeSetPresent);
void SETPRESENT_TDchD_Data(TDchD_Data* sp, TDchD_Type toBeSetPresent);
void SETPRESENT_TmmDl_Data(TmmDl_Data* sp, TmmDl_Type toBeSetPresent);
void SETPRESENT_TccDl_Data(TccDl_Data* sp, TccDl_Type toBeSetPresent);
void FREE_TCcch_Data(TCcch_Data* sp);
void FREE_TDchD_Data(TDchD_Data* sp);
void FREE_TmmDl_Data(TmmDl_Data* sp);
void FREE_TccDl_Data(TccDl_Data* sp);

// The cc group's part of the set operations: its SETPRESENT clears the member Type selects and
// returns 1 when the member is one of the group's, else 0; its FREE does nothing (no member owns
// memory). The CC set's operations run them.
INT32 GROUP_cc_SETPRESENT_TccDl_Data(TccDl_Data* Data);
INT32 GROUP_cc_SETPRESENT_TCcch_Data(TCcch_Data* Data);
INT32 GROUP_cc_SETPRESENT_TDchD_Data(TDchD_Data* Data);
INT32 GROUP_cc_SETPRESENT_TmmDl_Data(TmmDl_Data* Data);
void GROUP_cc_FREE_TccDl_Data(TccDl_Data* Data);
void GROUP_cc_FREE_TCcch_Data(TCcch_Data* Data);
void GROUP_cc_FREE_TDchD_Data(TDchD_Data* Data);
void GROUP_cc_FREE_TmmDl_Data(TmmDl_Data* Data);
}
