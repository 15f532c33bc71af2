// The MQTT family (slots 207-215) is not in this build: each call answers the family's failure and
// traces it. The family fills these slots here when it is built.
#include "sdk_not_supported.h"

extern "C" MQTT_Client_t* MQTT_ClientNew(void) { return sdk::NotSupported("MQTT", "MQTT_ClientNew", nullptr); }

extern "C" void MQTT_ClientDestroy(MQTT_Client_t* client) { sdk::NotSupported("MQTT", "MQTT_ClientDestroy"); }

extern "C" MQTT_Error_t MQTT_Connect(MQTT_Client_t* client, const char* domainOrIp, uint16_t port, MQTT_Connection_Callback_t callback, void* arg, const MQTT_Connect_Info_t* connectInfo)
{
    return sdk::NotSupported("MQTT", "MQTT_Connect", MQTT_ERROR_PARAM);
}

extern "C" MQTT_Error_t MQTT_Disconnect(MQTT_Client_t* client)
{
    return sdk::NotSupported("MQTT", "MQTT_Disconnect", MQTT_ERROR_PARAM);
}

extern "C" void MQTT_SetInPubCallback(MQTT_Client_t* client, MQTT_InPub_Callback_t inpubCallback, MQTT_InPub_Data_Callback_t dataInpubCallback, void* arg)
{
    sdk::NotSupported("MQTT", "MQTT_SetInPubCallback");
}

extern "C" MQTT_Error_t MQTT_Subscribe(MQTT_Client_t* client, const char* topic, uint8_t qos, MQTT_Request_Callback_t callback, void* arg)
{
    return sdk::NotSupported("MQTT", "MQTT_Subscribe", MQTT_ERROR_PARAM);
}

extern "C" MQTT_Error_t MQTT_Unsubscribe(MQTT_Client_t* client, const char* topic, MQTT_Request_Callback_t callback, void* arg)
{
    return sdk::NotSupported("MQTT", "MQTT_Unsubscribe", MQTT_ERROR_PARAM);
}

extern "C" MQTT_Error_t MQTT_Publish(MQTT_Client_t* client, const char* topic, const void* payload, uint16_t payloadLen, uint8_t dup, uint8_t qos, uint8_t retain, MQTT_Request_Callback_t callback, void* arg)
{
    return sdk::NotSupported("MQTT", "MQTT_Publish", MQTT_ERROR_PARAM);
}

extern "C" uint8_t MQTT_IsConnected(MQTT_Client_t* client)
{
    return sdk::NotSupported("MQTT", "MQTT_IsConnected", uint8_t{0});
}
