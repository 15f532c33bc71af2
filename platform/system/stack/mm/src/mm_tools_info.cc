// The network's names and time, from MM INFORMATION or GMM INFORMATION, for the framework.
#include <algorithm>
#include <cstring>

#include "mm_evt.h"
#include "mm_task.h"
#include "mm_tools.h"

extern "C" const OutEvtDsc_t mm_ONwkInfoInd{MM_NWKINFO_IND, 0, sizeof(mm_NwkInfoInd_t), "MM_NWKINFO_IND"};

// Builds one indication from whichever of the two messages arrived. The element is looked up
// before the output block is prepared, so a message of another type ends here with nothing to send
// or undo.
extern "C" void mm_HdleInformation(void)
{
    const TmmDl_Data* msg = pMMCtx->IRadioMsg;
    if (msg == nullptr) { return; }
    const c_InformationIE_t* ie = nullptr;
    if (msg->Type == ID_mmDl_MM_INFORMATION) { ie = &msg->Data.fld_c_MM_INFORMATION.InformationIE; }
    if (msg->Type == ID_mmDl_GMM_INFORMATION) { ie = &msg->Data.fld_c_GMM_INFORMATION.InformationIE; }
    if (ie == nullptr) { return; }

    if (!mmc_PrepMsg(&mm_ONwkInfoInd, false, 0)) { return; }
    auto* ind = reinterpret_cast<mm_NwkInfoInd_t*>(mm_OutBody());
    // Each length is set only when the network sent the element, so the length tells the receiver
    // whether the value counts.
    if (ie->LocalTimeZone_Present) {
        ind->LocalTimeZoneLen = 1;
        ind->LocalTimeZone = ie->LocalTimeZone;
    }
    if (ie->UniversalTime_Present) {
        ind->UniversalTimeZoneLen = 7;
        std::memcpy(ind->UniversalTimeZone, ie->UniversalTime, 7);
    }
    if (ie->NwkDaylightSavingTime_Present) {
        ind->DaylightSavingTimeLen = 1;
        ind->DaylightSavingTime = ie->NwkDaylightSavingTime;
    }
    // Both names share one field: the full name first, the short one in what it leaves.
    u32 used = 0;
    if (ie->NwkFullName_Present) {
        // A negative bit count is raised to 0 before the cast, which would otherwise turn it into
        // a huge length. Division drops an unfinished octet: 83 bits give 10 octets.
        used = std::min<u32>(static_cast<u32>(std::max<INT32>(ie->NwkFullName.usedBits, 0)) / 8, MM_NWK_NAMES_LEN);
        std::memcpy(ind->NwkNames, ie->NwkFullName.value, used);
        ind->NwkFullNameLen = static_cast<u8>(used);
    }
    if (ie->NwkShortName_Present) {
        // No separator is written: the short name starts right after the full one, at offset
        // NwkFullNameLen, or at 0 without a full name. A full name that fills the field leaves it
        // a length of 0.
        const u32 len = std::min<u32>(static_cast<u32>(std::max<INT32>(ie->NwkShortName.usedBits, 0)) / 8, MM_NWK_NAMES_LEN - used);
        std::memcpy(ind->NwkNames + used, ie->NwkShortName.value, len);
        ind->NwkShortNameLen = static_cast<u8>(len);
    }
    mm_SendMsg(MM_API_MBX);
}
