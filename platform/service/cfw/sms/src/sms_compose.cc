// The composer: a text and a destination become one SMS-SUBMIT send body, a series of
// concatenated parts, or stored-message records (SMS-SUBMIT or SMS-DELIVER).
#include <algorithm>
#include <cstring>

#include "cfw_cfg.h"
#include "cfw_events.h"
#include "cfw_sms_pdu.h"
#include "cos.h"
#include "sms_internal.h"
#include "sul.h"
#include "sxs_io.h"
#include "tm.h"

namespace {

using cfw_sms::OctetWriter;

constexpr UINT32 kTrace = SXS_TRC_MODULE(26) | SXS_TRC_LEVEL(2);
// Bit 3 of Concat asks for stored records instead of send bodies; the low two bits then choose the
// message type.
constexpr UINT8 kRecordMode = 0x08;
constexpr UINT8 kTypeDeliver = 0;
constexpr UINT8 kTypeSubmit = 1;
constexpr UINT8 kBodyHeader = 15;          // Path, Concat, AddressLen, Address[11], DataLen
// Both limits fill the same space: 160 septets of 7 bits are 140 octets.
constexpr UINT16 kSeptetsSingle = 160, kOctetsSingle = 140;
// The six header octets leave 134 of 140. In septets they cost seven, 48 bits plus one fill bit,
// which leaves 153 of 160.
constexpr UINT16 kSeptetsPerPart = 153, kOctetsPerPart = 134;
// Part number and part count each travel in one octet of the header.
constexpr UINT16 kMaxParts = 255;
// Header length, element identifier for an 8-bit reference, element length; the reference, the
// part count and the part number follow.
constexpr UINT8 kPartHeader[] = {0x05, 0x00, 0x03};
constexpr UINT8 kUdhi = 0x40;

enum class Alphabet { Gsm7, Octets };

// What every message or part of one request shares.
struct Plan {
    bool records;
    UINT8 type;             // kTypeSubmit or kTypeDeliver
    // Goes unconverted into a record's first octet, so the caller must pass it in the coding the
    // store expects.
    UINT8 status;
    CFW_SMS_PARAMETER param;
    UINT8 scCount;          // TON/NPI plus digits
    UINT8 address[24];      // TP-DA / TP-OA field: length, TON/NPI, digits
    UINT8 addressSize;
    Alphabet alphabet;
    // Filled for SMS-DELIVER alone.
    UINT8 scts[7];
};

// The TPDU of one message or part into `w`. `part` and `parts` are 0 for a single message.
void WriteTpdu(const Plan& plan, OctetWriter& w, const UINT8* text, UINT16 chars, UINT8 mr, UINT8 part, UINT8 parts)
{
    const bool header = parts != 0;
    // A single message has 0 for both and so counts as its own last part.
    const bool lastOrOnly = part == parts;
    // A sent series asks for a status report on its last part only, so one report comes back
    // instead of one per part. Records keep the setting in every part.
    const UINT8 ssr = plan.records || lastOrOnly ? (plan.param.ssr & 1) : 0;
    UINT8 first = static_cast<UINT8>(ssr << 5 | (plan.param.rp & 1) << 7 | (header ? kUdhi : 0));
    // In a submit, 0x10 announces a relative validity period, which matches the single TP-VP octet
    // written below.
    first |= plan.type == kTypeSubmit ? 0x11 : 0x10;
    w.Put(first);
    if (plan.type == kTypeSubmit) { w.Put(mr); }
    w.Put({plan.address, plan.addressSize});
    w.Put(plan.param.pid);
    w.Put(plan.param.dcs);
    if (plan.type == kTypeSubmit) { w.Put(plan.param.vp); } else { w.Put(plan.scts); }
    const UINT8 headerOctets = header ? 6 : 0;
    if (plan.alphabet == Alphabet::Gsm7) {
        // TP-UDL counts septets here, with the header as seven: a full part gives 153 + 7 = 160.
        w.Put(static_cast<UINT8>(chars + (header ? 7 : 0)));
        if (header) {
            w.Put(kPartHeader);
            // The reference is the request's own MR and must be equal in all parts, or the
            // receiver cannot join them. The TP-MR in `mr` differs from part to part.
            w.Put({plan.param.mr, parts, part});
            // One fill bit puts the text on the septet boundary behind the 48-bit header.
            if (chars > 0) {
                // The first character fills the rest of the fill bit's octet ('A', 0x41, becomes
                // 0x82), so the encoder can start the others on an octet boundary. A full part
                // then takes 6 + 1 + 133 = 140 octets.
                w.Put(static_cast<UINT8>((text[0] & 0x7F) << 1));
                ++text;
                --chars;
            }
        }
        if (chars > 0) {
            // The encoder writes straight into the buffer, so the room is checked beforehand,
            // rounded up to whole octets: 152 characters need 133.
            if (w.Room() < (chars * 7u + 7) / 8) {
                w.MarkFailed();
            } else {
                w.Skip(SUL_Encode7Bit(text, w.Here(), chars));
            }
        }
    } else {
        w.Put(static_cast<UINT8>(chars + headerOctets));
        if (header) {
            w.Put(kPartHeader);
            w.Put({plan.param.mr, parts, part});
        }
        w.Put({text, chars});
    }
}

// One send body: the body header, then the TPDU from offset 15. Its size, 0 when it does not fit.
UINT16 WriteBody(const Plan& plan, std::span<UINT8> body, const UINT8* text, UINT16 chars, UINT8 mr, UINT8 part,
                 UINT8 parts)
{
    if (body.size() <= kBodyHeader) { return 0; }
    std::memset(body.data(), 0, kBodyHeader);
    auto* req = reinterpret_cast<cfw_sms::SendBody*>(body.data());
    req->Path = plan.param.bearer & 3;
    // Set on every part but the last, and clear for a single message.
    req->Concat = part != parts ? 1 : 0;
    req->AddressLen = plan.scCount;
    std::memcpy(req->Address, &plan.param.nNumber[1], plan.scCount);
    OctetWriter w(body.subspan(kBodyHeader));
    WriteTpdu(plan, w, text, chars, mr, part, parts);
    if (w.Failed()) { return 0; }
    req->DataLen = static_cast<UINT8>(w.Size());
    return static_cast<UINT16>(kBodyHeader + w.Size());
}

// One 176-octet record: status, SC address, TPDU, zero filler. False when it does not fit.
bool WriteRecord(const Plan& plan, std::span<UINT8> record, const UINT8* text, UINT16 chars, UINT8 mr, UINT8 part,
                 UINT8 parts)
{
    // The clearing also supplies the zero filler behind the TPDU.
    std::memset(record.data(), 0, record.size());
    OctetWriter w(record);
    w.Put(plan.status);
    w.Put(plan.scCount);
    w.Put({&plan.param.nNumber[1], plan.scCount});
    WriteTpdu(plan, w, text, chars, mr, part, parts);
    return !w.Failed();
}

void CurrentTimeStamp(UINT8* scts)
{
    TM_SYSTEMTIME now{};
    TM_FileTimeToSystemTime(TM_GetTime(), &now);
    // The zone given as 0 here is overwritten below.
    TM_SMS_TIME_STAMP t{now.uYear, now.uMonth, now.uDay, now.uHour, now.uMinute, now.uSecond, 0};
    sms_tool_SMSTime_TO_SCTS(t, scts);
    // The time service keeps its zone in quarter hours, finer than the stamp's hours.
    scts[6] = cfw_sms::ZoneOctet(TM_GetTimeZone());
}

UINT32 Fail(CFW_EV* ev, UINT32 param2, UINT32 result)
{
    ev->nEventId = EV_CFW_SIM_COMPOSE_PDU_RSP;
    ev->nParam1 = 0;
    ev->nParam2 = param2;
    ev->nType = 0xF0;
    return result;
}

}  // namespace

namespace cfw_sms {

// Gathers what all parts share into a Plan, then writes one block or a series. On success the
// caller owns the memory: for nType 0 the block in nParam1, for nType 1 the parts in nParam1 and
// their table in nParam2. Callers must test the return value, since several refusals leave the
// event untouched.
UINT32 Compose(UINT8 Concat, UINT8 SMSStatus, const UINT8* pData, UINT16 nDataSize, const CFW_DIALNUMBER* pNumber,
               const CFW_SMS_PARAMETER& param, CFW_EV* pEvent)
{
    if (pEvent == nullptr || (pData == nullptr && nDataSize != 0)) { return SMS_CODER_REFUSED; }
    Plan plan{};
    plan.param = param;
    plan.records = (Concat & kRecordMode) != 0;
    plan.type = kTypeSubmit;
    if (plan.records) {
        plan.type = Concat & 0x03;
        if (plan.type != kTypeDeliver && plan.type != kTypeSubmit) { return SMS_CODER_REFUSED; }
    }
    plan.status = SMSStatus;

    // Destination: length in digits, then TON/NPI and BCD.
    if (pNumber != nullptr && pNumber->pDialNumber != nullptr && pNumber->nDialNumberSize != 0) {
        // Must start below 24, because the conversion checks the incoming value before it
        // overwrites it.
        UINT8 stackLen = 0;
        if (SUL_UserDialNum2StackDialNum(const_cast<CFW_DIALNUMBER*>(pNumber), &plan.address[1], &stackLen) != 0) {
            pEvent->nType = 0xF0;
            return SMS_CODER_REFUSED;
        }
        const bool plus = pNumber->pDialNumber[0] == '+';
        // Counts digits, not octets, and leaves out the plus: "+491234" gives 6, while the whole
        // field takes 5 octets.
        plan.address[0] = static_cast<UINT8>(pNumber->nDialNumberSize - (plus ? 1 : 0));
        plan.addressSize = static_cast<UINT8>(stackLen + 1);
    } else {
        // Without a number the field is still written, as a zero length and a type octet.
        plan.address[0] = 0;
        plan.address[1] = pNumber != nullptr ? pNumber->nType : 129;
        plan.addressSize = 2;
    }

    if (plan.param.nNumber[0] == 0) { return SMS_CODER_REFUSED; }
    // The parameters hold 11 octets behind the count.
    plan.scCount = std::min<UINT8>(plan.param.nNumber[0], cfw_sms::kScAddressMax);
    const UINT8 mr = plan.param.mr;

    // The scheme is not normalised here, so a value carrying a class, such as 0x11, is refused.
    switch (plan.param.dcs) {
    case 0x00: plan.alphabet = Alphabet::Gsm7; break;
    case 0x04: case 0x08: plan.alphabet = Alphabet::Octets; break;
    case 0x20: case 0x24: case 0x28:
        return Fail(pEvent, 0x10000u | mr, SMS_CODER_REFUSED);
    default: return SMS_CODER_REFUSED;
    }
    const bool gsm7 = plan.alphabet == Alphabet::Gsm7;
    // Taken once, so all parts of a series bear the same time.
    if (plan.type == kTypeDeliver) { CurrentTimeStamp(plan.scts); }

    const UINT16 single = gsm7 ? kSeptetsSingle : kOctetsSingle;
    const UINT16 perPart = gsm7 ? kSeptetsPerPart : kOctetsPerPart;
    // 160 septets still fit one message; 161 become two parts of 153 and 8.
    if (nDataSize <= single) {
        const UINT32 size = plan.records ? SMS_RECORD_SIZE : kBodyHeader + SMS_MAX_SEND_TPDU + 1u;
        auto* out = static_cast<UINT8*>(CSW_Malloc(size));
        if (out == nullptr) { return SMS_CODER_NO_MEMORY; }
        const bool ok = plan.records ? WriteRecord(plan, {out, size}, pData, nDataSize, mr, 0, 0)
                                     : WriteBody(plan, {out, size}, pData, nDataSize, mr, 0, 0) != 0;
        if (!ok) {
            CSW_Free(out);
            return SMS_CODER_REFUSED;
        }
        pEvent->nEventId = EV_CFW_SIM_COMPOSE_PDU_RSP;
        pEvent->nParam1 = static_cast<UINT32>(reinterpret_cast<uintptr_t>(out));
        pEvent->nParam2 = 0x10000u | mr;
        pEvent->nType = 0;
        return 0;
    }

    // 255 parts at most, the last one short of full.
    if (nDataSize >= kMaxParts * perPart) { return SMS_CODER_REFUSED; }
    // Rounds up: 306 septets give 2 parts, 307 give 3.
    const UINT32 parts = (nDataSize + perPart - 1u) / perPart;
    const UINT32 slot = plan.records ? SMS_RECORD_SIZE : kBodyHeader + SMS_MAX_SEND_TPDU;
    auto* bodies = static_cast<UINT8*>(CSW_Malloc(parts * slot));
    auto* table = static_cast<UINT32*>(CSW_Malloc(parts * sizeof(UINT32)));
    if (bodies == nullptr || table == nullptr) {
        if (bodies != nullptr) { CSW_Free(bodies); }
        if (table != nullptr) { CSW_Free(table); }
        sxs_fprintf(kTrace, "SMS: no memory for %u parts", parts);
        return SMS_CODER_NO_MEMORY;
    }
    UINT8* at = bodies;
    for (UINT32 j = 1; j <= parts; ++j) {
        const UINT16 offset = static_cast<UINT16>((j - 1) * perPart);
        const UINT16 chars = static_cast<UINT16>(std::min<UINT32>(perPart, nDataSize - offset));
        // Wraps within the octet: from 254, the third part gets 0.
        const UINT8 partMr = static_cast<UINT8>(mr + j - 1);
        UINT32 size = 0;
        if (plan.records) {
            size = WriteRecord(plan, {at, slot}, pData + offset, chars, partMr, static_cast<UINT8>(j),
                               static_cast<UINT8>(parts)) ? SMS_RECORD_SIZE : 0;
        } else {
            size = WriteBody(plan, {at, slot}, pData + offset, chars, partMr, static_cast<UINT8>(j),
                             static_cast<UINT8>(parts));
        }
        // One failed part discards the whole series, so the caller never receives an incomplete
        // one.
        if (size == 0) {
            CSW_Free(bodies);
            CSW_Free(table);
            return SMS_CODER_REFUSED;
        }
        // Part number, part count, TP-MR and size, from the top octet down: record 1 of 2 with MR
        // 5 gives 0x010205B0. The size fits its octet, as a slot is at most 179.
        table[j - 1] = j << 24 | parts << 16 | static_cast<UINT32>(partMr) << 8 | (size & 0xFF);
        sxs_fprintf(kTrace, "Send Long SMS Total[%d] Current[%d] MR[%d]\n", parts, j, partMr);
        // Advances by the size written, not by the slot, so send bodies lie packed and a reader
        // must add up the table's sizes to find each one.
        at += size;
    }
    pEvent->nEventId = EV_CFW_SIM_COMPOSE_PDU_RSP;
    pEvent->nParam1 = static_cast<UINT32>(reinterpret_cast<uintptr_t>(bodies));
    pEvent->nParam2 = static_cast<UINT32>(reinterpret_cast<uintptr_t>(table));
    pEvent->nType = 1;
    return 0;
}

}  // namespace cfw_sms

// Composes with the SIM's default SMS parameters. If they cannot be read, their error code is
// returned and the event is marked failed with both parameters 0, so there is nothing to free.
extern "C" UINT32 sms_tool_ComposePDU(UINT8 Concat, UINT8 SMSStatus, UINT8* pData, UINT16 nDataSize,
                                      CFW_DIALNUMBER* pNumber, CFW_SIM_ID nSimId, CFW_EV* pEvent)
{
    if (pEvent == nullptr) { return SMS_CODER_REFUSED; }
    CFW_SMS_PARAMETER param{};
    const UINT32 paramResult = CFW_CfgGetDefaultSmsParam(&param, nSimId);
    if (paramResult != 0) {
        pEvent->nEventId = EV_CFW_SIM_COMPOSE_PDU_RSP;
        pEvent->nParam1 = pEvent->nParam2 = 0;
        pEvent->nType = 0xF0;
        return paramResult;
    }
    return cfw_sms::Compose(Concat, SMSStatus, pData, nDataSize, pNumber, param, pEvent);
}
