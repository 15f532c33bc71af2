// The curve tables kept between handshakes, in the booted kernel: signatures check as the signer
// made them, on the first check of a key and on every later one, and every changed part of a
// signature fails; more signers than are kept are checked right as they take turns, and a key off
// the curve is refused; an ECDHE key is its scalar times the base point, and two parties agree
// on their secret.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "cfw_fixture.h"
#include "mbedtls/ecdh.h"
#include "mbedtls/ecdsa.h"

namespace {

class TlsKeptTablesTest : public cfw_test::CfwTest {};

// A deterministic generator: the tests check arithmetic, not randomness.
int TestRandom(void* state, unsigned char* out, size_t len)
{
    auto& x = *static_cast<uint32_t*>(state);
    for (size_t i = 0; i < len; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<unsigned char>(x >> 24);
    }
    return 0;
}

struct Signer {
    mbedtls_ecp_group grp;
    mbedtls_mpi d;
    mbedtls_ecp_point Q;
    Signer(mbedtls_ecp_group_id id, uint32_t& rng)
    {
        mbedtls_ecp_group_init(&grp);
        mbedtls_mpi_init(&d);
        mbedtls_ecp_point_init(&Q);
        ok = mbedtls_ecp_group_load(&grp, id) == 0 && mbedtls_ecp_gen_keypair(&grp, &d, &Q, TestRandom, &rng) == 0;
    }
    ~Signer()
    {
        mbedtls_ecp_point_free(&Q);
        mbedtls_mpi_free(&d);
        mbedtls_ecp_group_free(&grp);
    }
    Signer(const Signer&) = delete;
    Signer& operator=(const Signer&) = delete;
    bool ok = false;
};

struct Signature {
    mbedtls_mpi r;
    mbedtls_mpi s;
    Signature()
    {
        mbedtls_mpi_init(&r);
        mbedtls_mpi_init(&s);
    }
    ~Signature()
    {
        mbedtls_mpi_free(&s);
        mbedtls_mpi_free(&r);
    }
    Signature(const Signature&) = delete;
    Signature& operator=(const Signature&) = delete;
};

// Each signature is checked in a fresh copy of the signer's group, as a certificate check makes one.
int Verify(const Signer& signer, const std::vector<unsigned char>& hash, const mbedtls_mpi& r, const mbedtls_mpi& s)
{
    mbedtls_ecp_group grp;
    mbedtls_ecp_group_init(&grp);
    int ret = mbedtls_ecp_group_copy(&grp, &signer.grp);
    if (ret == 0) { ret = mbedtls_ecdsa_verify(&grp, hash.data(), hash.size(), &signer.Q, &r, &s); }
    mbedtls_ecp_group_free(&grp);
    return ret;
}

std::vector<unsigned char> Hash(size_t length, unsigned char seed)
{
    std::vector<unsigned char> h(length);
    for (size_t i = 0; i < length; ++i) { h[i] = static_cast<unsigned char>(seed + 37 * i); }
    return h;
}

TEST_F(TlsKeptTablesTest, SignaturesCheckFirstAndLaterAndEveryChangedPartFails)
{
    Run([&] {
        uint32_t rng = 0x1234567u;
        struct Curve {
            mbedtls_ecp_group_id id;
            size_t hashLength;   // longer than the order on secp256r1: the hash is cut to its bits
        };
        for (const Curve c : {Curve{MBEDTLS_ECP_DP_SECP256R1, 32}, Curve{MBEDTLS_ECP_DP_SECP256R1, 48},
                              Curve{MBEDTLS_ECP_DP_SECP384R1, 48}, Curve{MBEDTLS_ECP_DP_BP256R1, 32}}) {
            SCOPED_TRACE(testing::Message() << "curve " << c.id << ", hash " << c.hashLength);
            Signer signer(c.id, rng);
            ASSERT_TRUE(signer.ok);
            const std::vector<unsigned char> hash = Hash(c.hashLength, static_cast<unsigned char>(c.id));
            Signature sig;
            ASSERT_EQ(mbedtls_ecdsa_sign(&signer.grp, &sig.r, &sig.s, &signer.d, hash.data(), hash.size(), TestRandom,
                                         &rng),
                      0);
            // Once building the tables, then with them.
            EXPECT_EQ(Verify(signer, hash, sig.r, sig.s), 0);
            EXPECT_EQ(Verify(signer, hash, sig.r, sig.s), 0);

            std::vector<unsigned char> otherHash = hash;
            otherHash[c.hashLength > 32 ? 31 : c.hashLength - 1] ^= 1;
            EXPECT_EQ(Verify(signer, otherHash, sig.r, sig.s), MBEDTLS_ERR_ECP_VERIFY_FAILED);
            // Past the order's bits a longer hash is not looked at, by signer and checker alike.
            if (c.hashLength > 32 && c.id == MBEDTLS_ECP_DP_SECP256R1) {
                std::vector<unsigned char> tail = hash;
                tail.back() ^= 1;
                EXPECT_EQ(Verify(signer, tail, sig.r, sig.s), 0);
            }
            Signature bad;
            const mbedtls_mpi& n = signer.grp.N;
            struct Change {
                const char* what;
                bool onR;
                int add;             // added to r or s; -1: n added
                bool setToOrder;     // or r or s set to n, or to 0 when `add` is 0 as well
            };
            for (const Change ch : {Change{"r + 1", true, 1, false}, Change{"s + 1", false, 1, false},
                                    Change{"r = 0", true, 0, false}, Change{"s = 0", false, 0, false},
                                    Change{"r = n", true, 0, true}, Change{"s = n", false, 0, true},
                                    Change{"r + n", true, -1, false}}) {
                SCOPED_TRACE(ch.what);
                ASSERT_EQ(mbedtls_mpi_copy(&bad.r, &sig.r), 0);
                ASSERT_EQ(mbedtls_mpi_copy(&bad.s, &sig.s), 0);
                mbedtls_mpi& part = ch.onR ? bad.r : bad.s;
                if (ch.setToOrder) {
                    ASSERT_EQ(mbedtls_mpi_copy(&part, &n), 0);
                } else if (ch.add > 0) {
                    ASSERT_EQ(mbedtls_mpi_add_int(&part, &part, ch.add), 0);
                } else if (ch.add < 0) {
                    ASSERT_EQ(mbedtls_mpi_add_mpi(&part, &part, &n), 0);
                } else {
                    ASSERT_EQ(mbedtls_mpi_lset(&part, 0), 0);
                }
                EXPECT_EQ(Verify(signer, hash, bad.r, bad.s), MBEDTLS_ERR_ECP_VERIFY_FAILED);
            }
        }
    });
}

TEST_F(TlsKeptTablesTest, MoreSignersThanAreKeptAreCheckedRightAsTheyTakeTurns)
{
    Run([&] {
        uint32_t rng = 0xBADC0DEu;
        constexpr int kSigners = 3;
        Signer a(MBEDTLS_ECP_DP_SECP256R1, rng);
        Signer b(MBEDTLS_ECP_DP_SECP256R1, rng);
        Signer c(MBEDTLS_ECP_DP_SECP256R1, rng);
        const Signer* signers[kSigners] = {&a, &b, &c};
        const std::vector<unsigned char> hash = Hash(32, 7);
        Signature sigs[kSigners];
        for (int i = 0; i < kSigners; ++i) {
            ASSERT_TRUE(signers[i]->ok);
            ASSERT_EQ(mbedtls_ecdsa_sign(const_cast<mbedtls_ecp_group*>(&signers[i]->grp), &sigs[i].r, &sigs[i].s,
                                         &signers[i]->d, hash.data(), hash.size(), TestRandom, &rng),
                      0);
        }
        // Each signer in turn, twice round, and each signature against the next signer's key.
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < kSigners; ++i) {
                SCOPED_TRACE(testing::Message() << "round " << round << ", signer " << i);
                EXPECT_EQ(Verify(*signers[i], hash, sigs[i].r, sigs[i].s), 0);
                const Signer& other = *signers[(i + 1) % kSigners];
                EXPECT_EQ(Verify(other, hash, sigs[i].r, sigs[i].s), MBEDTLS_ERR_ECP_VERIFY_FAILED);
            }
        }
        // A key moved off the curve is refused, and takes no kept signer's place.
        ASSERT_EQ(mbedtls_mpi_add_int(&a.Q.Y, &a.Q.Y, 1), 0);
        EXPECT_NE(Verify(a, hash, sigs[0].r, sigs[0].s), 0);
        ASSERT_EQ(mbedtls_mpi_sub_int(&a.Q.Y, &a.Q.Y, 1), 0);
        EXPECT_EQ(Verify(a, hash, sigs[0].r, sigs[0].s), 0);
        EXPECT_EQ(Verify(c, hash, sigs[2].r, sigs[2].s), 0);
    });
}

TEST_F(TlsKeptTablesTest, AnExchangeKeyIsItsScalarTimesTheBasePointAndBothSidesAgree)
{
    Run([&] {
        uint32_t rng = 0x600DF00Du;
        for (const mbedtls_ecp_group_id id : {MBEDTLS_ECP_DP_SECP256R1, MBEDTLS_ECP_DP_SECP384R1,
                                              MBEDTLS_ECP_DP_CURVE25519}) {
            SCOPED_TRACE(testing::Message() << "curve " << id);
            mbedtls_ecdh_context alice;
            mbedtls_ecdh_context bob;
            mbedtls_ecdh_init(&alice);
            mbedtls_ecdh_init(&bob);
            mbedtls_ecp_point expected;
            mbedtls_ecp_point_init(&expected);
            mbedtls_mpi za;
            mbedtls_mpi zb;
            mbedtls_mpi_init(&za);
            mbedtls_mpi_init(&zb);
            // Twice: once building the base point's table, then with it.
            for (int i = 0; i < 2; ++i) {
                ASSERT_EQ(mbedtls_ecp_group_load(&alice.grp, id), 0);
                ASSERT_EQ(mbedtls_ecp_group_load(&bob.grp, id), 0);
                ASSERT_EQ(mbedtls_ecdh_gen_public(&alice.grp, &alice.d, &alice.Q, TestRandom, &rng), 0);
                ASSERT_EQ(mbedtls_ecdh_gen_public(&bob.grp, &bob.d, &bob.Q, TestRandom, &rng), 0);
                ASSERT_EQ(mbedtls_ecp_mul(&alice.grp, &expected, &alice.d, &alice.grp.G, TestRandom, &rng), 0);
                EXPECT_EQ(mbedtls_ecp_point_cmp(&expected, &alice.Q), 0);
                ASSERT_EQ(mbedtls_ecdh_compute_shared(&alice.grp, &za, &bob.Q, &alice.d, TestRandom, &rng), 0);
                ASSERT_EQ(mbedtls_ecdh_compute_shared(&bob.grp, &zb, &alice.Q, &bob.d, TestRandom, &rng), 0);
                EXPECT_EQ(mbedtls_mpi_cmp_mpi(&za, &zb), 0);
            }
            mbedtls_mpi_free(&zb);
            mbedtls_mpi_free(&za);
            mbedtls_ecp_point_free(&expected);
            mbedtls_ecdh_free(&bob);
            mbedtls_ecdh_free(&alice);
        }
    });
}

}  // namespace
