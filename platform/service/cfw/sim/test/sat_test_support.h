// Proactive commands as the stack interface task hands them to the framework.
#pragma once

#include <cstring>
#include <vector>

#include "cfw_fixture.h"
#include "cfw_sim_core.h"

namespace sat_test {

// The API_SIM_FETCH_IND body of a command, `length` octets said fetched.
inline std::vector<UINT8> FetchBody(const std::vector<UINT8>& cmd, UINT16 length)
{
    api_SimFetchInd_t body{};
    body.Length = length;
    std::memcpy(body.Data, cmd.data(), std::min(cmd.size(), sizeof body.Data));
    const auto* p = reinterpret_cast<const UINT8*>(&body);
    return std::vector<UINT8>(p, p + sizeof body);
}

inline void Fetch(const std::vector<UINT8>& cmd, CFW_SIM_ID sim = CFW_SIM_0)
{
    cfw_test::FromStack(API_SIM_FETCH_IND, sim, FetchBody(cmd, static_cast<UINT16>(cmd.size())));
}

}  // namespace sat_test
