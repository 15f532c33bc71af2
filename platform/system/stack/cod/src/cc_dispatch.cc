// Dispatcher of the CC set. The key takes the whole message-type octet: a message whose
// send sequence bits are set is not one of the set.
#include "cod_sets.h"

#include "set_dispatch.h"

namespace {

using cod::Entry;
using cod::SetEntry;

// Maps downlink call-control messages to their decoders and manages which member of the decoded
// union is current. Each row's key puts protocol discriminator 3 above the message-type octet, so
// DISCONNECT, type 0x25, is found under 0x325. The decoder entry and the member-clearing code
// share this one table, so a new message needs a single row here. Type in the record says which
// member is in use, and the functions below change it before they clear that member.
constexpr SetEntry kCcDl[] = {
    Entry<c_ALERTING_MT, DECODE_c_ALERTING_MT>(0x301, ID_ccDl_ALERTING_MT),
    Entry<c_CALL_PROCEEDING, DECODE_c_CALL_PROCEEDING>(0x302, ID_ccDl_CALL_PROCEEDING),
    Entry<c_PROGRESS, DECODE_c_PROGRESS>(0x303, ID_ccDl_PROGRESS),
    Entry<c_SETUP_MT, DECODE_c_SETUP_MT>(0x305, ID_ccDl_SETUP_MT),
    Entry<c_CONNECT_MT, DECODE_c_CONNECT_MT>(0x307, ID_ccDl_CONNECT_MT),
    Entry<c_USER_INFO, DECODE_c_USER_INFO>(0x310, ID_ccDl_USER_INFO),
    Entry<c_MODIFY_REJECT, DECODE_c_MODIFY_REJECT>(0x313, ID_ccDl_MODIFY_REJECT),
    Entry<c_MODIFY, DECODE_c_MODIFY>(0x317, ID_ccDl_MODIFY),
    Entry<c_HOLD_REJECTED, DECODE_c_HOLD_REJECTED>(0x31A, ID_ccDl_HOLD_REJECTED),
    Entry<c_RETRIEVE_REJECTED, DECODE_c_RETRIEVE_REJECTED>(0x31E, ID_ccDl_RETRIEVE_REJECTED),
    Entry<c_MODIFY_COMPLETE, DECODE_c_MODIFY_COMPLETE>(0x31F, ID_ccDl_MODIFY_COMPLETE),
    Entry<c_DISCONNECT_MT, DECODE_c_DISCONNECT_MT>(0x325, ID_ccDl_DISCONNECT_MT),
    Entry<c_RELEASE_COMPLETE_MT, DECODE_c_RELEASE_COMPLETE_MT>(0x32A, ID_ccDl_RELEASE_COMPLETE_MT),
    Entry<c_RELEASE_MT, DECODE_c_RELEASE_MT>(0x32D, ID_ccDl_RELEASE_MT),
    Entry<c_START_DTMF_ACK, DECODE_c_START_DTMF_ACK>(0x336, ID_ccDl_START_DTMF_ACK),
    Entry<c_START_DTMF_REJ, DECODE_c_START_DTMF_REJ>(0x337, ID_ccDl_START_DTMF_REJ),
    Entry<c_CONGESTION_CONTROL, DECODE_c_CONGESTION_CONTROL>(0x339, ID_ccDl_CONGESTION_CONTROL),
    Entry<c_FACILITY, DECODE_c_FACILITY>(0x33A, ID_ccDl_FACILITY),
    Entry<c_STATUS, DECODE_c_STATUS>(0x33D, ID_ccDl_STATUS),
    Entry<c_NOTIFY, DECODE_c_NOTIFY>(0x33E, ID_ccDl_NOTIFY),
};

constexpr UINT32 kSiteHeaderCut = 60001;

}  // namespace

extern "C" long cc_SetDecode_ccDl(const UINT8* buffer, TccDl_Data* data, long bitLen)
{
    return cod::Dispatch<TccDl_Data, TccDl_Type>(kCcDl, 0, kSiteHeaderCut, buffer, data, bitLen);
}

extern "C" void SETPRESENT_TccDl_Data(TccDl_Data* sp, TccDl_Type toBeSetPresent)
{
    // Asking for the member already selected leaves its contents as they are; it is not cleared
    // again.
    if (sp->Type == toBeSetPresent) {
        return;
    }
    // Must come before the assignment of Type, since it resets Type to ID_ccDl_Unrecognized.
    FREE_TccDl_Data(sp);
    // Must be set before the group call, which gets nothing but the record to tell it which member
    // to clear.
    sp->Type = toBeSetPresent;
    (void)GROUP_cc_SETPRESENT_TccDl_Data(sp);
}

extern "C" void FREE_TccDl_Data(TccDl_Data* sp)
{
    GROUP_cc_FREE_TccDl_Data(sp);
    // As the group's free function is empty, this is the whole effect of freeing: the member's old
    // bytes stay in the record.
    sp->Type = ID_ccDl_Unrecognized;
}

// The cc group owns every member of the CC set and none of the other sets. No member owns
// memory, so freeing one is nothing.
extern "C" INT32 GROUP_cc_SETPRESENT_TccDl_Data(TccDl_Data* Data)
{
    // SETPRESENT_TccDl_Data discards this result, so the Type it has set stands even when this
    // returns 0.
    return cod::ClearMember(std::span<const cod::SetEntry>(kCcDl), Data) ? 1 : 0;
}

extern "C" INT32 GROUP_cc_SETPRESENT_TCcch_Data(TCcch_Data*) { return 0; }
extern "C" INT32 GROUP_cc_SETPRESENT_TDchD_Data(TDchD_Data*) { return 0; }
extern "C" INT32 GROUP_cc_SETPRESENT_TmmDl_Data(TmmDl_Data*) { return 0; }
extern "C" void GROUP_cc_FREE_TccDl_Data(TccDl_Data*) {}
extern "C" void GROUP_cc_FREE_TCcch_Data(TCcch_Data*) {}
extern "C" void GROUP_cc_FREE_TDchD_Data(TDchD_Data*) {}
extern "C" void GROUP_cc_FREE_TmmDl_Data(TmmDl_Data*) {}
