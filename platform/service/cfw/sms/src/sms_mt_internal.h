// What the receive procedure and the decoders of received messages share: the checked reading of
// a received TPDU and the receive procedure's context.
#pragma once

#include <span>

#include "cfw_sms.h"
#include "sms_internal.h"

namespace cfw_sms {

// A received SMS-DELIVER or SMS-STATUS-REPORT, every field inside the TPDU.
struct ReceivedTpdu {
    UINT8 mti = 0;
    UINT8 fo = 0;
    UINT8 mr = 0;                       // status report
    UINT8 addressDigits = 0;            // TP-OA, or TP-RA of a status report
    UINT8 addressType = 0;
    std::span<const UINT8> addressBcd;
    UINT8 pid = 0;
    UINT8 dcs = 0;
    const UINT8* scts = nullptr;
    const UINT8* dt = nullptr;          // status report
    UINT8 st = 0;                       // status report
    UINT8 udl = 0;
    std::span<const UINT8> ud;          // the user-data octets TP-UDL and TP-DCS ask for
    UINT8 headerLength = 0;             // TP-UDHL, 0 without a header
    HeaderInfo header;
};

// Reads a received TPDU; false when a field or the user data runs past its end.
bool ReadReceived(std::span<const UINT8> tpdu, ReceivedTpdu& out);

// The receive procedure's context.
struct MtContext {
    UINT8 isLongerMsg;
    UINT16 nLongerMsgID;
    UINT8 nLongerMsgCount;
    UINT8 nLongerMsgCurrent;
    UINT16 nSmsStorageID;     // 1 module store, 2 SIM, 4 not stored
    UINT16 nIndex;
    UINT8 isBackupToSIM, isListLongFirst, isRoutDetail;
    UINT8 nSmsType;           // 1 SMS-DELIVER, 0 status report
    UINT8 state;
    UINT16 inLength;
    UINT8 pInMsg[1];          // the received body: AddressLen, Address[11], DataLen, Data
};

// The content step: posts EV_CFW_NEW_SMS_IND (or the port event) with the decoded message, then
// RP-ACK. 0, or 16 without memory (nothing posted).
UINT32 PassOnDeliver(const MtContext& mt, CFW_SIM_ID sim);

// Posts the content event of an SMS-DELIVER without reporting to the network; `joined`, when
// not empty, stands for the message's own text. 0, SMS_CODER_REFUSED or SMS_CODER_NO_MEMORY.
UINT32 PostDeliver(const MtContext& mt, CFW_SIM_ID sim, std::span<const UINT8> joined);

// The decoded text of a received part (at most 160 octets into `out`); 0 for an unreadable one.
UINT16 TextOfPart(const MtContext& mt, UINT8* out);

// Holds a part of a concatenated message until every part is there, then posts the joined
// text once. A part of another message, or a sequence number already held, first delivers the
// parts held one by one. Reports nothing to the network. 0, or SMS_CODER_NO_MEMORY.
UINT32 Join(const MtContext& mt, const ReceivedTpdu& t, CFW_SIM_ID sim);
// At the framework's start no part is held (the heap they lived in is new).
void ForgetJoining();
UINT32 PassOnStatusReport(const MtContext& mt, CFW_SIM_ID sim);

}  // namespace cfw_sms
