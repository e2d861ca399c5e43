// The Colors section through a real Dear ImGui context: RESET DEFAULT and REVERT,
// their tooltips and spacing, editing, and the preview of the edited component.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/exact.h"
#include "support/settings_page.h"

using skyvane::test::SettingsPage;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

using skyvane::test::sameBits;

namespace {

// The id and editor strings locate a row's colour editor, and preview is the number page.preview()
// must return while the pointer is on it. Zero is kept for no preview, so the rows count from 1.
struct Row {
    const char* id;
    const char* editor;
    const char* setting;
    int preview;
};
const Row kRows[] = {
    {"fliptext", "##FlipText", "skyvane_color_fliptext", 1},
    {"nofliptext", "##NoFlipText", "skyvane_color_nofliptext", 2},
    {"gaugebar", "##GaugeBar", "skyvane_color_gaugebar", 3},
};

} // namespace

// The two flags are the expected presence of the fliptext buttons. RESET DEFAULT compares the
// current value with the default, #00FF00FF, while REVERT compares it with the value saved at the
// first frame, so the two can differ independently.
struct ColorCase {
    const char* name;
    const char* saved;   // set before the first frame
    const char* current; // set after it
    bool resetDefault;
    bool revert;
};

// Each case runs in a process of its own: the page's saved snapshot is taken
// once and lives as long as the library.
class ColorButtons : public testing::TestWithParam<ColorCase> {};

TEST_P(ColorButtons, FollowTheExactComparisons) {
    const ColorCase& c = GetParam();
    SettingsPage page;
    ASSERT_EQ(page.run(std::string("skyvane_color_fliptext \"") + c.saved + "\"").error(), "");
    // The snapshot is taken in the first of these frames. The saved value must be run before this
    // line and the current value after it; swapped, both would end up in the snapshot and REVERT
    // could not appear.
    page.gui.frames(2);
    ASSERT_EQ(page.run(std::string("skyvane_color_fliptext \"") + c.current + "\"").error(), "");
    page.open();
    EXPECT_EQ(page.gui.found(page.colorItem("fliptext", "RESET DEFAULT")), c.resetDefault);
    EXPECT_EQ(page.gui.found(page.colorItem("fliptext", "REVERT")), c.revert);
    // The other two rows keep their defaults, which are also their saved values, so a button here
    // would mean that fliptext's comparison had leaked into another row.
    EXPECT_FALSE(page.gui.found(page.colorItem("nofliptext", "RESET DEFAULT")));
    EXPECT_FALSE(page.gui.found(page.colorItem("gaugebar", "REVERT")));
}

// OneAlphaStepOff moves alpha from 255 to 254, which is enough to bring up both buttons. In
// SavedAlphaNotWhole the current value is the default, so RESET DEFAULT stays away, but the saved
// alpha of 254.99998 is not 255 and REVERT must show: the comparison works on the floats, without
// rounding to whole channel steps.
INSTANTIATE_TEST_SUITE_P(
    ColorsSection, ColorButtons,
    testing::Values(ColorCase{"DefaultAndSaved", "#00FF00FF", "#00FF00FF", false, false},
                    ColorCase{"OneAlphaStepOff", "#00FF00FF", "#00FF00FE", true, true},
                    ColorCase{"SavedAlphaNotWhole", "(0, 255, 0, 254.99998)", "#00FF00FF", false,
                              true},
                    ColorCase{"SavedButNotDefault", "#123456FF", "#123456FF", true, false}),
    [](const testing::TestParamInfo<ColorCase>& param) { return std::string(param.param.name); });

TEST(ColorsSection, ButtonsSitOnePixelApartAndAreOneFrameTall) {
    SettingsPage page;
    page.gui.frames(2);
    // Changing alpha alone, from FF to 80, after the snapshot makes the value differ from both the
    // default and the saved colour, so both buttons are there to be measured.
    ASSERT_EQ(page.run("skyvane_color_gaugebar #00FF0080").error(), "");
    page.open();
    const auto square = page.gui.rect(page.colorEditor("gaugebar", "##GaugeBar", "##ColorButton"));
    const auto reset = page.gui.rect(page.colorItem("gaugebar", "RESET DEFAULT"));
    const auto revert = page.gui.rect(page.colorItem("gaugebar", "REVERT"));
    const auto channel = page.gui.rect(page.colorEditor("gaugebar", "##GaugeBar", "##X"));
    // The rectangles are optional: an item that was not drawn has none, and the test has to stop
    // here before the lines below dereference it.
    ASSERT_TRUE(square && reset && revert && channel);
    EXPECT_EQ(reset->Min.x - square->Max.x, 1.0f);
    EXPECT_EQ(revert->Min.x - reset->Max.x, 1.0f);
    EXPECT_EQ(reset->GetWidth(), 100.0f);
    EXPECT_EQ(reset->GetHeight(), ImGui::GetFrameHeight());
    EXPECT_EQ(revert->GetWidth(), 100.0f);
    EXPECT_EQ(channel->Min.x, 20.0f + 130.0f); // editors line up 130 px into the window
}

TEST(ColorsSection, TooltipsShowDefaultAndSavedColours) {
    SettingsPage page;
    ASSERT_EQ(page.run("skyvane_color_fliptext #FF0000FF").error(), "");
    // The saved red channel of 127.9 must appear in the tooltip as 7F, which is 127. The hex text
    // cuts the fraction off; rounding would give 128, or 80.
    ASSERT_EQ(page.run("skyvane_color_nofliptext \"(127.9, 0, 0, 255)\"").error(), "");
    page.gui.frames(2);
    ASSERT_EQ(page.run("skyvane_color_fliptext #0000FFFF").error(), "");
    ASSERT_EQ(page.run("skyvane_color_nofliptext #0000FFFF").error(), "");
    // Blue differs from the defaults of all three rows and from their saved colours, so the
    // buttons hovered below are drawn. The gauge bar was not set before the snapshot.
    ASSERT_EQ(page.run("skyvane_color_gaugebar #0000FFFF").error(), "");
    page.open();

    page.hoverItem(page.colorItem("fliptext", "REVERT"));
    // Dear ImGui gives the tooltip a window of its own under this name. Matching the name together
    // with the text proves that the words stand in the tooltip and not elsewhere on the page.
    EXPECT_THAT(page.gui.text(), HasSubstr("[##Tooltip_00]\nRevert back to: #FF0000FF\n"));
    page.hoverItem(page.colorItem("nofliptext", "REVERT"));
    EXPECT_THAT(page.gui.text(), HasSubstr("[##Tooltip_00]\nRevert back to: #7F0000FF\n"));
    page.hoverItem(page.colorItem("gaugebar", "RESET DEFAULT"));
    EXPECT_THAT(page.gui.text(), HasSubstr("[##Tooltip_00]\nDefault: #00FF00FF\n"));
    page.hoverItem(page.colorItem("nofliptext", "RESET DEFAULT"));
    EXPECT_THAT(page.gui.text(), HasSubstr("[##Tooltip_00]\nDefault: #FF0000FF\n"));
}

TEST(ColorsSection, RevertAndResetWriteExactly) {
    SettingsPage page;
    // These channels do not survive a trip through eight-bit hex: three have fractions and 1e-45
    // is the smallest positive float. A REVERT that wrote the colour as #RRGGBBAA would lose them.
    ASSERT_EQ(page.run("skyvane_color_fliptext \"(127.9, 1e-45, 0.5, 254.75)\"").error(), "");
    page.gui.frames(2);
    ASSERT_EQ(page.run("skyvane_color_fliptext #000000FF").error(), "");
    page.open();

    page.clickItem(page.colorItem("fliptext", "REVERT"));
    const LinearColor reverted =
        page.plugin->cvars->getCvar("skyvane_color_fliptext").getColorValue();
    // Comparing bits leaves no room for a tolerance, so even a denormal flushed to zero in the
    // green channel would fail.
    EXPECT_TRUE(sameBits(reverted.R, 127.9f));
    EXPECT_TRUE(sameBits(reverted.G, 1e-45f));
    EXPECT_TRUE(sameBits(reverted.B, 0.5f));
    EXPECT_TRUE(sameBits(reverted.A, 254.75f));

    // After the revert the current colour equals the saved one, so the row is drawn and scanned
    // again before its next button is looked up.
    page.gui.frame();
    page.gui.scan();
    // The mark is the trace length before the click, so since(mark) leaves out the line written by
    // the earlier REVERT.
    const std::size_t mark = page.trace.lines.size();
    page.clickItem(page.colorItem("fliptext", "RESET DEFAULT"));
    EXPECT_THAT(page.since(mark),
                ElementsAre("cvar skyvane_color_fliptext \"(127.9, 1e-45, 0.5, 254.75)\" -> "
                            "\"#00FF00FF\""));
}

TEST(ColorsSection, CtrlClickOnAChannelTypesAValue) {
    SettingsPage page;
    page.open();
    page.gui.holdCtrl(true);
    page.clickItem(page.colorEditor("nofliptext", "##NoFlipText", "##Z"));
    // Ctrl is needed for the click that turns the channel into a text field, and must be up before
    // typing, because Dear ImGui takes keys pressed with Ctrl as shortcuts and not as text.
    page.gui.holdCtrl(false);
    page.gui.frame();
    page.gui.type("204"); // the field's text is selected: typing replaces it
    page.gui.pressKey(ImGuiKey_Enter);
    const LinearColor colour =
        page.plugin->cvars->getCvar("skyvane_color_nofliptext").getColorValue();
    // Red and alpha were not edited and 255 / 255 is exactly 1, so they must come back exactly.
    // Blue passes through 0.8, which a float cannot hold exactly, hence the tolerance on that
    // channel.
    EXPECT_EQ(colour.R, 255.0f);
    // 204 / 255 on the editor's 0..1 scale, back on the 0..255 scale: unrounded.
    EXPECT_NEAR(colour.B, 204.0f, 1e-3f);
    EXPECT_EQ(colour.A, 255.0f);
}

TEST(ColorsSection, UsingARowPreviewsItsComponent) {
    SettingsPage page;
    page.gui.frames(2);
    // This change is for the end of the test: without it fliptext would be at its default and
    // saved value, and neither of its buttons would exist to hover.
    ASSERT_EQ(page.run("skyvane_color_fliptext #0000FFFF").error(), "");
    page.open();
    for (const Row& row : kRows) {
        page.hoverItem(page.colorEditor(row.id, row.editor, "##Y"));
        EXPECT_EQ(page.preview(), row.preview) << row.id;
        // Leaving the row between two checks shows that the preview falls back to 0 at once, so
        // the next row's number cannot be a leftover.
        page.pointAtNothing();
        EXPECT_EQ(page.preview(), 0) << row.id;
    }
    // The row's buttons are not the row's editor.
    page.hoverItem(page.colorItem("fliptext", "RESET DEFAULT"));
    EXPECT_EQ(page.preview(), 0);
    page.hoverItem(page.colorItem("fliptext", "REVERT"));
    EXPECT_EQ(page.preview(), 0);
}

TEST(ColorsSection, ThePickerOfARowKeepsItsPreview) {
    SettingsPage page;
    page.open();
    page.clickItem(page.colorEditor("gaugebar", "##GaugeBar", "##ColorButton"));
    page.gui.frames(2);
    ImGuiWindow* picker = page.gui.topPopup();
    ASSERT_NE(picker, nullptr);
    // The target lies 6 px inside the popup's top right corner. The check after the frame makes
    // sure that moving there did not close the picker, since otherwise the preview would say
    // nothing about it.
    page.gui.moveTo(ImVec2(picker->Pos.x + picker->Size.x - 6.0f, picker->Pos.y + 6.0f));
    page.gui.frame();
    EXPECT_EQ(page.gui.topPopup(), picker);
    EXPECT_EQ(page.preview(), 3);
    page.gui.pressKey(ImGuiKey_Escape);
    page.gui.frames(2);
    // With the picker closed and the pointer off the row, nothing is left to hold the preview, so
    // it must return to 0.
    page.pointAtNothing();
    EXPECT_EQ(page.preview(), 0);
}

TEST(ColorsSection, NothingHoveredNothingPreviewed) {
    SettingsPage page;
    page.open();
    // Starting from 2 makes the test meaningful: a page that left the component alone when nothing
    // is hovered would keep 2, while 0 proves that the frame writes it.
    skyvane::previewComponent.store(2);
    page.pointAtNothing();
    for (int i = 0; i < 3; ++i) {
        page.gui.frame();
        EXPECT_EQ(page.preview(), 0);
    }
    // Drawing the colours converts them for the editors, so this also checks that idle frames do
    // not write a converted value back.
    EXPECT_THAT(page.trace.starting("cvar"), IsEmpty());
}
