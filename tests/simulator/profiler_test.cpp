// The profile's figures: stages, the last calls' figures, and the calls
// written as text and merged into another profile as they were.
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tessary_sim/profiler.h"

using Tessary::Host::Callback;
using Tessary::Host::CallbackFigures;
using Tessary::Host::Profiler;
using testing::HasSubstr;

namespace {

// Times an empty call: nothing runs between begin() and end(), so tests using this helper judge
// how many calls land in each stage and whether figures carry over, not particular times. The
// plugin is "Meter" each time and the third argument stays empty; a value-change handler would
// name its variable there.
void call(Profiler& profiler, Tessary::Host::Callback callback) {
    const Profiler::Mark mark = profiler.begin();
    profiler.end("Meter", callback, {}, mark);
}

// Returns a reference into the vector passed in, so the caller must keep that vector in a local
// for as long as it reads the result.
const CallbackFigures& figuresOf(const std::vector<CallbackFigures>& all, const char* callback) {
    for (const CallbackFigures& f : all) {
        if (f.callback == callback) {
            return f;
        }
    }
    // Static, because the reference outlives this call. ADD_FAILURE does not stop the test, so the
    // caller's checks go on against default figures instead of a dangling reference.
    static const CallbackFigures none;
    ADD_FAILURE() << "no figures of " << callback;
    return none;
}

} // namespace

TEST(Profiler, PerFrameCallsWarmUpAndSettleAfterAChange) {
    Profiler profiler;
    call(profiler, Callback::OnLoad);
    // Of the 25 calls of each callback, passes 0 to 9 are warm-up. The change comes after both
    // calls of pass 15, so pass 16 is the one that settles, and 25 - 10 - 1 leaves 14 ordinary
    // calls.
    for (int i = 0; i < 25; ++i) {
        call(profiler, Callback::Drawable);
        call(profiler, Callback::AttachGuiContext);
        if (i == 15) {
            profiler.changed(); // the next of each settles
        }
    }
    const auto all = profiler.figures();
    // A callback that is not per frame has no warm-up: its single call counts at once.
    EXPECT_EQ(figuresOf(all, "onLoad").calls, 1U);
    EXPECT_EQ(figuresOf(all, "onLoad").warmUp, 0U);
    for (const char* perFrame : {"drawable", "AttachGuiContext"}) {
        SCOPED_TRACE(perFrame);
        EXPECT_EQ(figuresOf(all, perFrame).warmUp, 10U);
        EXPECT_EQ(figuresOf(all, perFrame).settling, 1U);
        EXPECT_EQ(figuresOf(all, perFrame).calls, 14U);
    }
}

TEST(Profiler, TheRecentFiguresAreThoseOfTheLastCalls) {
    Profiler profiler;
    // The first letter of a line gives the stage: w is warm-up, s is settling and c is an ordinary
    // call. The first number is the time. The slow w and s lines must stay out of the figures of
    // the c lines.
    ASSERT_TRUE(profiler.merge("callback \"Meter\" \"drawable\"\n"
                               "w 900 5 100 0 0\n"
                               "c 500 0 0 0 0\nc 500 0 0 0 0\nc 500 0 0 0 0\n"
                               "s 700 1 10 0 0\n"
                               "c 2 0 0 0 0\nc 4 0 0 0 0\n"));
    const CallbackFigures whole = profiler.figures().at(0);
    // Three c lines and two more after the settling one make 5. Sorted, their times are 2, 4, 500,
    // 500, 500, so the median is 500 and the 900 of the warm-up does not count.
    EXPECT_EQ(whole.calls, 5U);
    EXPECT_EQ(whole.warmUp, 1U);
    EXPECT_EQ(whole.p50, 500);
    // The last two calls are those of 2 and 4 µs. Nothing older may leak in, neither the 500s nor
    // the counts of the earlier stages.
    const CallbackFigures recent = profiler.recentFigures(2).at(0);
    EXPECT_EQ(recent.calls, 2U);
    EXPECT_EQ(recent.max, 4);
    EXPECT_EQ(recent.warmUp, 0U);
    EXPECT_EQ(recent.settling, 0U);
    // The line a window shows of them.
    const auto lines = Tessary::Host::frameCostLines(profiler.recentFigures(2));
    ASSERT_EQ(lines.size(), 1U);
    // A frame at 240 Hz lasts about 4166.7 µs. The p99 of 4 µs is 0.096% of it, printed as 0.1%;
    // the median of 2 µs would have printed 0.0%.
    EXPECT_THAT(lines[0], HasSubstr("Meter: drawable 2.0 µs (p99 4.0 µs, 0.1% of a 240 Hz frame)"));
}

TEST(Profiler, ARareAllocationAndTheLongestProcessorTimeShow) {
    // One allocation in 300 calls, and one call of 5 ms of the processor.
    std::string text = "callback \"Ring\" \"drawable\"\n";
    for (int i = 0; i < 300; ++i) {
        // After the time come the allocations and their bytes. The last field, with its own c
        // before the number, is the processor time; other texts here leave it out. Call 50 keeps a
        // time of 20 but has 5006 of the processor, so the two cannot be confused.
        text += fmt::format("c 20 {} {} 0 0 c{}\n", i == 7 ? 1 : 0, i == 7 ? 218 : 0,
                            i == 50 ? 5006 : 18);
    }
    // Counted as a program counts them (this test's counts are the text's).
    const Tessary::Host::CallCounters none = Tessary::Host::callCounters();
    // The counters are set by a free function and not on a Profiler, so the setting reaches beyond
    // this test's object. The old value is kept above and put back at the end.
    Tessary::Host::CallCounters counting;
    counting.counting = {true, true, true, true};
    Tessary::Host::setCallCounters(counting);
    Profiler profiler;
    ASSERT_TRUE(profiler.merge(text));
    const CallbackFigures figures = profiler.figures().at(0);
    EXPECT_EQ(figures.processorMax, 5006);
    const std::string table = profiler.table();
    // The three times stay at 20.0 while the single long call shows in the processor column. One
    // allocation in 300 calls is 0.0033 a call, and 218 bytes in 300 calls are 0.7; fewer decimals
    // would show the allocation as zero.
    EXPECT_THAT(table,
                testing::ContainsRegex("Ring +drawable +300 +20\\.0 +20\\.0 +20\\.0 +5006\\.0 "
                                       "+0\\.0033 +0\\.7 "))
        << table;
    Tessary::Host::Budgets budgets;
    // The budget is keyed by the callback's name and held against the longest processor time, 5006
    // over 2000. The ordinary time of 20 µs would pass it.
    budgets.longest.push_back({"drawable", 2000});
    const auto over = Tessary::Host::overBudget(profiler.figures(), budgets);
    ASSERT_EQ(over.size(), 1U);
    EXPECT_EQ(over[0], "plugin Ring: drawable took 5006.0 µs of processor time in one call after "
                       "warm-up (300 calls), over its budget of 2000 µs");
    Tessary::Host::setCallCounters(none);
}

TEST(Profiler, CallsWrittenAsTextMergeAsTheyWere) {
    Profiler first;
    call(first, Callback::OnLoad);
    // Thirty calls give both stages something to carry: 10 of warm-up and 20 after it.
    for (int i = 0; i < 30; ++i) {
        call(first, Callback::Drawable);
    }
    // A plugin's name may hold anything, quotes and line feeds too.
    const Profiler::Mark mark = first.begin();
    first.end("Odd \"name\"\n", Callback::ValueChangeHandler, "odd_var", mark);
    Profiler merged;
    ASSERT_TRUE(merged.merge(first.callsText()));
    ASSERT_TRUE(merged.merge(first.callsText())); // a second run's calls add to the first's
    const auto before = first.figures();
    const auto after = merged.figures();
    ASSERT_EQ(after.size(), before.size());
    // The figures are paired by index, so merging must also keep the order of the callbacks.
    for (std::size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(before[i].callback);
        EXPECT_EQ(after[i].plugin, before[i].plugin);
        EXPECT_EQ(after[i].callback, before[i].callback);
        EXPECT_EQ(after[i].calls, 2 * before[i].calls);
        // Stages come from the text and are not counted anew: 60 drawable calls counted from the
        // start would have 10 of warm-up, where 2 * 10 = 20 is expected.
        EXPECT_EQ(after[i].warmUp, 2 * before[i].warmUp);
        // Repeating the same calls leaves the maxima alone. The comparison is exact, so the text
        // may not round the times.
        EXPECT_EQ(after[i].max, before[i].max);
        EXPECT_EQ(after[i].processorMax, before[i].processorMax);
    }
    EXPECT_EQ(after.back().plugin, "Odd \"name\"\n");
    EXPECT_EQ(after.back().callback, "handler of odd_var");
}

TEST(Profiler, TextThatIsNoProfilesCallsAddsNothing) {
    // Each text has one flaw. Several begin with a good callback line, and the last even has a
    // good call before its empty line, so a merge has to take the whole text or nothing.
    const char* const bad[] = {
        "c 1 0 0 0 0\n",                                           // a call before its callback
        "callback \"Meter\"\n",                                    // no callback's name
        "callback \"Meter\" \"drawable\"\nx 1 0 0 0 0\n",          // no stage
        "callback \"Meter\" \"drawable\"\nc 1 0 0 0\n",            // a count short
        "callback \"Meter\" \"drawable\"\nc -1 0 0 0 0\n",         // time before the call
        "callback \"Meter\" \"drawable\"\nc inf 0 0 0 0\n",        // no time
        "callback \"Meter\" \"drawable\"\nc 1 0x1 0 0 0\n",        // not a count
        "callback \"Meter\" \"drawable\"\nc 1 4294967296 0 0 0\n", // past a call's counts
        "callback \"Meter\" \"drawable\"\nc 1 0 0 0 0\n\n",        // an empty line
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        // A new profiler for each text, so that empty figures prove this text added nothing.
        Profiler profiler;
        const auto merged = profiler.merge(text);
        ASSERT_FALSE(merged);
        EXPECT_THAT(merged.error(), HasSubstr("is no profiled callback or call"));
        EXPECT_TRUE(profiler.figures().empty());
    }
}
