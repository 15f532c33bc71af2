// Received messages: the checked reading of their TPDU and the new-message records the
// application gets, in the SIM's SMS format (text with or without header fields, or PDU).
#include <algorithm>
#include <cstring>
#include <cstdio>

#include "cfw_cfg.h"
#include "cfw_events.h"
#include "cfw_notify.h"
#include "cos.h"
#include "sms_mt_internal.h"
#include "sul.h"

namespace cfw_sms {

namespace {

constexpr UINT8 kBodyHead = 13;   // AddressLen, Address[11], DataLen
constexpr UINT8 kFoUdhi = 0x40;   // TP-UDHI: the user data begin with a header
constexpr UINT8 kIeiPorts8 = 0x04, kIeiPorts16 = 0x05;

// The view trusts the length octet at position 12, so the context must hold 13 octets plus that
// many.
std::span<const UINT8> TpduOf(const MtContext& mt) { return {mt.pInMsg + kBodyHead, mt.pInMsg[12]}; }

// Values outside the list, 0x00 included, share code 0, so the original octet cannot be recovered
// from the result.
UINT8 PidCode(UINT8 pid)
{
    switch (pid) {
    case 0x22: case 0x23: return 1;
    case 0x26: return 3;
    case 0x32: return 4;
    case 0x25: return 5;
    case 0x24: return 6;
    default: return 0;
    }
}

// The text of a received message: decoded septets, or the octets behind the header; zero octets
// for the reserved alphabet; nothing for compressed data.
UINT16 TextOf(const ReceivedTpdu& t, UINT8 alphabet, UINT8 compressed, UINT8* out)
{
    if (compressed != 0) { return 0; }
    const bool header = (t.fo & 0x40) != 0;
    if (alphabet == 0) {
        // ReadReceived refuses more than 160 septets, which is what makes this size enough.
        UINT8 septets[160] = {};
        // Whole octets can yield one septet too many: 7 septets fill 7 octets, whose 56 bits
        // decode to 8. TP-UDL cuts the extra one off.
        const UINT16 got = std::min<UINT16>(SUL_Decode7Bit(t.ud.data(), septets, static_cast<UINT16>(t.ud.size())), t.udl);
        // Text behind a header starts on a septet boundary: a header of 5 octets and its length
        // octet take 48 bits, so the text begins after 7 septets. The limit to `got` keeps the
        // subtraction below from going negative.
        const UINT16 skip = header ? std::min<UINT16>(HeaderSeptets(t.headerLength), got) : 0;
        std::memcpy(out, septets + skip, got - skip);
        return static_cast<UINT16>(got - skip);
    }
    // The extra octet is the header's length octet. ReadReceived has checked that both lie inside
    // the user data, so the size below cannot wrap.
    const size_t skip = header ? t.headerLength + 1u : 0;
    const UINT16 n = static_cast<UINT16>(t.ud.size() - skip);
    if (alphabet == 3) {
        std::memset(out, 0, n);
    } else {
        std::memcpy(out, t.ud.data() + skip, n);
    }
    return n;
}

// Node, record and `extra` octets of data share one zeroed block, so freeing the node frees
// everything and fields left unset read as 0. `node` is written only on success.
template <typename Rec>
Rec* NewRecord(size_t extra, UINT8 type, UINT16 storage, const MtContext& mt, UINT32* node)
{
    const size_t size = sizeof(CFW_NEW_SMS_NODE) + sizeof(Rec) + extra;
    auto* block = static_cast<UINT8*>(CSW_Malloc(static_cast<UINT32>(size)));
    if (block == nullptr) { return nullptr; }
    std::memset(block, 0, size);
    auto* n = reinterpret_cast<CFW_NEW_SMS_NODE*>(block);
    auto* rec = reinterpret_cast<Rec*>(block + sizeof(CFW_NEW_SMS_NODE));
    n->pNode = rec;
    n->nStorage = storage;
    // 0xFFFF marks a message that is not part of a longer one.
    n->nConcatPrevIndex = mt.isLongerMsg != 0 ? 0 : 0xFFFF;
    n->nConcatCurrentIndex = mt.nIndex;
    n->nType = type;
    *node = static_cast<UINT32>(reinterpret_cast<uintptr_t>(n));
    return rec;
}

// The data are laid out as address length, service centre address, TPDU. With an address of 7
// octets and a TPDU of 20, the size is 28 and the TPDU starts at pData[8].
UINT32 PduRecord(const MtContext& mt, UINT8 type, UINT16 tpUdl, UINT8 status, UINT32* node)
{
    // The address field has 11 octets; a larger length would run into the length octet and the
    // TPDU behind it.
    const UINT8 scLength = std::min<UINT8>(mt.pInMsg[0], 11);
    const UINT16 size = static_cast<UINT16>(1 + scLength + mt.pInMsg[12]);
    auto* rec = NewRecord<CFW_SMS_PDU_INFO>(size, type, mt.nSmsStorageID, mt, node);
    if (rec == nullptr) { return SMS_CODER_NO_MEMORY; }
    rec->nTpUdl = tpUdl;
    rec->nDataSize = size;
    rec->nStatus = status;
    rec->pData[0] = scLength;
    std::memcpy(rec->pData + 1, mt.pInMsg + 1, scLength);
    std::memcpy(rec->pData + 1 + scLength, mt.pInMsg + kBodyHead, mt.pInMsg[12]);
    return 0;
}

// A posted event takes the blocks with it; when posting fails they still belong here and are
// freed. A `multipart` of 0 means there is none.
void Post(UINT32 event, UINT32 node, UINT32 multipart, CFW_SIM_ID sim)
{
    if (CFW_PostNotifyEvent(event, node, multipart, CFW_TRANS_ID(0, sim), 0) != 0) {
        CSW_Free(reinterpret_cast<void*>(static_cast<uintptr_t>(node)));
        if (multipart != 0) { CSW_Free(reinterpret_cast<void*>(static_cast<uintptr_t>(multipart))); }
    }
}

}  // namespace

// `at` moves through the TPDU and each step checks the room left before reading. The spans and
// pointers in `out` refer to the TPDU's own memory, so they last only as long as it does. After
// false, `out` may be partly filled.
bool ReadReceived(std::span<const UINT8> tpdu, ReceivedTpdu& out)
{
    size_t at = 0;
    auto has = [&](size_t n) { return at + n <= tpdu.size(); };
    if (!has(1)) { return false; }
    out.fo = tpdu[at++];
    out.mti = out.fo & 0x03;
    if (out.mti == 2) {
        if (!has(1)) { return false; }
        out.mr = tpdu[at++];
    }
    if (!has(2)) { return false; }
    out.addressDigits = tpdu[at];
    out.addressType = tpdu[at + 1];
    // Two digits share an octet and an odd one takes a whole octet: 11 digits need 6. The limit of
    // 20 digits keeps the address within 10 octets, the room the joining code has for an
    // originator.
    const size_t bcd = (out.addressDigits + 1u) / 2u;
    if (out.addressDigits > 20 || !has(2 + bcd)) { return false; }
    out.addressBcd = tpdu.subspan(at + 2, bcd);
    at += 2 + bcd;
    if (out.mti == 2) {
        // Two timestamps of 7 octets and the status octet. A status report ends here, leaving the
        // user-data fields at their defaults.
        if (!has(15)) { return false; }
        out.scts = &tpdu[at];
        out.dt = &tpdu[at + 7];
        out.st = tpdu[at + 14];
        return true;
    }
    // PID, DCS, a timestamp of 7 octets and TP-UDL.
    if (!has(10)) { return false; }
    out.pid = tpdu[at];
    out.dcs = tpdu[at + 1];
    out.scts = &tpdu[at + 2];
    out.udl = tpdu[at + 9];
    at += 10;
    UINT8 cls = 0, alphabet = 0, compressed = 0;
    sms_mt_SmsParseDCS(out.dcs, &cls, &alphabet, &compressed);
    // TP-UDL counts septets for uncompressed 7-bit text and octets otherwise: 10 septets are 70
    // bits, rounded up to 9 octets, and 160 septets give exactly 140.
    const size_t octets = alphabet == 0 && compressed == 0 ? (out.udl * 7u + 7u) / 8u : out.udl;
    if ((alphabet == 0 && compressed == 0 && out.udl > 160) || octets > 140 || !has(octets)) { return false; }
    out.ud = tpdu.subspan(at, octets);
    if ((out.fo & 0x40) != 0) {
        // The length octet and the header it announces must fit in the user data; TextOf relies on
        // this when it skips them.
        if (out.ud.empty() || out.ud[0] + 1u > out.ud.size()) { return false; }
        out.headerLength = out.ud[0];
        out.header = ReadHeader(out.ud.subspan(1, out.headerLength));
    }
    return true;
}

UINT16 TextOfPart(const MtContext& mt, UINT8* out)
{
    // Read anew from the part's own body, so a held part needs no decoded fields kept beside it.
    ReceivedTpdu t;
    if (!ReadReceived(TpduOf(mt), t)) { return 0; }
    UINT8 cls = 4, alphabet = 3, compressed = 0;
    sms_mt_SmsParseDCS(t.dcs, &cls, &alphabet, &compressed);
    return TextOf(t, alphabet, compressed, out);
}

UINT32 PassOnDeliver(const MtContext& mt, CFW_SIM_ID sim)
{
    ReceivedTpdu t;
    if (!ReadReceived(TpduOf(mt), t)) { return sms_mt_SmsPPErrorReq(SMS_RP_CAUSE_BAD_TPDU, sim); }
    UINT8 format = 1;
    (void)CFW_CfgGetSmsFormat(&format, sim);
    // Joining needs the option, a text format and a valid sequence number. The range check matters
    // because Join uses the number minus 1 as an array slot.
    const bool joins = mt.isListLongFirst != 0 && format != 0 && t.header.concat && t.header.count > 1 &&
                       t.header.current >= 1 && t.header.current <= t.header.count;
    const UINT32 r = joins ? Join(mt, t, sim) : PostDeliver(mt, sim, {});
    // A failure returns before the RP-ACK. A result of 0 from Join may also mean that the part is
    // only being held, and it is acknowledged all the same.
    if (r != 0) { return r; }
    return sms_mt_SmsPPAckReq(sim);
}

UINT32 PostDeliver(const MtContext& mt, CFW_SIM_ID sim, std::span<const UINT8> joined)
{
    ReceivedTpdu t;
    if (!ReadReceived(TpduOf(mt), t)) { return SMS_CODER_REFUSED; }
    UINT8 format = 1, show = 0;
    (void)CFW_CfgGetSmsFormat(&format, sim);
    (void)CFW_CfgGetSmsShowTextModeParam(&show, sim);
    UINT8 cls = 4, alphabet = 3, compressed = 0;
    sms_mt_SmsParseDCS(t.dcs, &cls, &alphabet, &compressed);
    UINT8 own[160] = {};
    const bool isJoined = !joined.empty();
    const UINT8* text = isJoined ? joined.data() : own;
    // A joined text has at most 255 parts of 160 octets, 40800 in all, so its length fits 16 bits.
    const UINT16 length = isJoined ? static_cast<UINT16>(joined.size()) : TextOf(t, alphabet, compressed, own);

    UINT32 multipart = 0;
    // Part numbers go along only when a part is delivered on its own; a joined message is already
    // whole.
    if (t.header.concat && !isJoined) {
        auto* m = static_cast<CFW_SMS_NEW_MULTIPART*>(CSW_Malloc(sizeof(CFW_SMS_NEW_MULTIPART)));
        if (m == nullptr) { return SMS_CODER_NO_MEMORY; }
        *m = {t.header.count, t.header.current, t.header.reference};
        multipart = static_cast<UINT32>(reinterpret_cast<uintptr_t>(m));
    }
    UINT32 node = 0;
    UINT32 event = EV_CFW_NEW_SMS_IND;
    UINT32 r = 0;
    if (format == 0) {
        // The length passed is the octets of user data, not TP-UDL: 20 septets are reported as 18.
        r = PduRecord(mt, 0x20, static_cast<UINT16>(t.ud.size()), 1, &node);
    } else if (show != 0) {
        auto* rec = NewRecord<CFW_SMS_TXT_HRD_V1_IND>(length, 0x21, mt.nSmsStorageID, mt, &node);
        if (rec != nullptr) {
            rec->oa_size = static_cast<UINT8>(t.addressBcd.size());
            std::memcpy(rec->oa, t.addressBcd.data(), t.addressBcd.size());
            rec->tooa = _GetRealTOOA(t.addressType);
            // The first address octet is its type, so a length of 7 leaves 6 octets of number,
            // starting at pInMsg[2].
            if (mt.pInMsg[0] > 1) {
                rec->tosca = _GetRealTOOA(mt.pInMsg[1]);
                rec->sca_size = static_cast<UINT8>(std::min<UINT8>(mt.pInMsg[0], 11) - 1);
                std::memcpy(rec->sca, mt.pInMsg + 2, rec->sca_size);
            }
            sms_mt_SerializeTime(&rec->scts, t.scts);
            // The joined text no longer carries a header, so the flag announcing one is cleared.
            rec->fo = isJoined ? static_cast<UINT8>(t.fo & ~kFoUdhi) : t.fo;
            rec->pid = PidCode(t.pid);
            // The alphabet takes the low two bits and compression bit 0x10, so alphabet 2 with
            // compression gives 0x12.
            rec->dcs = static_cast<UINT8>((alphabet & 3) | (compressed != 0 ? 0x10 : 0));
            rec->nClass = cls;
            rec->nStorageId = mt.nSmsStorageID;
            rec->nIndex = mt.nIndex;
            rec->nDataLen = length;
            std::memcpy(rec->pData, text, length);
            // Only this record form changes the event for a message with ports; the other two keep
            // EV_CFW_NEW_SMS_IND.
            if (t.header.ports) { event = EV_CFW_NEW_PORT_SMS_IND; }
        }
        r = rec != nullptr ? 0 : SMS_CODER_NO_MEMORY;
    } else {
        auto* rec = NewRecord<CFW_SMS_TXT_NO_HRD_IND>(length, 0x22, mt.nSmsStorageID, mt, &node);
        if (rec != nullptr) {
            rec->oa_size = static_cast<UINT8>(t.addressBcd.size());
            std::memcpy(rec->oa, t.addressBcd.data(), t.addressBcd.size());
            rec->tooa = t.addressType;
            rec->dcs = static_cast<UINT8>((alphabet & 3) | (compressed != 0 ? 0x10 : 0));
            rec->nClass = cls;
            sms_mt_SerializeTime(&rec->scts, t.scts);
            rec->nStorageId = mt.nSmsStorageID;
            rec->nIndex = mt.nIndex;
            rec->nDataLen = length;
            std::memcpy(rec->pData, text, length);
        }
        r = rec != nullptr ? 0 : SMS_CODER_NO_MEMORY;
    }
    if (r != 0) {
        // A failed record leaves no node behind, so the part numbers are the only block to free.
        if (multipart != 0) { CSW_Free(reinterpret_cast<void*>(static_cast<uintptr_t>(multipart))); }
        return r;
    }
    Post(event, node, multipart, sim);
    return 0;
}

UINT32 PassOnStatusReport(const MtContext& mt, CFW_SIM_ID sim)
{
    ReceivedTpdu t;
    if (!ReadReceived(TpduOf(mt), t) || t.mti != 2) { return sms_mt_SmsPPErrorReq(SMS_RP_CAUSE_BAD_TPDU, sim); }
    UINT8 format = 1;
    (void)CFW_CfgGetSmsFormat(&format, sim);
    UINT32 node = 0;
    if (format == 0) {
        // Running out of memory returns before anything is posted or acknowledged.
        if (PduRecord(mt, 0x40, 0, 0, &node) != 0) { return SMS_CODER_NO_MEMORY; }
    } else {
        auto* rec = NewRecord<CFW_SMS_TXT_STATUS_IND>(0, 0x41, 0, mt, &node);
        if (rec == nullptr) { return SMS_CODER_NO_MEMORY; }
        rec->ra_size = static_cast<UINT8>(t.addressBcd.size());
        std::memcpy(rec->ra, t.addressBcd.data(), t.addressBcd.size());
        rec->tora = _GetRealTOOA(t.addressType);
        rec->fo = 2;
        rec->mr = t.mr;
        rec->st = t.st;
        rec->nIndex = mt.nIndex;
        sms_mt_SerializeTime(&rec->scts, t.scts);
        sms_mt_SerializeTime(&rec->dt, t.dt);
    }
    auto* n = reinterpret_cast<CFW_NEW_SMS_NODE*>(static_cast<uintptr_t>(node));
    // Set for both formats, whatever NewRecord took from the context: a report has no neighbouring
    // parts.
    n->nConcatPrevIndex = 0xFFFF;
    Post(EV_CFW_NEW_SMS_IND, node, 0, sim);
    return sms_mt_SmsPPAckReq(sim);
}

}  // namespace cfw_sms
