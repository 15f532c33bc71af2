// The network and GPRS family (slots 54-74) is not in this build: each call answers the family's failure and
// traces it. The family fills these slots here when it is built.
#include "sdk_core.h"
#include "sdk_not_supported.h"

extern "C" void Network_SetStatusChangedCallback(Network_Callback_Func_t callback)
{
    sdk::NotSupported("network", "Network_SetStatusChangedCallback");
}

extern "C" bool Network_StartAttach(void) { return sdk::NotSupported("network", "Network_StartAttach", false); }

extern "C" bool Network_StartDetach(void) { return sdk::NotSupported("network", "Network_StartDetach", false); }

extern "C" bool Network_StartActive(Network_PDP_Context_t context)
{
    return sdk::NotSupported("network", "Network_StartActive", false);
}

extern "C" bool Network_StartDeactive(uint8_t contextID)
{
    return sdk::NotSupported("network", "Network_StartDeactive", false);
}

extern "C" bool Network_GetIp(char* ip, uint8_t size) { return sdk::NotSupported("network", "Network_GetIp", false); }

extern "C" bool Network_GetCellInfoRequst(void)
{
    return sdk::NotSupported("network", "Network_GetCellInfoRequst", false);
}

extern "C" bool Network_GetAttachStatus(uint8_t* attachStatus)
{
    return sdk::NotSupported("network", "Network_GetAttachStatus", false);
}

extern "C" bool Network_GetActiveStatus(uint8_t* activeStatus)
{
    return sdk::NotSupported("network", "Network_GetActiveStatus", false);
}

extern "C" bool Network_GetSignalQuality(Network_Signal_Quality_t* signalQuality)
{
    return sdk::NotSupported("network", "Network_GetSignalQuality", false);
}

extern "C" bool Network_GetStatusInfo(Network_Status_Info_t* statusInfo)
{
    return sdk::NotSupported("network", "Network_GetStatusInfo", false);
}

extern "C" bool Network_SetFlightMode(bool flightMode)
{
    return sdk::NotSupported("network", "Network_SetFlightMode", false);
}

extern "C" bool Network_GetFlightMode(bool* isFlightMode)
{
    return sdk::NotSupported("network", "Network_GetFlightMode", false);
}

extern "C" bool Network_Register(uint8_t* operatorID, Network_Register_Mode_t mode)
{
    return sdk::NotSupported("network", "Network_Register", false);
}

extern "C" bool Network_DeRegister(void) { return sdk::NotSupported("network", "Network_DeRegister", false); }

extern "C" bool Network_SetFrequencyBand(uint8_t freqBand)
{
    return sdk::NotSupported("network", "Network_SetFrequencyBand", false);
}

extern "C" bool Network_GetCurrentOperator(uint8_t* operatorId, Network_Register_Mode_t* mode)
{
    return sdk::NotSupported("network", "Network_GetCurrentOperator", false);
}

extern "C" bool Network_GetOperatorInfo(uint8_t index, uint8_t** operatorId, uint8_t** operatorName)
{
    return sdk::NotSupported("network", "Network_GetOperatorInfo", false);
}

extern "C" bool Network_GetOperatorNameById(uint8_t* operatorId, uint8_t** operatorName)
{
    return sdk::NotSupported("network", "Network_GetOperatorNameById", false);
}

extern "C" bool Network_GetOperatorIdByName(uint8_t* operatorName, uint8_t** operatorId)
{
    return sdk::NotSupported("network", "Network_GetOperatorIdByName", false);
}

extern "C" bool Network_GetAvailableOperatorReq(void)
{
    return sdk::NotSupported("network", "Network_GetAvailableOperatorReq", false);
}

// Until the family is built, its framework events are only traced.
extern "C" void Network_AsyncEventProcess(CFW_EVENT* pEvent)
{
    (void)Trace0(2, "event %u for the %s family, which is not in this build", static_cast<unsigned>(pEvent->nEventId),
                 "network");
}

// Until the family is built, its framework events are only traced.
extern "C" void GPRS_AsyncEventProcess(CFW_EVENT* pEvent)
{
    (void)Trace0(2, "event %u for the %s family, which is not in this build", static_cast<unsigned>(pEvent->nEventId),
                 "GPRS");
}
