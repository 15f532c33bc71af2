// The GPIO wrapper on the chip's GPIO model: levels and directions reach the pins, a number above
// 32 changes nothing.
#include "drv_gpio.h"
#include "hal_fixture.h"
#include "sim/models/gpio_model.h"

namespace {

class DrvGpioTest : public HalTest {};

TEST_F(DrvGpioTest, LevelsAndDirectionsReachThePins)
{
    const auto result = Run([] {
        EXPECT_EQ(DRV_GpioSetMode(5, 3), 0u);
        EXPECT_EQ(DRV_GpioSetDirection(5, 1), 0u);
        EXPECT_EQ(DRV_GpioSetLevel(5, 1), 0u);
        EXPECT_TRUE(hal_GpioGet(HAL_GPIO_GPIO_ID_T{5, HAL_GPIO_TYPE_IO}));
        EXPECT_EQ(DRV_GpioSetLevel(5, 2), 0u);   // any level but 1 is low
        EXPECT_FALSE(hal_GpioGet(HAL_GPIO_GPIO_ID_T{5, HAL_GPIO_TYPE_IO}));
        // Number 32 is the highest one accepted. Direction 1 makes it an output first, so the 7
        // after it has something to undo: both calls return 0, and the checks after the run find
        // pin 32 an input, so 7 counts as input.
        EXPECT_EQ(DRV_GpioSetDirection(32, 1), 0u);
        EXPECT_EQ(DRV_GpioSetDirection(32, 7), 0u);
    });
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
    EXPECT_TRUE(chip.Model<sim::GpioModel>().IsOutput(5));
    EXPECT_EQ(g_gpioDirection[5], HAL_GPIO_DIRECTION_OUTPUT);
    EXPECT_FALSE(chip.Model<sim::GpioModel>().IsOutput(32));
    EXPECT_EQ(g_gpioDirection[32], HAL_GPIO_DIRECTION_INPUT);
}

TEST_F(DrvGpioTest, ANumberAbove32IsRefusedWithoutEffect)
{
    const auto result = Run([] {
        // Number 33 is the first one refused and 255 lies far outside; directions and levels
        // answer with the same error.
        EXPECT_EQ(DRV_GpioSetDirection(33, 1), DRV_GPIO_ERR_BAD_GPIO);
        EXPECT_EQ(DRV_GpioSetLevel(33, 1), DRV_GPIO_ERR_BAD_GPIO);
        EXPECT_EQ(DRV_GpioSetLevel(255, 0), DRV_GPIO_ERR_BAD_GPIO);
    });
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
    // The error code alone would not show that the pin stayed untouched, so the chip model is
    // asked as well.
    EXPECT_FALSE(chip.Model<sim::GpioModel>().IsOutput(33));
    EXPECT_FALSE(chip.Model<sim::GpioModel>().Level(33));
}

}  // namespace
