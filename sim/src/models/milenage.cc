#include "milenage.h"

#include <mbedtls/aes.h>

namespace sim::milenage {
namespace {

Block Encrypt(const Block& k, const Block& in)
{
    mbedtls_aes_context aes;
    mbedtls_aes_init(&aes);
    mbedtls_aes_setkey_enc(&aes, k.data(), 128);
    Block out{};
    mbedtls_aes_crypt_ecb(&aes, MBEDTLS_AES_ENCRYPT, in.data(), out.data());
    mbedtls_aes_free(&aes);
    return out;
}

Block Xor(const Block& a, const Block& b)
{
    Block r{};
    for (std::size_t i = 0; i < r.size(); ++i) { r[i] = a[i] ^ b[i]; }
    return r;
}

// Rotates left by `bits` (a multiple of 8), then adds the constant c_i (one bit at the
// block's end, or none), as the output functions f2-f5* do with their r_i and c_i.
Block RotateAndAddConstant(const Block& x, unsigned bits, std::uint8_t lastByteConstant)
{
    Block r{};
    const unsigned bytes = bits / 8;
    for (std::size_t i = 0; i < r.size(); ++i) { r[i] = x[(i + bytes) % r.size()]; }
    r[15] ^= lastByteConstant;
    return r;
}

}  // namespace

Block OpcFromOp(const Block& k, const Block& op)
{
    return Xor(Encrypt(k, op), op);
}

Output Compute(const Block& k, const Block& opc, const Block& rand, const std::array<std::uint8_t, 6>& sqn,
               const std::array<std::uint8_t, 2>& amf)
{
    const Block temp = Encrypt(k, Xor(rand, opc));
    Output o;

    // f1 and f1*: IN1 = SQN || AMF || SQN || AMF, rotated by r1 = 64, c1 = 0.
    Block in1{};
    for (int half = 0; half < 2; ++half) {
        for (int i = 0; i < 6; ++i) { in1[half * 8 + i] = sqn[i]; }
        in1[half * 8 + 6] = amf[0];
        in1[half * 8 + 7] = amf[1];
    }
    const Block out1 = Xor(Encrypt(k, Xor(temp, RotateAndAddConstant(Xor(in1, opc), 64, 0))), opc);
    for (int i = 0; i < 8; ++i) {
        o.macA[i] = out1[i];
        o.macS[i] = out1[i + 8];
    }

    // f2 and f5: r2 = 0, c2 = 1.
    const Block out2 = Xor(Encrypt(k, RotateAndAddConstant(Xor(temp, opc), 0, 1)), opc);
    for (int i = 0; i < 8; ++i) { o.res[i] = out2[i + 8]; }
    for (int i = 0; i < 6; ++i) { o.ak[i] = out2[i]; }
    // f3: r3 = 32, c3 = 2.
    o.ck = Xor(Encrypt(k, RotateAndAddConstant(Xor(temp, opc), 32, 2)), opc);
    // f4: r4 = 64, c4 = 4.
    o.ik = Xor(Encrypt(k, RotateAndAddConstant(Xor(temp, opc), 64, 4)), opc);
    // f5*: r5 = 96, c5 = 8.
    const Block out5 = Xor(Encrypt(k, RotateAndAddConstant(Xor(temp, opc), 96, 8)), opc);
    for (int i = 0; i < 6; ++i) { o.akS[i] = out5[i]; }
    return o;
}

}  // namespace sim::milenage
