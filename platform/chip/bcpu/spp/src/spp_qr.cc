// QR decomposition of a small complex matrix in fixed point, by modified Gram-Schmidt.
#include "spp_equ.h"

namespace {

INT32 DivRound(INT64 num, UINT32 den)
{
    const INT64 d = den;
    return static_cast<INT32>(num >= 0 ? (num + d / 2) / d : (num - d / 2) / d);
}

INT32 RoundShift(INT64 v, UINT8 s) { return static_cast<INT32>((v + (INT64{1} << (s - 1))) >> s); }

UINT64 Norm2(const SPP_CPLX32_T* v, UINT32 n)
{
    UINT64 sum = 0;
    for (UINT32 k = 0; k < n; ++k) { sum += static_cast<UINT64>(INT64{v[k].i} * v[k].i + INT64{v[k].q} * v[k].q); }
    return sum;
}

}  // namespace

BOOL spp_QrDecomposition(SPP_QR_T* qr)
{
    constexpr UINT8 f = SPP_QR_FRACTION;
    // A column whose part left after those before it is below 2^-6 of its length depends on
    // them: the rounding of the fixed point would leave only noise there.
    constexpr UINT8 kDependent = 12;
    UINT64 length2[SPP_QR_COLS_MAX];
    for (UINT32 j = 0; j < qr->cols; ++j) { length2[j] = Norm2(qr->a[j], qr->rows); }
    for (UINT32 i = 0; i < qr->cols; ++i) {
        SPP_CPLX32_T* v = qr->a[i];
        const UINT64 norm2 = Norm2(v, qr->rows);
        const UINT32 norm = spp_Sqrt64(norm2);
        if (norm == 0 || (norm2 << kDependent) < length2[i]) { return FALSE; }
        qr->r[i][i] = {static_cast<INT32>(norm), 0};
        for (UINT32 k = 0; k < qr->rows; ++k) {
            v[k].i = DivRound(INT64{v[k].i} << f, norm);
            v[k].q = DivRound(INT64{v[k].q} << f, norm);
        }
        // Modified Gram-Schmidt: the later columns lose their part along q_i at once.
        for (UINT32 j = i + 1; j < qr->cols; ++j) {
            SPP_CPLX32_T* w = qr->a[j];
            INT64 ri = 0, rq = 0;   // <q_i, a_j> = sum conj(q) a
            for (UINT32 k = 0; k < qr->rows; ++k) {
                ri += INT64{v[k].i} * w[k].i + INT64{v[k].q} * w[k].q;
                rq += INT64{v[k].i} * w[k].q - INT64{v[k].q} * w[k].i;
            }
            const SPP_CPLX32_T r{RoundShift(ri, f), RoundShift(rq, f)};
            qr->r[i][j] = r;
            for (UINT32 k = 0; k < qr->rows; ++k) {
                w[k].i -= RoundShift(INT64{v[k].i} * r.i - INT64{v[k].q} * r.q, f);
                w[k].q -= RoundShift(INT64{v[k].i} * r.q + INT64{v[k].q} * r.i, f);
            }
        }
        for (UINT32 j = 0; j < i; ++j) { qr->r[i][j] = {0, 0}; }
    }
    return TRUE;
}
