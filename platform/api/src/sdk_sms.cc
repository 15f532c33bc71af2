// The SMS family (slots 134-145) is not in this build: each call answers the family's failure and
// traces it. The family fills these slots here when it is built.
#include "sdk_core.h"
#include "sdk_not_supported.h"

extern "C" bool SMS_SetFormat(SMS_Format_t format, SIM_ID_t simID)
{
    return sdk::NotSupported("SMS", "SMS_SetFormat", false);
}

extern "C" bool SMS_SetParameter(SMS_Parameter_t* smsParameter, SIM_ID_t simID)
{
    return sdk::NotSupported("SMS", "SMS_SetParameter", false);
}

extern "C" bool SMS_SendMessage(const char* phoneNumber, const uint8_t* message, uint8_t length, SIM_ID_t simID)
{
    return sdk::NotSupported("SMS", "SMS_SendMessage", false);
}

extern "C" bool SMS_SetServerCenterInfo(SMS_Server_Center_Info_t* serverCenterInfo)
{
    return sdk::NotSupported("SMS", "SMS_SetServerCenterInfo", false);
}

extern "C" bool SMS_GetServerCenterInfo(SMS_Server_Center_Info_t* serverCenterInfo)
{
    return sdk::NotSupported("SMS", "SMS_GetServerCenterInfo", false);
}

extern "C" bool SMS_ListMessageRequst(SMS_Status_t smsStatus, SMS_Storage_t storage)
{
    return sdk::NotSupported("SMS", "SMS_ListMessageRequst", false);
}

extern "C" bool SMS_DeleteMessage(uint8_t index, SMS_Status_t status, SMS_Storage_t storage)
{
    return sdk::NotSupported("SMS", "SMS_DeleteMessage", false);
}

extern "C" bool SMS_GetStorageInfo(SMS_Storage_Info_t* storageInfo, SMS_Storage_t storage)
{
    return sdk::NotSupported("SMS", "SMS_GetStorageInfo", false);
}

extern "C" bool SMS_SetNewMessageStorage(SMS_Storage_t storage)
{
    return sdk::NotSupported("SMS", "SMS_SetNewMessageStorage", false);
}

// SMS_GetCharset, SMS_Unicode2LocalLanguage and SMS_LocalLanguage2Unicode: sdk_charset.cc.

// Until the family is built, its framework events are only traced.
extern "C" void SMS_AsyncEventProcess(CFW_EVENT* pEvent)
{
    (void)Trace0(2, "event %u for the %s family, which is not in this build", static_cast<unsigned>(pEvent->nEventId),
                 "SMS");
}
