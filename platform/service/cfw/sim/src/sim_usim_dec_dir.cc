// EF DIR records (TS 102 221 13.1): the application identifier and label of one application,
// and the length of alpha identifiers coded as in EF ADN (TS 102 221 annex A).
#include <algorithm>
#include <cstring>

#include "cfw_errors.h"
#include "sim_usim_dec_tlv.h"

using usim_dec::TakeTlv;
using usim_dec::TemplateBody;
using usim_dec::Tlv;

const UINT8 CSW_RID_3G[5] = {0xA0, 0x00, 0x00, 0x00, 0x87};

namespace {

constexpr UINT8 kApplicationTemplateTag = 0x61;
constexpr UINT8 kAidTag = 0x4F;
constexpr UINT8 kLabelTag = 0x50;
constexpr UINT32 kMalformed = 21;

void DecodeAid(std::span<const UINT8> v, CFW_UsimAid& aid, CFW_UsimAidLabel& label)
{
    aid.length = static_cast<UINT8>(std::min(v.size(), sizeof aid.data));
    std::memcpy(aid.data, v.data(), aid.length);
    // RID (5 octets) then the application code (2 octets): 0x1002 for a USIM (TS 101 220 E.1).
    const bool threeGpp = aid.length >= 7 && std::memcmp(aid.data, CSW_RID_3G, sizeof CSW_RID_3G) == 0;
    label.applicationType = threeGpp ? static_cast<UINT16>(aid.data[5] << 8 | aid.data[6]) : 0;
}

void DecodeLabel(std::span<const UINT8> v, CFW_UsimAidLabel& label)
{
    if (v.empty()) {
        label.length = 0;
        return;
    }
    INT16 length = static_cast<INT16>(std::min(v.size(), sizeof label.data));
    CFW_GetAdnAlphaIdLength(v.data(), &length);
    label.length = static_cast<UINT8>(length);
    std::memcpy(label.data, v.data(), label.length);
}

}  // namespace

extern "C" UINT32 CFW_UsimDecodeEfDirRecord(const UINT8* RespData, UINT16 recordLen, CFW_UsimAid* aid,
                                            CFW_UsimAidLabel* label)
{
    if (RespData == nullptr || aid == nullptr || label == nullptr) { return kMalformed; }
    const std::span<const UINT8> record{RespData, std::min<UINT16>(recordLen, CFW_USIM_ANSWER_MAX)};
    if (record.empty() || record[0] != kApplicationTemplateTag) { return kMalformed; }
    *aid = {};
    *label = {};
    std::span<const UINT8> body = TemplateBody(record, kApplicationTemplateTag);
    Tlv t{};
    while (TakeTlv(body, t)) {
        if (t.tag == kAidTag) {
            DecodeAid(t.value, *aid, *label);
        } else if (t.tag == kLabelTag) {
            DecodeLabel(t.value, *label);
        }
    }
    return ERR_SUCCESS;
}

extern "C" void CFW_GetAdnAlphaIdLength(const UINT8* data, INT16* length)
{
    if (data == nullptr || length == nullptr || *length <= 0) {
        if (length != nullptr) { *length = 0; }
        return;
    }
    const INT16 room = *length;
    INT16 n = room;
    if (data[0] == 0x81 && room >= 2) {
        n = static_cast<INT16>(data[1] + 3);     // count, half-page base, then the octets
    } else if (data[0] == 0x82 && room >= 2) {
        n = static_cast<INT16>(data[1] + 4);     // count, 16-bit base, then the octets
    } else if (data[0] == 0x80) {
        // UCS2 characters from octet 1 on: the text ends at the first 0xFFFF character.
        const INT16 lastOdd = static_cast<INT16>(room % 2 != 0 ? room : room - 1);
        for (INT16 i = 1; i < lastOdd; i += 2) {
            if (data[i] == 0xFF && data[i + 1] == 0xFF) {
                n = i;
                break;
            }
        }
    } else {
        n = static_cast<INT16>(std::find(data, data + room, 0xFF) - data);
    }
    *length = std::min(n, room);
}
