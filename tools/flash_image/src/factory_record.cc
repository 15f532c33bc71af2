#include "factory_record.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "factory.h"
#include "hx41_map.h"
#include "vds.h"

namespace flash_image {
namespace {

// The newest valid record of the area, as the module's start picks it.
std::optional<FACTORY_BLOCK_T> Newest(std::span<const std::uint8_t> area)
{
    std::optional<FACTORY_BLOCK_T> newest;
    for (std::uint32_t block = 0; block < FACTORY_BLOCK_COUNT; ++block) {
        FACTORY_BLOCK_T b;
        std::memcpy(&b, area.data() + FACTORY_BLOCK_SIZE * block, sizeof b);
        if (FACTORY_RecordValid(&b) && (!newest || b.sequence > newest->sequence)) { newest = b; }
    }
    return newest;
}

// The digits in the mobile identity's BCD order: the first above the type nibble, then two an
// octet, low nibble first; the last octet's low nibble is the software version's second digit.
void PutImei(std::string_view imei, std::uint8_t (&bcd)[9])
{
    constexpr std::uint8_t kTypeImeiSv = 0x3;
    bcd[0] = static_cast<std::uint8_t>((imei[0] - '0') << 4 | kTypeImeiSv);
    for (int i = 1; i <= 7; ++i) {
        bcd[i] = static_cast<std::uint8_t>((imei[2 * i - 1] - '0') | (imei[2 * i] - '0') << 4);
    }
    bcd[8] = 0xF1;
}

}  // namespace

bool ValidImei(std::string_view imei)
{
    if (imei.size() != 15 || !std::all_of(imei.begin(), imei.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    int sum = 0;
    for (std::size_t i = 0; i < imei.size(); ++i) {
        int d = imei[imei.size() - 1 - i] - '0';
        if (i % 2 == 1) { d = d * 2 > 9 ? d * 2 - 9 : d * 2; }
        sum += d;
    }
    return sum % 10 == 0;
}

bool WriteFactoryImei(std::span<std::uint8_t> flash, std::string_view imei, bool onlyIfNone)
{
    if (flash.size() != HX_FLASH_SIZE || !ValidImei(imei)) { return false; }
    const std::span<std::uint8_t> area = flash.subspan(FACTORY_AREA_OFFSET, FACTORY_AREA_SIZE);
    const std::optional<FACTORY_BLOCK_T> newest = Newest(area);
    if (newest && onlyIfNone) { return true; }
    FACTORY_BLOCK_T record;
    if (newest) {
        record = *newest;
    } else {
        std::memset(&record, 0xFF, sizeof record);
        record.version = FACTORY_VERSION;
        record.sequence = 0;
    }
    PutImei(imei, record.imeiSv[0]);
    record.crc = vds_CRC32(&record, FACTORY_CRC_LENGTH);
    record.crcInverted = ~record.crc;
    // The area erased and the record alone in its first block: the module's start takes it.
    std::fill(area.begin(), area.end(), std::uint8_t{0xFF});
    std::memcpy(area.data(), &record, sizeof record);
    return true;
}

}  // namespace flash_image
