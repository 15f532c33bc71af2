// The lookup of the framework's name requests: lwIP's dns_gethostbyname_addrtype with the DNS
// context key (SIM index << 8 | PDP context id) that chooses the server the query goes to and the
// one whose answer is accepted. Key 0, or one naming no context 1 to 7 of SIM 0 or 1, asks the
// global servers.
#pragma once

#include "lwip/dns.h"

extern "C" {

err_t dns_gethostbyname_key(const char* hostname, ip_addr_t* addr, dns_found_callback found, void* callback_arg,
                            u8_t dns_addrtype, u16_t simcid);

// Whether a query is outstanding (the resolver's timer has work).
u8_t dns_has_queries(void);

}
