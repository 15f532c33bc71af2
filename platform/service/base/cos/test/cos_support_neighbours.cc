// Doubles of the OS layer's neighbours: the host trace link (which keeps what it gets).
#include <vector>

#include "cos_support.h"

extern "C" {

namespace {
std::vector<UINT8> g_pending;
UINT8 g_pendingType;
}

void* hal_HstTraceRequestData(UINT8 id, UINT16 size)
{
    g_pendingType = id;
    g_pending.assign(size, 0xA5);   // poisoned: a byte left unwritten shows
    return g_pending.data();
}

void hal_HstTraceDataFilled(void*)
{
    cos_test::g_hostRecords.push_back({g_pendingType, g_pending});
}

}
