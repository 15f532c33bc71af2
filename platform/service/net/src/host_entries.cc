// The BSD name lookups describe their address as lwIP stores it: a dual-stack address record,
// whose length (24 bytes) lwIP gives as the address length. The address itself sits at the start
// of the record, so the entry is told its real family and length: 4 bytes of AF_INET, or 16 of
// AF_INET6.
#include "lwip/ip_addr.h"
#include "lwip/netdb.h"

extern "C" {
struct hostent* __real_lwip_gethostbyname(const char* name);
int __real_lwip_gethostbyname_r(const char* name, struct hostent* ret, char* buf, size_t buflen,
                                struct hostent** result, int* h_errnop);
}

namespace {

constexpr int kIpv4Length = 4;
constexpr int kIpv6Length = 16;

void DescribeAddress(hostent* h)
{
    if (h == nullptr || h->h_addr_list == nullptr || h->h_addr_list[0] == nullptr) { return; }
    const auto* addr = reinterpret_cast<const ip_addr_t*>(h->h_addr_list[0]);
    const bool v6 = IP_IS_V6(addr);
    h->h_addrtype = v6 ? AF_INET6 : AF_INET;
    h->h_length = v6 ? kIpv6Length : kIpv4Length;
}

}  // namespace

extern "C" {

struct hostent* __wrap_lwip_gethostbyname(const char* name)
{
    hostent* h = __real_lwip_gethostbyname(name);
    DescribeAddress(h);
    return h;
}

int __wrap_lwip_gethostbyname_r(const char* name, struct hostent* ret, char* buf, size_t buflen,
                                struct hostent** result, int* h_errnop)
{
    const int r = __real_lwip_gethostbyname_r(name, ret, buf, buflen, result, h_errnop);
    if (r == 0 && result != nullptr) { DescribeAddress(*result); }
    return r;
}

}  // extern "C"
