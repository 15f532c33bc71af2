// The cell-location family (slots 309) is not in this build: each call answers the family's failure and
// traces it. The family fills these slots here when it is built.
#include "sdk_not_supported.h"

extern "C" bool LBS_GetLocation(Network_Location_t* location, uint8_t bsNumber, int timeoutS, float* longitude, float* latitude)
{
    return sdk::NotSupported("cell location", "LBS_GetLocation", false);
}
