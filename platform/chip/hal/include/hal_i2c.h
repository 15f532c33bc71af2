// The three I2C masters: blocking, polled transfers with a time-out in milliseconds. A bus is
// opened once its board configuration marks it as used; the buses share one clock and one
// supply.
#pragma once

#include "cs_types.h"
#include "hal_config.h"
#include "hal_error.h"
#include "hal_sys.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { HAL_I2C_BUS_ID_1 = 0, HAL_I2C_BUS_ID_2 = 1, HAL_I2C_BUS_ID_3 = 2, HAL_I2C_BUS_ID_QTY = 3 } HAL_I2C_BUS_ID_T;

// Command bits of a raw byte (the controller's command register).
#define HAL_I2C_CMD_NACK  0x1u
#define HAL_I2C_CMD_READ  0x10u
#define HAL_I2C_CMD_STOP  0x100u
#define HAL_I2C_CMD_WRITE 0x1000u
#define HAL_I2C_CMD_START 0x10000u

extern BOOL g_halI2cOpened[HAL_I2C_BUS_ID_QTY];
extern BOOL g_halI2cInUse[HAL_I2C_BUS_ID_QTY];
extern HAL_I2C_BPS_T g_halI2cBps[HAL_I2C_BUS_ID_QTY];

// Marks a bus as used with its rate, beside what the board's constant configuration says: the
// SDK's I2C family does so for the bus the application initialises.
void hal_I2cSetBusUsed(HAL_I2C_BUS_ID_T id, HAL_I2C_BPS_T bps);

HAL_ERR_T hal_I2cOpen(HAL_I2C_BUS_ID_T id);
void hal_I2cClose(HAL_I2C_BUS_ID_T id);
// Sets every used bus's divider for the system clock `sysFreq`; returns it (the clock tree's
// update callback).
UINT32 hal_I2cUpdateDivider(UINT32 sysFreq);
void clkInitI2C(void);

HAL_ERR_T hal_I2C_Transmit(HAL_I2C_BUS_ID_T id, UINT32 slaveAddr, const UINT8* pData, UINT32 length, UINT32 timeOut);
HAL_ERR_T hal_I2C_Receive(HAL_I2C_BUS_ID_T id, UINT32 slaveAddr, UINT8* pData, UINT32 length, UINT32 timeOut);
HAL_ERR_T hal_I2C_WriteMem(HAL_I2C_BUS_ID_T id, UINT32 slaveAddr, UINT32 memAddr, UINT8 memSize, const UINT8* pData,
                           UINT32 length, UINT32 timeOut);
HAL_ERR_T hal_I2C_ReadMem(HAL_I2C_BUS_ID_T id, UINT32 slaveAddr, UINT32 memAddr, UINT8 memSize, UINT8* pData,
                          UINT32 length, UINT32 timeOut);
HAL_ERR_T hal_I2C_SendRawByte(HAL_I2C_BUS_ID_T id, UINT8 SendByte, UINT32 CmdMask, UINT32 timeOut);
// The byte read; 255 on time-out, 2 when the bus is taken.
UINT8 hal_I2C_ReadRawByte(HAL_I2C_BUS_ID_T id, UINT32 CmdMask, UINT32 timeOut);

#ifdef __cplusplus
}
#endif
