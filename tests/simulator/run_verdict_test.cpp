// The record a run writes of how it ended, read back as the validator reads
// its children's.
#include <string>

#include <gtest/gtest.h>

#include "tessary_sim/run_verdict.h"

namespace {

using Tessary::Host::parseVerdict;
using Tessary::Host::RunVerdict;
using Tessary::Host::VerdictKind;
using Tessary::Host::verdictText;

TEST(RunVerdict, ARecordReadsBackAsItWasWhateverItsTextsHold) {
    // A record is lines of a key and a value, so a line feed inside a message must not begin a new
    // line, and a backslash must come back as one. The last message is not valid UTF-8 and its
    // bytes must return unchanged.
    const RunVerdict cases[] = {
        {VerdictKind::Passed, "", "", "", 0, ""},
        {VerdictKind::Crashed, "Faulty", "drawable", "SIGFPE", 136,
         "plugin Faulty crashed in its drawable: SIGFPE"},
        {VerdictKind::Faulted, "Odd\\name", "value-change handler of x", "", 3,
         "a message\nof two lines, a \\ and a \r"},
        {VerdictKind::Hung, "Hostile", "library closed", "", 124, "caf\xe9 \xff"},
    };
    for (const RunVerdict& verdict : cases) {
        const auto read = parseVerdict(verdictText(verdict));
        // An empty error means the record was read. This has to stop the test on failure, since
        // the lines below dereference the result.
        ASSERT_EQ(read.error(), "") << verdict.message;
        EXPECT_EQ(read->kind, verdict.kind);
        EXPECT_EQ(read->plugin, verdict.plugin);
        EXPECT_EQ(read->callback, verdict.callback);
        EXPECT_EQ(read->signal, verdict.signal);
        EXPECT_EQ(read->status, verdict.status);
        EXPECT_EQ(read->message, verdict.message);
    }
}

TEST(RunVerdict, ARecordCutShortKeepsItsKindAndStatus) {
    // A plugin's name of kilobytes fills the record's buffer: its end goes,
    // what the parent judges by stays.
    const RunVerdict huge{
        VerdictKind::Faulted, std::string(10000, 'n'), "drawable", "", 3, "threw"};
    const std::string text = verdictText(huge);
    // The name alone is 10000 characters, so a text under 5000 proves it was cut. The plugin is
    // therefore not compared below.
    EXPECT_LT(text.size(), 5000u);
    const auto read = parseVerdict(text);
    ASSERT_EQ(read.error(), "");
    EXPECT_EQ(read->kind, VerdictKind::Faulted);
    EXPECT_EQ(read->status, 3);
    EXPECT_EQ(read->callback, "drawable");
}

TEST(RunVerdict, TextThatIsNoRecordIsRefused) {
    // In order: nothing at all, no kind, no status, an unknown kind, a status that is no number,
    // and a line with a key but no value between two good ones.
    for (const char* text : {"", "status 3\n", "kind crashed\n", "kind lost\nstatus 1\n",
                             "kind failed\nstatus three\n", "kind failed\nnovalue\nstatus 1\n"}) {
        EXPECT_FALSE(parseVerdict(text)) << text;
    }
}

} // namespace
