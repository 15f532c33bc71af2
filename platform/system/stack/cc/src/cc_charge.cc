// Advice of charge: the network's charging information reported to the framework and
// acknowledged at once, when the card's service table offers the service and the stack is
// configured for it. The service table (a SIM's EF SST, or a USIM's EF UST when the card has no
// EF SST) is read from the card at the first advice and kept while calls run: the card can
// change only once they have all ended. A read the card does not answer, or answers wrongly,
// leaves the advice unreported and unacknowledged, and the next advice tries again.
#include <algorithm>
#include <array>

#include "cc_internal.h"
#include "sim_exchange.h"
#include "sim_file_table.h"

namespace {

constexpr u8 kSsAocSupported = 0x01;   // api_StackCfg_t.SsSupported
// Advice of charge in octet 2 of each table: a SIM's service 5, allocated and activated (bits 1
// and 2); a USIM's service 13, available (bit 5).
constexpr u8 kAocInSst = 0x03;
constexpr u8 kAocInUst = 0x10;
constexpr u8 kSstKept = sizeof(cc_Data_t::SST) - 1;
constexpr u8 kFacilityType = 0x3A;
constexpr UINT32 kChargeAdvice = 125;
constexpr u8 kReturnResultTag = 0xA2, kIntegerTag = 0x02;

sim_Exchanger_t g_exchanger;

// The first octets of the card's service table `file` into the copy; the copy stays unread on
// failure. The file status's result: SIM_EX_READ_NOT_FOUND when the card has no such table.
u8 ReadServiceTable(u8 file)
{
    u8 status[SIM_EX_STATUS_OCTETS];
    const u8 found = sim_ExFileStatusOf(g_exchanger, Cc().SimIndex, file, status);
    if (found != SIM_EX_READ_OK) { return found; }
    const u16 size = static_cast<u16>(status[2] << 8 | status[3]);
    const u8 length = static_cast<u8>(std::min<u16>(size, kSstKept));
    if (length != 0 && sim_ExReadBinary(g_exchanger, Cc().SimIndex, file, &Cc().SST[1], 0, length) == SIM_EX_READ_OK) {
        Cc().SST[0] = length;
        Cc().SstFile = file;
    }
    return found;
}

bool AocOffered()
{
    if (Cc().SST[0] == 0 && ReadServiceTable(API_SIM_EF_SST) == SIM_EX_READ_NOT_FOUND) {
        (void)ReadServiceTable(API_USIM_EF_UST);
    }
    const u8 aoc = Cc().SstFile == API_USIM_EF_UST ? kAocInUst : kAocInSst;
    return Cc().SST[0] >= 2 && (Cc().SST[2] & aoc) == aoc && (Cc().sap_StackCfg->SsSupported & kSsAocSupported) != 0;
}

// FACILITY with a Return Result that holds the invoke identifier alone.
void Acknowledge(u8 invokeId)
{
    const std::array<u8, 8> octets = {static_cast<u8>((Call().TI & 0x0Fu) << 4 | 3), kFacilityType, 5, kReturnResultTag, 3,
                                      kIntegerTag, 1, invokeId};
    (void)cc_SendEncoded(octets.data(), octets.size() * 8, "FACILITY (charge advice acknowledged)");
}

UINT16 ValueOf(const c_Facility_ChargingElement& e)
{
    if (e.Length == 2 && e.Value.items >= 2) { return static_cast<UINT16>(e.Value.data[0] << 8 | e.Value.data[1]); }
    return e.Value.data[0];
}

}  // namespace

void cc_SimIoInit(void) { sim_OpenExchanger(g_exchanger, CC_MBX, CC_TRC | SXS_TRC_LEVEL(1)); }

void cc_HdleChargeAdvice(const c_Facility_IE_Invoke_data& In, api_CrssFacilityIndIE_t& Out)
{
    if (Cc().CurCtx == nullptr || !AocOffered()) { return; }
    Acknowledge(In.Invoke_ID);
    Out.ss_Operation = static_cast<api_SsOperation_t>(kChargeAdvice);
    Out.ss_Code = static_cast<api_SsCode_t>(In.ss_Code.Value);
    Out.Status = 0;
    const c_Facility_IE_Invoke_data_chargingInfo& c = In.chargingInfo;
    api_CrssChargInfo_t& info = Out.crss_ChargInfo;
    const std::array<std::pair<bool, const c_Facility_ChargingElement*>, 7> elements = {{
        {c.e1_Present != 0, &c.e1}, {c.e2_Present != 0, &c.e2}, {c.e3_Present != 0, &c.e3}, {c.e4_Present != 0, &c.e4},
        {c.e5_Present != 0, &c.e5}, {c.e6_Present != 0, &c.e6}, {c.e7_Present != 0, &c.e7},
    }};
    const std::array<UINT16*, 7> fields = {&info.e1, &info.e2, &info.e3, &info.e4, &info.e5, &info.e6, &info.e7};
    for (size_t i = 0; i < elements.size(); ++i) {
        *fields[i] = elements[i].first && In.chargingInfo_Present ? ValueOf(*elements[i].second) : 0xFFFF;
    }
}
