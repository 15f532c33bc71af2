// A chip with the layer's neighbours doubled and the BCPU program's double at the mailbox; the
// layer's state as after a restart of the firmware.
#pragma once

#include "bcpu_double.h"
#include "hal_fixture.h"
#include "pal_bcpu_doubles.h"
#include "pal_init.h"

// The layer's load state: what a restart of the firmware gives.
void ResetPalState();

class PalBcpuTest : public HalTest {
protected:
    PalBcpuTest() : bcpu(chip)
    {
        pal_doubles::Reset();
        ResetPalState();
    }
    ~PalBcpuTest() override { pal_doubles::FreeHeapBlocks(); }

    // HAL open's step, then layer 1's first initialisation, which starts the BCPU.
    void OpenAndStart(UINT8 bandMap = 0)
    {
        pal_Open();
        pal_Initialisation(PAL_INIT_GLOBAL, bandMap);
    }

    BcpuDouble bcpu;
};
