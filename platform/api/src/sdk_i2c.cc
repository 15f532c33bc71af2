// The I2C family (slots 218-225) on the I2C master driver. The bus numbers are the
// application's: I2C1-I2C3 are the driver's buses 0-2. What the application passes in is
// checked here, so a bad argument ends in the family's error instead of stopping the system.
#include "hal_i2c.h"
#include "hal_iomux.h"
#include "sdk_core.h"

namespace {

struct BusPads { uint32_t first, second, function; };
// The GPIO family reaches the same registers: its pin 6 is at 0x90 + 24 = 0xA8, the first pad of
// I2C3. Whichever family sets a pad last decides its function.
constexpr BusPads kPads[HAL_I2C_BUS_ID_QTY] = {{0x4C, 0x50, 3}, {0x78, 0x7C, 2}, {0xA8, 0xAC, 2}};

// Indexed by driver bus, so I2C1 is entry 0. Transfers and I2C_Close are refused while the entry
// is false.
bool g_initialised[HAL_I2C_BUS_ID_QTY] = {};

bool BusOf(const I2C_ID_t& i2c, HAL_I2C_BUS_ID_T& bus)
{
    // Read as a plain number so that the range check also holds for values outside the
    // enumeration.
    const uint32_t n = sdk::Raw(i2c);
    if (n < I2C1 || n > I2C3) {
        (void)Trace0(1, "I2C: no bus %u", static_cast<unsigned>(n));
        return false;
    }
    // The difference turns the application's number into the driver's: I2C3 becomes bus 2. After a
    // refusal `bus` is left as it was.
    bus = static_cast<HAL_I2C_BUS_ID_T>(n - I2C1);
    return true;
}

// The bus of a transfer: I2C_ERROR_NONE with `bus` set, or the error that refuses it.
I2C_Error_t TransferBus(const I2C_ID_t& i2c, HAL_I2C_BUS_ID_T& bus)
{
    // Must come first, as `bus` indexes g_initialised only once it is known to be valid.
    if (!BusOf(i2c, bus)) { return I2C_ERROR_BAD_PARAMETER; }
    if (!g_initialised[bus]) {
        (void)Trace0(1, "I2C%u: not initialised", static_cast<unsigned>(bus + 1));
        return I2C_ERROR_RESOURCE_NOT_ENABLED;
    }
    return I2C_ERROR_NONE;
}

// An empty transfer needs no buffer, so null is accepted with length 0.
bool DataValid(const uint8_t* pData, uint16_t length) { return pData != nullptr || length == 0; }
// The size of the memory address in bytes; memAddr has 32 bits, so at most four.
bool MemSizeValid(uint8_t memSize) { return memSize >= 1 && memSize <= 4; }

// A transfer on an initialised bus with valid arguments: the driver's result.
template <typename Call>
I2C_Error_t Transfer(const I2C_ID_t& i2c, bool argumentsValid, Call call)
{
    HAL_I2C_BUS_ID_T bus {};
    // The bus is judged before the arguments: a null buffer on a bus not initialised reports the
    // bus, not the parameter.
    const I2C_Error_t refused = TransferBus(i2c, bus);
    if (refused != I2C_ERROR_NONE) { return refused; }
    if (!argumentsValid) { return I2C_ERROR_BAD_PARAMETER; }
    // The driver's result is cast, not translated, so both error types must share their numbering.
    return static_cast<I2C_Error_t>(call(bus));
}

}  // namespace

extern "C" bool I2C_Init(I2C_ID_t i2c, I2C_Config_t config)
{
    HAL_I2C_BUS_ID_T bus {};
    if (!BusOf(i2c, bus)) { return false; }
    const uint32_t freq = sdk::Raw(config.freq);
    // The number is cast to the driver's rate type below, so only the two known rates may pass.
    if (freq != I2C_FREQ_100K && freq != I2C_FREQ_400K) {
        (void)Trace0(1, "I2C%u: no rate %u", static_cast<unsigned>(bus + 1), static_cast<unsigned>(freq));
        return false;
    }
    hal_IomuxSetPad(kPads[bus].first, kPads[bus].function);
    hal_IomuxSetPad(kPads[bus].second, kPads[bus].function);
    hal_I2cSetBusUsed(bus, static_cast<HAL_I2C_BPS_T>(freq));
    // A failed open leaves the bus marked unusable, even if an earlier I2C_Init had succeeded.
    g_initialised[bus] = hal_I2cOpen(bus) == HAL_ERR_NO;
    return g_initialised[bus];
}

extern "C" I2C_Error_t I2C_Transmit(I2C_ID_t i2c, uint16_t slaveAddr, uint8_t* pData, uint16_t length, uint32_t timeOut)
{
    return Transfer(i2c, DataValid(pData, length), [&](HAL_I2C_BUS_ID_T bus) {
        return hal_I2C_Transmit(bus, slaveAddr, pData, length, timeOut);
    });
}

extern "C" I2C_Error_t I2C_Receive(I2C_ID_t i2c, uint16_t slaveAddr, uint8_t* pData, uint16_t length, uint32_t timeOut)
{
    return Transfer(i2c, DataValid(pData, length), [&](HAL_I2C_BUS_ID_T bus) {
        return hal_I2C_Receive(bus, slaveAddr, pData, length, timeOut);
    });
}

extern "C" I2C_Error_t I2C_WriteMem(I2C_ID_t i2c, uint16_t slaveAddr, uint32_t memAddr, uint8_t memSize, uint8_t* pData,
                                    uint16_t length, uint32_t timeOut)
{
    // Stricter than DataValid: a memory transfer needs a buffer even for length 0.
    return Transfer(i2c, pData != nullptr && MemSizeValid(memSize), [&](HAL_I2C_BUS_ID_T bus) {
        return hal_I2C_WriteMem(bus, slaveAddr, memAddr, memSize, pData, length, timeOut);
    });
}

extern "C" I2C_Error_t I2C_ReadMem(I2C_ID_t i2c, uint16_t slaveAddr, uint32_t memAddr, uint8_t memSize, uint8_t* pData,
                                   uint16_t length, uint32_t timeOut)
{
    return Transfer(i2c, pData != nullptr && MemSizeValid(memSize), [&](HAL_I2C_BUS_ID_T bus) {
        return hal_I2C_ReadMem(bus, slaveAddr, memAddr, memSize, pData, length, timeOut);
    });
}

extern "C" I2C_Error_t I2C_WriteRawByte(I2C_ID_t i2c, uint8_t sendByte, I2C_CMD_Mask_t cmdMask, uint32_t timeOut)
{
    return Transfer(i2c, true, [&](HAL_I2C_BUS_ID_T bus) { return hal_I2C_SendRawByte(bus, sendByte, cmdMask, timeOut); });
}

// A refused bus reads as a time-out does: 255.
extern "C" uint8_t I2C_ReadRawByte(I2C_ID_t i2c, I2C_CMD_Mask_t cmdMask, uint32_t timeOut)
{
    constexpr uint8_t kNoByte = 255;
    HAL_I2C_BUS_ID_T bus {};
    // 255 can also be a byte really received, so the caller cannot tell a refusal by the value
    // alone.
    if (TransferBus(i2c, bus) != I2C_ERROR_NONE) { return kNoByte; }
    return hal_I2C_ReadRawByte(bus, cmdMask, timeOut);
}

extern "C" bool I2C_Close(I2C_ID_t i2c)
{
    HAL_I2C_BUS_ID_T bus {};
    // Closing a bus that is not open gives false, and the driver is not called.
    if (TransferBus(i2c, bus) != I2C_ERROR_NONE) { return false; }
    hal_I2cClose(bus);
    g_initialised[bus] = false;
    return true;
}
