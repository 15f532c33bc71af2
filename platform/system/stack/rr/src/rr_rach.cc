// Random-access tables.
#include "rr_rach.h"

// Fixed random-access tables, and the lookup of S by TX-integer code and CCCH combination.
extern "C" const u8 rr_TxInteger[16] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16, 20, 25, 32, 50};
extern "C" const u8 rr_SComb[16] = {41, 52, 58, 86, 115, 41, 52, 58, 86, 115, 41, 52, 58, 86, 115, 41};
extern "C" const u8 rr_SNComb[16] = {55, 76, 109, 163, 217, 55, 76, 109, 163, 217, 55, 76, 109, 163, 217, 55};
extern "C" const u8 rr_MaxRetrans[4] = {1, 2, 4, 7};

extern "C" u8 rr_SOfTxInteger(u8 TxIntegerCode, BOOL CombinedCcch)
{
    // The mask keeps the index within 16 entries: code 7 gives 58 combined, 109 otherwise.
    return (CombinedCcch ? rr_SComb : rr_SNComb)[TxIntegerCode & 0x0F];
}
