// The firmware's functions behind the interface table's slots (sdk_itf_slots.h): the SDK's own
// under their names, and sdk_<name> for slots whose name belongs to another library. Slots
// served by the C library, the POSIX layer or the HAL are declared by their own headers.
#pragma once

#include "sdk_itf.h"

#define SDK_SLOT(ret, name, params) extern "C" ret name params;
#define SDK_EXTERN(ret, name, params)
#define SDK_WRAPPED(ret, name, params) extern "C" ret sdk_##name params;
#define SDK_CAST(ret, name, params)
#include "sdk_itf_slots.h"
#undef SDK_SLOT
#undef SDK_EXTERN
#undef SDK_WRAPPED
#undef SDK_CAST

// The table itself, which the user image is entered with.
extern "C" const T_INTERFACE_VTBL_TAG sdk_itf;
