// mbedTLS's own order offers secp521r1 first: a server that follows the client's order (as
// OpenSSL's does) then spends, and makes the module spend, several times what P-256 costs on
// each handshake's key exchange. Current TLS clients put P-256 first; so does the image.
#include "tls_curves.h"

namespace {

constexpr mbedtls_ecp_group_id kCurves[] = {
#if defined(HX_TLS_CURVES)
    HX_TLS_CURVES,
#else
#if defined(MBEDTLS_ECP_DP_SECP256R1_ENABLED)
    MBEDTLS_ECP_DP_SECP256R1,
#endif
#if defined(MBEDTLS_ECP_DP_SECP521R1_ENABLED)
    MBEDTLS_ECP_DP_SECP521R1,
#endif
#if defined(MBEDTLS_ECP_DP_BP512R1_ENABLED)
    MBEDTLS_ECP_DP_BP512R1,
#endif
#if defined(MBEDTLS_ECP_DP_SECP384R1_ENABLED)
    MBEDTLS_ECP_DP_SECP384R1,
#endif
#if defined(MBEDTLS_ECP_DP_BP384R1_ENABLED)
    MBEDTLS_ECP_DP_BP384R1,
#endif
#if defined(MBEDTLS_ECP_DP_SECP256K1_ENABLED)
    MBEDTLS_ECP_DP_SECP256K1,
#endif
#if defined(MBEDTLS_ECP_DP_BP256R1_ENABLED)
    MBEDTLS_ECP_DP_BP256R1,
#endif
#if defined(MBEDTLS_ECP_DP_SECP224R1_ENABLED)
    MBEDTLS_ECP_DP_SECP224R1,
#endif
#if defined(MBEDTLS_ECP_DP_SECP224K1_ENABLED)
    MBEDTLS_ECP_DP_SECP224K1,
#endif
#if defined(MBEDTLS_ECP_DP_SECP192R1_ENABLED)
    MBEDTLS_ECP_DP_SECP192R1,
#endif
#if defined(MBEDTLS_ECP_DP_SECP192K1_ENABLED)
    MBEDTLS_ECP_DP_SECP192K1,
#endif
#if defined(MBEDTLS_ECP_DP_CURVE25519_ENABLED)
    MBEDTLS_ECP_DP_CURVE25519,
#endif
#if defined(MBEDTLS_ECP_DP_CURVE448_ENABLED)
    MBEDTLS_ECP_DP_CURVE448,
#endif
#endif
    MBEDTLS_ECP_DP_NONE,
};

}  // namespace

extern "C" const mbedtls_ecp_group_id* hx_tls_Curves(void) { return kCurves; }
