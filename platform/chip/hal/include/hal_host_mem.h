// What the host's tools may reach through the host link: the chip's memories (the flash and the
// boot ROM only to read) and, in the host build, the firmware's own data, which lives in the
// host program. Register blocks, unmapped space and code are refused, so a wrong address from a
// PC tool gets an error instead of stopping the system.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

[[nodiscard]] BOOL hal_HostMemReadable(UINT32 address, UINT32 size);
[[nodiscard]] BOOL hal_HostMemWritable(UINT32 address, UINT32 size);
// Where a host tool's address points when the tool gives it as a bus master sees it (the USB
// host monitor): the chip's memories get their memory segment back. In the host build the
// firmware's own data lives in the host program, whose addresses the tools read from the map
// records; such an address is taken as it is.
[[nodiscard]] UINT32 hal_HostMemFromPhysical(UINT32 address);
// A host tool's read or write of `size` bytes already checked with the functions above. The tool
// may reach across the ends of the firmware's objects, as on the chip; in the host build those
// ends carry the sanitizer's redzones, which only the host program has, so the copy is unchecked.
void hal_HostMemCopy(VOID* to, const VOID* from, UINT32 size);
// The address lies in code of the image, the firmware's or the application's (on the chip: code
// in internal SRAM, PSRAM or flash; in the host build: the host program's text, or an executable
// segment of an object loaded beside it, as the application is).
[[nodiscard]] BOOL hal_HostMemIsCode(UINT32 address);

#ifdef __cplusplus
}
#endif
