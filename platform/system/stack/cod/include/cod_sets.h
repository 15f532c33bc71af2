// The decoded-message sets of RR and their dispatchers: a received message is recognised by
// its protocol discriminator and message type and decoded into its member of the set.
// A set's member is valid from a dispatch that returned 0 or more until the next dispatch
// into the same set; a failed decode leaves Type set and the member partly filled.
#pragma once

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

extern "C" {
// buffer holds the whole message (CCCH messages from the L2 pseudo length octet), bitLen
// bits. Returns the decoder's result (bits consumed or a negative coder result), -2 with
// Type 0 for a message not in the set, -7 with Type 0 when the header itself is cut.
long rrd_SetDecode_Ccch(const UINT8* buffer, TCcch_Data* data, long bitLen);
long rrd_SetDecode_DchD(const UINT8* buffer, TDchD_Data* data, long bitLen);

// Selects the member: nothing happens when Type already has that value; otherwise the set
// is freed (Type 0), Type is set and the member cleared.
void SETPRESENT_TCcch_Data(TCcch_Data* sp, TCcch_Type toBeSetPresent);
void SETPRESENT_TDchD_Data(TDchD_Data* sp, TDchD_Type toBeSetPresent);
void FREE_TCcch_Data(TCcch_Data* sp);
void FREE_TDchD_Data(TDchD_Data* sp);
}
