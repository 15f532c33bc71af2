// The host's function calls: up to four arguments, each the parameter itself or its address,
// and an answer with the result or the bytes it points to.
#include <cstring>

#include "hal_host_mem.h"
#include "sx_kernel.h"
#include "sxs_rmt_internal.h"
#include "sxs_trace_internal.h"

namespace sx {

void RmtCall(std::span<const u8> data)
{
    sxs_FlwRpc_t rpc;
    if (!Take(data, rpc)) { Refuse("Remote call command of %u bytes", static_cast<u32>(data.size())); return; }
    if (!hal_HostMemIsCode(rpc.Rpc)) { Refuse("Remote call of 0x%08x, which is no function", rpc.Rpc); return; }
    u32 args[SXS_NB_RPC_PARAMS] = {};
    for (u32 i = 0; i < SXS_NB_RPC_PARAMS && rpc.Len[i] != SXS_RMT_END_OF_PARAMS; ++i) {
        args[i] = rpc.Len[i] == SXS_RMT_BY_VALUE ? rpc.Param[i] : AddressWord(&rpc.Param[i]);
    }
    // Every function is called with four words: the callee reads the ones it has, as on the chip.
    auto* fn = reinterpret_cast<u32 (*)(u32, u32, u32, u32)>(static_cast<uintptr_t>(rpc.Rpc));
    const u32 result = fn(args[0], args[1], args[2], args[3]);
    if (rpc.Id == 0) { return; }
    const sxs_FlwRpcRsp_t rsp {.Id = rpc.Id};
    if (rpc.Id & SXS_RMT_RESULT_VALUE) {
        (void)SendRecord(SXS_RPC_RSP_RECORD, {BytesOf(rsp), BytesOf(result)});
        return;
    }
    const u32 bytes = (rpc.Id >> 8) & 0xFFu;
    if (!hal_HostMemReadable(result, bytes)) {
        Refuse("Remote call answer at 0x%08x out of memory", result);
        (void)SendRecord(SXS_RPC_RSP_RECORD, {BytesOf(rsp)});   // the host still gets its answer
        return;
    }
    u8 answer[0xFF];
    CopyUnits(answer, reinterpret_cast<const void*>(static_cast<uintptr_t>(result)), bytes, 1);
    (void)SendRecord(SXS_RPC_RSP_RECORD, {BytesOf(rsp), {answer, bytes}});
}

}  // namespace sx
