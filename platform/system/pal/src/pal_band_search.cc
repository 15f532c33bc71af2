// What the protocol stack asks of the physical layer's search: whether three bands can be
// searched in one scan. Alone in its file so that the stack's users link no more of the layer.
#include "pal_context.h"
#include "pal_mailbox.h"

extern "C" UINT8 pal_GetTriBandSearchSupport(void) { return g_TriBandSearchSuppor; }
