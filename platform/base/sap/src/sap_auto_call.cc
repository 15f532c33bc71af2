// The stack's auto-call record, which a host tool writes before a restart to arm a production
// test call, on its own so that the framework reaches it without the start-up code.
#include "hx41_map.h"
#include "hx41_ram_layout.h"
#include "sap_map.h"

// In the fixed words of internal SRAM, which the boot loader never clears: the record a host tool
// left outlives the restart it asked for.
static_assert(HX_Cached(HX_STACK_AUTO_CALL_ADDR) + sizeof(STACK_AUTO_CALL_T) <= HX_SRAM_FIXED_END);

extern "C" STACK_AUTO_CALL_T* stack_GetAutoCallStruct(void)
{
    return reinterpret_cast<STACK_AUTO_CALL_T*>(static_cast<uintptr_t>(HX_STACK_AUTO_CALL_ADDR));
}
