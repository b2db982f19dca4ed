// An application that declares the 3K work-register functions through the
// public header and links against the shared library: the calls resolve to
// the library's C++ symbols and reach its handle test.
#include <gtest/gtest.h>

#include "zvio.h"

TEST(CppLinkage, WorkRegisterFunctionsLinkThroughTheHeader) {
    uint16_t words[4] = {1, 2, 3, 4};
    EXPECT_EQ(Module3K_SetWorkInternalRegs(20001, 20, 4, words), 4002);
    EXPECT_EQ(Module3K_GetWorkInternalRegs(20001, 20, 4, words), 4002);
    EXPECT_EQ(words[0], 1);
    // A C function of the same block, for comparison.
    EXPECT_EQ(Module3K_GetInternalRegs(20001, 0, 4, words), 4002);
}
