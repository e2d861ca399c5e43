// The Sizes section through a real Dear ImGui context: sliders, RESET DEFAULT and
// REVERT with their spacing and tooltips, text entry, dragging, decay cells and
// the preview.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/settings_page.h"

using skyvane::test::SettingsPage;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// The flags say which buttons barheight must show: RESET DEFAULT when the current value is not the
// default of 5, REVERT when it is not the saved one. They also choose which gaps the test
// measures.
struct SizeCase {
    const char* name;
    const char* saved;   // set before the first frame
    const char* current; // set after it
    bool resetDefault;
    bool revert;
};

// Each case runs in a process of its own: the page's saved snapshot is taken
// once and lives as long as the library.
class SizeButtons : public testing::TestWithParam<SizeCase> {};

TEST_P(SizeButtons, FollowTheExactComparisonsAndSpacing) {
    const SizeCase& c = GetParam();
    SettingsPage page;
    ASSERT_EQ(page.run(std::string("skyvane_barheight ") + c.saved).error(), "");
    // Separates the two commands: the value run before these frames goes into the snapshot, the
    // one run after them is merely current.
    page.gui.frames(2);
    ASSERT_EQ(page.run(std::string("skyvane_barheight ") + c.current).error(), "");
    page.open();
    const ImGuiID slider = page.sizeItem("barheight", "##BarHeight");
    const ImGuiID reset = page.sizeItem("barheight", "RESET DEFAULT");
    const ImGuiID revert = page.sizeItem("barheight", "REVERT");
    // Presence is asserted, not just expected, because the branches below follow the case's flags
    // and dereference the rectangles of the buttons they name.
    ASSERT_EQ(page.gui.found(reset), c.resetDefault);
    ASSERT_EQ(page.gui.found(revert), c.revert);
    const auto sliderRect = page.gui.rect(slider);
    ASSERT_TRUE(sliderRect);
    // The window starts at x = 20 and the controls stand 130 px into it, the same column as the
    // colour editors.
    EXPECT_EQ(sliderRect->Min.x, 150.0f);
    if (c.resetDefault) {
        const auto resetRect = page.gui.rect(reset);
        EXPECT_EQ(resetRect->Min.x - sliderRect->Max.x, 1.0f);
        EXPECT_EQ(resetRect->GetWidth(), 100.0f);
        EXPECT_EQ(resetRect->GetHeight(), ImGui::GetFrameHeight());
        if (c.revert) {
            // The gap before REVERT is 2 px here, where the Colors section has 1 px. The two
            // sections are spaced differently and their tests must not be unified.
            EXPECT_EQ(page.gui.rect(revert)->Min.x - resetRect->Max.x, 2.0f);
        }
    } else if (c.revert) {
        // Without RESET DEFAULT, REVERT moves up to the slider and keeps its own 2 px gap, with no
        // space left for the absent button.
        EXPECT_EQ(page.gui.rect(revert)->Min.x - sliderRect->Max.x, 2.0f);
    }
}

// DefaultNotSaved returns to 5 after 7 was saved, so REVERT stands alone. SavedFraction uses 5.04,
// which reads 5.0 at one decimal but is not equal to 5, so RESET DEFAULT must still show.
INSTANTIATE_TEST_SUITE_P(SizesSection, SizeButtons,
                         testing::Values(SizeCase{"DefaultAndSaved", "5", "5", false, false},
                                         SizeCase{"DefaultNotSaved", "7", "5", false, true},
                                         SizeCase{"NeitherDefaultNorSaved", "5", "7", true, true},
                                         SizeCase{"SavedNotDefault", "7", "7", true, false},
                                         SizeCase{"SavedFraction", "5.04", "5.04", true, false}),
                         [](const testing::TestParamInfo<SizeCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(SizesSection, TooltipsShowDefaultAndSavedValues) {
    SettingsPage page;
    // Run before the snapshot, this is the saved length that REVERT later shows as 12.3. The other
    // two sizes are saved at their defaults.
    ASSERT_EQ(page.run("skyvane_barlen 12.34").error(), "");
    page.gui.frames(2);
    ASSERT_EQ(page.run("skyvane_fontsize 20.04").error(), "");
    ASSERT_EQ(page.run("skyvane_barlen 30").error(), "");
    ASSERT_EQ(page.run("skyvane_barheight 7").error(), "");
    page.open();
    // 20.04 shows as 20.0 and still differs from the default.
    EXPECT_THAT(page.gui.text(), HasSubstr("\nFont Size:\n20.0 RESET DEFAULT REVERT\n"));

    page.hoverItem(page.sizeItem("fontsize", "RESET DEFAULT"));
    EXPECT_THAT(page.gui.text(), HasSubstr("[##Tooltip_00]\nDefault: 20.0\n"));
    page.hoverItem(page.sizeItem("fontsize", "REVERT"));
    EXPECT_THAT(page.gui.text(), HasSubstr("[##Tooltip_00]\nRevert back to: 20.0\n"));
    page.hoverItem(page.sizeItem("barlen", "REVERT"));
    EXPECT_THAT(page.gui.text(), HasSubstr("[##Tooltip_00]\nRevert back to: 12.3\n"));
    page.hoverItem(page.sizeItem("barheight", "REVERT"));
    // The saved 5 and the default 5 lead to the same number in two tooltips; the wording tells
    // which button is being described.
    EXPECT_THAT(page.gui.text(), HasSubstr("[##Tooltip_00]\nRevert back to: 5.0\n"));
    page.hoverItem(page.sizeItem("barheight", "RESET DEFAULT"));
    EXPECT_THAT(page.gui.text(), HasSubstr("[##Tooltip_00]\nDefault: 5.0\n"));
}

TEST(SizesSection, ResetAndRevertWriteButTheFrameKeepsItsValue) {
    SettingsPage page;
    page.gui.frames(2);
    ASSERT_EQ(page.run("skyvane_barheight 9").error(), "");
    page.open();
    std::size_t mark = page.trace.lines.size();
    page.clickItem(page.sizeItem("barheight", "RESET DEFAULT"));
    // The old value in the line is 9 and the new one is 5, the default. Here 5 is also the saved
    // value, so this one write removes the reason for both buttons.
    EXPECT_THAT(page.since(mark), ElementsAre("cvar skyvane_barheight \"9\" -> \"5\""));
    // The frame of the press compared the value it had read: REVERT still drawn.
    EXPECT_THAT(page.gui.text(), HasSubstr("REVERT"));
    // The next frame reads the variable again, finds 5 and drops the button.
    page.gui.frame();
    EXPECT_THAT(page.gui.text(), Not(HasSubstr("REVERT")));

    ASSERT_EQ(page.run("skyvane_fontsize 64").error(), "");
    // The buttons for 64 exist once a frame has been drawn with it, and the scan must follow that
    // frame for REVERT to be found.
    page.gui.frame();
    page.gui.scan();
    mark = page.trace.lines.size();
    page.clickItem(page.sizeItem("fontsize", "REVERT"));
    EXPECT_THAT(page.since(mark), ElementsAre("cvar skyvane_fontsize \"64\" -> \"20\""));
}

TEST(SizesSection, CtrlClickTypesAValueWrittenAsTyped) {
    SettingsPage page;
    page.open();
    const ImGuiID slider = page.sizeItem("barheight", "##BarHeight");
    // Starts text entry on the slider with a Ctrl click, checks that it is under way, then types
    // and confirms. Ctrl is let go before the text, since keys pressed with it would count as
    // shortcuts.
    const auto typeInto = [&](const char* text) {
        page.gui.pause();
        page.gui.holdCtrl(true);
        page.clickItem(slider);
        page.gui.holdCtrl(false);
        page.gui.frame();
        EXPECT_EQ(page.gui.active(), slider);
        EXPECT_EQ(page.preview(), 3); // text entry keeps the slider active
        page.gui.type(text);
        page.gui.pressKey(ImGuiKey_Enter);
    };
    std::size_t mark = page.trace.lines.size();
    typeInto("12.34");
    // Both decimals survive, although the slider shows one and dragging rounds to one: typed
    // values take a path without that rounding.
    EXPECT_THAT(page.since(mark), ElementsAre("cvar skyvane_barheight \"5\" -> \"12.34\""));
    // Beyond the slider's range: written as typed, the variable's limit applies.
    mark = page.trace.lines.size();
    typeInto("40");
    // The old value in the line is 12.34, so the entries build on each other. 40 is stored as 25.
    EXPECT_THAT(page.since(mark), ElementsAre("cvar skyvane_barheight \"12.34\" -> \"25\""));
}

TEST(SizesSection, DraggingWritesOneDecimalValuesAndPreviewsOffTheSlider) {
    SettingsPage page;
    page.open();
    const ImGuiID slider = page.sizeItem("barlen", "##BarLen");
    const auto rect = page.gui.rect(slider);
    ASSERT_TRUE(rect);
    const float y = rect->GetCenter().y;
    // The press lands 200 px into the slider and the next move goes to 333 px, so the value
    // changes while the button is held.
    page.gui.moveTo(ImVec2(rect->Min.x + 200.0f, y));
    page.gui.press();
    page.gui.moveTo(ImVec2(rect->Min.x + 333.0f, y));
    page.gui.moveTo(ImVec2(rect->Min.x + 333.0f, y + 120.0f)); // off the slider, still held
    EXPECT_EQ(page.gui.active(), slider);
    // The pointer is now 120 px below the slider, so hovering cannot explain the preview. Being
    // active has to be enough.
    EXPECT_EQ(page.preview(), 3);
    page.gui.release();
    const auto writes = page.trace.starting("cvar skyvane_barlen");
    // Without this check the loop below would pass on an empty list, that is, if dragging wrote
    // nothing at all.
    ASSERT_FALSE(writes.empty());
    for (const std::string& line : writes) {
        // Takes the new value from the end of the line. The four characters skipped are the arrow,
        // the space and the opening quote; the closing quote stays in the text and std::stof stops
        // at it.
        const std::string value = line.substr(line.rfind("-> \"") + 4);
        const float number = std::stof(value);
        // Rounding to tenths must give back the same float. 37.4 becomes 374 and then 37.4 again,
        // while 37.43 would also become 37.4 and fail.
        EXPECT_EQ(number, std::round(number * 10.0f) / 10.0f) << line;
    }
    page.pointAtNothing();
    EXPECT_EQ(page.preview(), 0);
}

TEST(SizesSection, ItemsPreviewTheirComponent) {
    SettingsPage page;
    page.gui.frames(2);
    // Moves the font size off its default and saved value of 20, so that the last two cases have
    // buttons to hover.
    ASSERT_EQ(page.run("skyvane_fontsize 40").error(), "");
    page.open();
    struct Case {
        ImGuiID item;
        int preview;
    };
    // The ids are collected before the pointer moves. Bar length, height and decay all preview
    // component 3, as the gauge bar's colour does. The buttons come last, straight after a 3, so
    // their 0 also shows that the preview is cleared.
    const std::vector<Case> cases{
        {page.sizeItem("fontsize", "##FontSize"), 1},
        {page.sizeItem("barlen", "##BarLen"), 3},
        {page.sizeItem("barheight", "##BarHeight"), 3},
        {page.sizeItem("bardecay", "LEFT"), 3},
        {page.sizeItem("bardecay", "RIGHT"), 3},
        {page.sizeItem("fontsize", "RESET DEFAULT"), 0},
        {page.sizeItem("fontsize", "REVERT"), 0},
    };
    for (const Case& c : cases) {
        page.hoverItem(c.item);
        EXPECT_EQ(page.preview(), c.preview);
    }
}

TEST(SizesSection, DecayCellsShowAndWriteTheirWord) {
    SettingsPage page;
    page.open();
    const ImGuiID left = page.sizeItem("bardecay", "LEFT");
    const ImGuiID right = page.sizeItem("bardecay", "RIGHT");
    const ImU32 selected = ImGui::GetColorU32(ImGuiCol_Header);
    // A hovered cell is drawn in another colour than a selected one, so the pointer is kept off
    // the cells whenever a fill is checked.
    page.pointAtNothing();
    const auto leftRect = page.gui.rect(left);
    const auto rightRect = page.gui.rect(right);
    ASSERT_TRUE(leftRect && rightRect);
    // A selectable answers the pointer half an item spacing beyond its cell.
    const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
    // The cell proper starts 180 px into the window, which itself starts at 20. Half a spacing is
    // added because the rectangle reaches that far out on the left.
    EXPECT_EQ(leftRect->Min.x + spacing.x * 0.5f, 20.0f + 180.0f);
    EXPECT_EQ(leftRect->GetWidth() - spacing.x, 100.0f);
    EXPECT_EQ(leftRect->GetHeight() - spacing.y, ImGui::GetFrameHeight());
    // Both rectangles reach half a spacing into the gap, so one whole spacing is added back. With
    // a spacing of 8 they would lie 2 px apart for a true gap of 10.
    EXPECT_EQ(rightRect->Min.x - leftRect->Max.x + spacing.x, 10.0f);
    page.pointAtNothing();
    EXPECT_TRUE(page.gui.filled(selected, leftRect->GetCenter()));
    EXPECT_FALSE(page.gui.filled(selected, rightRect->GetCenter()));

    // The comparison is exact: a capital letter or a trailing blank is enough for neither cell to
    // be selected, with no fallback to the default.
    for (const char* word : {"Left", "", "left "}) {
        page.variables.find("skyvane_decaydir")->value.text = word; // as stored before the handler
        page.gui.frame();
        EXPECT_FALSE(page.gui.filled(selected, leftRect->GetCenter())) << '"' << word << '"';
        EXPECT_FALSE(page.gui.filled(selected, rightRect->GetCenter())) << '"' << word << '"';
    }
    const std::size_t mark = page.trace.lines.size();
    page.clickItem(right);
    // The old value is the last word of the loop, trailing blank included: the page had shown it
    // without correcting it, and the click is what replaces it.
    EXPECT_THAT(page.since(mark), ElementsAre("cvar skyvane_decaydir \"left \" -> \"right\""));
    // The click leaves the pointer on the cell, where the hover colour would hide the selected
    // fill, so it must move away first.
    page.pointAtNothing();
    EXPECT_TRUE(page.gui.filled(selected, rightRect->GetCenter()));
}
