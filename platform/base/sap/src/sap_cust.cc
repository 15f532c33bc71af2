// The stack's customisation.
#include <algorithm>

#include "sap_cust.h"

// Answers the stack's configuration questions, mostly with fixed values. Two settings are writable
// globals: the black list option is returned as it stands, while the T3380 value is limited each
// time it is read through its getter.
u8 g_stack_sm_t3380_value = SXS_T3380_MAX_S;

// The 9 + 9 + 14 octets fill the 32 bytes, so KcGPRS starts at offset 9 and LOCIGPRS at 18.
u8 GsimUnaware[SXS_GSIM_UNAWARE_BYTES] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0,                          // IMSI: none
    0, 0, 0, 0, 0, 0, 0, 0, 0x07,                       // KcGPRS: no key, key sequence number 7
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,           // LOCIGPRS: no P-TMSI, no signature,
    0x00, 0x00, 0x00, 0xFF, 0xFE, 0x00,                 //   routing area 000000/FFFE/00,
    0x01,                                               //   update status 1
};

extern "C" BOOL sxs_ProtoStackAvail(void) { return TRUE; }
extern "C" BOOL sxs_UsimSupported(void) { return TRUE; }
extern "C" BOOL sxs_SimLimitRfTxPower(void) { return FALSE; }
extern "C" BOOL sxs_SimFastAtr(void) { return FALSE; }
extern "C" BOOL sxs_PsReselect(void) { return FALSE; }
extern "C" BOOL sxs_IsExtULTBFSupported(void) { return TRUE; }
u8 g_stack_black_list_option = 0;

extern "C" u8 sxs_IsBlackListSupported(void) { return g_stack_black_list_option; }
extern "C" BOOL sxs_AdjCellSys3(void) { return FALSE; }

extern "C" u8 sxs_Get_stack_sm_t3380_value(void)
{
    // Limits the result only, not the stored setting: 3 reads as 5, 60 as 30, and 20 stays 20.
    return std::clamp<u8>(g_stack_sm_t3380_value, SXS_T3380_MIN_S, SXS_T3380_MAX_S);
}

extern "C" void PM_ProLPMDisable(void) {}
