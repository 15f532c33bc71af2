// The IoT cloud client family (slots 310-316): the application's handle over the client's
// working record. Calls without a connection or with bad arguments answer their failure with a
// trace; nothing stops the system.
#include "iotcloud.h"
#include "lwip/sockets.h"
#include "sdk_core.h"

namespace {

// Gatekeeper of the calls that need a connection. It tests only for the working record, which
// IOTCLOUD_Connect creates and Release takes away, and does not look at the state of the socket.
bool Connected(const IotCloud_t* iotcloud)
{
    if (iotcloud != nullptr && iotcloud->cloud != nullptr) { return true; }
    (void)Trace0(1, "Connect first please");
    return false;
}

// Accepts the fixed-length and the variable-length range, both ends included, plus the single OTA
// push action. The range tests rely on the numeric order of the action constants.
bool ValidAction(uint8_t action)
{
    return (action >= IOTCLOUD_FIXED_LENGTH_ACTION_CONTROL && action <= IOTCLOUD_FIXED_LENGTH_ACTION_TRANS_SEND) ||
           (action >= IOTCLOUD_VARIABLE_LENGTH_ACTION_CONTROL && action <= IOTCLOUD_VARIABLE_LENGTH_ACTION_TRANS_SEND) ||
           action == IOTCLOUD_FIXED_LENGTH_ACTION_PUSH_OTA;
}

uint16_t Alive(const IotCloud_Config_t* config) { return config->alive != 0 ? config->alive : kDefaultAlive; }

// Undoes a connection: the descriptor is closed first because its number is stored in the record
// freed next. Clearing the pointer makes a second call do nothing.
void Release(IotCloud_t* iotcloud)
{
    cloud_st* cloud = iotcloud->cloud;
    if (cloud == nullptr) { return; }
    if (cloud->mqtt_fd > 0) {
        (void)lwip_close(cloud->mqtt_fd);
        cloud->mqtt_fd = 0;
    }
    (void)OS_Free(cloud);
    iotcloud->cloud = nullptr;
}

}  // namespace

extern "C" bool IOTCLOUD_GetConfig(IotCloud_Config_t* config, const char* path)
{
    if (config == nullptr || path == nullptr) {
        (void)Trace0(1, "IOTCLOUD_GetConfig param error");
        return false;
    }
    if (parse_config(config, const_cast<char*>(path)) != 0) { return false; }
    if (config->alive == 0) { config->alive = kDefaultAlive; }
    return true;
}

extern "C" int IOTCLOUD_Connect(IotCloud_t* iotcloud, IotCloud_Config_t* config, const char* configPath)
{
    if (iotcloud == nullptr || config == nullptr || configPath == nullptr) {
        (void)Trace0(1, "IOTCLOUD_Connect param error");
        return -1;
    }
    // The handle keeps this pointer, not a copy, and IOTCLOUD_Ping reads the keep-alive time
    // through it, so the configuration must outlive the connection.
    iotcloud->config = config;
    // A reconnect drops the old record before its pointer is overwritten. The handle's cloud must
    // therefore be null or a live record even on the first call.
    Release(iotcloud);
    iotcloud->cloud = cloud_init(config, config->imei, const_cast<char*>(configPath));
    if (iotcloud->cloud == nullptr) { return -1; }
    return cloud_mqtt_connect(iotcloud->cloud, config->did, config->passcode, Alive(config));
}

extern "C" int IOTCLOUD_Send(IotCloud_t* iotcloud, uint8_t action, uint8_t* data, int len)
{
    if (!Connected(iotcloud)) { return -1; }
    if (data == nullptr || len <= 0) {
        (void)Trace0(1, "param error");
        return -1;
    }
    if (!ValidAction(action)) {
        (void)Trace0(1, "action value invalid");
        return -1;
    }
    return cloud_send_data(iotcloud->cloud, action, data, len);
}

extern "C" int IOTCLOUD_DoReceive(IotCloud_t* iotcloud, IotCloud_Packet_Callback_t onOnePacket)
{
    if (!Connected(iotcloud)) { return -1; }
    if (onOnePacket == nullptr) {
        (void)Trace0(1, "param onOnePacket error");
        return -1;
    }
    // The pair lives in this stack frame, so it is valid only until cloud_do_mqtt returns.
    IotCloud_Callback_Arg_t arg{iotcloud, onOnePacket};
    return cloud_do_mqtt(iotcloud->cloud, &arg);
}

extern "C" bool IOTCLOUD_Ping(IotCloud_t* iotcloud)
{
    if (!Connected(iotcloud)) { return false; }
    // The client answers 0 for success, which becomes true here.
    return cloud_mqtt_ping(iotcloud->cloud, iotcloud->config != nullptr ? Alive(iotcloud->config) : kDefaultAlive) == 0;
}

extern "C" int IOTCLOUD_GetSocket(IotCloud_t* iotcloud)
{
    return iotcloud != nullptr && iotcloud->cloud != nullptr ? iotcloud->cloud->mqtt_fd : -1;
}

extern "C" void IOTCLOUD_Close(IotCloud_t* iotcloud)
{
    if (!Connected(iotcloud)) { return; }
    Release(iotcloud);
}
