/*
 * Test support that passes stack reports to the framework as raw message bodies and collects the
 * events that come back. StartNetwork loads the configuration, powers the framework on and then
 * installs RecordShell as the default procedure, so events meant for the shell land in one static
 * list. That list outlives a test, which is why SetUp empties it.
 */
#include "nw_script.h"

#include "cfw_cfg.h"
#include "cfw_events.h"
#include "cfw_notify.h"
#include "cfw_sat.h"
#include "cos.h"

namespace nw_test {

namespace {

std::vector<Ev>& Shell()
{
    static std::vector<Ev> v;
    return v;
}

UINT32 RecordShell(CFW_EV* ev)
{
    Shell().push_back({ev->nEventId, ev->nParam1, ev->nParam2, CFW_SHELL_UTI, ev->nType, ev->nFlag});
    return 0;
}

}  // namespace

std::vector<Ev> AppEvents(UINT32 id)
{
    std::vector<Ev> out;
    for (const COS_EVENT& e : cfw_test::App()) {
        if (e.nEventId == id) {
            // nParam3 packs three fields: 0x003F0001 gives UTI 63, type 0 and SIM 1.
            out.push_back({e.nEventId, e.nParam1, e.nParam2, static_cast<UINT16>(e.nParam3 >> 16),
                           static_cast<UINT8>(e.nParam3 >> 8), static_cast<UINT8>(e.nParam3)});
        }
    }
    return out;
}

std::vector<Ev> ShellEvents(UINT32 id)
{
    std::vector<Ev> out;
    for (const Ev& e : Shell()) {
        if (e.id == id) { out.push_back(e); }
    }
    return out;
}

Bytes Cs(UINT8 status, UINT16 lac, UINT8 roaming, const UINT8 (&plmn)[3], UINT8 cause)
{
    // The LAC follows the three PLMN bytes high byte first: 0x0102 becomes 1, 2.
    return cfw_test::BodyOf(api_NwCsRegStatusInd_t{
        status, {plmn[0], plmn[1], plmn[2], static_cast<UINT8>(lac >> 8), static_cast<UINT8>(lac)}, {0, 7}, roaming,
        cause});
}

Bytes Ps(UINT8 status, UINT8 cause, UINT16 lac, UINT16 cell)
{
    return cfw_test::BodyOf(api_NwPsRegStatusInd_t{status, cause,
                                                   {0x00, 0xF1, 0x10, static_cast<UINT8>(lac >> 8), static_cast<UINT8>(lac), 5},
                                                   {static_cast<UINT8>(cell >> 8), static_cast<UINT8>(cell)}, 0, 1});
}

Bytes Qual(UINT8 rssi, UINT8 rxQual) { return cfw_test::BodyOf(api_QualReportCnf_t{rssi, rxQual}); }

void NwTest::SetUp()
{
    CfwTest::SetUp();
    Shell().clear();
    // A refresh state left by an earlier test would change how the shell handles the next one.
    for (UINT8& r : gSatFreshComm) { r = 0; }
}

void StartNetwork()
{
    // The NV record is loaded before the framework starts, as at the module's bring-up.
    ASSERT_EQ(NV_Init(), 0);
    (void)CFW_CfgInit();
    cfw_test::PowerOn();
    ASSERT_EQ(CFW_RegSysDefaultProc(RecordShell), ERR_SUCCESS);
}

void Register()
{
    StartNetwork();
    cfw_test::FromStack(API_NW_CSREGSTATUS_IND, CFW_SIM_0, Cs(1));
}

// Converts ticks at 16384 per second to milliseconds; the extra 1 makes up for the division
// rounding down, so 16384 ticks sleep 1001.
void Wait(UINT32 ticks) { (void)COS_Sleep(ticks * 1000 / 16384 + 1); }

}  // namespace nw_test
