// Force-included into lwIP's netconn module (api_msg.c) alone: its calls that install TCP, UDP
// and RAW callbacks, connect and remove control blocks go to ours (socket_hooks.cc), which do the
// same and tell the framework socket API what happened to the socket.
#ifndef HX_API_MSG_NAMES_H
#define HX_API_MSG_NAMES_H

#define tcp_recv hx_tcp_recv
#define tcp_sent hx_tcp_sent
#define tcp_err hx_tcp_err
#define tcp_accept hx_tcp_accept
#define tcp_connect hx_tcp_connect
#define udp_recv hx_udp_recv
#define udp_connect hx_udp_connect
#define raw_recv hx_raw_recv
#define raw_connect hx_raw_connect
#define raw_remove hx_raw_remove

#endif
