/* The two SPI buses. */
#ifndef API_SPI_H
#define API_SPI_H

#include "api_types.h"

/* Holds one bus set-up in a single record, with separate transfer modes for sending and receiving;
   the same flags record serves as its interrupt mask and as the handler's argument. */
typedef enum { SPI1 = 1, SPI2 = 2 } SPI_ID_t;
typedef enum { SPI_CS_0 = 0, SPI_CS_1 = 1 } SPI_CS_t;
typedef enum { SPI_MODE_DIRECT_POLLING = 0, SPI_MODE_DIRECT_IRQ, SPI_MODE_DMA_POLLING, SPI_MODE_DMA_IRQ } SPI_Mode_t;
typedef enum { SPI_LINE_3 = 3, SPI_LINE_4 = 4 } SPI_Line_t;
typedef enum { SPI_DATA_BITS_8 = 8, SPI_DATA_BITS_16 = 16 } SPI_Data_Bits_t;

typedef struct {
    bool rxOverflow;
    bool txFinish;
    bool txDmaDone;
    bool rxFinish;
    bool rxDmaDone;
} SPI_Irq_Flags_t;
typedef void (*SPI_Irq_Handler_t)(SPI_Irq_Flags_t flags);

typedef struct {
    SPI_CS_t cs;
    SPI_Mode_t txMode;
    SPI_Mode_t rxMode;
    uint32_t freq;
    SPI_Line_t line;
    bool txOnly;
    uint8_t cpol;
    uint8_t cpha;
    bool csActiveLow;
    SPI_Data_Bits_t dataBits;
    SPI_Irq_Handler_t irqHandler;
    SPI_Irq_Flags_t irqMask;
} SPI_Config_t;

#ifdef __cplusplus
/* With 4-byte enums and pointers, irqMask starts at byte 32 and its five bools end at 37, padded
   to 40; short enums or 64-bit pointers fail here. */
static_assert(sizeof(SPI_Config_t) == 40, "passed by value");
#endif

#endif
