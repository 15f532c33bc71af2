// How the firmware builds the TCP/IP core: no thread or core lock of its own (every core call
// runs in the framework task "CFW", posted there as a message), heap and pools on the OS-layer
// heap, IPv4 and IPv6, 8 sockets numbered from 1, and the TCP values of a GPRS bearer.
#ifndef HX_LWIPOPTS_H
#define HX_LWIPOPTS_H

// glibc's fd_set is not the socket layer's: its headers come first, their FD_ macros go, and the
// name fd_set is the socket layer's own record (bit s - 1 for socket s).
#include <sys/select.h>
#include <sys/time.h>
#undef FD_SETSIZE
#undef FD_SET
#undef FD_CLR
#undef FD_ISSET
#undef FD_ZERO
#define fd_set lwip_fd_set
#define LWIP_TIMEVAL_PRIVATE 0

// ---- Operating system: the framework task runs the core.
#define NO_SYS                          0
#define LWIP_TCPIP_CORE_LOCKING         0
#define LWIP_TCPIP_CORE_LOCKING_INPUT   0
#define SYS_LIGHTWEIGHT_PROT            1
#define LWIP_COMPAT_MUTEX               1
#define LWIP_TIMERS                     1
#define LWIP_NETCONN_SEM_PER_THREAD     0
#define TCPIP_MBOX_SIZE                 0
#define DEFAULT_RAW_RECVMBOX_SIZE       0
#define DEFAULT_UDP_RECVMBOX_SIZE       0
#define DEFAULT_TCP_RECVMBOX_SIZE       0
#define DEFAULT_ACCEPTMBOX_SIZE         0

// ---- Memory: lwIP's heap is the OS layer's heap, each pool element a block of it.
#define MEM_LIBC_MALLOC                 1
#define MEMP_MEM_MALLOC                 1
#define MEM_ALIGNMENT                   4
#define mem_clib_malloc                 hx_net_Malloc
#define mem_clib_free                   hx_net_Free
#define mem_clib_calloc                 hx_net_Calloc
#ifdef __cplusplus
extern "C" {
#endif
#include <stddef.h>
void* hx_net_Malloc(size_t size);
void* hx_net_Calloc(size_t count, size_t size);
void hx_net_Free(void* block);
#ifdef __cplusplus
}
#endif
// The pools' use is counted: the on-demand timers read it (reassembly in progress) and the
// benchmarks report each pool's high-water mark.
#define LWIP_STATS                      1
#define MEMP_STATS                      1
#define MEM_STATS                       1
#define LWIP_STATS_DISPLAY              1   // the pools carry their names
#define LINK_STATS                      1
#define IP_STATS                        1
#define IPFRAG_STATS                    1
#define ICMP_STATS                      1
#define UDP_STATS                       1
#define TCP_STATS                       1
#define IP6_STATS                       1
#define ICMP6_STATS                     1
#define IP6_FRAG_STATS                  1
#define MLD6_STATS                      1
#define ND6_STATS                       1
#define ETHARP_STATS                    1

// ---- Protocols.
#define LWIP_IPV4                       1
#define LWIP_IPV6                       1
#define LWIP_IPV6_MLD                   1
#define LWIP_IPV6_FRAG                  1
#define LWIP_IPV6_REASS                 1
#define LWIP_IPV6_DHCP6                 0
#define LWIP_ND6_NUM_NEIGHBORS          10
#define LWIP_ND6_NUM_DESTINATIONS       10
#define IP_REASSEMBLY                   1
#define IP_FRAG                         1
#define IP_REASS_MAXAGE                 3
#define IP_REASS_MAX_PBUFS              10
#define IP6_REASS_MAXAGE                3
#define LWIP_ARP                        1
#define ARP_TABLE_SIZE                  10
#define LWIP_ETHERNET                   1
#define LWIP_DHCP                       1
#define LWIP_AUTOIP                     0
#define LWIP_IGMP                       0
#define LWIP_RAW                        1
#define LWIP_UDP                        1
#define LWIP_UDPLITE                    1
#define LWIP_TCP                        1
#define LWIP_ICMP                       1
#define LWIP_DNS                        1
#define DNS_TABLE_SIZE                  4
#define DNS_MAX_REQUESTS                4
#define DNS_MAX_SERVERS                 2
#define LWIP_HAVE_LOOPIF                0
#define LWIP_NETIF_LOOPBACK             0
#define LWIP_RANDOMIZE_INITIAL_LOCAL_PORTS 1

// ---- TCP over a GPRS bearer.
#define TCP_MSS                         1440
#define TCP_WND                         23040
#define TCP_SND_BUF                     11520
#define TCP_WND_UPDATE_THRESHOLD        5760
#define TCP_TTL                         255
#define TCP_MAXRTX                      6
#define TCP_SYNMAXRTX                   12
#define TCP_LISTEN_BACKLOG              0
#define LWIP_TCP_KEEPALIVE              1
#define TCP_QUEUE_OOSEQ                 1
#define LWIP_TCP_PCB_NUM_EXT_ARGS       1

// ---- Interfaces: one client-data slot carries the SIM and context of a GPRS interface.
#define LWIP_NUM_NETIF_CLIENT_DATA      1
#define LWIP_NETIF_STATUS_CALLBACK      0
#define LWIP_NETIF_LINK_CALLBACK        0

// ---- Routing: a packet with a source address leaves through the interface that owns it.
#ifdef __cplusplus
extern "C" {
#endif
struct netif;
struct ip4_addr;
struct netif* ip4_src_route(const struct ip4_addr* dest, const struct ip4_addr* src);
#ifdef __cplusplus
}
#endif
#define LWIP_HOOK_IP4_ROUTE_SRC(src, dest) ip4_src_route((dest), (src))

// ---- Name lookups of the socket layer go through the system's, which carry the SIM and PDP
// context and may end with an event or a callback instead of a wait.
#ifdef __cplusplus
extern "C" {
#endif
struct ip_addr;
int hx_net_resolve(const char* name, struct ip_addr* addr, unsigned char addrtype, signed char* err);
#ifdef __cplusplus
}
#endif
#define LWIP_HOOK_NETCONN_EXTERNAL_RESOLVE(name, addr, addrtype, err) hx_net_resolve((name), (addr), (addrtype), (err))

// ---- Sockets: eight, numbered 1 to 8; errors go to the firmware's own errno.
#define LWIP_NETCONN                    1
#define LWIP_SOCKET                     1
#define MEMP_NUM_NETCONN                8
#define LWIP_SOCKET_OFFSET              1
#define LWIP_COMPAT_SOCKETS             0
#define LWIP_POSIX_SOCKETS_IO_NAMES     0
#define LWIP_SO_SNDTIMEO                1
#define LWIP_SO_RCVTIMEO                1
#define LWIP_SO_RCVBUF                  1
#define LWIP_SOCKET_SELECT              1
#define LWIP_SOCKET_POLL                0
#define LWIP_NETCONN_FULLDUPLEX         0
#define LWIP_ERRNO_STDINCLUDE           1
#ifdef __cplusplus
extern "C" {
#endif
extern int hx_net_errno;
#ifdef __cplusplus
}
#endif
#define set_errno(err) do { if (err) { hx_net_errno = (err); } } while (0)

// ---- Layered connections: TLS over TCP for the application clients, on the installed mbedTLS.
#define LWIP_ALTCP                      1
#define LWIP_ALTCP_TLS                  1
#define LWIP_ALTCP_TLS_MBEDTLS          1

// ---- Diagnostics and checksums.
#define LWIP_CHECKSUM_ON_COPY           1
#define LWIP_NOASSERT_ON_ERROR          0

#endif
