// What the device manager calls in components not built yet. Not built, so not called: each entry
// leaves with the issue that builds it, which adds its call.
// - "Network service, packet data and power-on in the framework": CFW_NwDeRegisterEX, the network
//   service's detach before the module goes away. Until then the switch-off traces "DM: no network
//   service to detach from" rather than pretend to have detached.
#pragma once
