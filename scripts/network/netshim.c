/*
 * netshim: preloaded into every element of the test network.
 *
 * The machines this network runs on have a kernel without SCTP, and the A interface (M3UA
 * through the STP) speaks nothing else. Both ends of every such link run with this library, so
 * an SCTP socket becomes a TCP one and each SCTP message a frame on the stream: a 12-byte
 * header (payload length, payload protocol id as the caller gave it, stream number; network
 * order) and the payload. Socket options of the SCTP level are accepted and ignored.
 *
 * It also keeps the network on loopback: a bind to the wildcard address binds to 127.0.0.1
 * (or ::1) instead, so nothing an element opens is reachable from outside the machine.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/sctp.h>
#include <netinet/tcp.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#define FRAME_HEADER 12

typedef int (*socket_fn)(int, int, int);
typedef int (*bind_fn)(int, const struct sockaddr *, socklen_t);
typedef int (*setsockopt_fn)(int, int, int, const void *, socklen_t);
typedef int (*getsockopt_fn)(int, int, int, void *, socklen_t *);

static void *next_symbol(const char *name)
{
	void *f = dlsym(RTLD_NEXT, name);
	if (f == NULL)
		abort(); /* libc without it: nothing sensible to do */
	return f;
}

/* The wildcard address replaced by loopback, in a copy the caller's address is left alone. */
static const struct sockaddr *loopback_only(const struct sockaddr *addr, socklen_t len,
					    struct sockaddr_storage *copy)
{
	if (addr == NULL || len > sizeof(*copy))
		return addr;
	if (addr->sa_family == AF_INET && len >= sizeof(struct sockaddr_in)) {
		const struct sockaddr_in *in = (const struct sockaddr_in *)addr;
		if (in->sin_addr.s_addr == htonl(INADDR_ANY)) {
			memcpy(copy, addr, len);
			((struct sockaddr_in *)copy)->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
			return (const struct sockaddr *)copy;
		}
	} else if (addr->sa_family == AF_INET6 && len >= sizeof(struct sockaddr_in6)) {
		const struct sockaddr_in6 *in6 = (const struct sockaddr_in6 *)addr;
		if (memcmp(&in6->sin6_addr, &in6addr_any, sizeof(in6addr_any)) == 0) {
			memcpy(copy, addr, len);
			((struct sockaddr_in6 *)copy)->sin6_addr = in6addr_loopback;
			return (const struct sockaddr *)copy;
		}
	}
	return addr;
}

int socket(int domain, int type, int protocol)
{
	static socket_fn real;
	if (real == NULL)
		real = (socket_fn)next_symbol("socket");
	if (protocol != IPPROTO_SCTP || (domain != AF_INET && domain != AF_INET6))
		return real(domain, type, protocol);
	int flags = type & (SOCK_NONBLOCK | SOCK_CLOEXEC);
	int fd = real(domain, SOCK_STREAM | flags, IPPROTO_TCP);
	if (fd >= 0) {
		int one = 1;
		setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
	}
	return fd;
}

int bind(int fd, const struct sockaddr *addr, socklen_t len)
{
	static bind_fn real;
	struct sockaddr_storage copy;
	if (real == NULL)
		real = (bind_fn)next_symbol("bind");
	return real(fd, loopback_only(addr, len, &copy), len);
}

int setsockopt(int fd, int level, int name, const void *value, socklen_t len)
{
	static setsockopt_fn real;
	if (real == NULL)
		real = (setsockopt_fn)next_symbol("setsockopt");
	if (level == IPPROTO_SCTP)
		return 0;
	return real(fd, level, name, value, len);
}

int getsockopt(int fd, int level, int name, void *value, socklen_t *len)
{
	static getsockopt_fn real;
	if (real == NULL)
		real = (getsockopt_fn)next_symbol("getsockopt");
	if (level == IPPROTO_SCTP) {
		if (value != NULL && len != NULL)
			memset(value, 0, *len);
		return 0;
	}
	return real(fd, level, name, value, len);
}

static socklen_t address_length(const struct sockaddr *addr)
{
	return addr->sa_family == AF_INET6 ? sizeof(struct sockaddr_in6) : sizeof(struct sockaddr_in);
}

/* An association of several addresses becomes a connection on the first. */
int sctp_bindx(int fd, struct sockaddr *addrs, int count, int flags)
{
	(void)flags;
	if (count < 1 || addrs == NULL) {
		errno = EINVAL;
		return -1;
	}
	return bind(fd, addrs, address_length(addrs));
}

int sctp_connectx(int fd, struct sockaddr *addrs, int count, sctp_assoc_t *id)
{
	if (count < 1 || addrs == NULL) {
		errno = EINVAL;
		return -1;
	}
	if (id != NULL)
		*id = 1;
	return connect(fd, addrs, address_length(addrs));
}

static int send_frame(int fd, const void *msg, size_t len, uint32_t ppid, uint16_t stream)
{
	unsigned char header[FRAME_HEADER];
	uint32_t be_len = htonl((uint32_t)len), be_stream = htonl(stream);
	memcpy(header, &be_len, 4);
	memcpy(header + 4, &ppid, 4); /* already in network order, as SCTP carries it */
	memcpy(header + 8, &be_stream, 4);
	struct iovec iov[2] = {{header, FRAME_HEADER}, {(void *)msg, len}};
	size_t total = FRAME_HEADER + len, done = 0;
	while (done < total) {
		struct msghdr mh = {0};
		struct iovec rest[2];
		int n = 0;
		size_t skip = done;
		for (int i = 0; i < 2; i++) {
			if (skip >= iov[i].iov_len) {
				skip -= iov[i].iov_len;
				continue;
			}
			rest[n].iov_base = (char *)iov[i].iov_base + skip;
			rest[n].iov_len = iov[i].iov_len - skip;
			skip = 0;
			n++;
		}
		mh.msg_iov = rest;
		mh.msg_iovlen = n;
		ssize_t sent = sendmsg(fd, &mh, MSG_NOSIGNAL);
		if (sent < 0) {
			if (errno == EAGAIN && done > 0)
				continue; /* half a frame out: the rest must follow */
			if (errno == EINTR)
				continue;
			return -1;
		}
		done += (size_t)sent;
	}
	return (int)len;
}

int sctp_send(int fd, const void *msg, size_t len, const struct sctp_sndrcvinfo *info, int flags)
{
	(void)flags;
	return send_frame(fd, msg, len, info ? info->sinfo_ppid : 0, info ? info->sinfo_stream : 0);
}

int sctp_sendmsg(int fd, const void *msg, size_t len, struct sockaddr *to, socklen_t tolen,
		 uint32_t ppid, uint32_t flags, uint16_t stream, uint32_t ttl, uint32_t context)
{
	(void)to; (void)tolen; (void)flags; (void)ttl; (void)context;
	return send_frame(fd, msg, len, ppid, stream);
}

/* Reads exactly len bytes; 0 at the end of the stream, -1 on an error. Once a frame has begun
 * the rest is waited for: the peer writes each frame at once. */
static ssize_t read_all(int fd, unsigned char *to, size_t len, int first)
{
	size_t done = 0;
	while (done < len) {
		ssize_t n = recv(fd, to + done, len - done, 0);
		if (n == 0)
			return 0;
		if (n < 0) {
			if (errno == EINTR)
				continue;
			if (errno == EAGAIN && !(first && done == 0)) {
				usleep(100);
				continue;
			}
			return -1;
		}
		done += (size_t)n;
	}
	return (ssize_t)done;
}

int sctp_recvmsg(int fd, void *msg, size_t len, struct sockaddr *from, socklen_t *fromlen,
		 struct sctp_sndrcvinfo *info, int *msg_flags)
{
	unsigned char header[FRAME_HEADER];
	ssize_t n = read_all(fd, header, FRAME_HEADER, 1);
	if (n <= 0)
		return (int)n;
	uint32_t be_len, ppid, be_stream;
	memcpy(&be_len, header, 4);
	memcpy(&ppid, header + 4, 4);
	memcpy(&be_stream, header + 8, 4);
	size_t frame = ntohl(be_len);
	size_t keep = frame < len ? frame : len;
	if (keep > 0 && read_all(fd, msg, keep, 0) <= 0)
		return -1;
	for (size_t left = frame - keep; left > 0;) { /* a frame larger than the buffer: the rest goes */
		unsigned char sink[256];
		size_t chunk = left < sizeof(sink) ? left : sizeof(sink);
		if (read_all(fd, sink, chunk, 0) <= 0)
			return -1;
		left -= chunk;
	}
	if (info != NULL) {
		memset(info, 0, sizeof(*info));
		info->sinfo_ppid = ppid;
		info->sinfo_stream = (uint16_t)ntohl(be_stream);
		info->sinfo_assoc_id = 1;
	}
	if (msg_flags != NULL)
		*msg_flags = MSG_EOR;
	if (from != NULL && fromlen != NULL)
		getpeername(fd, from, fromlen);
	return (int)keep;
}

/* The association's addresses: the connection's two ends. */
static int one_address(int fd, struct sockaddr **addrs, int peer)
{
	struct sockaddr_storage *a = calloc(1, sizeof(*a));
	socklen_t len = sizeof(*a);
	if (a == NULL)
		return -1;
	if ((peer ? getpeername(fd, (struct sockaddr *)a, &len) : getsockname(fd, (struct sockaddr *)a, &len)) != 0) {
		free(a);
		return -1;
	}
	*addrs = (struct sockaddr *)a;
	return 1;
}
int sctp_getladdrs(int fd, sctp_assoc_t id, struct sockaddr **addrs) { (void)id; return one_address(fd, addrs, 0); }
int sctp_getpaddrs(int fd, sctp_assoc_t id, struct sockaddr **addrs) { (void)id; return one_address(fd, addrs, 1); }
int sctp_freeladdrs(struct sockaddr *addrs) { free(addrs); return 0; }
int sctp_freepaddrs(struct sockaddr *addrs) { free(addrs); return 0; }
