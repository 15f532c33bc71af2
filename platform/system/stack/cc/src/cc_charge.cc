// Advice of charge: the network's charging information reported to the framework and
// acknowledged at once, when the SIM's service table offers the service and the stack is
// configured for it. The service table is read from the card at the first advice of a SIM and
// kept; a read the card does not answer, or answers wrongly, leaves the advice unreported and
// unacknowledged, and the next advice tries again.
#include <algorithm>
#include <array>

#include "cc_internal.h"
#include "sim_exchange.h"
#include "sim_file_table.h"

namespace {

constexpr u8 kSsAocSupported = 0x01;   // api_StackCfg_t.SsSupported
constexpr u8 kAocAllocatedActivated = 0x03;   // service 5: bits 1 and 2 of the table's octet 2
constexpr u8 kSstKept = sizeof(cc_Data_t::SST) - 1;
constexpr u8 kFacilityType = 0x3A;
constexpr UINT32 kChargeAdvice = 125;
constexpr u8 kReturnResultTag = 0xA2, kIntegerTag = 0x02;

sim_Exchanger_t g_exchanger;

// The first octets of the current SIM's EF SST into the copy; the copy stays unread on failure.
void ReadSimSst()
{
    u8 status[SIM_EX_STATUS_OCTETS];
    if (!sim_ExFileStatus(g_exchanger, Cc().SimIndex, API_SIM_EF_SST, status)) { return; }
    const u16 size = static_cast<u16>(status[2] << 8 | status[3]);
    const u8 length = static_cast<u8>(std::min<u16>(size, kSstKept));
    if (length == 0) { return; }
    if (sim_ExReadBinary(g_exchanger, Cc().SimIndex, API_SIM_EF_SST, &Cc().SST[1], 0, length) == SIM_EX_READ_OK) {
        Cc().SST[0] = length;
    }
}

bool AocOffered()
{
    if (Cc().SST[0] == 0) { ReadSimSst(); }
    return Cc().SST[0] >= 2 && (Cc().SST[2] & kAocAllocatedActivated) == kAocAllocatedActivated &&
           (Cc().sap_StackCfg->SsSupported & kSsAocSupported) != 0;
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
