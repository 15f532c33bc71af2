// The user-output hook the client tells its failed connections and requests to: a module with a
// console would show them; this firmware has none, so they are dropped.
#include "http_client.h"

extern "C" void Http_WriteUart(const uint8_t*, unsigned int) {}
