// A cell broadcast centre's side of CBSP (TS 48.049) on a connected TCP socket, through
// libosmocore's CBSP coder: written in C, as libosmocore's BSSMAP headers that the coder's
// header includes are not C++.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A CBS message for one cell (by LAC and CI), basic channel, normal category: each page's text
// is packed to the GSM 7-bit default alphabet (at most 93 characters).
struct cbsp_peer_msg {
    uint16_t mid;
    uint16_t serial;
    uint8_t dcs;
    uint16_t repetition_period;   // in 1.883 s
    uint16_t broadcasts;          // before the BSC drops it (osmo-bsc takes 0 as one)
    uint16_t lac, ci;
    const char* pages[15];
    int page_count;
};

// 0 when sent whole, -1 otherwise.
int cbsp_peer_write_replace(int fd, const struct cbsp_peer_msg* m);
int cbsp_peer_kill(int fd, const struct cbsp_peer_msg* m);
// The CBSP message type of the next message received within `ms`; 0 on a timeout, -1 when the
// link broke.
int cbsp_peer_receive(int fd, int ms);

#ifdef __cplusplus
}
#endif
