// The start stub: the user application is not part of the firmware; the SDK finds its image in
// flash and enters it.
#include "app.h"
#include "sdk_platform.h"

extern "C" void AppMain(HANDLE*)
{
    Sdk_Init();
}
