// The IoT cloud client family (slots 310-316) is not in this build: each call answers the family's failure and
// traces it. The family fills these slots here when it is built.
#include "sdk_not_supported.h"

extern "C" bool IOTCLOUD_GetConfig(IotCloud_Config_t* config, const char* path)
{
    return sdk::NotSupported("IoT cloud", "IOTCLOUD_GetConfig", false);
}

extern "C" int IOTCLOUD_Connect(IotCloud_t* iotcloud, IotCloud_Config_t* config, const char* configPath)
{
    return sdk::NotSupported("IoT cloud", "IOTCLOUD_Connect", int{-1});
}

extern "C" int IOTCLOUD_Send(IotCloud_t* iotcloud, uint8_t action, uint8_t* data, int len)
{
    return sdk::NotSupported("IoT cloud", "IOTCLOUD_Send", int{-1});
}

extern "C" int IOTCLOUD_DoReceive(IotCloud_t* iotcloud, IotCloud_Packet_Callback_t onOnePacket)
{
    return sdk::NotSupported("IoT cloud", "IOTCLOUD_DoReceive", int{-1});
}

extern "C" bool IOTCLOUD_Ping(IotCloud_t* iotcloud) { return sdk::NotSupported("IoT cloud", "IOTCLOUD_Ping", false); }

extern "C" int IOTCLOUD_GetSocket(IotCloud_t* iotcloud)
{
    return sdk::NotSupported("IoT cloud", "IOTCLOUD_GetSocket", int{-1});
}

extern "C" void IOTCLOUD_Close(IotCloud_t* iotcloud) { sdk::NotSupported("IoT cloud", "IOTCLOUD_Close"); }
