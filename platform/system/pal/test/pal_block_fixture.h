// Blocks received through the frame cycle: normal-burst windows asked frame by frame as layer 1
// asks them, executed by the BCPU program on the simulated BCPU, the results read from the
// mailbox and through the layer's getters. The BCPU is started; its equaliser can be replaced by
// the soft-bit fixture, or the samples come from a scripted cell through the receiver front end.
#pragma once

#include <cstdlib>
#include <vector>

#include "pal_frame_fixture.h"
#include "pal_layer_setup.h"
#include "pal_mailbox.h"
#include "pal_mailbox_internal.h"
#include "sim/models/bcpu_model.h"
#include "sim/models/bcpu_side_models.h"
#include "sim/models/rfin_dma_model.h"
#include "sim/models/rx_front_end.h"
#include "sim/models/tcu_model.h"
#include "spc_mailbox.h"

class PalBlockTest : public PalCycleTest {
protected:
    PalBlockTest() : frontEnd(air)
    {
        UseDefaultCalibration();
        const sim::RunResult r = Run([] {
            OpenRadioDrivers();
            palHwInit();
            palStartBcpu();
            // As the layer's initialisation leaves the traffic channel: no ciphering, loops open.
            pal_StopCiphering();
            pal_SetTchLoop(PAL_OPEN_LOOP);
        });
        EXPECT_EQ(r.reason, sim::StopReason::Returned) << r.message;
        chip.Model<sim::BcpuModel>().RfinDma().SetSampleSource(&frontEnd);
    }

    // The window of one burst per slot of `bitmap` in the next frame, into buffer `buffer`.
    static void AskBurst(UINT8 burst, UINT8 bitmap, UINT8 buffer = 0, UINT16 arfcn = 20, INT16 start = 1000, UINT8 tsc = 5)
    {
        pal_NBurstRxWin_t win = NBurstWin(2, start, bitmap, arfcn);
        win.BstIdx = burst;
        win.BufIdx = buffer;
        win.Tsc = tsc;
        pal_SetNBurstRxWin(&win);
    }

    static void ConfigureBuffer(UINT8 buffer, UINT8 type, UINT8 itr)
    {
        pal_RxBufferCfg_t cfg {buffer, type, itr};
        pal_RxBufferCfg(&cfg);
    }

    // The block of buffer `buffer` as the mailbox reports it (n octets), empty when none.
    static std::vector<std::uint8_t> BlockOctets(UINT8 buffer, unsigned n)
    {
        const UINT8* data = g_mailbox.spc2pal.statWin.rx.nBlock[buffer].data[0];
        if (data == nullptr) { return {}; }
        return std::vector<std::uint8_t>(data, data + n);
    }

    // What the BCPU raised towards the main processor, in order.
    std::vector<std::uint8_t> Raised() const
    {
        std::vector<std::uint8_t> bits;
        for (const auto& r : chip.Model<sim::ComregsModel>().RaiseLog()) {
            if (r.slot == 0) { bits.push_back(r.bits); }
        }
        return bits;
    }

    sim::Air air {7};
    sim::RxFrontEnd frontEnd;
};
