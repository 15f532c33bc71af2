// The host link's frames, as the target builds them and the host tools read them.
//
// Target to host: 0xAD, the payload length L (16-bit big-endian, padding not counted), the flow
// id, the payload, and zeros up to the next multiple of 4 bytes.
// Host to target: 0xAD, 0x00, n (1 to 60), the flow id and n - 1 data bytes, then the XOR of
// those n bytes.
#pragma once

#include <stdint.h>

constexpr uint8_t HAL_HOST_FRAME_START   = 0xAD;
constexpr uint32_t HAL_HOST_FRAME_HEADER = 4;      // start, length high, length low, flow
constexpr uint32_t HAL_HOST_RX_MAX       = 60;     // flow and data of a host-to-target frame

// Bytes a target-to-host frame of `payload` bytes takes in the stream.
constexpr uint32_t hal_HostFrameBytes(uint32_t payload) { return (payload + 7u) & ~3u; }
static_assert(hal_HostFrameBytes(0) == 4 && hal_HostFrameBytes(1) == 8 && hal_HostFrameBytes(4) == 8);

// Flows of the link itself; the kernel's records have theirs (sxs_rmt.h).
constexpr uint8_t HAL_HOST_FLOW_STAMP       = 131;
constexpr uint8_t HAL_HOST_FLOW_USB_MONITOR = 255;

// The frame stamp record (flow 131), in the target's byte order.
typedef struct {
    uint32_t lostAndFrame;    // min(records lost, 255) << 24 | frame number (24 bits)
    uint32_t upTime;          // 16384 Hz
} HAL_HOST_STAMP_T;
static_assert(sizeof(HAL_HOST_STAMP_T) == 8, "read by the host tools");
constexpr uint32_t HAL_HOST_STAMP_FRAME_MASK = 0x00FFFFFFu;
constexpr uint32_t HAL_HOST_STAMP_LOST_SHIFT = 24;
