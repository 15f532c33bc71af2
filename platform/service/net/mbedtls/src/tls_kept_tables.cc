// Point multiplications whose point comes back handshake after handshake, with their tables kept.
//
// mbedTLS multiplies a point by the comb method, whose table of the point's multiples costs more
// than the multiplication it serves. It keeps the table in the group only when the point is the
// group's base point, and every handshake works in fresh groups: the key exchange's, and the copy
// of the signer's key that each signature check makes. So a handshake built the base point's table
// twice (its ephemeral key, the certificate's signature) and the CA's key's table once, each for
// one multiplication. Here a group is kept per curve for the base point, and per signer's key a
// group whose base point is that key (the CA's key signs every server certificate of a service),
// each table built at its first use and used by every later handshake: under 1 KB each for
// secp256r1, on the TLS heap until the next start. The results are those of mbedTLS's own
// functions, step for step; only where the multiplication runs changes. All of it runs under
// mbedTLS's lock, since a first use builds a table.
#include <array>
#include <cstring>

#include "mbedtls/ecdh.h"
#include "mbedtls/ecdsa.h"
#include "mbedtls/threading.h"

#include "sxr_power_on.h"

namespace {

struct KeptGroup {
    mbedtls_ecp_group_id id = MBEDTLS_ECP_DP_NONE;
    mbedtls_ecp_group group;
};

// Curves and keys past these are multiplied in the caller's group, as without the kept ones; a
// new signer's key replaces the oldest kept.
constexpr std::size_t kKeptCurves = 4;
constexpr std::size_t kKeptKeys = 2;
std::array<KeptGroup, kKeptCurves> g_curves;
std::size_t g_curvesNb = 0;
std::array<KeptGroup, kKeptKeys> g_keys;
std::size_t g_keysNb = 0;
std::size_t g_nextKey = 0;
mbedtls_threading_mutex_t g_lock;
bool g_lockMade = false;

// The TLS heap is made afresh at each start, and the tables with it.
void ForgetKeptGroups()
{
    g_curvesNb = 0;
    g_keysNb = 0;
    g_nextKey = 0;
    g_lockMade = false;
}
SXR_POWER_ON(ForgetKeptGroups);

class Lock {
public:
    Lock()
    {
        if (!g_lockMade) {
            mbedtls_mutex_init(&g_lock);
            g_lockMade = true;
        }
        held_ = mbedtls_mutex_lock(&g_lock) == 0;
    }
    ~Lock()
    {
        if (held_) { (void)mbedtls_mutex_unlock(&g_lock); }
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool Held() const { return held_; }

private:
    bool held_ = false;
};

bool Load(KeptGroup& k, mbedtls_ecp_group_id id)
{
    mbedtls_ecp_group_init(&k.group);
    if (mbedtls_ecp_group_load(&k.group, id) != 0) {
        mbedtls_ecp_group_free(&k.group);
        k.id = MBEDTLS_ECP_DP_NONE;
        return false;
    }
    k.id = id;
    return true;
}

// The kept group of curve `id`, loaded at its first use; null when there is no room or the
// curve is not one of the library's.
mbedtls_ecp_group* Curve(mbedtls_ecp_group_id id)
{
    if (id == MBEDTLS_ECP_DP_NONE) { return nullptr; }
    for (std::size_t i = 0; i < g_curvesNb; ++i) {
        if (g_curves[i].id == id) { return &g_curves[i].group; }
    }
    if (g_curvesNb == kKeptCurves || !Load(g_curves[g_curvesNb], id)) { return nullptr; }
    return &g_curves[g_curvesNb++].group;
}

void FreeKey(KeptGroup& k)
{
    mbedtls_ecp_point_free(&k.group.G);
    mbedtls_ecp_group_free(&k.group);
    k.id = MBEDTLS_ECP_DP_NONE;
}

// The kept group on curve `id` whose base point is the signer's key `q`. Slots below
// `g_keysNb` have been used; one whose load failed stays empty (no curve) until its turn comes.
mbedtls_ecp_group* Key(mbedtls_ecp_group_id id, const mbedtls_ecp_point& q)
{
    if (id == MBEDTLS_ECP_DP_NONE) { return nullptr; }
    for (std::size_t i = 0; i < g_keysNb; ++i) {
        if (g_keys[i].id == id && mbedtls_ecp_point_cmp(&g_keys[i].group.G, &q) == 0) { return &g_keys[i].group; }
    }
    KeptGroup& k = g_keys[g_nextKey];
    if (g_nextKey < g_keysNb) { FreeKey(k); }
    if (!Load(k, id)) { return nullptr; }
    // A loaded curve's parameters are the library's constants, which its group never frees: the
    // key takes the base point's place as a point of our own, freed with the slot.
    mbedtls_ecp_point_init(&k.group.G);
    if (mbedtls_ecp_copy(&k.group.G, &q) != 0) {
        FreeKey(k);
        return nullptr;
    }
    if (g_nextKey == g_keysNb) { ++g_keysNb; }
    g_nextKey = (g_nextKey + 1) % kKeptKeys;
    return &k.group;
}

// The hash as a number below the group's order, as the signature's signer made it.
int HashToNumber(const mbedtls_ecp_group& grp, const unsigned char* buf, std::size_t blen, mbedtls_mpi& e)
{
    const std::size_t orderSize = (grp.nbits + 7) / 8;
    const std::size_t used = blen > orderSize ? orderSize : blen;
    int ret = mbedtls_mpi_read_binary(&e, buf, used);
    if (ret == 0 && used * 8 > grp.nbits) { ret = mbedtls_mpi_shift_r(&e, used * 8 - grp.nbits); }
    if (ret == 0 && mbedtls_mpi_cmp_mpi(&e, &grp.N) >= 0) { ret = mbedtls_mpi_sub_mpi(&e, &e, &grp.N); }
    return ret;
}

// R = u1 G + u2 Q with both tables kept, or in the caller's group as mbedTLS does when a
// multiplier is one of the values its own sum takes apart (0, 1, -1) or nothing can be kept.
int SumOfProducts(mbedtls_ecp_group& grp, mbedtls_ecp_point& r, const mbedtls_mpi& u1, const mbedtls_mpi& u2,
                  const mbedtls_ecp_point& q)
{
    Lock lock;
    mbedtls_ecp_group* base = lock.Held() && mbedtls_mpi_cmp_int(&u1, 1) > 0 && mbedtls_mpi_cmp_int(&u2, 1) > 0
                                  ? Curve(grp.id)
                                  : nullptr;
    // A key off the curve is refused by the sum as ever, never kept.
    mbedtls_ecp_group* key = base != nullptr && mbedtls_ecp_check_pubkey(&grp, &q) == 0 ? Key(grp.id, q) : nullptr;
    if (key == nullptr) { return mbedtls_ecp_muladd(&grp, &r, &u1, &grp.G, &u2, &q); }
    mbedtls_ecp_point p1;
    mbedtls_ecp_point p2;
    mbedtls_ecp_point_init(&p1);
    mbedtls_ecp_point_init(&p2);
    mbedtls_mpi one;
    mbedtls_mpi_init(&one);
    int ret = mbedtls_mpi_lset(&one, 1);
    if (ret == 0) { ret = mbedtls_ecp_mul_restartable(base, &p1, &u1, &base->G, nullptr, nullptr, nullptr); }
    if (ret == 0) { ret = mbedtls_ecp_mul_restartable(key, &p2, &u2, &key->G, nullptr, nullptr, nullptr); }
    // The sum itself, with both products affine: mbedTLS's sum with the multipliers 1 and 1.
    if (ret == 0) { ret = mbedtls_ecp_muladd(&grp, &r, &one, &p1, &one, &p2); }
    mbedtls_mpi_free(&one);
    mbedtls_ecp_point_free(&p2);
    mbedtls_ecp_point_free(&p1);
    return ret;
}

}  // namespace

extern "C" int mbedtls_ecdh_gen_public(mbedtls_ecp_group* grp, mbedtls_mpi* d, mbedtls_ecp_point* Q,
                                       int (*f_rng)(void*, unsigned char*, size_t), void* p_rng)
{
    if (grp == nullptr || d == nullptr || Q == nullptr || f_rng == nullptr) { return MBEDTLS_ERR_ECP_BAD_INPUT_DATA; }
    const int ret = mbedtls_ecp_gen_privkey(grp, d, f_rng, p_rng);
    if (ret != 0) { return ret; }
    Lock lock;
    mbedtls_ecp_group* base = lock.Held() ? Curve(grp->id) : nullptr;
    return base != nullptr ? mbedtls_ecp_mul(base, Q, d, &base->G, f_rng, p_rng)
                           : mbedtls_ecp_mul(grp, Q, d, &grp->G, f_rng, p_rng);
}

// The signature check of a hash: r and s in 1..n-1, u1 = e / s, u2 = r / s (mod n),
// R = u1 G + u2 Q, valid when R is not zero and its x mod n is r.
extern "C" int mbedtls_ecdsa_verify(mbedtls_ecp_group* grp, const unsigned char* buf, size_t blen,
                                    const mbedtls_ecp_point* Q, const mbedtls_mpi* r, const mbedtls_mpi* s)
{
    if (grp == nullptr || Q == nullptr || r == nullptr || s == nullptr || (buf == nullptr && blen != 0)) {
        return MBEDTLS_ERR_ECP_BAD_INPUT_DATA;
    }
    if (!mbedtls_ecdsa_can_do(grp->id) || grp->N.p == nullptr) { return MBEDTLS_ERR_ECP_BAD_INPUT_DATA; }
    if (mbedtls_mpi_cmp_int(r, 1) < 0 || mbedtls_mpi_cmp_mpi(r, &grp->N) >= 0 || mbedtls_mpi_cmp_int(s, 1) < 0 ||
        mbedtls_mpi_cmp_mpi(s, &grp->N) >= 0) {
        return MBEDTLS_ERR_ECP_VERIFY_FAILED;
    }
    mbedtls_mpi e;
    mbedtls_mpi sInv;
    mbedtls_mpi u1;
    mbedtls_mpi u2;
    mbedtls_ecp_point R;
    mbedtls_mpi_init(&e);
    mbedtls_mpi_init(&sInv);
    mbedtls_mpi_init(&u1);
    mbedtls_mpi_init(&u2);
    mbedtls_ecp_point_init(&R);
    int ret = HashToNumber(*grp, buf, blen, e);
    if (ret == 0) { ret = mbedtls_mpi_inv_mod(&sInv, s, &grp->N); }
    if (ret == 0) { ret = mbedtls_mpi_mul_mpi(&u1, &e, &sInv); }
    if (ret == 0) { ret = mbedtls_mpi_mod_mpi(&u1, &u1, &grp->N); }
    if (ret == 0) { ret = mbedtls_mpi_mul_mpi(&u2, r, &sInv); }
    if (ret == 0) { ret = mbedtls_mpi_mod_mpi(&u2, &u2, &grp->N); }
    if (ret == 0) { ret = SumOfProducts(*grp, R, u1, u2, *Q); }
    if (ret == 0 && mbedtls_ecp_is_zero(&R)) { ret = MBEDTLS_ERR_ECP_VERIFY_FAILED; }
    if (ret == 0) { ret = mbedtls_mpi_mod_mpi(&R.X, &R.X, &grp->N); }
    if (ret == 0 && mbedtls_mpi_cmp_mpi(&R.X, r) != 0) { ret = MBEDTLS_ERR_ECP_VERIFY_FAILED; }
    mbedtls_ecp_point_free(&R);
    mbedtls_mpi_free(&u2);
    mbedtls_mpi_free(&u1);
    mbedtls_mpi_free(&sInv);
    mbedtls_mpi_free(&e);
    return ret;
}
