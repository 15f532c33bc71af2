// The network family's thin calls (SIM 0, UTI 0): registration, flight mode, band, signal,
// status and operators, each answering whether the framework took it; and the status callback.
#include "cfw_cfg.h"
#include "cfw_nw.h"
#include "sdk_core.h"
#include "sdk_network_internal.h"

using sdk::network::kSim;
using sdk::network::kUti;

namespace {

Network_Callback_Func_t g_networkCallback;

}  // namespace

void sdk::network::Send(API_Event_ID_t id, uint32_t param1, uint32_t param2, void* pParam1)
{
    API_Event_t event{.id = id, .param1 = param1, .param2 = param2, .pParam1 = static_cast<uint8_t*>(pParam1),
                      .pParam2 = nullptr};
    if (!SendEventToAppMain(&event) && pParam1 != nullptr) { (void)OS_Free(pParam1); }   // nobody takes it
}

void sdk::network::Report(API_Event_ID_t id, Network_Status_t status, uint32_t param1)
{
    Send(id, param1);
    if (const Network_Callback_Func_t callback = g_networkCallback; callback != nullptr) { callback(status); }
}

void sdk::network::StartAfresh()
{
    g_networkCallback = nullptr;
    StartCellQueryAfresh();
    StartPdpAfresh();
}

extern "C" void Network_SetStatusChangedCallback(Network_Callback_Func_t callback) { g_networkCallback = callback; }

extern "C" bool Network_GetAvailableOperatorReq(void) { return CFW_NwGetAvailableOperators(kUti, kSim) == 0; }

extern "C" bool Network_GetOperatorIdByName(uint8_t* operatorName, uint8_t** operatorId)
{
    return CFW_CfgNwGetOperatorId(operatorId, operatorName) == 0;
}

extern "C" bool Network_GetOperatorNameById(uint8_t* operatorId, uint8_t** operatorName)
{
    return CFW_CfgNwGetOperatorName(operatorId, operatorName) == 0;
}

// The framework's own answer: 0 (false) while `index` is inside its operator table.
extern "C" bool Network_GetOperatorInfo(uint8_t index, uint8_t** operatorId, uint8_t** operatorName)
{
    return CFW_CfgNwGetOperatorInfo(operatorId, operatorName, index) != 0;
}

// The selection mode comes back as the framework's number (see api_network.h).
extern "C" bool Network_GetCurrentOperator(uint8_t* operatorId, Network_Register_Mode_t* mode)
{
    if (mode == nullptr) { return false; }
    UINT8 frameworkMode = 0;
    if (CFW_NwGetCurrentOperator(operatorId, &frameworkMode, kSim) != 0) { return false; }
    *mode = static_cast<Network_Register_Mode_t>(frameworkMode);
    return true;
}

extern "C" bool Network_SetFrequencyBand(uint8_t freqBand) { return CFW_NwSetFrequencyBand(freqBand, kUti, kSim) == 0; }

extern "C" bool Network_SetFlightMode(bool flightMode)
{
    return CFW_SetComm(flightMode ? CFW_DISABLE_COMM : CFW_ENABLE_COMM, 0, kUti, kSim) == 0;
}

extern "C" bool Network_GetFlightMode(bool* isFlightMode)
{
    if (isFlightMode == nullptr) { return false; }
    CFW_COMM_MODE mode = CFW_ENABLE_COMM;
    const UINT32 r = CFW_GetComm(&mode, kSim);
    *isFlightMode = mode == CFW_DISABLE_COMM;
    return r == 0;
}

// The mode goes to the framework's network selection as the same number (see api_network.h).
extern "C" bool Network_Register(uint8_t* operatorID, Network_Register_Mode_t mode)
{
    UINT8 op[6] = {};
    if (operatorID != nullptr) { std::memcpy(op, operatorID, sizeof op); }
    return CFW_NwSetRegistration(op, static_cast<UINT8>(sdk::Raw(mode)), kUti, kSim) == 0;
}

extern "C" bool Network_DeRegister(void) { return CFW_NwDeRegister(kUti, FALSE, kSim) == 0; }

extern "C" bool Network_GetSignalQuality(Network_Signal_Quality_t* signalQuality)
{
    if (signalQuality == nullptr) { return false; }
    return CFW_NwGetSignalQuality(&signalQuality->signalLevel, &signalQuality->bitError, kSim) == 0;
}

// The SDK's record puts the cell id before the radio technology; the framework's the other way.
extern "C" bool Network_GetStatusInfo(Network_Status_Info_t* statusInfo)
{
    CFW_NW_STATUS_INFO info{};
    if (statusInfo == nullptr || CFW_NwGetStatus(&info, kSim) != 0) { return false; }
    statusInfo->status = info.nStatus;
    statusInfo->cause = info.nCause;
    statusInfo->psType = info.PsType;
    statusInfo->csStatusChange = info.nCsStatusChange;
    std::memcpy(statusInfo->areaCode, info.nAreaCode, sizeof statusInfo->areaCode);
    std::memcpy(statusInfo->cellId, info.nCellId, sizeof statusInfo->cellId);
    statusInfo->currRat = info.nCurrRat;
    return true;
}
