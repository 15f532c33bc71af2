// The AES-128 ECB utility on the simulated chip: the standard's example block, OpenSSL's
// ciphertexts with PKCS#7 padding, and round trips that must give back every text whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "aes_ecb.h"
#include "sdk_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FromHex(const std::string& hex)
{
    Bytes b;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) { b.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16))); }
    return b;
}

// What `openssl enc -aes-128-ecb -nosalt` makes of `text` under the 16-byte key `keyHex`.
Bytes OpensslEncrypt(const Bytes& text, const std::string& keyHex)
{
    char in[] = "/tmp/aes_ecb_test_XXXXXX";
    const int fd = mkstemp(in);
    if (fd < 0) { return {}; }
    FILE* f = fdopen(fd, "wb");
    if (!text.empty()) { fwrite(text.data(), 1, text.size(), f); }
    fclose(f);
    const std::string cmd = "openssl enc -aes-128-ecb -nosalt -K " + keyHex + " -in " + in;
    Bytes out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        std::uint8_t buf[256];
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) { out.insert(out.end(), buf, buf + n); }
        pclose(p);
    }
    std::remove(in);
    return out;
}

// A text of `len` bytes; when `tricky`, its last bytes equal the value of its own padding (what
// a rule that measures runs of equal bytes takes for padding).
Bytes Text(std::size_t len, bool tricky)
{
    Bytes t(len);
    for (std::size_t i = 0; i < len; ++i) { t[i] = static_cast<std::uint8_t>('a' + i % 26); }
    const auto pad = static_cast<std::uint8_t>(AesPaddedLength(static_cast<std::uint32_t>(len)) - len);
    for (std::size_t i = len >= 3 ? len - 3 : 0; tricky && i < len; ++i) { t[i] = pad; }
    return t;
}

std::uint8_t kKey[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
constexpr const char* kKeyHex = "000102030405060708090a0b0c0d0e0f";

// Filled outside the simulated task (OpenSSL runs on the host), checked inside it.
std::vector<Bytes> expected;

class AesEcbTest : public SdkTest {};

TEST_F(AesEcbTest, TheStandardsExampleBlock)
{
    InTask([] {
        aesInit();
        Bytes plain = FromHex("00112233445566778899aabbccddeeff");
        std::uint8_t out[32] = {};
        ASSERT_EQ(aesECB128Encrypt(plain.data(), out, kKey, 16), 32u);
        EXPECT_EQ(Bytes(out, out + 16), FromHex("69c4e0d86a7b0430d8cdb78070b4c55a"));
        std::uint8_t back[32] = {};
        EXPECT_EQ(aesECB128Decrypt(out, back, kKey, 32), 16u);
        EXPECT_EQ(Bytes(back, back + 16), plain);
        aesDestroy();
    });
}

TEST_F(AesEcbTest, CiphertextsOfLengthsZeroToFortyEightAreOpensslsWithPkcs7Padding)
{
    expected.clear();
    for (std::size_t len = 0; len <= 48; ++len) {
        expected.push_back(OpensslEncrypt(Text(len, false), kKeyHex));
        ASSERT_EQ(expected.back().size(), AesPaddedLength(static_cast<std::uint32_t>(len))) << "openssl, length " << len;
    }
    InTask([] {
        aesInit();
        for (std::size_t len = 0; len <= 48; ++len) {
            Bytes text = Text(len, false);
            std::uint8_t out[80] = {};
            const std::uint32_t n = aesECB128Encrypt(text.data(), out, kKey, static_cast<std::uint32_t>(len));
            if (len == 0) {
                // A length of 0 is refused, as any missing argument.
                EXPECT_EQ(n, 0u);
                continue;
            }
            EXPECT_EQ(Bytes(out, out + n), expected[len]) << "length " << len;
        }
        aesDestroy();
    });
}

TEST_F(AesEcbTest, EveryTextOfOneToSixtyFourBytesComesBackWhole)
{
    InTask([] {
        aesInit();
        for (bool tricky : {false, true}) {
            for (std::size_t len = 1; len <= 64; ++len) {
                Bytes text = Text(len, tricky);
                std::uint8_t cipher[96] = {};
                std::uint8_t back[96] = {};
                const std::uint32_t n = aesECB128Encrypt(text.data(), cipher, kKey, static_cast<std::uint32_t>(len));
                ASSERT_EQ(n, AesPaddedLength(static_cast<std::uint32_t>(len)));
                ASSERT_EQ(aesECB128Decrypt(cipher, back, kKey, n), len) << "length " << len << " tricky " << tricky;
                EXPECT_EQ(Bytes(back, back + len), text) << "length " << len;
            }
        }
        aesDestroy();
    });
}

TEST_F(AesEcbTest, AJsonTextOf160CharactersIs176BytesAndAnUnpaddedEndingKeepsItsLength)
{
    InTask([] {
        aesInit();
        std::string json(160, 'j');
        std::uint8_t out[192] = {};
        EXPECT_EQ(aesECB128Encrypt(reinterpret_cast<std::uint8_t*>(json.data()), out, kKey, 160), 176u);
        // Ciphertext that decrypts to no valid padding (last byte 0, then 17, then 3 3 2) keeps
        // all its bytes; the caller sees the whole block.
        for (const Bytes& block : {FromHex("41414141414141414141414141414100"), FromHex("41414141414141414141414141414111"),
                                   FromHex("41414141414141414141414141030302")}) {
            Bytes plain = block;
            std::uint8_t cipher[32] = {};
            ASSERT_EQ(aesECB128Encrypt(plain.data(), cipher, kKey, 16), 32u);
            std::uint8_t back[32] = {};
            // Decrypting the first block alone: its end is the text's, not padding.
            EXPECT_EQ(aesECB128Decrypt(cipher, back, kKey, 16), 16u);
            EXPECT_EQ(Bytes(back, back + 16), plain);
        }
        // Refusals: missing arguments, lengths that are no whole blocks, no S-boxes.
        std::uint8_t buf[32] = {};
        EXPECT_EQ(aesECB128Encrypt(nullptr, buf, kKey, 4), 0u);
        EXPECT_EQ(aesECB128Encrypt(buf, buf, nullptr, 4), 0u);
        EXPECT_EQ(aesECB128Decrypt(buf, buf, kKey, 15), 0u);
        EXPECT_EQ(aesECB128Decrypt(buf, buf, kKey, 0), 0u);
        aesDestroy();
        EXPECT_EQ(aesECB128Encrypt(buf, buf, kKey, 4), 0u);
        EXPECT_EQ(aesECB128Decrypt(buf, buf, kKey, 16), 0u);
    });
}

}  // namespace
