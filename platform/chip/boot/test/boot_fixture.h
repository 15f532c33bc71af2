// A chip whose flash holds the boot part the flash-image tool writes.
#pragma once

#include "boot_rom.h"
#include "flash_image.h"
#include "hx41_map.h"
#include "runner.h"
#include "sim/memory.h"
#include "sim/models/misc_models.h"
#include "start_fixture.h"

// Gives each test a bootable flash from the start; a test that needs another image calls
// WriteFlash again with its options.
class BootTest : public StartTest {
protected:
    BootTest() { WriteFlash(); }

    // Returns void because ASSERT_TRUE leaves the function with a plain return when it fails.
    static void WriteFlash(flash_image::Options options = {})
    {
        ASSERT_TRUE(flash_image::WriteBoot({sim::Memory::Instance().FlashForModel(), HX_FLASH_SIZE}, options));
    }

    sim::RunResult Boot(sim::Time limit = sim::Seconds(1)) { return Run([] { boot_RomReset(); }, limit); }

    // Looks through the whole run, without regard to order or repeats.
    bool Sent(std::uint32_t word)
    {
        for (const auto& e : chip.Model<sim::DebugHostModel>().Events()) {
            if (e.word == word) { return true; }
        }
        return false;
    }
};
