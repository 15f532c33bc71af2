// Where the firmware's regions sit in the simulated memories. On the chip the linker places the
// memory images; in the host build code and most data stay in the host program, and these
// regions hold what must live at a chip address: the fixed words, the map table, the interrupt
// stack, the backup region, and the areas the boot loader clears at every start.
#pragma once

#include <stdint.h>

#include "hx41_map.h"

// Internal SRAM (cached addresses; uncached = | HX_UNCACHED_BIT).
constexpr uint32_t HX_SRAM_FIXED_END        = 0x81C00300u;   // ROM-shared and HAL words below: never cleared
constexpr uint32_t HX_BOOT_SRAM_ZI_BASE     = 0x81C00300u;   // the early helpers' 16 zero-initialised bytes
constexpr uint32_t HX_BOOT_SRAM_ZI_SIZE     = 16u;
constexpr uint32_t HX_SRAM_DATA_BASE        = 0x81C00400u;   // firmware data in internal SRAM, cleared at start
constexpr uint32_t HX_HAL_MAP_TABLE_ADDR    = HX_Uncached(HX_SRAM_DATA_BASE);   // read by the host tools
constexpr uint32_t HX_SRAM_UNCACHED_DATA_SIZE = 0x400u;     // used through the uncached view
constexpr uint32_t HX_SRAM_DATA_END         = 0x81C0EF80u;
constexpr uint32_t HX_IRQ_STACK_WATCH_SIZE  = 128u;          // watched below the interrupt stack
constexpr uint32_t HX_IRQ_STACK_BASE        = 0x81C0F000u;
constexpr uint32_t HX_IRQ_STACK_TOP         = 0x81C0FFFCu;   // the last word of internal SRAM
static_assert(HX_SRAM_DATA_END + HX_IRQ_STACK_WATCH_SIZE == HX_IRQ_STACK_BASE);
static_assert(HX_IRQ_STACK_TOP == HX_INT_SRAM_BASE + HX_INT_SRAM_SIZE - 4);

// PSRAM.
constexpr uint32_t HX_BOOT_PSRAM_ZI_BASE    = 0x82000000u;   // the flash primitives' base address words
constexpr uint32_t HX_BOOT_PSRAM_ZI_SIZE    = 16u;
constexpr uint32_t HX_PSRAM_DATA_BASE       = 0x82000100u;   // firmware data in PSRAM, cleared at start
constexpr uint32_t HX_PSRAM_UNCACHED_DATA_SIZE = 0x10000u;   // used through the uncached view
constexpr uint32_t HX_PSRAM_DATA_END        = HX_PSRAM_BACKUP_BASE & ~HX_UNCACHED_BIT;
static_assert(HX_PSRAM_DATA_END == HX_PSRAM_BASE + HX_PSRAM_SIZE - 0x1000u, "the backup region is the last 4 KB");

// The host trace link's two ring buffers, in uncached views: the debug UART's DMA reads them by
// physical address. The big one in PSRAM above the kernel's heap 0, the small one in internal
// SRAM below the interrupt stack's watch zone.
constexpr uint32_t HX_HAL_TRACE_PSRAM_BUFFER = 0xA2300000u;
constexpr uint32_t HX_HAL_TRACE_PSRAM_SIZE   = 0x10000u;
constexpr uint32_t HX_HAL_TRACE_ISRAM_BUFFER = 0xA1C0E800u;
constexpr uint32_t HX_HAL_TRACE_ISRAM_SIZE   = 1536u;
static_assert((HX_HAL_TRACE_PSRAM_BUFFER & ~HX_UNCACHED_BIT) + HX_HAL_TRACE_PSRAM_SIZE <= HX_PSRAM_DATA_END);
static_assert((HX_HAL_TRACE_ISRAM_BUFFER & ~HX_UNCACHED_BIT) + HX_HAL_TRACE_ISRAM_SIZE <= HX_SRAM_DATA_END);

// The SIM interface's transfers, in uncached internal SRAM below the trace buffer: the driver's
// transmit buffer and the SIM task's receive buffer (both slots share it; one exchange at a time).
constexpr uint32_t HX_HAL_SIM_TX_BUFFER      = 0xA1C0E700u;
constexpr uint32_t HX_HAL_SIM_TX_SIZE        = 256u;
constexpr uint32_t HX_SIM_RX_BUFFER          = 0xA1C0E5E0u;
constexpr uint32_t HX_SIM_RX_SIZE            = 288u;
static_assert(HX_SIM_RX_BUFFER + HX_SIM_RX_SIZE <= HX_HAL_SIM_TX_BUFFER);
// The RF SPI's circular data buffer, streamed by its own IFC channel, below the SIM's buffers.
constexpr uint32_t HX_HAL_RFSPI_FIFO_BUFFER  = 0xA1C0E400u;
constexpr uint32_t HX_HAL_RFSPI_FIFO_SIZE    = 452u;
static_assert(HX_HAL_RFSPI_FIFO_BUFFER + HX_HAL_RFSPI_FIFO_SIZE <= HX_SIM_RX_BUFFER);
static_assert(HX_HAL_SIM_TX_BUFFER + HX_HAL_SIM_TX_SIZE <= HX_HAL_TRACE_ISRAM_BUFFER);

// The ring-buffered UART driver's DMA buffers, one per UART (receive 1024 bytes, then transmit
// 512), in uncached PSRAM above the trace link's buffer.
constexpr uint32_t HX_GPSD_HW_BUFFER_BASE    = 0xA2310000u;
constexpr uint32_t HX_GPSD_HW_BUFFER_SIZE    = 1536u;   // per UART
static_assert((HX_HAL_TRACE_PSRAM_BUFFER & ~HX_UNCACHED_BIT) + HX_HAL_TRACE_PSRAM_SIZE <= (HX_GPSD_HW_BUFFER_BASE & ~HX_UNCACHED_BIT));
static_assert((HX_GPSD_HW_BUFFER_BASE & ~HX_UNCACHED_BIT) + 2 * HX_GPSD_HW_BUFFER_SIZE <= HX_PSRAM_DATA_END);
// The USB driver's control-endpoint buffers (setup packets and OUT data 64 bytes, then the IN
// data 256 bytes), in uncached PSRAM above the UART buffers: the controller's DMA moves them.
constexpr uint32_t HX_HAL_USB_EP0_BUFFER     = HX_GPSD_HW_BUFFER_BASE + 2 * HX_GPSD_HW_BUFFER_SIZE;
constexpr uint32_t HX_HAL_USB_EP0_SIZE       = 64u + 256u;
static_assert((HX_HAL_USB_EP0_BUFFER & ~HX_UNCACHED_BIT) + HX_HAL_USB_EP0_SIZE <= HX_PSRAM_DATA_END);
// The USB host monitor's context (its received bytes and replies), next: the same DMA moves it.
constexpr uint32_t HX_HAL_HOST_USB_CONTEXT   = HX_HAL_USB_EP0_BUFFER + 0x200u;
constexpr uint32_t HX_HAL_HOST_USB_CONTEXT_SIZE = 0x1200u;
static_assert((HX_HAL_HOST_USB_CONTEXT & ~HX_UNCACHED_BIT) + HX_HAL_HOST_USB_CONTEXT_SIZE <= HX_PSRAM_DATA_END);
// The USB services' bulk buffers (OUT then IN, 8192 bytes each), next: mass storage and the AT
// port share them (one mode is active at a time) and the controller's DMA moves them.
constexpr uint32_t HX_UCTLS_BULK_BUFFERS     = HX_HAL_HOST_USB_CONTEXT + HX_HAL_HOST_USB_CONTEXT_SIZE;
constexpr uint32_t HX_UCTLS_BULK_BUFFER_SIZE = 8192u;
static_assert((HX_UCTLS_BULK_BUFFERS & ~HX_UNCACHED_BIT) + 2 * HX_UCTLS_BULK_BUFFER_SIZE <= HX_PSRAM_DATA_END);
// The VoC speech program's images and work buffers, where the VoC's DMA reaches them: the images
// (about 148 KB, read-only once placed), then the work buffers, in PSRAM above the USB buffers.
constexpr uint32_t HX_VPP_SPEECH_REGION      = 0x82320000u;
constexpr uint32_t HX_VPP_SPEECH_REGION_SIZE = 0x31000u;
static_assert(HX_UCTLS_BULK_BUFFERS + 2 * HX_UCTLS_BULK_BUFFER_SIZE <= HX_Uncached(HX_VPP_SPEECH_REGION));
static_assert(HX_VPP_SPEECH_REGION + HX_VPP_SPEECH_REGION_SIZE <= HX_PSRAM_DATA_END);
// The internal-SRAM overlay location: the speech path's and the media path's code take turns
// there (below the RF SPI's buffer, above the kernel's heap 1).
constexpr uint32_t HX_OVERLAY_LOCATION_BASE  = 0x81C02000u;
constexpr uint32_t HX_OVERLAY_LOCATION_SIZE  = 0x8000u;
static_assert(HX_Uncached(HX_OVERLAY_LOCATION_BASE + HX_OVERLAY_LOCATION_SIZE) <= HX_HAL_RFSPI_FIFO_BUFFER);
// The VoC media programs' images and the dynamic-range control's history, next above the speech
// program's region: the VoC's DMA reaches them.
constexpr uint32_t HX_VPP_MEDIA_REGION       = HX_VPP_SPEECH_REGION + HX_VPP_SPEECH_REGION_SIZE;
constexpr uint32_t HX_VPP_MEDIA_REGION_SIZE  = 0x8000u;
static_assert(HX_VPP_MEDIA_REGION + HX_VPP_MEDIA_REGION_SIZE <= HX_PSRAM_DATA_END);
