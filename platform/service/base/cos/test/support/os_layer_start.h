// The kernel as start-up leaves it for the OS layer, for tests that run OS-layer tasks: the 40
// static mailboxes (0 to 39) taken, and the two heaps carved with the SDK's sizes.
#pragma once

#include <gtest/gtest.h>

#include "cos.h"
#include "sxr_sbx.h"

namespace os_layer {

constexpr CSW_CONFIG_T kSdkHeapSizes {358400, 1228800};

// Run on the started kernel before the test's tasks are created.
inline void Start()
{
    for (int i = 0; i < 40; ++i) { (void)sxr_NewMailBox(); }
    COS_SetHeapSizeSource([](CSW_CONFIG_T* sizes) { *sizes = kSdkHeapSizes; });
    ASSERT_TRUE(csw_MemIint());
}

}  // namespace os_layer
