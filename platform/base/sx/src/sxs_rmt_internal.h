// What the remote-control files share: each command's handler and the refusal count.
#pragma once

#include <span>

#include "sxs_rmt.h"

namespace sx {

// A command that cannot be served safely: counted and traced as an error, never executed.
void Refuse(const char* what, u32 value);

void RmtPost(std::span<const u8> data);
void RmtMessage(std::span<const u8> data);
void RmtRead(std::span<const u8> data);
void RmtWrite(std::span<const u8> data);
void RmtCall(std::span<const u8> data);

// Copies `bytes` bytes of memory the host may reach, unit by unit (1, 2 or 4 bytes), so each
// access has the width the host asked for.
void CopyUnits(void* to, const void* from, u32 bytes, u32 unit);

// A command's fixed part, copied out of the receive buffer (which has no alignment).
template <typename T>
bool Take(std::span<const u8> data, T& out)
{
    if (data.size() < sizeof out) { return false; }
    __builtin_memcpy(&out, data.data(), sizeof out);
    return true;
}

}  // namespace sx
