// The SMS family's framework events, in the "API Main Task": the delete answer for its waiting
// caller, the send result, new messages and list answers as the application's events.
#include <algorithm>
#include <array>
#include <cstdio>

#include "cfw_aom.h"
#include "cfw_cfg.h"
#include "cfw_events.h"
#include "cfw_sms.h"
#include "cfw_sms_pdu.h"
#include "sdk_core.h"
#include "sdk_sms.h"
#include "sdk_sms_alphabet.h"
#include "sul.h"

using namespace sdk::sms;

namespace {

constexpr UINT8 kFailed = 0xF0;
constexpr UINT8 kNodeTextWithHeader = 0x21;
constexpr UINT8 kNodeTextNoHeader = 0x22;
constexpr UINT8 kNodePdu = 0x20;
// Received records are compared with 2 for UCS-2, while the sending code compares its parameter
// record with 8: the two constants of this name are not interchangeable.
constexpr UINT8 kDcsUcs2 = 2;
constexpr UINT8 kDcs7Bit = 0;
constexpr size_t kAddressBytes = 21;
// An address field of 21 octets: 42 digits, or 24 packed characters.
constexpr size_t kAddressChars = 2 * kAddressBytes;

// Hands an event and its blocks to the application. Ownership of p1 and p2 ends with this call
// whether it succeeds or not, so a caller must not touch them afterwards, and both must come from
// OS_Malloc.
void Send(API_Event_ID_t id, uint32_t param1 = 0, uint32_t param2 = 0, uint8_t* p1 = nullptr, uint8_t* p2 = nullptr)
{
    API_Event_t event{.id = id, .param1 = param1, .param2 = param2, .pParam1 = p1, .pParam2 = p2};
    if (!SendEventToAppMain(&event)) {
        // Nobody takes the blocks: they are not left behind.
        if (p1 != nullptr) { (void)OS_Free(p1); }
        if (p2 != nullptr) { (void)OS_Free(p2); }
    }
}

// Framework blocks arrive as 32-bit event parameters and go back through CSW_Free, not OS_Free.
// Zero means there is no block and is skipped.
void FreeCfw(UINT32 block)
{
    if (block != 0) { CSW_Free(reinterpret_cast<void*>(static_cast<uintptr_t>(block))); }
}

// An address as text: BCD digits, or for the alphanumeric type packed default-alphabet
// characters. Empty when it cannot be read.
struct AddressText {
    std::array<char, kAddressChars + 1> text{};
    // Tells an absent address from an unreadable one: an empty field gives empty text with ok
    // true, while octets that yield no text give ok false.
    bool ok = false;
};
// Fields longer than 21 octets are cut to that size first, which bounds what both decoders can
// write into the raw buffer.
AddressText ReadAddress(const UINT8* field, UINT8 size, UINT8 type)
{
    AddressText a;
    const UINT8 octets = std::min<UINT8>(size, kAddressBytes);
    // An absent address is no error. Records without header fields depend on this, as their
    // service centre comes in as a null pointer with size 0.
    if (octets == 0) {
        a.ok = true;
        return a;
    }
    std::array<UINT8, kAddressChars + 8> raw{};
    UINT16 n = 0;
    if (type == kTypeAlphanumeric) {
        // Seven octets are 56 bits and so decode to eight septets. A seven-character name leaves
        // the eighth one zero, which is '@' in the GSM default alphabet and would show at the end
        // of the name if it were not dropped.
        UINT16 septets = SUL_Decode7Bit(field, raw.data(), octets);
        // Seven characters fill seven octets and leave a septet of filler bits.
        if (octets % 7 == 0 && septets > 0 && raw[septets - 1] == 0) { --septets; }
        n = static_cast<UINT16>(DefaultToAscii({raw.data(), septets}, {reinterpret_cast<uint8_t*>(a.text.data()), kAddressChars}));
    } else {
        n = SUL_GsmBcdToAscii(field, octets, raw.data());
        std::copy_n(raw.data(), std::min<size_t>(n, kAddressChars), a.text.data());
    }
    // Keeps the terminator inside the array, whichever decoder supplied the count.
    n = static_cast<UINT16>(std::min<size_t>(n, kAddressChars));
    a.text[n] = '\0';
    a.ok = n > 0;
    return a;
}

char PrefixOf(UINT8 type) { return type == kTypeInternational ? '+' : ' '; }

// The fields of a new message, from a record with or without the header fields.
struct NewMessage {
    // A common view of the two record layouts. The pointers borrow from the framework's node and
    // are valid only until the indication handler frees it.
    const UINT8* oa;
    UINT8 oaSize;
    UINT8 tooa;
    const UINT8* sca;
    UINT8 scaSize;
    UINT8 tosca;
    TM_SMS_TIME_STAMP scts;
    UINT8 fo, pid, dcs, cls;
    const UINT8* data;
    UINT16 length;
};

// Tests for the header layout alone and reads everything else as the headerless one, so the caller
// must pass only those two node types.
NewMessage FromRecord(const CFW_NEW_SMS_NODE& node)
{
    if (node.nType == kNodeTextWithHeader) {
        const auto& r = *static_cast<const CFW_SMS_TXT_HRD_V1_IND*>(node.pNode);
        return {r.oa,  r.oa_size, r.tooa, r.sca,    r.sca_size, r.tosca,   r.scts,
                r.fo,  r.pid,     r.dcs,  r.nClass, r.pData,    r.nDataLen};
    }
    const auto& r = *static_cast<const CFW_SMS_TXT_NO_HRD_IND*>(node.pNode);
    // This layout has no service centre, first octet or protocol identifier to copy: they become
    // null or zero, and the header text is then built with an empty centre address.
    return {r.oa, r.oa_size, r.tooa, nullptr, 0, 0, r.scts, 0, 0, r.dcs, r.nClass, r.pData, r.nDataLen};
}

// Builds two blocks for one event: a header with the formatted text line and the concatenation
// fields, and the message content. Both addresses are decoded before anything is allocated, so an
// unreadable one ends in an error event with nothing to free. A failed allocation is reported to
// the application by an event of its own.
void TextMessage(const NewMessage& m, const CFW_SMS_NEW_MULTIPART* part)
{
    const AddressText from = ReadAddress(m.oa, m.oaSize, m.tooa);
    if (!from.ok) {
        (void)Trace0(1, "new msg indication: GsmBcdToAscii 11");
        Send(API_EVENT_ID_SMS_ERROR);
        return;
    }
    const AddressText centre = ReadAddress(m.sca, m.scaSize, m.tosca);
    if (!centre.ok) {
        (void)Trace0(1, "new msg indication: GsmBcdToAscii 22");
        Send(API_EVENT_ID_SMS_ERROR);
        return;
    }
    auto* block = static_cast<SMS_Received_Header_t*>(OS_Malloc(sizeof(SMS_Received_Header_t)));
    if (block == nullptr) {
        (void)Trace0(1, "smsHeaderStr OS_Malloc error");
        Send(API_EVENT_ID_MALLOC_FAILED);
        return;
    }
    // An alphanumeric originator has no prefix character: its text starts at once.
    std::array<char, kAddressChars + 2> originator{};
    const size_t start = m.tooa == kTypeAlphanumeric ? 0 : 1;
    // For an alphanumeric sender start is 0 and the copy below overwrites this character.
    // Otherwise it stays: international "123" becomes "+123", and national "123" becomes " 123"
    // with a leading space.
    originator[0] = PrefixOf(m.tooa);
    // The added 1 copies the terminator. The longest case is one prefix, 42 characters and the
    // terminator, which fills the 44 bytes exactly.
    std::memcpy(originator.data() + start, from.text.data(), std::strlen(from.text.data()) + 1);
    *block = SMS_Received_Header_t{};
    block->messageClass = m.cls;
    // A message that is not part of a series has no such record, and its concatenation fields keep
    // the zeros set above.
    if (part != nullptr) {
        block->concatCount = part->count;
        block->concatCurrent = part->current;
        block->concatReference = part->reference;
    }
    char* header = block->text;
    // The zone needs two formats to keep its sign and two digits: -8 goes through %03d, where the
    // sign takes one place, and prints -08, while 8 goes through +%02d and prints +08.
    const TM_SMS_TIME_STAMP& t = m.scts;
    (void)std::snprintf(header, sizeof block->text,
                        t.iZone < 0 ? "\"%s\",,\"%u/%02u/%02u,%02u:%02u:%02u%03d\",%u,%u,%u,%u,\"%c%s\",%u,%u\r\n"
                                    : "\"%s\",,\"%u/%02u/%02u,%02u:%02u:%02u+%02d\",%u,%u,%u,%u,\"%c%s\",%u,%u\r\n",
                        originator.data(), t.uYear, t.uMonth, t.uDay, t.uHour, t.uMinute, t.uSecond, t.iZone, m.tooa, m.fo,
                        m.pid, m.dcs, PrefixOf(m.tosca), centre.text.data(), m.tosca, m.length);
    // One byte more than the message, for the terminator; an empty message therefore still gets a
    // valid block.
    auto* content = static_cast<uint8_t*>(OS_Malloc(m.length + 1u));
    if (content == nullptr) {
        (void)Trace0(1, m.dcs == kDcs7Bit ? "smsContent OS_Malloc error2" : "smsContent OS_Malloc error");
        (void)OS_Free(block);
        Send(API_EVENT_ID_MALLOC_FAILED);
        return;
    }
    // The header line above reports the length as received. Conversion from the default alphabet
    // may change it, so the event carries the converted count instead.
    size_t length = m.length;
    if (m.dcs == kDcs7Bit) {
        length = DefaultToAscii({m.data, m.length}, {content, m.length});
    } else {
        std::memcpy(content, m.data, m.length);
    }
    content[length] = 0;
    // The first parameter is 1 for UCS-2 content and 0 for the rest, the second its length in
    // bytes. Receivers need that length for UCS-2, since such text can contain zero bytes before
    // its end.
    Send(API_EVENT_ID_SMS_RECEIVED, m.dcs == kDcsUcs2 ? 1u : 0u, static_cast<uint32_t>(length),
         reinterpret_cast<uint8_t*>(block), content);
}

void PduMessage(const CFW_NEW_SMS_NODE& node)
{
    // Starts as a value other than PDU format, so a failed read that leaves it untouched ends in
    // the refusal below.
    UINT8 format = 1;
    (void)CFW_CfgGetSmsFormat(&format, kSim);
    if (format != 0) {
        (void)Trace0(1, "new msg indication: Format exception");
        return;
    }
    const auto& pdu = *static_cast<const CFW_SMS_PDU_INFO*>(node.pNode);
    // A PDU that passes its length check is only traced and raises no event; one that fails is
    // reported as an error.
    if (!TracePdu(pdu.pData, pdu.nDataSize)) { Send(API_EVENT_ID_SMS_ERROR); }
}

void SMS_RecvNewMessage_Indictation(const CFW_EVENT& ev)
{
    if (ev.nType != 0) {
        (void)Trace0(1, "new msg indication: nType %u, nothing passed on", ev.nType);
        return;
    }
    // The parameter is taken as a node pointer only after nType has been found to be 0.
    auto* node = reinterpret_cast<CFW_NEW_SMS_NODE*>(static_cast<uintptr_t>(ev.nParam1));
    if (node == nullptr) {
        (void)Trace0(1, "new msg indication: pNewMsgNode is NULL");
        return;
    }
    switch (node->nType) {
    case kNodeTextWithHeader:
    case kNodeTextNoHeader:
        // TextMessage copies what it needs into its own blocks, which is why the node can be freed
        // after the switch.
        TextMessage(FromRecord(*node), reinterpret_cast<const CFW_SMS_NEW_MULTIPART*>(static_cast<uintptr_t>(ev.nParam2)));
        break;
    case kNodePdu:
        PduMessage(*node);
        break;
    default:
        (void)Trace0(1, "new msg indication: node type %u only traced", node->nType);
        break;
    }
    // The node and the concatenation record are the receiver's to free.
    FreeCfw(ev.nParam1);
    FreeCfw(ev.nParam2);
}

// One listed message as the application's record, or nullptr when it is skipped.
SMS_Message_Info_t* ListedMessage(const CFW_SMS_NODE& node)
{
    const UINT8* address;
    UINT8 addressSize, type, dcs;
    const UINT8* data;
    UINT16 length;
    RTC_Time_t time{};
    // A delivered message supplies its originator and time stamp. The other branch reads a
    // submitted one, which gives the destination and leaves the time all zero, so callers must let
    // only these two kinds through.
    if (node.nType == SMS_KIND_TXT_DELIVERED_WITH_HRD) {
        const auto& r = *static_cast<const CFW_SMS_TXT_DELIVERED_WITH_HRD_INFO*>(node.pNode);
        address = r.oa, addressSize = r.oa_size, type = r.tooa, dcs = r.dcs, data = r.data, length = r.length;
        time = RTC_Time_t{.year = r.scts.uYear, .month = r.scts.uMonth, .day = r.scts.uDay, .hour = r.scts.uHour,
                          .minute = r.scts.uMinute, .second = r.scts.uSecond, .timeZone = r.scts.iZone,
                          .timeZoneMinutes = 0};
    } else {
        const auto& r = *static_cast<const CFW_SMS_TXT_SUBMITTED_WITH_HRD_INFO*>(node.pNode);
        address = r.da, addressSize = r.da_size, type = r.toda, dcs = r.dcs, data = r.data, length = r.length;
    }
    auto* info = static_cast<SMS_Message_Info_t*>(OS_Malloc(sizeof(SMS_Message_Info_t)));
    if (info == nullptr) {
        (void)Trace0(1, "SMS_Message_Info_t malloc fail");
        return nullptr;
    }
    std::memset(info, 0, sizeof *info);
    info->index = static_cast<uint8_t>(node.nConcatCurrentIndex);
    // Only the low four bits are the status: 0x13 becomes 3.
    info->status = static_cast<SMS_Status_t>(node.nStatus & 0x0F);
    info->phoneNumberType = static_cast<SMS_Number_Type_t>(type);
    info->time = time;
    // The ok flag is not consulted: a message whose address cannot be read is still listed, with
    // no digits in its number.
    const AddressText number = ReadAddress(address, addressSize, type);
    size_t n = 0;
    if (type == kTypeInternational) { info->phoneNumber[n++] = '+'; }
    // Room left after the optional plus and the terminator. Longer numbers are cut to fit rather
    // than refused.
    const size_t room = sizeof info->phoneNumber - 1 - n;
    const size_t digits = std::min(std::strlen(number.text.data()), room);
    std::memcpy(info->phoneNumber + n, number.text.data(), digits);
    info->phoneNumber[n + digits] = '\0';

    uint8_t* content = nullptr;
    size_t size = 0;
    uint8_t* local = nullptr;
    uint32_t localLength = 0;
    // Conversion is tried only for UCS-2 text, and when it fails control falls to the next branch,
    // which keeps the text as received.
    if (dcs == kDcsUcs2 && SMS_Unicode2LocalLanguage(const_cast<uint8_t*>(data), length, CHARSET_CP936, &local, &localLength)) {
        // The converted text is copied because the application's block must come from OS_Malloc,
        // while the converter's own buffer goes back through CSW_Free.
        content = static_cast<uint8_t*>(OS_Malloc(localLength + 1u));
        if (content != nullptr) {
            std::memcpy(content, local, localLength);
            size = localLength;
        }
        CSW_Free(local);
    } else if (dcs == kDcsUcs2) {
        // Text the local set has no characters for is still the application's message: it
        // gets the UCS-2 as received, with its coding named.
        (void)Trace0(1, "list sms: message %u listed in UCS-2", node.nConcatCurrentIndex);
        content = static_cast<uint8_t*>(OS_Malloc(length + 1u));
        if (content != nullptr) {
            std::memcpy(content, data, length);
            size = length;
            info->dataCoding = SMS_DATA_CODING_UCS2;
        }
    } else {
        content = static_cast<uint8_t*>(OS_Malloc(length + 1u));
        if (content != nullptr) {
            size = dcs == kDcs7Bit ? DefaultToAscii({data, length}, {content, length}) : length;
            if (dcs != kDcs7Bit) { std::memcpy(content, data, length); }
        }
    }
    // One check serves all three branches above. The record must be released here, since it is not
    // handed out without its data.
    if (content == nullptr) {
        (void)Trace0(1, "SMS_Message_Info_t->data malloc fail");
        (void)OS_Free(info);
        return nullptr;
    }
    content[size] = 0;
    info->data = content;
    info->dataLen = static_cast<uint16_t>(size);
    return info;
}

// Marks an unread message read; false when that failed, which ends the answer.
bool MarkRead(const CFW_SMS_NODE& node)
{
    UINT8 uti = 0;
    if (CFW_GetFreeUTI(CFW_SMS_MO_SRV_ID, &uti) != 0) {
        (void)Trace0(1, "list sms: get free uti fail");
        return false;
    }
    // The UTI is released straight after the request, before its result is looked at, so both
    // outcomes give it back.
    const UINT32 r = CFW_SmsSetUnRead2Read(static_cast<UINT8>(node.nStorage), 1, node.nConcatCurrentIndex, uti, kSim);
    (void)CFW_RelaseUsingUTI(CFW_SMS_MO_SRV_ID, uti);
    if (r != 0) {
        (void)Trace0(1, "list sms: CFW_SmsSetUnRead2Read fail 0x%x", static_cast<unsigned>(r));
        return false;
    }
    return true;
}

// Turns the framework's list answer into one event per text message. The high 16 bits of nParam2
// hold the message count, so 0x00030000 means three. nParam1 points to an array whose first
// element is its number of entries, followed by the block addresses.
void SMS_ListMessage_rsp(const CFW_EVENT& ev)
{
    if (ev.nType != 0) {
        (void)Trace0(1, "list sms: nType 0x%x, param1 0x%x", ev.nType, static_cast<unsigned>(ev.nParam1));
        return;
    }
    auto* list = reinterpret_cast<UINT32*>(static_cast<uintptr_t>(ev.nParam1));
    const UINT16 count = static_cast<UINT16>(ev.nParam2 >> 16);
    for (UINT16 i = 0; list != nullptr && i < count; ++i) {
        CFW_SMS_NODE* node = nullptr;
        if (CFW_SmsGetMessageNode(list, i, &node, kSim) != 0 || node == nullptr) {
            (void)Trace0(1, "list sms: some one message node exception");
            continue;
        }
        // An unread message is marked read before the application sees it. If that fails the loop
        // ends; this node is freed here because the break skips the release at the loop's end.
        if (node->nStatus == SMS_STATUS_UNREAD && !MarkRead(*node)) {
            CSW_Free(node);
            break;
        }
        if (node->nType == SMS_KIND_TXT_DELIVERED_WITH_HRD || node->nType == SMS_KIND_TXT_SUBMITTED_WITH_HRD) {
            if (SMS_Message_Info_t* info = ListedMessage(*node); info != nullptr) {
                // The shared Send helper does not fit here: on failure it would free the record
                // but not the data block hanging from it.
                API_Event_t event{.id = API_EVENT_ID_SMS_LIST_MESSAGE, .param1 = 0, .param2 = 0,
                                  .pParam1 = reinterpret_cast<uint8_t*>(info), .pParam2 = nullptr};
                if (!SendEventToAppMain(&event)) {
                    (void)OS_Free(info->data);
                    (void)OS_Free(info);
                }
            }
        } else if (node->nType == SMS_KIND_PDU) {
            // Messages stored as PDUs are traced for diagnosis and produce no event.
            const auto& pdu = *static_cast<const CFW_SMS_PDU_INFO*>(node->pNode);
            (void)Trace0(1, "list sms: PDU message %u", node->nConcatCurrentIndex);
            (void)TraceStoredPdu(pdu.pData, pdu.nDataSize);
        } else {
            (void)Trace0(1, node->nType == 8 ? "ERR_AT_CMS_RFQ_FAC_NOT_IMP" : "ERR_AT_CMS_UNKNOWN_ERROR");
        }
        CSW_Free(node);
    }
    // What was not taken, and the array itself, are the receiver's to free.
    if (list != nullptr) {
        // Runs over the array's own entry count, not the message count, and passes over entries
        // that are 0. The array goes last because the loop still reads it.
        for (UINT32 i = 0; i < list[0]; ++i) { FreeCfw(list[1 + i]); }
        CSW_Free(list);
    }
    (void)Trace0(1, "SMS_ListMessage_rsp end");
}

// Only traces. With nType 0, the nParam1 values 0 and 1 are the known ones and pass silently.
void OnInfo(const CFW_EVENT& ev)
{
    if (ev.nType == kFailed) {
        (void)Trace0(1, "msg buffer overflow indication: CfwEvent.nType == 0xF0");
    } else if (ev.nType != 0) {
        (void)Trace0(1, "msg buffer overflow indication: exception happened");
    } else if (ev.nParam1 > 1) {
        (void)Trace0(1, "msg buffer overflow indication: unknown CfwEvent.nParam1 value");
    }
}

}  // namespace

// Writes two hexadecimal characters per octet and changes *pLen from octets to characters, so 3
// becomes 6. The buffer needs at least twice the octet count, and a caller that wants a terminated
// string must leave room for it and add it, as TracePdu does.
extern "C" BOOL SMS_PDUBCDToASCII(UINT8* pBCD, UINT16* pLen, UINT8* pStr)
{
    if (pBCD == nullptr || pLen == nullptr || pStr == nullptr) {
        (void)Trace0(1, "BCD to ASCII: pointer is NULL");
        return FALSE;
    }
    std::memset(pStr, 0, 2u * *pLen);
    (void)SUL_hex2ascii(pBCD, *pLen, pStr);
    *pLen = static_cast<UINT16>(2u * *pLen);
    return TRUE;
}

extern "C" void SMS_AsyncEventProcess(CFW_EVENT* pEvent)
{
    COS_Assert(pEvent != nullptr, "ASSERTION FAILED");
    const CFW_EVENT& ev = *pEvent;
    switch (ev.nEventId) {
    // This branch wakes the task blocked in SMS_DeleteMessage, so it has to run in a different
    // task from that caller.
    case EV_CFW_SMS_DELETE_MESSAGE_RSP:
        OnDeleteAnswer(ev);
        break;
    case EV_CFW_SMS_LIST_MESSAGE_RSP:
        SMS_ListMessage_rsp(ev);
        break;
    case EV_CFW_SMS_READ_MESSAGE_RSP:
    case EV_CFW_SMS_WRITE_MESSAGE_RSP:
    case EV_CFW_CB_MSG_IND:
    case EV_CFW_CB_PAGE_IND:
        (void)Trace0(1, "SMS event %u: nType 0x%x", static_cast<unsigned>(ev.nEventId), ev.nType);
        break;
    case EV_CFW_SMS_SEND_MESSAGE_RSP:
        Send(API_EVENT_ID_SMS_SENT);
        break;
    case EV_CFW_NEW_SMS_IND:
        SMS_RecvNewMessage_Indictation(ev);
        break;
    case EV_CFW_SMS_INFO_IND:
        OnInfo(ev);
        break;
    default:
        (void)Trace0(1, "SMS Get Async Event:  Unknown EventId = %u\n ", static_cast<unsigned>(ev.nEventId));
        break;
    }
}
