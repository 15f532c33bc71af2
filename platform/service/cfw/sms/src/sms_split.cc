// Splitting a PDU the caller wrote whole (SC-address length, SC address, TPDU) into send bodies:
// one when its user data fits, else concatenated parts behind a header of our own. Every field
// offset is checked against the PDU's size before it is read.
#include <algorithm>
#include <cstring>

#include "cfw_cfg.h"
#include "cfw_sms_pdu.h"
#include "sms_internal.h"

namespace {

constexpr UINT8 kBodyHeader = 15;
constexpr UINT16 kSingleOctets = 140;
constexpr UINT8 kPartOctets7 = 133;   // 152 septets: full parts end on a septet boundary
constexpr UINT8 kPartOctets8 = 134;
constexpr UINT8 kMaxAddressDigits = 20;
constexpr UINT8 kMaxParts = 255;
// 7-bit parts carry the 16-bit reference element: 7 octets with the length octet, 56 bits, so
// the text behind it starts on a septet boundary without fill bits.
constexpr UINT8 kHeader7Octets = 7;
constexpr UINT8 kHeader7Septets = 8;
constexpr UINT8 kHeader8Octets = 6;

struct Layout {
    UINT8 sc;          // SC-address octets (behind the length octet)
    UINT16 first;      // offset of the TPDU's first octet
    UINT8 fields;      // TPDU octets through TP-UDL
    UINT8 udl;         // the caller's TP-UDL
    UINT8 dcs;
    bool gsm7;
    UINT16 userData;   // octets of user data behind TP-UDL
};

bool ReadLayout(std::span<const UINT8> pdu, Layout& out)
{
    if (pdu.empty() || pdu[0] > cfw_sms::kScAddressMax) { return false; }
    out.sc = pdu[0];
    out.first = static_cast<UINT16>(1 + out.sc);
    if (out.first + 3u > pdu.size()) { return false; }
    const UINT8 digits = pdu[out.first + 2];
    if (digits > kMaxAddressDigits) { return false; }
    const UINT16 d = cfw_sms::AddressFieldOctets(digits);
    const UINT8 p = cfw_sms::ValidityOctets(pdu[out.first]);
    out.fields = static_cast<UINT8>(d + p + 5);
    if (out.first + out.fields > pdu.size()) { return false; }
    out.dcs = pdu[out.first + 2 + d + 1];
    out.udl = pdu[out.first + out.fields - 1];
    UINT8 cls = 0, alphabet = 0, compressed = 0;
    sms_mt_SmsParseDCS(out.dcs, &cls, &alphabet, &compressed);
    out.gsm7 = alphabet == 0 && compressed == 0;
    out.userData = static_cast<UINT16>(pdu.size() - out.first - out.fields);
    return true;
}

// Septets of 7-bit user data of `octets` octets: the caller's TP-UDL where it agrees with the
// octet count (possibly wrapped past 255), else every septet the octets hold.
UINT32 SeptetsOf(UINT32 octets, UINT8 udl)
{
    const UINT32 most = octets * 8 / 7;
    for (UINT32 s : {most, most - 1}) {
        if ((s * 7 + 7) / 8 == octets && (s & 0xFF) == udl) { return s; }
    }
    return most;
}

}  // namespace

extern "C" UINT32 sms_mo_PlanPduParts(CFW_SMS_MO_INFO* pInfo, CFW_SIM_ID nSimId)
{
    if (pInfo == nullptr || pInfo->pData == nullptr || nSimId >= CFW_SIM_COUNT) { return SMS_ERR_PDU_INVALID; }
    const std::span<const UINT8> pdu(pInfo->pData, pInfo->nDataSize);
    Layout l{};
    if (!ReadLayout(pdu, l)) { return SMS_ERR_PDU_INVALID; }
    CFW_SMS_PARAMETER param{};
    if (CFW_CfgGetDefaultSmsParam(&param, nSimId) == 0) { pInfo->nMR = param.mr; }
    pInfo->nDCS = l.dcs;
    pInfo->nLongerIndexOffset = l.fields;
    pInfo->nLongerMsgCurrent = 1;
    if (l.userData <= kSingleOctets) {
        pInfo->isLongerMsg = 0;
        pInfo->nLongerMsgCount = 1;
        return 0;
    }
    if (!CFW_GetSMSConcat(nSimId)) { return SMS_ERR_NEEDS_CONCAT; }
    const UINT32 part = l.gsm7 ? kPartOctets7 : kPartOctets8;
    const UINT32 parts = (l.userData + part - 1) / part;
    if (parts > kMaxParts) { return SMS_ERR_PDU_INVALID; }
    const UINT32 lastData = l.userData - (parts - 1) * part;
    pInfo->isLongerMsg = 1;
    pInfo->nLongerMsgID = pdu[l.first + 1];
    pInfo->nLongerMsgCount = static_cast<UINT8>(parts);
    pInfo->nLongerEachPartSize = static_cast<UINT8>(l.fields + kSingleOctets);
    pInfo->nLongerLastUserDataSize = static_cast<UINT16>(lastData + (l.gsm7 ? kHeader7Octets : kHeader8Octets));
    if (l.gsm7) {
        const UINT32 septets = SeptetsOf(l.userData, l.udl);
        const UINT32 before = (parts - 1) * (part * 8 / 7);
        const UINT32 left = septets > before ? septets - before : 0;
        pInfo->nLongerLastUdl = static_cast<UINT8>(kHeader7Septets + std::min<UINT32>(left, lastData * 8 / 7));
    } else {
        pInfo->nLongerLastUdl = static_cast<UINT8>(pInfo->nLongerLastUserDataSize);
    }
    return 0;
}

extern "C" UINT32 sms_mo_BuildPduPart(const CFW_SMS_MO_INFO* pInfo, UINT8 nPart, UINT8 nMR, UINT8 nPath, UINT8* pBody)
{
    if (pInfo == nullptr || pInfo->pData == nullptr || pBody == nullptr) { return SMS_ERR_PDU_INVALID; }
    const std::span<const UINT8> pdu(pInfo->pData, pInfo->nDataSize);
    Layout l{};
    if (!ReadLayout(pdu, l)) { return SMS_ERR_PDU_INVALID; }
    auto* req = reinterpret_cast<cfw_sms::SendBody*>(pBody);
    std::memset(pBody, 0, kBodyHeader);
    req->Path = nPath;
    req->AddressLen = l.sc;
    std::memcpy(req->Address, &pdu[1], l.sc);
    cfw_sms::OctetWriter w({pBody + kBodyHeader, SMS_MAX_SEND_TPDU});
    if (pInfo->isLongerMsg == 0) {
        const auto tpdu = pdu.subspan(l.first);
        w.Put(static_cast<UINT8>((tpdu[0] & ~0x03) | 0x01));
        w.Put(tpdu.subspan(1));
    } else {
        if (nPart == 0 || nPart > pInfo->nLongerMsgCount) { return SMS_ERR_PDU_INVALID; }
        const bool last = nPart == pInfo->nLongerMsgCount;
        const UINT32 part = l.gsm7 ? kPartOctets7 : kPartOctets8;
        const UINT32 offset = (nPart - 1u) * part;
        const UINT32 data = std::min<UINT32>(part, l.userData - offset);
        req->Concat = last ? 0 : 1;
        w.Put(static_cast<UINT8>((pdu[l.first] & ~0x03) | 0x41));
        w.Put(nMR);
        w.Put(pdu.subspan(l.first + 2, l.fields - 3u));
        w.Put(last ? pInfo->nLongerLastUdl : static_cast<UINT8>(l.gsm7 ? 160 : kSingleOctets));
        if (l.gsm7) {
            w.Put({0x06, 0x08, 0x04, 0x00, pInfo->nLongerMsgID, pInfo->nLongerMsgCount, nPart});
        } else {
            w.Put({0x05, 0x00, 0x03, pInfo->nLongerMsgID, pInfo->nLongerMsgCount, nPart});
        }
        w.Put(pdu.subspan(l.first + l.fields + offset, data));
    }
    if (w.Failed()) { return SMS_ERR_PDU_INVALID; }
    req->DataLen = static_cast<UINT8>(w.Size());
    return 0;
}
