// CSN.1 structures used by mobility management: the rest octets of PAGING REQUEST TYPE 1
// and 2 (TS 44.018 10.5.2.23, 10.5.2.24), the page information of a PACKET PAGING REQUEST
// (TS 44.060 11.2.10) and the receive N-PDU number list (TS 24.008 10.5.5.11). Decoders
// return the bits consumed, or -1 when the bits do not match or do not fit the record; the
// record is not cleared by them (callers zero it first).
#pragma once

#include "cs_types.h"

struct TCSN1Context;

struct c_P1_Rest_Octets {
    UINT8 Pkt_Page_Ind_1;  // the bit as transmitted where an H stood
    UINT8 Pkt_Page_Ind_1_Present;
    UINT8 Pkt_Page_Ind_2;
    UINT8 Pkt_Page_Ind_2_Present;
};

struct c_P2_Rest_Octets {
    UINT8 CN3;  // channel needed for the third identity, 2 bits
    UINT8 CN3_Present;
    UINT8 Pkt_Page_Ind_3;
    UINT8 Pkt_Page_Ind_3_Present;
};

struct c_Packet_Paging_Request_Page_info_data_MsId {
    UINT8 value[8];
    INT32 usedBits;
};
struct c_Packet_Paging_Request_Page_info_data_TMSI {
    UINT8 data[4];
    INT32 items;
};
// One page: with CN_Present for an RR connection, without it for a TBF; the identity is
// either MsId (a mobile identity of Length octets) or a TMSI/P-TMSI.
struct c_Packet_Paging_Request_Page_info_data {
    UINT8 CN;
    UINT8 CN_Present;
    UINT8 Length;
    UINT8 Length_Present;
    UINT8 MsId_Present;
    c_Packet_Paging_Request_Page_info_data_MsId MsId;
    c_Packet_Paging_Request_Page_info_data_TMSI TMSI;
};
struct c_Packet_Paging_Request_Page_info {
    c_Packet_Paging_Request_Page_info_data data[4];  // pages beyond the fourth are dropped
    INT32 items;
};
struct c_Packet_Paging_Request {
    c_Packet_Paging_Request_Page_info Page_info;
};

struct c_RxNpduNumList_NpduValue {
    UINT8 data[11];
    INT32 items;
};
struct c_RxNpduNumList_Nsapi {
    UINT8 data[11];
    INT32 items;
};
struct c_RxNpduNumList {
    c_RxNpduNumList_NpduValue NpduValue;
    c_RxNpduNumList_Nsapi Nsapi;
};

// Longest encoded N-PDU number list: 11 pairs of 12 bits and 4 padding bits.
constexpr long COD_NPDU_LIST_MAX_BITS = 136;

extern "C" {
long DECODE_c_P1_Rest_Octets(const UINT8* Buffer, long BitOffset, c_P1_Rest_Octets* Destin, long Length);
long DECODE_c_P2_Rest_Octets(const UINT8* Buffer, long BitOffset, c_P2_Rest_Octets* Destin, long Length);
// The run starts after the page mode and persistence level.
long DECODE_c_Packet_Paging_Request(const UINT8* Buffer, long BitOffset, c_Packet_Paging_Request* Destin,
                                    long Length);
// The paging decoders on a context of the caller's own (csn1.h), for a task that decodes
// pagings while runs of the MM, RR or CC tasks on the shared context may be under way.
long DECODE_c_P1_Rest_Octets_In(TCSN1Context* Ctx, const UINT8* Buffer, long BitOffset, c_P1_Rest_Octets* Destin,
                                long Length);
long DECODE_c_P2_Rest_Octets_In(TCSN1Context* Ctx, const UINT8* Buffer, long BitOffset, c_P2_Rest_Octets* Destin,
                                long Length);
long DECODE_c_Packet_Paging_Request_In(TCSN1Context* Ctx, const UINT8* Buffer, long BitOffset,
                                       c_Packet_Paging_Request* Destin, long Length);
long DECODE_c_RxNpduNumList(const UINT8* Buffer, long BitOffset, c_RxNpduNumList* Destin, long Length);
// Writes the pairs both lists hold (at most 11) and zeros to the octet boundary counted
// from BitOffset; Buffer holds COD_NPDU_LIST_MAX_BITS bits from there. Bits written, or -1.
long ENCODE_c_RxNpduNumList(UINT8* Buffer, long BitOffset, const c_RxNpduNumList* Source);

void SETITEMS_c_RxNpduNumList_NpduValue(c_RxNpduNumList_NpduValue* sp, INT32 n);
void SETITEMS_c_RxNpduNumList_Nsapi(c_RxNpduNumList_Nsapi* sp, INT32 n);
void SETITEMS_c_Packet_Paging_Request_Page_info(c_Packet_Paging_Request_Page_info* sp, INT32 n);
void SETITEMS_c_Packet_Paging_Request_Page_info_data_TMSI(c_Packet_Paging_Request_Page_info_data_TMSI* sp,
                                                          INT32 n);
}
