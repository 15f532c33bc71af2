// What the file stages share: the emergency codes and language list kept for the system.
#pragma once

#include "cfw_sim.h"

extern UINT8 nECC_Code[5][3];     // up to five codes; 0xFF after the last one
extern UINT8 nUsimECC_Code[4];    // a USIM's first code and its service category
extern CFW_SIM_LP Sim_Lp;

namespace cfw_sim {

// The codes of a GSM EF ECC of `length` octets read: five 3-octet groups at most, unused ones
// (first octet 0xFF) skipped; NULL empties the list.
void SetEccCodes(const UINT8* data, UINT16 length);
// The codes and languages of an earlier run of the framework, forgotten.
void ForgetCodes();
// The languages of EF LP or EF LI, the `length` octets read; false without memory.
bool KeepLanguages(const UINT8* data, UINT16 length);

}  // namespace cfw_sim
