// The contents of the call-control Facility IE (TS 24.008 10.5.4.15): supplementary-service
// components in BER (TS 24.080 3.6). The decoder knows what call control acts on: notifySS
// and forwardChargeAdvice invokes from the network (at most two), and the result, error or
// reject answering the mobile's own invoke. The encoder writes the mobile's call deflection,
// user-to-user service, multiparty and transfer invokes and its result or error answers.
#pragma once

#include "cs_types.h"

constexpr UINT16 COD_BER_INDEFINITE = 0xFFFF;  // Nb of an element of indefinite length

// The length of a constructed BER element: Nb octets of contents, or COD_BER_INDEFINITE.
struct c_Facility_Len {
    UINT16 Nb;
    UINT8 Nb_Present;
};

struct c_Facility_Value {
    UINT8 Value;
};

// A primitive string: its length octet as received and the octets that fit the record. A
// longer party number or subaddress refuses the IE; a longer name is cut to the record.
struct c_Facility_String {
    UINT8 Length;
    struct {
        UINT8 value[8];
        INT32 usedBits;
    } Value;
};

// An element of the charging information, an INTEGER of at most two octets.
struct c_Facility_ChargingElement {
    UINT8 Length;
    struct {
        UINT8 data[2];
        INT32 items;
    } Value;
};

// A remote party number and its optional subaddress (ECT indicator).
struct c_Facility_PartyNumber {
    UINT16 Nb;
    UINT8 Nb_Present;
    UINT8 PartyNbSubAdd_Present;
    c_Facility_String PartyNb;
    c_Facility_String PartyNbSubAdd;
};

// A name set (name indicator): data coding scheme 0x0F (GSM 7-bit) only.
struct c_Facility_NameSet {
    UINT16 Nb;
    UINT8 Nb_Present;
    c_Facility_Value LenInChar;
    c_Facility_String NameString;
};

struct c_Facility_IE_Invoke_data_chargingInfo {
    UINT16 Nb;
    UINT8 Nb_Present;
    UINT8 e1_Present, e2_Present, e3_Present, e4_Present, e5_Present, e6_Present, e7_Present;
    c_Facility_ChargingElement e1, e2, e3, e4, e5, e6, e7;
};

struct c_Facility_IE_Invoke_data_ect_Indicator {
    UINT16 Nb;
    UINT8 Nb_Present;
    UINT8 rdn_Present;
    c_Facility_Value ECT_CallState;
    struct {
        UINT16 NbUnav;    // the NULL element's tag and length octets
        UINT16 PresRest;
        UINT8 NbUnav_Present;
        UINT8 PresAllowAdd_Present;
        UINT8 PresRest_Present;
        UINT8 PresRestAdd_Present;
        c_Facility_PartyNumber PresAllowAdd;
        c_Facility_PartyNumber PresRestAdd;
    } rdn;
};

struct c_Facility_IE_Invoke_data_nameIndicator {
    UINT16 NameUnav;  // the NULL elements' tag and length octets
    UINT16 PresRest;
    UINT8 NamePres_Present;
    UINT8 NamePresRest_Present;
    UINT8 NameUnav_Present;
    UINT16 Nb;
    UINT8 Nb_Present;
    UINT8 PresRest_Present;
    c_Facility_NameSet NamePres;
    c_Facility_NameSet NamePresRest;
};

struct c_Facility_IE_Invoke_data {
    UINT16 callIsWaiting_Ind;  // the NULL elements' tag and length octets
    UINT16 clirSuppRejected;
    UINT16 mpty_Ind;
    UINT8 Component_Len_Present;
    UINT8 Ie_Manda_Error;  // the component after its tag matched no invoke framing
    UINT8 Ie_Manda_Error_Present;
    UINT8 Invoke_ID;
    UINT8 Invoke_ID_Present;
    UINT8 Linked_ID;
    UINT8 Linked_ID_Present;
    UINT16 Nb;  // length of the argument
    UINT8 Nb_Present;
    UINT8 Op_Code_Error;  // an operation this decoder does not know
    UINT8 Op_Code_Error_Present;
    UINT8 Operation_Code;
    UINT8 Operation_Code_Present;
    UINT8 callIsWaiting_Ind_Present;
    UINT8 callOnHold_Ind_Present;
    UINT8 chargingInfo_Present;
    UINT8 clirSuppRejected_Present;
    UINT8 ect_Indicator_Present;
    UINT8 mpty_Ind_Present;
    UINT8 nameIndicator_Present;
    UINT8 ss_Code_Present;
    UINT8 ss_Notification_Present;
    UINT8 ss_Status_Present;
    c_Facility_Len Component_Len;
    c_Facility_Value callOnHold_Ind;
    c_Facility_IE_Invoke_data_chargingInfo chargingInfo;
    c_Facility_IE_Invoke_data_ect_Indicator ect_Indicator;
    c_Facility_IE_Invoke_data_nameIndicator nameIndicator;
    c_Facility_Value ss_Code;
    c_Facility_Value ss_Notification;
    c_Facility_Value ss_Status;
};

struct c_Facility_IE_Reject {
    UINT8 Component_Len_Present;
    UINT8 Ie_Manda_Error;
    UINT8 Ie_Manda_Error_Present;
    UINT8 Invoke_ID;
    UINT8 Invoke_ID_Present;  // 0 for a NULL invoke identifier
    UINT8 Problem_Code;
    UINT8 Problem_Code_Present;
    UINT8 Problem_Code_Tag;  // 0x80 general, 0x81 invoke, 0x82 return result, 0x83 return error
    UINT8 Problem_Code_Tag_Present;
    c_Facility_Len Component_Len;
};

struct c_Facility_IE_ReturnErr {
    UINT16 end2;  // the end-of-contents octets after the error code and after the component
    UINT16 end3;
    UINT8 Component_Len_Present;
    UINT8 Error_Code;
    UINT8 Error_Code_Present;
    UINT8 Error_Len_Present;
    UINT8 Ie_Manda_Error;
    UINT8 Ie_Manda_Error_Present;
    UINT8 Invoke_ID;
    UINT8 Invoke_ID_Present;
    UINT8 end2_Present;
    UINT8 end3_Present;
    c_Facility_Len Component_Len;
    c_Facility_Len Error_Len;
};

struct c_Facility_IE_ReturnRes {
    UINT8 Component_Len_Present;
    UINT8 Ie_Manda_Error;
    UINT8 Ie_Manda_Error_Present;
    UINT8 Invoke_ID;
    UINT8 Invoke_ID_Present;
    UINT8 Op_Code_Error;
    UINT8 Op_Code_Error_Present;
    UINT8 Operation_Code;  // 121 to 124 or 126
    UINT8 Operation_Code_Present;
    UINT8 Sequence_Len_Present;
    c_Facility_Len Component_Len;
    c_Facility_Len Sequence_Len;
};

struct c_Facility_IE_Invoke {
    c_Facility_IE_Invoke_data data[2];
    INT32 items;
};

struct c_Facility_IE {
    UINT8 Ie_Manda_Error;  // the contents matched no component: nothing else is filled
    UINT8 Ie_Manda_Error_Present;
    UINT8 Reject_Present;
    UINT8 ReturnErr_Present;
    UINT8 ReturnRes_Present;
    c_Facility_IE_Invoke Invoke;
    c_Facility_IE_Reject Reject;
    c_Facility_IE_ReturnErr ReturnErr;
    c_Facility_IE_ReturnRes ReturnRes;
};

// ---- Uplink -------------------------------------------------------------------------------

// A string the mobile writes: the whole of the framework's field, whose size it is.
template <int Octets>
struct c_Facility_MO_String {
    UINT8 Length;
    struct {
        UINT8 value[Octets];
        INT32 usedBits;
    } Value;
};

struct c_Facility_IE_MO_Invoke_data {
    UINT8 Invoke_ID;
    UINT8 Linked_ID;
    UINT8 Linked_ID_Present;
    UINT8 Nb;
    UINT8 Nb_Present;
    UINT8 Operation_Code;  // 117, 118, 121 to 124 or 126
    UINT8 deflectedToNber_Present;
    UINT8 deflectedToSubAdd_Present;
    UINT8 uUS_Required_Present;
    UINT8 uUS_Service_Present;
    c_Facility_Len Component_Len;
    c_Facility_MO_String<20> deflectedToNber;     // called party BCD number contents, from Value.usedBits
    c_Facility_MO_String<21> deflectedToSubAdd;
    c_Facility_Value uUS_Required;
    c_Facility_Value uUS_Service;
};

struct c_Facility_IE_MO_Invoke {
    c_Facility_IE_MO_Invoke_data data[3];
    INT32 items;
};

using c_Facility_IE_MO_ReturnErr = c_Facility_IE_ReturnErr;

struct c_Facility_IE_MO_ReturnRes {
    UINT8 Invoke_ID;
    UINT8 Operation_Code;  // 118 or 125
    UINT8 Operation_Code_Present;
    UINT8 Sequence_Len_Present;
    c_Facility_Len Component_Len;
    c_Facility_Len Sequence_Len;
};

struct c_Facility_IE_MO {
    UINT8 ReturnErr_Present;
    UINT8 ReturnRes_Present;
    c_Facility_IE_MO_Invoke Invoke;
    c_Facility_IE_MO_ReturnErr ReturnErr;
    c_Facility_IE_MO_ReturnRes ReturnRes;
};

// Longest contents ENCODE_c_Facility_IE_MO writes: three call-deflection invokes, each with a
// linked identifier, a number of 20 octets and a subaddress of 21.
constexpr int COD_FACILITY_MO_MAX_OCTETS = 192;

extern "C" {

// Length bits of contents (without IEI and length octet). Bits consumed, or -1; callers
// accept the IE only when all of it was consumed. An empty IE sets Ie_Manda_Error_Present.
long DECODE_c_Facility_IE(const UINT8* Buffer, long BitOffset, c_Facility_IE* Destin, long Length);

// The contents (the caller writes IEI and length octet) into COD_FACILITY_MO_MAX_OCTETS
// octets from BitOffset; bits written, or -1 for a component it cannot write.
long ENCODE_c_Facility_IE_MO(UINT8* Buffer, long BitOffset, const c_Facility_IE_MO* Source);

// Sets items; the strings of the invokes dropped are cleared.
void SETITEMS_c_Facility_IE_Invoke(c_Facility_IE_Invoke* sp, INT32 n);

}  // extern "C"
