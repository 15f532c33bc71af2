// The image the board runs in, for RR's test programs: no factory store, so the IMEISV that RR
// sends in CIPHERING MODE COMPLETE is the physical layer's built-in default.
#include "tgt_image.h"

constinit const TGT_IMAGE_T g_tgtImage{};
