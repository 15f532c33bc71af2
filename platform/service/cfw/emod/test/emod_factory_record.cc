// The image the engineering mode's tests run in: a factory record that holds SIM 0's IMEISV at
// its place (the record's IMEISVs start at octet 4, nine octets a SIM) and is erased elsewhere.
#include "emod_factory_record.h"

#include <algorithm>
#include <cstring>

#include "tgt_image.h"
#include "tgt_station.h"

namespace emod_test {

// IMEI 49-015420-323751, software version 0x, in the mobile identity's BCD layout.
const std::array<UINT8, 9> kSim0ImeiSv = {0x43, 0x09, 0x51, 0x24, 0x30, 0x32, 0x57, 0x01, 0xF1};

}  // namespace emod_test

namespace {

constexpr UINT32 kImeiSvAt = 4;

INT32 ReadRecord(UINT32 offset, UINT32 size, UINT8* buff)
{
    std::memset(buff, 0xFF, size);
    const UINT32 from = std::max(offset, kImeiSvAt);
    const UINT32 to = std::min(offset + size, kImeiSvAt + TGT_IMEISV_SIZE);
    for (UINT32 at = from; at < to; ++at) { buff[at - offset] = emod_test::kSim0ImeiSv[at - kImeiSvAt]; }
    return 0;
}

}  // namespace

constinit const TGT_IMAGE_T g_tgtImage{.registerDrivers = nullptr,
                                        .modules = {},
                                        .monitorModules = {},
                                        .factoryRead = ReadRecord,
                                        .factorySyncRead = ReadRecord,
                                        .factorySyncWrite = nullptr};
