// The user-output hook of the HTTP client (its failed connections and requests): a module with
// a console would show them; this firmware has none, so they are dropped.
#include "sdk_core.h"

extern "C" void Http_WriteUart(const uint8_t*, unsigned int) {}
