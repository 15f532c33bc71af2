// The servers the SDK's application services reach, by name: the one place a build points them
// elsewhere. Each name is resolved through the active PDP context's DNS servers when it is used;
// the ports are the services' own (the location server and the cloud API on 80, the cloud's
// default MQTT server on 1883, or the server and port that provisioning gives).
#pragma once

namespace sdk {

// The cell-location server: an HTTP POST to "/bs".
constexpr const char kLocationServerHost[] = "lbs.hx41-iot.example";
// The IoT cloud's HTTP API: device registration and provisioning.
constexpr const char kIotCloudApiHost[] = "api.hx41-iot.example";
// The IoT cloud's MQTT server when provisioning names none.
constexpr const char kIotCloudMqttHost[] = "mqtt.hx41-iot.example";

}  // namespace sdk
