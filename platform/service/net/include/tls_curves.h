// The elliptic curves the image's TLS clients offer, in their order of preference: the SDK's TLS
// family, the MQTT client's TLS configuration and the HTTPS client hand this list to mbedTLS.
#pragma once

#include "mbedtls/ecp.h"

// Ends with MBEDTLS_ECP_DP_NONE. The image's mbedTLS configuration chooses it (HX_TLS_CURVES);
// without a choice, secp256r1 comes first and every other curve mbedTLS has follows in mbedTLS's
// own order, so that a server without P-256 still finds the curve it used before.
extern "C" const mbedtls_ecp_group_id* hx_tls_Curves(void);
