/* TCP and UDP sockets over the active PDP context, name resolution, and the TCP/IP core's own
 * BSD calls. The core's records are only named here. */
#ifndef API_SOCKET_H
#define API_SOCKET_H

#include "api_types.h"

typedef enum { TCP = 0, UDP = 1 } TCP_UDP_t;
typedef enum { DNS_STATUS_ERROR = -1, DNS_STATUS_OK = 0, DNS_STATUS_WAIT = 1, DNS_STATUS_MAX = 2 } DNS_Status_t;
typedef void (*DNS_CALLBACK_FUNC_T)(DNS_Status_t status, void* param);

struct sockaddr;
struct msghdr;
struct iovec;
struct timeval;
struct sdk_fd_set;   /* the core's descriptor set */
struct ip4_addr;
struct ip6_addr;
typedef uint32_t sdk_socklen_t;
typedef int8_t sdk_err_t;

#endif
