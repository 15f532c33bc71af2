// What the procedures on stored messages (list, delete, mark read) share: their context, the
// request's registration, the storage a request resolves to, and the folding of storage errors
// into the codes the application sees.
#pragma once

#include "cfw_aom.h"
#include "cfw_cfg.h"
#include "cfw_sim.h"
#include "cfw_sms_store.h"

namespace cfw_sms {

constexpr UINT8 kModuleStorage = 1;
constexpr UINT8 kSimStorage = 2;
constexpr UINT16 kStoredUtiOffset = 0x2000;   // the SIM service answers these procedures here

struct StoredContext {
    UINT16 nUTI_UserInput;
    UINT16 nUTI_Internal;
    UINT8 nLocation;          // kModuleStorage or kSimStorage
    UINT16 nIndex;            // message number; 0 with a status
    UINT8 nStatus;            // framework status mask
    UINT16 nListCount;
    UINT16 nListStartIndex;
    UINT32* nListAddr;        // the list result: entry 0 the count, then the message blocks
    UINT8 state;
    UINT8 recordStatus;       // framework status of the message a procedure read first
    UINT8 record[SMS_ME_RECORD_SIZE];
};

// Checks the UTI and SIM, allocates the context and registers `proc` in the general service.
UINT32 StartStored(PFN_AO_PORC proc, const StoredContext& init, CFW_SIM_ID sim);

// Storage 0 becomes the SIM's preferred storage, which must be the module store or the SIM.
UINT32 ResolveStorage(UINT8 requested, CFW_SIM_ID sim, UINT8* storage);

// Messages a storage holds at most: the card's record count, or every number of the module store.
UINT16 TotalOf(UINT8 storage, CFW_SIM_ID sim);

// A storage's or the card's error as the stored-message procedures report it.
UINT32 MappedError(UINT32 code);

// Posts the procedure's one result and ends it.
void FinishStored(HAO hAo, const StoredContext& ctx, CFW_SIM_ID sim, UINT32 event, UINT32 p1, UINT32 p2, UINT8 type);

// The event is the SIM service's answer of this procedure's internal request.
bool IsSimAnswer(const CFW_EV* ev, const StoredContext& ctx, UINT32 event);

// Takes the storage counters down after messages of `status` were deleted (n of them) and sends
// the memory-available report the network is owed for messages refused meanwhile.
void CountDeleted(UINT8 storage, UINT8 status, UINT16 n, bool byStatus, CFW_SIM_ID sim);

}  // namespace cfw_sms
