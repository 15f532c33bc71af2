// The octets of a libosmocore message buffer, which is freed (for the tests that use
// libosmocore as a peer).
#pragma once

#include "cs_types.h"

extern "C" {
#include <osmocom/core/msgb.h>
}

#include <vector>

inline std::vector<UINT8> TakeOctets(msgb* message)
{
    std::vector<UINT8> octets(msgb_data(message), msgb_data(message) + msgb_length(message));
    msgb_free(message);
    return octets;
}
