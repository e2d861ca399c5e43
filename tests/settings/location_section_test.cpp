// The Location section through a real Dear ImGui context: the selected cell, the
// order of the two writes, the disabled centre.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/settings_page.h"

using skyvane::test::SettingsPage;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// The x and y words are what skyvane_positionx and skyvane_positiony hold when this cell is
// selected. In the label, Dear ImGui shows the part before ## and uses the whole string for the
// id, so the cells can share one visible star.
struct Cell {
    const char* label;
    const char* x;
    const char* y;
};
// The order is row by row, and the tests rely on it: 0 to 2 are the top row, 3 and 4 the left and
// right of the middle row, 5 to 7 the bottom. The centre has no entry because middle with middle
// is not a position.
const std::vector<Cell> kCells{
    {"*##TL", "left", "top"},      {"*##TM", "middle", "top"},   {"*##TR", "right", "top"},
    {"*##ML", "left", "middle"},   {"*##MR", "right", "middle"}, {"*##BL", "left", "bottom"},
    {"*##BM", "middle", "bottom"}, {"*##BR", "right", "bottom"},
};

// The cells shown selected in the last frame.
std::vector<std::string> selectedCells(SettingsPage& page, const std::vector<ImRect>& rects) {
    // A selected cell is recognised by its fill at the centre of its rectangle. Hovering changes
    // that fill to another colour, so the pointer must be away from the cells when this runs.
    const ImU32 selected = ImGui::GetColorU32(ImGuiCol_Header);
    std::vector<std::string> cells;
    for (std::size_t i = 0; i < kCells.size(); ++i) {
        if (page.gui.filled(selected, rects[i].GetCenter())) {
            cells.emplace_back(kCells[i].label);
        }
    }
    return cells;
}

// The result runs parallel to kCells: selectedCells pairs the two by index.
std::vector<ImRect> cellRects(SettingsPage& page) {
    std::vector<ImRect> rects;
    for (const Cell& cell : kCells) {
        const auto rect = page.gui.rect(page.cell(cell.label));
        EXPECT_TRUE(rect) << cell.label;
        // A missing cell has already failed the expectation above, but that does not stop the
        // helper. An empty rectangle keeps the later indices in step.
        rects.push_back(rect.value_or(ImRect()));
    }
    // Takes the pointer off the grid, so that no cell is drawn in its hover colour when the fills
    // are sampled.
    page.pointAtNothing();
    return rects;
}

} // namespace

TEST(LocationSection, ShowsTheCellOfTheAnchorSelected) {
    SettingsPage page;
    page.open();
    const std::vector<ImRect> rects = cellRects(page);
    // A selectable answers the pointer half an item spacing beyond its cell.
    const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
    for (const ImRect& rect : rects) {
        EXPECT_EQ(rect.GetWidth() - spacing.x, 50.0f);
        EXPECT_EQ(rect.GetHeight() - spacing.y, 50.0f);
    }
    EXPECT_EQ(rects[1].Min.y, rects[0].Min.y); // three rows of three
    // The step from one row to the next is the 50 px cell plus one item spacing. Index 3 is the
    // first cell of the second row.
    EXPECT_EQ(rects[3].Min.y - rects[0].Min.y, 50.0f + spacing.y);
    EXPECT_EQ(rects[2].Min.x - rects[1].Min.x, 50.0f + spacing.x);
    for (const Cell& cell : kCells) {
        // The text is put straight into the store, without the command path, so the page must pick
        // it up by reading the variables in the next frame.
        page.variables.find("skyvane_positionx")->value.text = cell.x;
        page.variables.find("skyvane_positiony")->value.text = cell.y;
        page.gui.frame();
        // The list must hold this label alone, which also rules out a second cell that matches on
        // one axis.
        EXPECT_THAT(selectedCells(page, rects), ElementsAre(cell.label));
    }
    // Values only a store made before the handlers can produce: no cell.
    for (const auto& [x, y] : std::vector<std::pair<const char*, const char*>>{
             {"middle", "middle"}, {"LEFT", "TOP"}, {"", "top"}, {"left", "Top"}}) {
        page.variables.find("skyvane_positionx")->value.text = x;
        page.variables.find("skyvane_positiony")->value.text = y;
        page.gui.frame();
        EXPECT_THAT(selectedCells(page, rects), IsEmpty()) << x << "," << y;
    }
}

TEST(LocationSection, WritesInAnOrderThatNeverMakesBothMiddle) {
    SettingsPage page;
    ASSERT_EQ(page.run("skyvane_positionx left").error(), "");
    // The start is left and middle, so the first click has to change both axes and the order of
    // its writes matters.
    ASSERT_EQ(page.run("skyvane_positiony middle").error(), "");
    page.open();
    std::size_t mark = page.trace.lines.size();
    page.clickItem(page.cell("*##TM"));
    // Writing y first goes from left/middle through left/top to middle/top. With x first, the step
    // between would be middle/middle, the pair that has no cell.
    EXPECT_THAT(page.since(mark), ElementsAre("cvar skyvane_positiony \"middle\" -> \"top\"",
                                              "cvar skyvane_positionx \"left\" -> \"middle\""));
    page.gui.pause();
    mark = page.trace.lines.size();
    page.clickItem(page.cell("*##ML"));
    // Here the safe order is the reverse: x first passes through left/top, while y first would
    // turn middle/top into middle/middle.
    EXPECT_THAT(page.since(mark), ElementsAre("cvar skyvane_positionx \"middle\" -> \"left\"",
                                              "cvar skyvane_positiony \"top\" -> \"middle\""));
    page.gui.pause();
    mark = page.trace.lines.size();
    page.clickItem(page.cell("*##BM"));
    // The target x is middle again, so y leads: left/middle, left/bottom, middle/bottom.
    EXPECT_THAT(page.since(mark), ElementsAre("cvar skyvane_positiony \"middle\" -> \"bottom\"",
                                              "cvar skyvane_positionx \"left\" -> \"middle\""));
}

TEST(LocationSection, ClickingAnyCellFromABrokenStateWritesItsPair) {
    SettingsPage page;
    page.open();
    // Both words are set directly in the store to produce the pair that the clicks avoid.
    page.variables.find("skyvane_positionx")->value.text = "middle";
    page.variables.find("skyvane_positiony")->value.text = "middle";
    page.gui.frame();
    const std::size_t mark = page.trace.lines.size();
    page.clickItem(page.cell("*##BR"));
    // The first write already leaves the broken pair: middle/middle becomes right/middle, then
    // right/bottom.
    EXPECT_THAT(page.since(mark), ElementsAre("cvar skyvane_positionx \"middle\" -> \"right\"",
                                              "cvar skyvane_positiony \"middle\" -> \"bottom\""));
}

TEST(LocationSection, TheCentreIsACaptionThatReactsToNothing) {
    SettingsPage page;
    page.open();
    const auto left = page.gui.rect(page.cell("*##ML"));
    const auto right = page.gui.rect(page.cell("*##MR"));
    ASSERT_TRUE(left && right);
    // The click point is derived from the neighbours: halfway between the right edge of the left
    // cell and the left edge of the right one, at their common height.
    const ImVec2 centre((left->Max.x + right->Min.x) * 0.5f, left->GetCenter().y);
    const std::uint64_t writes = page.variables.writes();
    const std::size_t mark = page.trace.lines.size();
    page.gui.click(centre);
    // Dear ImGui names the disabled item under the pointer but lets it neither
    // highlight nor act.
    EXPECT_EQ(page.gui.hovered(), page.cell(" SELECT\nPOSITION"));
    EXPECT_TRUE(page.gui.context()->HoveredIdDisabled);
    const ImRect cell(ImVec2(left->Max.x, left->Min.y), ImVec2(right->Min.x, left->Max.y));
    EXPECT_FALSE(page.gui.filled(ImGui::GetColorU32(ImGuiCol_HeaderHovered), cell.GetCenter()));
    EXPECT_FALSE(page.gui.filled(ImGui::GetColorU32(ImGuiCol_HeaderActive), cell.GetCenter()));
    // Both checks are needed. The trace lists changes of value, so a click that wrote the same
    // words again would show up in the write counter alone.
    EXPECT_EQ(page.variables.writes(), writes);
    EXPECT_THAT(page.since(mark), IsEmpty());
    EXPECT_NE(page.gui.text().find("SELECT\nPOSITION"), std::string::npos);
}

// Position is not tied to a previewed component, so hovering must leave the preview at 0 for all
// eight cells, unlike the decay cells of the Sizes section.
TEST(LocationSection, PointingAtACellPreviewsNothing) {
    SettingsPage page;
    page.open();
    for (const Cell& cell : kCells) {
        page.hoverItem(page.cell(cell.label));
        EXPECT_EQ(page.preview(), 0) << cell.label;
    }
}

TEST(LocationSection, ClickingTheSelectedCellWritesTheSameValuesAgain) {
    SettingsPage page;
    page.open();
    const std::uint64_t before = page.variables.writes();
    const std::size_t mark = page.trace.lines.size();
    // The page opens at the default position, middle and top, which is this cell.
    page.clickItem(page.cell("*##TM"));
    // Two writes, one for each axis: the click does not first check whether the cell is already
    // selected.
    EXPECT_EQ(page.variables.writes() - before, 2u);
    EXPECT_THAT(page.since(mark), IsEmpty()); // the same words: no change
}
