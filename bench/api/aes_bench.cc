// The AES-128 ECB utility's cost beside mbedTLS's on the same machine: `aes_bench [BLOCKS]`
// encrypts BLOCKS 16-byte blocks three ways in a task of the booted kernel: one call of the
// utility per block (each call expands its key and adds its padding block), one call for a text
// of BLOCKS blocks, and mbedtls_aes_crypt_ecb per block with the key expanded once. Guest
// instructions per block, counted by the emulator's plugin against a run of 0 blocks. A benchmark
// to run by hand, not a test.
#include <mbedtls/aes.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "aes_ecb.h"
#include "insn_count.h"
#include "net_bench_kernel.h"
#include "sdk_core.h"

namespace {

enum class Way { PerCall, OneText, Mbedtls };
int g_blocks = 1000;
Way g_way = Way::PerCall;
std::uint8_t g_key[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
std::uint8_t g_sink;

void Main(void*)
{
    std::uint8_t in[16] = {1, 2, 3};
    std::uint8_t out[32];
    switch (g_way) {
    case Way::PerCall:
        aesInit();
        for (int i = 0; i < g_blocks; ++i) { g_sink ^= static_cast<std::uint8_t>(aesECB128Encrypt(in, out, g_key, 15)); }
        aesDestroy();
        break;
    case Way::OneText: {
        aesInit();
        const auto size = static_cast<std::uint32_t>(16 * g_blocks);
        auto* text = static_cast<std::uint8_t*>(OS_Malloc(size + 16));
        auto* cipher = static_cast<std::uint8_t*>(OS_Malloc(size + 32));
        if (text != nullptr && cipher != nullptr && size > 0) {
            std::memset(text, 7, size);
            g_sink ^= static_cast<std::uint8_t>(aesECB128Encrypt(text, cipher, g_key, size - 1));
        }
        (void)OS_Free(text);
        (void)OS_Free(cipher);
        aesDestroy();
        break;
    }
    case Way::Mbedtls: {
        mbedtls_aes_context aes;
        mbedtls_aes_init(&aes);
        (void)mbedtls_aes_setkey_enc(&aes, g_key, 128);
        for (int i = 0; i < g_blocks; ++i) {
            (void)mbedtls_aes_crypt_ecb(&aes, MBEDTLS_AES_ENCRYPT, in, out);
            g_sink ^= out[0];
        }
        mbedtls_aes_free(&aes);
        break;
    }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1) { g_blocks = std::atoi(argv[1]); }
    if (argc > 2) { g_way = static_cast<Way>(std::atoi(argv[2])); }
    if (!net_bench::RunInCfw(Main)) { return 1; }
    if (bench::IsCountedRun()) { return 0; }
    const std::string n = std::to_string(g_blocks);
    const char* names[] = {"utility, one call per block (key expansion and a padding block each)",
                           "utility, one call for the whole text", "mbedtls_aes_crypt_ecb, key expanded once"};
    for (int way = 0; way < 3; ++way) {
        std::printf("%s, %d blocks\n", names[way], g_blocks);
        bench::PrintGuestInstructions(
            bench::GuestInstructionsPerOperation(argv[0], {n, std::to_string(way)}, {"0", std::to_string(way)}, g_blocks),
            "block");
    }
    return 0;
}
