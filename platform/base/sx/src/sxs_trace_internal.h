// What the trace, dump, raise and remote-control files share.
#pragma once

#include <span>

#include "sxs_io.h"

namespace sx {

// The level test of traces and dumps: output on, and the module's level map holds the level or
// the identifier forces the output.
bool TracePasses(u32 id);

// Sends one record of `type` made of `parts` back to back; false when the link has no room.
bool SendRecord(u8 type, std::initializer_list<std::span<const u8>> parts);

// The bytes of an object, for SendRecord.
template <typename T>
std::span<const u8> BytesOf(const T& object) { return {reinterpret_cast<const u8*>(&object), sizeof object}; }

// A dump record: Size bytes from Data, described by a 4-character format.
bool SendDump(u16 id, const ascii (&fmt)[4], const void* data, u16 size);

}  // namespace sx
