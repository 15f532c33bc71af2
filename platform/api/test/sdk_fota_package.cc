/*
 * Prepends a header carrying two CRCs, one of the region's current flash content and one of the
 * body.
 */
#include "sdk_fota_package.h"

#include <cstring>

#include "fota.h"
#include "fota_helper.h"

namespace sdk_test {

std::string FotaPackage(UINT32 region, UINT32 regionSize, const std::string& body, bool bodyCrcRight)
{
    FOTA_PACK_HEADER_T h{};
    std::memcpy(h.magic, FOTA_PACK_MAGIC, sizeof h.magic);
    h.flashCrc = fotaCalcCrc(reinterpret_cast<const void*>(fotaFlashUncacheMap(region)), regionSize);
    h.flashAddress = region;
    h.flashLength = regionSize;
    // XOR with 1 flips the lowest bit, so the damaged package's CRC can never match its body.
    h.bodyCrc = fotaCalcCrc(body.data(), static_cast<UINT32>(body.size())) ^ (bodyCrcRight ? 0u : 1u);
    h.bodyLength = static_cast<UINT32>(body.size());
    return std::string(reinterpret_cast<const char*>(&h), sizeof h) + body;
}

}  // namespace sdk_test
