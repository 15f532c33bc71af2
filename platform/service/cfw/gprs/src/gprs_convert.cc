// The air-interface forms of a context: PDP address and QoS element values, the APN as labels,
// the PCO the activation request carries, and the DNS servers in the PCO of the result.
#include <algorithm>
#include <array>
#include <cstring>

#include "gprs_internal.h"

using namespace gprs;

namespace {

constexpr UINT8 kPdpTypeIetf = 0x01;
constexpr UINT8 kPdpTypeIpv4 = 0x21;

// Every request asks for the subscribed values, whatever the application stored.
constexpr std::array<UINT8, 11> kRequestQos = {0x03, 0x00, 0x1F, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// An IPCP container (protocol 0x8021, length 16) with a Configure-Request for the primary and
// secondary DNS server addresses.
constexpr std::array<UINT8, 19> kIpcpOption = {0x80, 0x21, 0x10, 0x01, 0x00, 0x00, 0x10, 0x81, 0x06, 0x00,
                                               0x00, 0x00, 0x00, 0x83, 0x06, 0x00, 0x00, 0x00, 0x00};

constexpr UINT8 kPcoConfigProtocolPpp = 0x80;
constexpr UINT16 kProtocolPap = 0xC023;
constexpr UINT16 kProtocolIpcp = 0x8021;
constexpr UINT8 kPapAuthenticateRequest = 0x01;
constexpr UINT8 kIpcpHeader = 4;          // code, identifier, 16-bit length
constexpr UINT8 kIpcpPrimaryDns = 0x81;
constexpr UINT8 kIpcpSecondaryDns = 0x83;
constexpr UINT8 kDnsOptionLength = 6;

// Copies the four octets in memory order with no byte swap, and works at any alignment, which
// matters because addresses sit at arbitrary offsets in the PCO.
UINT32 Word(const UINT8* p)
{
    UINT32 w = 0;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The options of one IPCP packet: what they name, or false when one runs past the packet.
bool ReadIpcpOptions(const UINT8* ipcp, UINT32 length, UINT32 (&pair)[2], bool (&found)[2])
{
    if (length < kIpcpHeader) { return false; }
    const UINT32 declared = static_cast<UINT32>(ipcp[2]) << 8 | ipcp[3];
    // The packet ends at its own declared length or at the container's end, whichever comes first.
    // In a 16-byte container a declared 20 gives 16; a declared 2 is raised to the 4 header bytes,
    // so no options are read.
    const UINT32 end = std::min(length, std::max<UINT32>(declared, kIpcpHeader));
    for (UINT32 at = kIpcpHeader; at < end;) {
        if (at + 2 > end) { return false; }
        const UINT8 type = ipcp[at];
        const UINT8 size = ipcp[at + 1];
        // An option's size counts its own type and length octets. A smaller value is malformed,
        // and a size of 0 would keep the loop at the same place for ever.
        if (size < 2 || at + size > end) { return false; }
        if ((type == kIpcpPrimaryDns || type == kIpcpSecondaryDns) && size == kDnsOptionLength) {
            const int which = type == kIpcpPrimaryDns ? 0 : 1;
            // The address follows the two option octets. If the same server is named twice, the
            // later one wins.
            pair[which] = Word(ipcp + at + 2);
            found[which] = true;
        } else if (type == kIpcpPrimaryDns || type == kIpcpSecondaryDns) {
            sxs_fprintf(kTrace, "GPRS: DNS option 0x%x of length %u ignored", type, size);
        }
        at += size;
    }
    return true;
}

}  // namespace

// Writes two type octets and then the address: an IPv4 address gives length 6, no address gives
// length 2. The address may have at most 16 bytes, so pAddress never needs more than 18.
extern "C" UINT32 CFW_GprsPdpAddr2Api(const CFW_GPRS_PDPCONT_INFO* pPdpCont, UINT8* pLength, UINT8* pAddress)
{
    if (pPdpCont == nullptr || pLength == nullptr || pAddress == nullptr ||
        pPdpCont->nPdpAddrSize > CFW_GPRS_PDP_ADDR_MAX - 2 || (pPdpCont->nPdpAddrSize != 0 && pPdpCont->pPdpAddr == nullptr)) {
        return ERR_CFW_INVALID_PARAMETER;
    }
    pAddress[0] = kPdpTypeIetf;
    pAddress[1] = kPdpTypeIpv4;
    if (pPdpCont->nPdpAddrSize != 0) { std::memcpy(pAddress + 2, pPdpCont->pPdpAddr, pPdpCont->nPdpAddrSize); }
    *pLength = static_cast<UINT8>(pPdpCont->nPdpAddrSize + 2);
    return ERR_SUCCESS;
}

// Drops the two type octets without looking at them and keeps the rest, so 6 bytes give a 4-byte
// address. The caller supplies pPdpAddr with room for up to 16 bytes; nPdpType is not touched.
extern "C" UINT32 CFW_GprsPdpApi2Addr(CFW_GPRS_PDPCONT_INFO* pPdpCont, UINT8 nLength, const UINT8* pAddress)
{
    if (pPdpCont == nullptr || pAddress == nullptr || pPdpCont->pPdpAddr == nullptr || nLength < 2 ||
        nLength > CFW_GPRS_PDP_ADDR_MAX) {
        return ERR_CFW_INVALID_PARAMETER;
    }
    pPdpCont->nPdpAddrSize = static_cast<UINT8>(nLength - 2);
    std::memcpy(pPdpCont->pPdpAddr, pAddress + 2, pPdpCont->nPdpAddrSize);
    return ERR_SUCCESS;
}

// Unpacks the first three octets and ignores later ones. For example 0x1B, 0x32, 0x1F gives delay
// 3, reliability 3, peak 3, precedence 2 and mean 31.
extern "C" UINT32 CFW_GprsApi2Qos(CFW_GPRS_QOS* pQos, const UINT8* ApiQos, UINT8 QosLength)
{
    if (pQos == nullptr || ApiQos == nullptr || QosLength < 3 || QosLength > 16) { return ERR_CFW_INVALID_PARAMETER; }
    pQos->nDelay = (ApiQos[0] >> 3) & 0x07;
    pQos->nReliability = ApiQos[0] & 0x07;
    pQos->nPeak = (ApiQos[1] >> 4) & 0x0F;
    pQos->nPrecedence = ApiQos[1] & 0x07;
    pQos->nMean = ApiQos[2] & 0x1F;
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_GprsQos2Api(CFW_GPRS_QOS sQos, UINT8* ApiQos, UINT8* pQosLength)
{
    (void)sQos;
    if (ApiQos == nullptr || pQosLength == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    // The caller's buffer must hold 11 bytes; *pQosLength is only written and not read as the room
    // available.
    std::copy(kRequestQos.begin(), kRequestQos.end(), ApiQos);
    *pQosLength = static_cast<UINT8>(kRequestQos.size());
    return ERR_SUCCESS;
}

// Each dot turns into the length octet of the label after it, and one more octet goes in front:
// "ab.c" becomes 2, a, b, 1, c and returns 5. A result of 0 means nothing was written.
UINT8 gprs::ApnToLabels(const UINT8* apn, UINT8 size, UINT8* out, UINT8 room)
{
    if (size == 0 || apn == nullptr || size + 1u > room) { return 0; }
    UINT32 lengthAt = 0;
    out[0] = 0;
    for (UINT8 i = 0; i < size; ++i) {
        if (apn[i] == '.') {
            lengthAt = i + 1u;
            out[lengthAt] = 0;
        } else {
            out[i + 1u] = apn[i];
            ++out[lengthAt];
        }
    }
    return static_cast<UINT8>(size + 1);
}

UINT8 gprs::BuildPco(const CFW_GPRS_PDPCONT_INFO& def, UINT8* out, UINT8 room)
{
    // PAP goes in only when both user and password are present; one alone is left out of the
    // request.
    const bool pap = def.nApnUserSize != 0 && def.nApnPwdSize != 0;
    // The 6 are code, identifier, the 16-bit length and one size octet for each text. A 2-byte
    // user and a 3-byte password give 11, and a total of 1 + 3 + 11 + 19 = 34; without PAP the
    // total is 20.
    const UINT32 papLength = pap ? def.nApnUserSize + def.nApnPwdSize + 6u : 0;
    const UINT32 total = 1u + (pap ? 3u + papLength : 0u) + kIpcpOption.size();
    // Checked before the first write, so a PCO that does not fit leaves the buffer untouched.
    if (total > room) { return 0; }
    UINT32 at = 0;
    out[at++] = kPcoConfigProtocolPpp;
    if (pap) {
        out[at++] = kProtocolPap >> 8;
        out[at++] = kProtocolPap & 0xFF;
        // The same length appears twice: here in the container's single octet, and below in the
        // PAP packet's own 16-bit field.
        out[at++] = static_cast<UINT8>(papLength);
        out[at++] = kPapAuthenticateRequest;
        out[at++] = 0x00;
        out[at++] = static_cast<UINT8>(papLength >> 8);
        out[at++] = static_cast<UINT8>(papLength);
        out[at++] = def.nApnUserSize;
        std::memcpy(out + at, def.pApnUser, def.nApnUserSize);
        at += def.nApnUserSize;
        out[at++] = def.nApnPwdSize;
        std::memcpy(out + at, def.pApnPwd, def.nApnPwdSize);
        at += def.nApnPwdSize;
    }
    std::copy(kIpcpOption.begin(), kIpcpOption.end(), out + at);
    return static_cast<UINT8>(total);
}

// Collects the servers in local copies and changes pair only after the whole PCO was walked. A
// container or option running past its end therefore leaves both old servers, and a server not
// named keeps its old value.
void gprs::ReadDnsServers(const UINT8* pco, UINT32 length, UINT32 (&pair)[2])
{
    // Octet 0 names the configuration protocol; protocol containers {id, length, contents} follow.
    if (pco == nullptr || length < 1) { return; }
    UINT32 found[2] = {pair[0], pair[1]};
    bool seen[2] = {false, false};
    for (UINT32 at = 1; at < length;) {
        if (at + 3 > length) { return; }
        const UINT16 protocol = static_cast<UINT16>(pco[at] << 8 | pco[at + 1]);
        const UINT8 size = pco[at + 2];
        if (at + 3 + size > length) { return; }
        if (protocol == kProtocolIpcp && !ReadIpcpOptions(pco + at + 3, size, found, seen)) { return; }
        // Containers of other protocols are stepped over the same way. A 16-byte container at
        // offset 1 puts the next one at 20.
        at += 3u + size;
    }
    for (int i = 0; i < 2; ++i) {
        if (seen[i]) { pair[i] = found[i]; }
    }
}
