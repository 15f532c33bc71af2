// User-data headers: the walker the decoders share, the class of a caller's PDU by its header,
// and the per-SIM concatenation flag the splitter obeys.
#include <algorithm>
#include <array>

#include "cfw_sms_pdu.h"
#include "sms_internal.h"

namespace {

// Walks user-data headers as a chain of elements, each an identifier, a length and that many
// octets. ReadHeader collects concatenation and port data from a header already cut out, while
// CFW_TypeOfSMS locates the header in a whole PDU and stops at the first element that decides the
// class. CFW_GetPduUDHI uses that class to raise the SIM's concatenation flag, which
// CFW_SetSMSConcat writes and CFW_GetSMSConcat reads.
constexpr UINT8 kIeiConcat8 = 0x00;
constexpr UINT8 kIeiPorts8 = 0x04;
constexpr UINT8 kIeiPorts16 = 0x05;
constexpr UINT8 kIeiConcat16 = 0x08;
constexpr UINT8 kIeiSecurity = 0x70;
constexpr UINT8 kUdhi = 0x40;

std::array<BOOL, CFW_SIM_COUNT> g_SMSConcat{};

// Offset of TP-UDL in a caller's PDU (SC-address length octet at 0); 0 when a field lies past
// its end.
UINT16 CallerUdlOffset(std::span<const UINT8> pdu)
{
    if (pdu.empty()) { return 0; }
    // Without an SC address pdu[0] is 0, so first is 1 and the address length sits at 3, behind
    // the message reference. An address field of 8 octets, the protocol and coding octets and no
    // validity period then put TP-UDL at 3 + 8 + 2 = 13.
    const UINT32 first = 1u + pdu[0];
    const UINT32 daLength = first + 2;
    if (daLength >= pdu.size()) { return 0; }
    const UINT32 udl = daLength + cfw_sms::AddressFieldOctets(pdu[daLength]) + 2 + cfw_sms::ValidityOctets(pdu[first]);
    return udl < pdu.size() ? static_cast<UINT16>(udl) : 0;
}

}  // namespace

namespace cfw_sms {

HeaderInfo ReadHeader(std::span<const UINT8> header)
{
    HeaderInfo info;
    size_t at = 0;
    bool first = true;
    while (at + 2 <= header.size()) {
        const UINT8 iei = header[at];
        const UINT8 length = header[at + 1];
        // A truncated element ends the walk before its value is read. Earlier findings are kept,
        // and wellFormed becomes false because at stops short of the end.
        if (at + 2 + length > header.size()) { break; }
        const UINT8* v = &header[at + 2];
        if (first) { info.firstIei = iei; }
        first = false;
        if (iei == kIeiConcat8 && length == 3) {
            // Port data and the first identifier are carried over, so element order does not
            // matter; a later concatenation element replaces an earlier one.
            info = {true, v[0], v[1], v[2], info.ports, info.portWord, info.firstIei, true};
        } else if (iei == kIeiConcat16 && length == 4) {
            info = {true, static_cast<UINT16>(v[0] << 8 | v[1]), v[2], v[3], info.ports, info.portWord, info.firstIei, true};
        } else if (iei == kIeiPorts8 && length == 2) {
            info.ports = true;
            info.portWord = static_cast<UINT32>(v[0]) << 16 | v[1];
        } else if (iei == kIeiPorts16 && length == 4) {
            info.ports = true;
            // The destination port fills the upper half and the source port the lower: 0B 84 23 F0
            // gives 0x0B8423F0.
            info.portWord = static_cast<UINT32>(v[0]) << 24 | static_cast<UINT32>(v[1]) << 16 | v[2] << 8 | v[3];
        }
        at += 2u + length;
    }
    info.wellFormed = at == header.size();
    return info;
}

}  // namespace cfw_sms

// The header-indicator bit is not tested here. CFW_GetPduUDHI tests it first, because without a
// header the message text itself would be walked as elements.
extern "C" UINT8 CFW_TypeOfSMS(CFW_SMS_MO_INFO* pSmsMOInfo)
{
    if (pSmsMOInfo == nullptr || pSmsMOInfo->pData == nullptr) { return SMS_PDU_CLASS_OTHER; }
    const std::span<const UINT8> pdu(pSmsMOInfo->pData, pSmsMOInfo->nDataSize);
    const UINT16 udl = CallerUdlOffset(pdu);
    if (udl == 0 || udl + 1u >= pdu.size()) { return SMS_PDU_CLASS_OTHER; }
    const UINT32 headerStart = udl + 2u;
    const UINT32 headerEnd = std::min<UINT32>(headerStart + pdu[udl + 1], static_cast<UINT32>(pdu.size()));
    // Each element in turn, so a concatenation element behind a port element still counts.
    UINT32 at = headerStart;
    while (at + 1 < headerEnd) {
        const UINT8 iei = pdu[at];
        const UINT8 length = pdu[at + 1];
        if (iei == kIeiConcat8 || iei == kIeiConcat16) { return SMS_PDU_CLASS_CONCAT; }
        if (iei == kIeiSecurity && length == 0 && at + 2 < headerEnd && pdu[at + 2] == 0) { return SMS_PDU_CLASS_SECURED; }
        at += 2u + length;
    }
    return SMS_PDU_CLASS_OTHER;
}

extern "C" UINT32 CFW_GetPduUDHI(CFW_SMS_MO_INFO* pSmsMOInfo, UINT8 nSimID)
{
    if (pSmsMOInfo == nullptr || pSmsMOInfo->pData == nullptr || nSimID >= CFW_SIM_COUNT) { return 0; }
    const UINT32 first = 1u + pSmsMOInfo->pData[0];
    if (first < pSmsMOInfo->nDataSize && (pSmsMOInfo->pData[first] & kUdhi) != 0 &&
        CFW_TypeOfSMS(pSmsMOInfo) == SMS_PDU_CLASS_CONCAT) {
        // The flag is raised here but not cleared for other PDUs, so it stays set until
        // CFW_SetSMSConcat writes it.
        g_SMSConcat[nSimID] = TRUE;
    }
    return 0;
}

extern "C" UINT32 CFW_SetSMSConcat(BOOL bConcat, CFW_SIM_ID nSimID)
{
    if (nSimID >= CFW_SIM_COUNT) { return SMS_ERR_BAD_SIM_INDEX; }
    g_SMSConcat[nSimID] = bConcat;
    // The return value is the stored flag, so a non-zero result after setting TRUE is no error.
    return static_cast<UINT32>(g_SMSConcat[nSimID]);
}

extern "C" BOOL CFW_GetSMSConcat(CFW_SIM_ID nSimID) { return nSimID < CFW_SIM_COUNT ? g_SMSConcat[nSimID] : FALSE; }
