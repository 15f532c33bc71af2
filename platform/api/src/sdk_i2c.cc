// The I2C family (slots 218-225) is not in this build: each call answers the family's failure and
// traces it. The family fills these slots here when it is built.
#include "sdk_not_supported.h"

extern "C" bool I2C_Init(I2C_ID_t i2c, I2C_Config_t config) { return sdk::NotSupported("I2C", "I2C_Init", false); }

extern "C" I2C_Error_t I2C_Transmit(I2C_ID_t i2c, uint16_t slaveAddr, uint8_t* pData, uint16_t length, uint32_t timeOut)
{
    return sdk::NotSupported("I2C", "I2C_Transmit", I2C_ERROR_RESOURCE_NOT_ENABLED);
}

extern "C" I2C_Error_t I2C_Receive(I2C_ID_t i2c, uint16_t slaveAddr, uint8_t* pData, uint16_t length, uint32_t timeOut)
{
    return sdk::NotSupported("I2C", "I2C_Receive", I2C_ERROR_RESOURCE_NOT_ENABLED);
}

extern "C" I2C_Error_t I2C_WriteMem(I2C_ID_t i2c, uint16_t slaveAddr, uint32_t memAddr, uint8_t memSize, uint8_t* pData, uint16_t length, uint32_t timeOut)
{
    return sdk::NotSupported("I2C", "I2C_WriteMem", I2C_ERROR_RESOURCE_NOT_ENABLED);
}

extern "C" I2C_Error_t I2C_ReadMem(I2C_ID_t i2c, uint16_t slaveAddr, uint32_t memAddr, uint8_t memSize, uint8_t* pData, uint16_t length, uint32_t timeOut)
{
    return sdk::NotSupported("I2C", "I2C_ReadMem", I2C_ERROR_RESOURCE_NOT_ENABLED);
}

extern "C" I2C_Error_t I2C_WriteRawByte(I2C_ID_t i2c, uint8_t sendByte, I2C_CMD_Mask_t cmdMask, uint32_t timeOut)
{
    return sdk::NotSupported("I2C", "I2C_WriteRawByte", I2C_ERROR_RESOURCE_NOT_ENABLED);
}

extern "C" uint8_t I2C_ReadRawByte(I2C_ID_t i2c, I2C_CMD_Mask_t cmdMask, uint32_t timeOut)
{
    return sdk::NotSupported("I2C", "I2C_ReadRawByte", uint8_t{0});
}

extern "C" bool I2C_Close(I2C_ID_t i2c) { return sdk::NotSupported("I2C", "I2C_Close", false); }
