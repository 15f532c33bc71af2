// A chip whose BCPU runs the BCPU program: started as the main processor starts it, with the
// mailbox's handshake word in place or not.
#pragma once

#include <cstdint>
#include <cstring>

#include "bcpu_main.h"
#include "comregs.h"
#include "hal_fixture.h"
#include "hal_sys.h"
#include "hx41_map.h"
#include "sim/models/bcpu_model.h"
#include "sim/models/bcpu_side_models.h"
#include "sim/models/rfin_dma_model.h"
#include "spc_ctx.h"
#include "spc_mailbox.h"

class BcpuProgramTest : public HalTest {
protected:
    BcpuProgramTest() { std::memset(&g_mailbox, 0, sizeof g_mailbox); }

    sim::BcpuModel& Bcpu() { return chip.Model<sim::BcpuModel>(); }

    // The main processor's part of the start: the handshake word, the start words, the release.
    void Start(std::uint32_t handshake = SPC_START_WORD) { StartWith(handshake); }
    static void StartWith(std::uint32_t handshake = SPC_START_WORD)
    {
        g_mailbox.spc2pal.debug[0] = handshake;
        hal_SysStartBcpu(reinterpret_cast<VOID*>(reinterpret_cast<uintptr_t>(&bcpu_main)),
                         reinterpret_cast<VOID*>(static_cast<uintptr_t>(HX_BCPU_ERROR_CODE_ADDR)));
    }

    // What the BCPU has raised towards the main processor (slot 0).
    std::uint32_t XcpuCauses() { return chip.Model<sim::ComregsModel>().Raised() & COMREGS_SLOT_BITS; }
    void ClearXcpuCauses() { hwp_comregs->causeClr = COMREGS_SLOT_BITS; }
};
