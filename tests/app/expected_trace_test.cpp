// A trace compared with a stored one as it is written.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "expected_trace.h"
#include "support/files.h"

namespace {

using namespace Tessary::Host;
using testing::HasSubstr;

// Checks a sink that compares a run's lines with stored ones while passing them on. Lines stands
// behind it and keeps what arrives, so a test can see that a difference holds nothing back.
// compare gives the verdict on the lines so far and can be asked in mid-run.
struct Lines : EventSink {
    // Makes a string from the view, so the kept line does not depend on the caller's buffer.
    void line(std::string_view text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

TEST(ExpectedTrace, PassesEveryLineOnAndSaysWhereTheTracesPart) {
    Lines next;
    ExpectedTrace trace(next, {"one", "two", "three"});
    trace.setPosition([] { return std::string("run.sim:2, frame 1"); });
    trace.line("one");
    const Status shorter = trace.compare("stored.trace");
    ASSERT_FALSE(shorter);
    EXPECT_THAT(shorter.error(), HasSubstr("at its line 2 (the run ended there)"));
    trace.line("TWO");
    // This line matches again, yet the report must still show the earlier parting at "two".
    trace.line("three");
    EXPECT_EQ(next.lines, (std::vector<std::string>{"one", "TWO", "three"}));
    const Status compared = trace.compare("stored.trace");
    ASSERT_FALSE(compared);
    EXPECT_THAT(compared.error(), HasSubstr("run.sim:2, frame 1"));
    EXPECT_THAT(compared.error(), HasSubstr("-two\n+TWO"));
}

TEST(ExpectedTrace, TheSameTracePasses) {
    Lines next;
    ExpectedTrace trace(next, {"one", "two"});
    trace.line("one");
    trace.line("two");
    EXPECT_TRUE(trace.compare("stored.trace"));
}

TEST(ExpectedTrace, AStoredTraceThatCannotBeReadSaysWhy) {
    const auto missing = skyvane::test::scratchFile("missing.trace");
    const auto read = ExpectedTrace::read(missing);
    ASSERT_FALSE(read);
    EXPECT_THAT(read.error(), HasSubstr("no such file (--expect-update stores this run's "
                                        "trace there)"));
    // A folder exists but cannot be read as a trace, so it needs another message than a missing
    // file.
    const auto folder = ExpectedTrace::read(skyvane::test::scratchFolder());
    ASSERT_FALSE(folder);
    EXPECT_THAT(folder.error(), HasSubstr("cannot read the expected trace"));
    EXPECT_THAT(folder.error(), HasSubstr("it is a folder"));
}

} // namespace
