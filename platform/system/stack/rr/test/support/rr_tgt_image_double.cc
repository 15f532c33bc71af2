// The image the board runs in, for RR's test programs: an erased factory record, so the IMEISV
// that RR sends in CIPHERING MODE COMPLETE is the physical layer's built-in default.
#include <cstring>

#include "tgt_image.h"

namespace {

INT32 ErasedRecord(UINT32, UINT32 size, UINT8* buff)
{
    std::memset(buff, 0xFF, size);
    return 0;
}

}  // namespace

constinit const TGT_IMAGE_T g_tgtImage{.registerDrivers = nullptr,
                                        .modules = {},
                                        .monitorModules = {},
                                        .factoryRead = ErasedRecord,
                                        .factorySyncRead = ErasedRecord,
                                        .factorySyncWrite = nullptr};
