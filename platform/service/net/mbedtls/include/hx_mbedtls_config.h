// mbedTLS as the firmware builds it: the options of the distribution's build (the upstream
// defaults with the ones below added) less HAVEGE and the host's threads, plus memory hooks.
// HAVEGE (which the distribution adds) mbedTLS itself calls unsuitable for a virtualised
// machine and no primary source, and this chip is simulated: each entropy context ran it at its
// start, 1.5 M instructions of every SSL_Init, for nothing the platform's strong source does not
// give. The chip has no pthreads: mbedTLS's mutexes are the kernel's (threading_alt.h, installed
// at each start by tls_platform.cc), and its allocations come from the firmware's heap through
// mbedtls_platform_set_calloc_free (tls_heap.h).
#ifndef HX_MBEDTLS_CONFIG_H
#define HX_MBEDTLS_CONFIG_H

#define MBEDTLS_SSL_DTLS_SRTP
#define MBEDTLS_CMAC_C
#define MBEDTLS_MD2_C
#define MBEDTLS_MD4_C

#define MBEDTLS_THREADING_C
#define MBEDTLS_THREADING_ALT
#define MBEDTLS_PLATFORM_MEMORY

// The chip's core is no x86: mbedTLS's portable code, not the host's assembly (whose register
// constraints the sanitized build cannot meet either).
#undef MBEDTLS_HAVE_ASM
#undef MBEDTLS_AESNI_C
#undef MBEDTLS_PADLOCK_C

// The curve arithmetic's tuning stays mbedTLS's default, measured on one P-256 handshake (guest
// instructions) before any table was kept: a comb window of 4 took 59.5 M, 3 61.8 M, 5 60.1 M,
// 6 59.9 M, and the fixed-point speed-up off the same 59.5 M, since each handshake's groups were
// fresh. With the base point's table kept, a window of 6 saved 1 % more for four times the
// table: not taken.
// The big-number window only bounds exponents of more than 23 bits, which an ECDHE handshake with
// an RSA server key (exponent 65537) never raises to.

// The base point's and a signer's key's comb tables are kept between handshakes
// (../src/tls_kept_tables.cc), not built anew in each handshake's fresh group.
#define MBEDTLS_ECDH_GEN_PUBLIC_ALT
#define MBEDTLS_ECDSA_VERIFY_ALT

#endif
