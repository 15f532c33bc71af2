// Supplementary-service notifications carried in call messages: a Facility element with a
// NotifySS operation becomes EV_CFW_CC_CRSSINFO_IND when the SIM's CSSI or CSSU setting is on.
#include "cc_internal.h"
#include "cfw_cfg.h"

using namespace cfw_cc;

namespace {

// Translates a Facility element into a CSSI or CSSU code by looking up its service code and status
// in one table. The element is dropped unless it is valid and a NotifySS, and the matching row
// also names the setting that must be on.
constexpr UINT32 kNotifySs = 16;
constexpr UINT8 kNone = 0xFF;

enum class Setting : UINT8 { Cssi, Cssu };

struct NotifyRow {
    UINT32 code;
    UINT8 status;
    Setting setting;
    UINT8 cssi;   // nParam1
    UINT8 cssu;   // nParam2
};

// Each pair of code and status appears once, so row order does not matter. A row fills one of the
// two codes and leaves the other at kNone: ss_CFU with status 9 posts (0, 0xFF).
constexpr NotifyRow kNotifications[] = {
    {ss_CLIR, 8, Setting::Cssi, 7, kNone},
    {ss_CFA, 4, Setting::Cssi, 2, kNone},   {ss_CFC, 4, Setting::Cssi, 2, kNone},
    {ss_CFB, 4, Setting::Cssi, 2, kNone},   {ss_CFNRY, 4, Setting::Cssi, 2, kNone},
    {ss_CFNRC, 4, Setting::Cssi, 2, kNone},
    {ss_CFA, 9, Setting::Cssi, 1, kNone},   {ss_CFC, 9, Setting::Cssi, 1, kNone},
    {ss_CFB, 9, Setting::Cssi, 1, kNone},   {ss_CFNRY, 9, Setting::Cssi, 1, kNone},
    {ss_CFNRC, 9, Setting::Cssi, 1, kNone},
    {ss_CFU, 9, Setting::Cssi, 0, kNone},   {ss_CFU, 4, Setting::Cssi, 2, kNone},
    {ss_CW, 7, Setting::Cssi, 3, kNone},
    {66, 5, Setting::Cssu, kNone, 2},       // hold
    {66, 6, Setting::Cssu, kNone, 3},       // retrieve
    {81, 10, Setting::Cssu, kNone, 4},      // multiparty
};

}  // namespace

extern "C" void CC_SendCrssInfoNotify(const api_CrssFacilityIndIE_t* pFacilityInd, CFW_SIM_ID nSimId)
{
    if (pFacilityInd == nullptr || !FlagSet(pFacilityInd->StructValid) || pFacilityInd->ss_Operation != kNotifySs) { return; }
    UINT8 cssi = 0, cssu = 0;
    if (CFW_CfgGetSSN(&cssi, &cssu, nSimId) != ERR_SUCCESS) { return; }
    for (const NotifyRow& row : kNotifications) {
        if (row.code != pFacilityInd->ss_Code || row.status != pFacilityInd->Status) { continue; }
        if ((row.setting == Setting::Cssi ? cssi : cssu) == 1) {
            Post(EV_CFW_CC_CRSSINFO_IND, row.cssi, row.cssu, BroadcastTrans(nSimId), 17);
        }
        // The search ends at the match even when its setting is off, and an unknown pair posts
        // nothing.
        return;
    }
}
