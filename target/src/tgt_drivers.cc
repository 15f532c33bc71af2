// The board registers the image's drivers with the chip support, which names none of them. Alone
// in its file: a test program may give its own registration in its place.
#include "tgt_drivers.h"

#include "tgt_image.h"

extern "C" void tgt_RegisterDrivers(void)
{
    g_tgtImage.registerDrivers();
}
