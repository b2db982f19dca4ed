// Plug-in result codes of both builds: the RTU build adds the 7085 status
// words and passes the account-message codes on.
#include <gtest/gtest.h>

#include "plugin/plugin.h"

namespace {

TEST(ConvertErr, BuildRows) {
    struct Row {
        int code, rtu, web;
    } const rows[] = {
        {0x8113, -146, -199}, {0x8114, -147, -199}, {0x8115, -148, -199}, {0x8116, -149, -199},
        {0x8117, -199, -199}, {-142, -142, -199},   {-143, -143, -199},   {-144, -144, -199},
        {-145, -145, -199},   {0x8007, -199, -199}, {0x8100, -199, -199}, {4013, -199, -199},
        {2001, -5, -5},       {2003, -107, -107},   {2004, -108, -108},   {1003, -102, -102},
        {-2, -2, -2},         {-4, -4, -4},
    };
    for (const Row& r : rows) EXPECT_EQ(ConvertErr(r.code), ZVIO_RTU_BUILD ? r.rtu : r.web) << std::hex << r.code;
}

}  // namespace
