// The 3G authentication functions f1-f5 and f1*, f5* a USIM computes from its key K and the
// operator variant OPc (AES-128 as the kernel function).
#pragma once

#include <array>
#include <cstdint>

namespace sim::milenage {

using Block = std::array<std::uint8_t, 16>;

struct Output {
    std::array<std::uint8_t, 8> macA{};    // f1
    std::array<std::uint8_t, 8> macS{};    // f1*
    std::array<std::uint8_t, 8> res{};     // f2
    Block ck{};                            // f3
    Block ik{};                            // f4
    std::array<std::uint8_t, 6> ak{};      // f5
    std::array<std::uint8_t, 6> akS{};     // f5*
};

// OPc = OP xor E_K(OP), for cards described with OP rather than OPc.
Block OpcFromOp(const Block& k, const Block& op);

Output Compute(const Block& k, const Block& opc, const Block& rand, const std::array<std::uint8_t, 6>& sqn,
               const std::array<std::uint8_t, 2>& amf);

}  // namespace sim::milenage
