// The rule every test that compares with an independent reader follows: a missing reader skips
// the comparison on a developer's machine and fails the test under CI=true.

#include "common/TestUtil.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

TEST(TestOracles, MissingReaderFailsOnlyUnderCi) {
    {
        const testutil::ScopedEnv ci("CI", QStringLiteral("true"));
        EXPECT_NONFATAL_FAILURE(testutil::oracleCheck(false, "the reader"), "the reader is not installed");
        EXPECT_TRUE(testutil::oracleCheck(true, "the reader"));
    }
    const testutil::ScopedEnv local("CI", QString());
    EXPECT_FALSE(testutil::oracleCheck(false, "the reader")); // no failure recorded here
}
