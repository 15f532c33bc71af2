// The cell-broadcast selection of a SIM built from the contents of its files, and the activation
// body built from the selection. Plain functions over the context: no procedure, no message.
#pragma once

#include <span>

#include "cb_msg.h"
#include "cfw_cb.h"

namespace cfw_cb {

// Empties the selection; reception state and interface type stay.
void ClearSelection(CB_CTX_T& ctx);
// Adds the identifiers of EF CBMI (0x0000 ends the list there too) or EF CBMID to the merged
// list: no duplicates, none of the ranges the selection leaves out, at most CB_MID_MAX.
void AddIdentifiers(CB_CTX_T& ctx, std::span<const UINT8> file, bool zeroEnds);
// Keeps the range words of EF CBMIR.
void TakeRanges(CB_CTX_T& ctx, std::span<const UINT8> file);
// Adds the languages of EF LP (one data coding scheme an octet) or EF ELP (two-letter names).
void AddLanguageCodes(CB_CTX_T& ctx, std::span<const UINT8> file);
void AddLanguageNames(CB_CTX_T& ctx, std::span<const UINT8> file);
// The activation body for the selection.
api_SmsCBActivateReq_t ActivationOf(const CB_CTX_T& ctx);
// Sends the stack the activation for the SIM's selection and interface type.
UINT32 SendActivation(CFW_SIM_ID sim);

}  // namespace cfw_cb
