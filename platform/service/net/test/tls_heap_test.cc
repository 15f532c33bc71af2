// mbedTLS's allocator in the booted kernel: small blocks kept for the next request of their
// class come back zeroed, what is kept stays bounded, and the heap gets everything back once
// mbedTLS holds no block.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "cfw_fixture.h"
#include "cos.h"
#include "mbedtls/platform.h"
#include "tls_heap.h"

namespace {

class TlsHeapTest : public cfw_test::CfwTest {};

TEST_F(TlsHeapTest, AFreedSmallBlockServesTheNextRequestOfItsClassZeroed)
{
    Run([&] {
        const UINT32 blocksBefore = g_CosMallocNum;
        // mbedTLS's pair is this allocator from the start.
        void* held = mbedtls_calloc(1, 300);
        ASSERT_NE(held, nullptr);
        auto* first = static_cast<uint8_t*>(mbedtls_calloc(1, 40));
        ASSERT_NE(first, nullptr);
        std::memset(first, 0xA5, 40);
        mbedtls_free(first);
        EXPECT_EQ(hx_tls_HeapKept(), 48u);
        // 33 to 48 bytes are one class: the kept block comes back, cleared.
        auto* second = static_cast<uint8_t*>(mbedtls_calloc(12, 4));
        EXPECT_EQ(second, first);
        EXPECT_EQ(std::vector<uint8_t>(second, second + 48), std::vector<uint8_t>(48, 0));
        EXPECT_EQ(hx_tls_HeapKept(), 0u);
        // Another class takes a block of its own.
        void* other = mbedtls_calloc(1, 16);
        EXPECT_NE(other, first);
        mbedtls_free(other);
        mbedtls_free(second);
        EXPECT_EQ(hx_tls_HeapKept(), 64u);
        // The last block mbedTLS held gives every kept one back.
        mbedtls_free(held);
        EXPECT_EQ(hx_tls_HeapKept(), 0u);
        EXPECT_EQ(g_CosMallocNum, blocksBefore);
    });
}

TEST_F(TlsHeapTest, WhatIsKeptIsBoundedAndBadRequestsAreRefused)
{
    Run([&] {
        const UINT32 blocksBefore = g_CosMallocNum;
        void* held = mbedtls_calloc(1, 8);
        std::vector<void*> blocks;
        for (int i = 0; i < 200; ++i) { blocks.push_back(mbedtls_calloc(1, 16 * (1 + i % 8))); }
        for (void* b : blocks) {
            ASSERT_NE(b, nullptr);
            mbedtls_free(b);
        }
        EXPECT_GT(hx_tls_HeapKept(), 0u);
        EXPECT_LE(hx_tls_HeapKept(), 4096u);
        // A product past the address space and a block larger than the heap.
        EXPECT_EQ(mbedtls_calloc(SIZE_MAX / 2, 4), nullptr);
        EXPECT_EQ(mbedtls_calloc(1, 0x7FFFFFFF), nullptr);
        mbedtls_free(nullptr);
        mbedtls_free(held);
        EXPECT_EQ(hx_tls_HeapKept(), 0u);
        EXPECT_EQ(g_CosMallocNum, blocksBefore);
    });
}

}  // namespace
