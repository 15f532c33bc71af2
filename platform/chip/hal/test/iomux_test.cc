// The pin multiplexer's pads: a pad register takes its setting, and an offset that is no pad's
// register is fatal before anything is written.
#include "hal_fixture.h"
#include "hal_iomux.h"
#include "iomux.h"

namespace {

class IomuxTest : public HalTest {};

UINT32 g_read[2];

TEST_F(IomuxTest, APadTakesItsFunctionAndPull)
{
    Run([] {
        hal_IomuxSetPad(0x4C, 3);
        hal_IomuxSetPad(0xFC, HAL_IOMUX_PAD_PULL_UP | 1);   // the last pad register
        g_read[0] = hwp_iomux->pad[IomuxIndex(0x4C)];
        g_read[1] = hwp_iomux->pad[IomuxIndex(0xFC)];
    });
    EXPECT_EQ(g_read[0], 3u);
    EXPECT_EQ(g_read[1], 0x10201u);
}

TEST_F(IomuxTest, AnOffsetThatIsNoPadRegisterIsFatal)
{
    for (UINT32 offset : {0x4Eu, 0x100u}) {
        SCOPED_TRACE(offset);
        EXPECT_ASSERTED(Run([offset] { hal_IomuxSetPad(offset, 1); }), "no pad register");
    }
}

}  // namespace
