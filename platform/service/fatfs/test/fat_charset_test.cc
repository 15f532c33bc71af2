// Short names' characters through the character-set service's current code page: Latin-1 as it
// stands, GB2312's two-byte codes, and nothing from a set without a table.
#include <gtest/gtest.h>

#include "fatfs_vfs.h"
#include "ml.h"

namespace {

TEST(FatCharset, CodesGoThroughTheCurrentCodePage)
{
    (void)ML_Init();
    struct Case {
        const char* codePage;
        UINT16 oem;
        UINT16 uni;
    };
    for (const Case c : {Case{"ISO8859_1", 'a', 'a'}, Case{"ISO8859_1", 0xE9, 0xE9}, Case{"cp936", 'Z', 'Z'},
                         Case{"cp936", 0xD6D0, 0x4E2D}, Case{"no such set", 0xE9, 0}}) {
        ML_SetCodePage(c.codePage);
        EXPECT_EQ(ff_oem2uni(c.oem), c.uni) << c.codePage << " " << c.oem;
        if (c.uni != 0) { EXPECT_EQ(ff_uni2oem(c.uni), c.oem) << c.codePage << " " << c.uni; }
    }
    ML_SetCodePage("ISO8859_1");
    EXPECT_EQ(ff_uni2oem(0x4E2D), 0);      // not in Latin-1
    EXPECT_EQ(ff_uni2oem(0x1F600), 0);     // beyond UCS-2
}

}  // namespace
