// The host's console variables: limits, exact values, refusals, handlers and
// the change chain, through the handles a plugin gets.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/cvar.h"
#include "support/exact.h"
#include "support/fixtures.h"

using namespace Tessary::Host;
using skyvane::test::SimHost;
using testing::ElementsAre;

using skyvane::test::sameBits;

namespace {

// Sets up a simulated host and a variable manager on its console, with helpers that register one
// numeric, one colour and one word variable. The tests write through a handle, through a console
// line or straight into the host's variable store, and then read the handle or the trace back.
// Nothing is registered until a test calls a helper, so stored values can be put in place
// beforehand. The sevens here and in the owner test must agree, as they name the same owner.
struct VariablesTest : testing::Test {
    VariablesTest() : cvars(&sim.host.console(), 7) {}

    // The default of 20 lies inside the usual limits of 1 to 100, so a refused write that leaves
    // 20 can be told from a clamped one.
    CVarWrapper number(float min = 1.0f, float max = 100.0f) {
        return cvars.registerCvar("size", "20", "a size", true, true, min, true, max, true);
    }
    CVarWrapper color() {
        return cvars.registerCvar("tint", "#00FF00FF", "a colour", true, true, 0.0f, false, 0.0f);
    }
    CVarWrapper word() { return cvars.registerCvar("word", "left", "a word"); }

    // This must stay declared before cvars: members are built in the order of declaration, and the
    // manager is given the host's console.
    SimHost sim;
    CVarManagerWrapper cvars;
};

} // namespace

TEST_F(VariablesTest, RegistrationKeepsDefaultAndHelp) {
    number();
    const CVarWrapper found = cvars.getCvar("size");
    ASSERT_FALSE(found.IsNull());
    EXPECT_EQ(found.getStringValue(), "20");
    EXPECT_EQ(found.getFloatValue(), 20.0f);
    EXPECT_EQ(found.getDescription(), "a size");
    EXPECT_TRUE(cvars.getCvar("missing").IsNull());
}

// The second call returns a handle to the existing variable: its value stays 42, and neither the
// new default of 5 nor the new help text replaces anything.
TEST_F(VariablesTest, RegisteringTwiceKeepsTheFirstVariable) {
    number().setValue(42.0f);
    const CVarWrapper again = cvars.registerCvar("size", "5", "other");
    EXPECT_EQ(again.getFloatValue(), 42.0f);
    EXPECT_EQ(again.getDescription(), "a size");
}

TEST_F(VariablesTest, NumbersOutsideTheLimitsAreClamped) {
    const CVarWrapper size = number();
    struct Case {
        const char* text;
        float expected;
    };
    for (const Case c : {Case{"500", 100.0f}, Case{"-3", 1.0f}, Case{"0.5", 1.0f},
                         Case{"1e30", 100.0f}, Case{"55.5", 55.5f}}) {
        // Text goes into the store directly here; the handle's float and int forms of setValue are
        // tried after the loop. Limits have to hold on each of these ways.
        sim.variables.setText(*sim.variables.find("size"), c.text);
        EXPECT_EQ(size.getFloatValue(), c.expected) << c.text;
    }
    size.setValue(1000.0f);
    EXPECT_EQ(size.getFloatValue(), 100.0f);
    size.setValue(-7);
    EXPECT_EQ(size.getFloatValue(), 1.0f);
}

// Refusal differs from clamping: infinity does not become the upper limit of 100, nor -inf the
// lower limit of 1. The trace must hold the five refusals and nothing else, so no change is
// reported for a value that was kept.
TEST_F(VariablesTest, NumbersThatAreNotFiniteAreRefusedWithALine) {
    const CVarWrapper size = number();
    size.setValue(std::nanf(""));
    size.setValue(INFINITY);
    sim.runAll({"size nan"});
    sim.runAll({"size -inf"});
    sim.runAll({"size twelve"});
    EXPECT_EQ(size.getFloatValue(), 20.0f);
    EXPECT_EQ(size.getStringValue(), "20");
    EXPECT_THAT(sim.trace.lines,
                ElementsAre("console size: \"nan\" is not a finite number; value kept",
                            "console size: \"inf\" is not a finite number; value kept",
                            "console size: \"nan\" is not a finite number; value kept",
                            "console size: \"-inf\" is not a finite number; value kept",
                            "console size: \"twelve\" is not a number; value kept"));
}

TEST_F(VariablesTest, FloatsAndColoursAreKeptExactly) {
    // The wide limits are needed because with the usual minimum of 1 the value 1e-45 would be
    // clamped and nothing exact could be checked.
    const CVarWrapper size = number(0.0f, 1e38f);
    for (const float value : {1e-45f, 0.1f, 20.04f, 3.3333333f, 1e38f}) {
        size.setValue(value);
        EXPECT_TRUE(sameBits(size.getFloatValue(), value)) << value;
    }
    const CVarWrapper tint = color();
    for (const LinearColor value :
         {LinearColor{127.9f, 0.0f, 1e-45f, 255.0f}, LinearColor{-1.0f, 300.0f, 0.5f, 2.0f},
          LinearColor{255.0f, 0.0f, 0.0f, 255.0f}}) {
        tint.setValue(value);
        const LinearColor back = tint.getColorValue();
        EXPECT_TRUE(sameBits(back.R, value.R) && sameBits(back.G, value.G) &&
                    sameBits(back.B, value.B) && sameBits(back.A, value.A));
    }
    // The last colour of the loop has whole channels from 0 to 255, so its text is in the hex
    // form.
    EXPECT_EQ(tint.getStringValue(), "#FF0000FF");
}

TEST_F(VariablesTest, MalformedColourTextIsRefusedWithALine) {
    const CVarWrapper tint = color();
    sim.runAll({"tint \"#12\""});
    sim.runAll({"tint red"});
    tint.setValue(LinearColor{std::nanf(""), 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(tint.getStringValue(), "#00FF00FF");
    EXPECT_THAT(sim.trace.lines,
                ElementsAre("console tint: \"#12\" is not a colour (#RRGGBBAA, #RRGGBB or (R, G, "
                            "B, A)); value kept",
                            "console tint: \"red\" is not a colour (#RRGGBBAA, #RRGGBB or (R, G, "
                            "B, A)); value kept",
                            "console tint: a colour channel is not a finite number; value kept"));
    // A good value is sent only after the trace was compared, so its own line does not disturb the
    // expected list. It shows that earlier refusals do not block the variable; hex 80 is an alpha
    // of 128.
    sim.runAll({"tint #ff000080"});
    EXPECT_EQ(tint.getColorValue().A, 128.0f);
}

TEST_F(VariablesTest, HandlersRunAfterEveryChangeIncludingTheirOwnWrite) {
    const CVarWrapper variable = word();
    std::vector<std::string> seen;
    variable.addOnValueChanged([&](std::string previous, CVarWrapper changed) {
        // The entry is added before the handler writes, so the nested call that its write causes
        // is listed after it: "right->bad", then "bad->right".
        seen.push_back(previous + "->" + changed.getStringValue());
        if (changed.getStringValue() == "bad") {
            changed.setValue(previous);
        }
    });
    variable.setValue("right");
    variable.setValue("right"); // no change, no handler
    variable.setValue("bad");
    EXPECT_THAT(seen, ElementsAre("left->right", "right->bad", "bad->right"));
    EXPECT_EQ(variable.getStringValue(), "right");
}

TEST_F(VariablesTest, HandlersThatUndoEachOtherStop) {
    // A previous value that breaks the handler's own rule: each restore would be
    // refused again, for ever, without the host's guard.
    sim.host.config().setPending("word", "Bad");
    // Registration picks up the pending "Bad" in place of the default "left", and no handler
    // exists yet to object to it.
    const CVarWrapper variable = word();
    // With any valid starting value the handler's first restore would be accepted and the exchange
    // would never begin.
    ASSERT_EQ(variable.getStringValue(), "Bad");
    int calls = 0;
    variable.addOnValueChanged([&](std::string previous, CVarWrapper changed) {
        ++calls;
        if (changed.getStringValue() != "left" && changed.getStringValue() != "right") {
            changed.setValue(previous);
        }
    });
    variable.setValue("Worse");
    // The handler runs for "Worse" and for its own restore of "Bad"; the restore
    // of "Worse" that follows would start the exchange again: the host ends it
    // at the value from before the change, never at the refused "Worse".
    EXPECT_EQ(variable.getStringValue(), "Bad");
    EXPECT_EQ(calls, 2);
    // Ending the exchange must not leave the variable locked: a valid value is still taken
    // afterwards.
    variable.setValue("left");
    EXPECT_EQ(variable.getStringValue(), "left");
}

TEST_F(VariablesTest, StoredValuesApplyAtRegistrationWithoutHandlers) {
    sim.host.config().setPending("size", "55");
    sim.host.config().setPending("tint", "#FF0000FF");
    EXPECT_EQ(number().getFloatValue(), 55.0f);
    EXPECT_EQ(color().getColorValue().R, 255.0f);
    // Each pending entry is used up by the registration of its variable.
    EXPECT_TRUE(sim.host.config().pending().empty());
    // Taking a stored value is not traced as a change from the default.
    EXPECT_TRUE(sim.trace.lines.empty());
}

TEST_F(VariablesTest, RemovingAnOwnerDropsItsHandlers) {
    const CVarWrapper variable = word();
    int calls = 0;
    variable.addOnValueChanged([&](std::string, CVarWrapper) { ++calls; });
    // The number is the owner given to the manager in the fixture. The write that follows goes
    // through the old handle, and the count must stay at zero.
    sim.variables.removeOwner(7);
    variable.setValue("right");
    EXPECT_EQ(calls, 0);
}

TEST_F(VariablesTest, TraceShowsEachChangeQuoted) {
    word();
    // The console receives word "say \"hi\"" and stores say "hi" without the backslashes; the
    // trace puts them back when it quotes the value.
    sim.runAll({"word \"say \\\"hi\\\"\""});
    // A name without a value only prints the variable and its help text, so no second change line
    // appears.
    sim.runAll({"word"});
    EXPECT_THAT(sim.trace.lines, ElementsAre("cvar word \"left\" -> \"say \\\"hi\\\"\"",
                                             "console word \"say \\\"hi\\\"\"  # a word"));
}
