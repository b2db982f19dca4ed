// Cases for tests/build/ci_skip_rule.sh, chosen with --gtest_filter: one that
// is skipped, one that fails, one that passes, one that is disabled. Never a
// test of its own.
#include <gtest/gtest.h>

TEST(SkipRule, Skipped) { GTEST_SKIP() << "skipped on purpose"; }
TEST(SkipRule, Failed) { FAIL() << "failed on purpose"; }
TEST(SkipRule, Passed) { SUCCEED(); }
TEST(SkipRule, DISABLED_Disabled) { SUCCEED(); }
