// The resolver's messages: a query of one question, and the checks that make a received datagram
// an answer to it. Nothing here reads outside the datagram it is given.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "lwip/ip_addr.h"

namespace dns {

constexpr u16_t kTypeA = 1;
constexpr u16_t kTypeAaaa = 28;
constexpr std::size_t kMaxAddresses = 4;
// A name of 255 characters, its length octets and the header and question fields around it.
constexpr std::size_t kMaxQuery = 12 + 257 + 4;

// Writes a recursive query for `name` (labels of 1 to 63 characters, one trailing dot allowed)
// of that type and class IN; its length, or 0 when the name cannot be asked.
std::size_t BuildQuery(std::span<u8_t, kMaxQuery> out, u16_t id, const char* name, u16_t type);

struct Answer {
    u8_t rcode;
    u8_t count;   // addresses kept, in the order of the records
    std::array<ip_addr_t, kMaxAddresses> addr;
    u32_t ttl;   // of the last record kept, modulo 65536
};

// True when `datagram` is a well-formed response with that id to the question (name, type,
// class IN): every name, compression pointer and record lies within it. The records of class IN
// and that type with a fitting length owned by the asked name, or by the name its chain of
// aliases (CNAME, at most 8) leads to, give the addresses (at most 4).
bool ParseAnswer(std::span<const u8_t> datagram, u16_t id, const char* name, u16_t type, Answer& out);

}  // namespace dns
