// The settings page's frame, used through a real Dear ImGui context: the enable
// checkbox, SAVE ALL, RESET ALL with its confirmation popup.
#include <cmath>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/settings_page.h"

using skyvane::test::SettingsPage;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

namespace {

// The popup is a window of its own, so this name is needed to scan it, to form the ids of its
// buttons and to find its window.
const char* const kPopup = SettingsPage::kResetPopup;

} // namespace

TEST(SettingsFrame, SavedStateIsTakenAtTheFirstFrame) {
    SettingsPage page;
    ASSERT_EQ(page.run("skyvane_fontsize 33").error(), "");
    page.open();
    // 33 was set before the first frame, so it is the saved value, but it is not the default of
    // 20. One button must show and the other must not, which tells the two comparisons apart.
    EXPECT_TRUE(page.gui.found(page.sizeItem("fontsize", "RESET DEFAULT")));
    EXPECT_FALSE(page.gui.found(page.sizeItem("fontsize", "REVERT")));
}

TEST(SettingsFrame, EachPluginObjectTakesItsOwnSnapshot) {
    {
        // The inner scope destroys the first page before the second is built, as when a host
        // unloads the plugin and loads it again in the same process.
        SettingsPage first;
        ASSERT_EQ(first.run("skyvane_fontsize 33").error(), "");
        first.open();
        EXPECT_FALSE(first.gui.found(first.sizeItem("fontsize", "REVERT")));
    }
    // A host started anew in the same process: its page's snapshot is its
    // own, not the first object's (33), and the checkbox reads its variable.
    SettingsPage second;
    ASSERT_EQ(second.run("skyvane_enabled 0").error(), "");
    second.open();
    // The font size is back at 20 here. Had the first page's 33 survived as the saved value, 20
    // would differ from it and REVERT would be drawn.
    EXPECT_FALSE(second.gui.found(second.sizeItem("fontsize", "REVERT")));
    EXPECT_FALSE(second.gui.found(second.sizeItem("fontsize", "RESET DEFAULT")));
    second.clickItem(second.gui.id({"Enable Plugin"}));
    second.gui.frame();
    // The variable was 0 at the first frame, so the box starts without a tick and the click writes
    // 1. A tick carried over from the first page would have made the same click write 0.
    EXPECT_EQ(second.text("skyvane_enabled"), "1");
}

TEST(SettingsFrame, FirstFrameTakesTheSnapshotAndDrawsEverySection) {
    SettingsPage page;
    // Lookups made while the plugin loads are taken as the base, so that the counts below belong
    // to the frames alone.
    const std::uint64_t atLoad = page.variables.lookups();
    page.gui.frame();
    // The snapshot (nine), the switch, then three colours, three sizes, the
    // decay direction and the two positions.
    EXPECT_EQ(page.variables.lookups() - atLoad, 19u);
    EXPECT_THAT(page.gui.text(), HasSubstr("Gauge Bar:"));
    page.gui.frame();
    // The second frame adds ten, not nineteen: the switch, three colours, three sizes, the decay
    // direction and two positions. The nine snapshot lookups are not repeated.
    EXPECT_EQ(page.variables.lookups() - atLoad, 29u);
}

TEST(SettingsFrame, SkippedTabBarsReadAndWriteNothing) {
    SettingsPage page;
    page.open();
    // The position has to be taken while the slider is still drawn. It then serves as the place to
    // click and drag once the page is collapsed.
    const ImVec2 slider = page.gui.centre(page.sizeItem("fontsize", "##FontSize"));
    page.gui.collapse(true);
    page.gui.frame();
    const std::uint64_t lookups = page.variables.lookups();
    const std::uint64_t writes = page.variables.writes();
    const std::size_t mark = page.trace.lines.size();
    // The click and the drag run frames of their own, so the expected number of lookups is worked
    // out from Dear ImGui's frame counter and not fixed in the test.
    const int firstFrame = ImGui::GetFrameCount();
    page.gui.click(slider);
    page.gui.drag(slider, ImVec2(slider.x + 200.0f, slider.y));
    // Only the switch, once a frame; no section reads or writes anything.
    const int frames = ImGui::GetFrameCount() - firstFrame;
    EXPECT_EQ(page.variables.lookups() - lookups, static_cast<std::uint64_t>(frames));
    EXPECT_EQ(page.variables.writes(), writes);
    EXPECT_THAT(page.since(mark), IsEmpty());
    page.gui.collapse(false);
    page.gui.frame();
    EXPECT_THAT(page.gui.text(), HasSubstr("Font Size:"));
}

TEST(SettingsFrame, SaveAllSnapshotsStoresThenToasts) {
    SettingsPage page;
    page.open();
    ASSERT_EQ(page.run("skyvane_color_nofliptext #0000FFFF").error(), "");
    page.gui.frames(2);
    page.gui.scan();
    ASSERT_TRUE(page.gui.found(page.colorItem("nofliptext", "REVERT")));

    const std::size_t mark = page.trace.lines.size();
    page.clickItem(page.gui.id({"SAVE ALL"}));
    // The file is written before the toast announces it, and there is no cvar line: saving changes
    // no variable.
    EXPECT_THAT(page.since(mark),
                ElementsAre("command writeconfig", "toast \"SETTINGS \\nSAVED\" \"\" \"sv_logo\""));
    // The trace line carries the toast's texts and logo; the timing, type and size are checked on
    // the recorded toast itself.
    const auto& toast = page.game.toasts().back();
    EXPECT_EQ(toast.timeout, 3.5f);
    EXPECT_EQ(toast.type, 0);
    EXPECT_EQ(toast.width, 290.0f);
    EXPECT_EQ(toast.height, 60.0f);

    page.gui.frame();
    page.gui.scan();
    // Blue has become the saved colour, so REVERT goes, while RESET DEFAULT stays because the
    // default is still red. This is how the new snapshot shows itself.
    EXPECT_FALSE(page.gui.found(page.colorItem("nofliptext", "REVERT")));
    EXPECT_TRUE(page.gui.found(page.colorItem("nofliptext", "RESET DEFAULT")));
}

TEST(SettingsFrame, ResetAllAsksAndCancelChangesNothing) {
    SettingsPage page;
    ASSERT_EQ(page.run("skyvane_barlen 42").error(), "");
    page.open();
    // Set before RESET ALL is clicked, so the empty trace at the end covers opening the popup as
    // well as cancelling it.
    const std::size_t mark = page.trace.lines.size();
    page.clickItem(page.gui.id({"RESET ALL"}));
    page.gui.frames(2);
    ASSERT_TRUE(page.gui.popupOpen(kPopup));
    EXPECT_THAT(page.gui.text(), HasSubstr("This will reset all settings to default."));

    page.gui.scan(kPopup);
    page.clickItem(page.gui.idIn(kPopup, {"Cancel"}));
    page.gui.frame();
    EXPECT_FALSE(page.gui.popupOpen(kPopup));
    EXPECT_THAT(page.since(mark), IsEmpty());
    EXPECT_EQ(page.text("skyvane_barlen"), "42");
}

TEST(SettingsFrame, OkWritesEveryDefaultInOrderThenToastsThenStores) {
    SettingsPage page;
    for (const char* line :
         {"skyvane_color_fliptext #010203FF", "skyvane_color_nofliptext #040506FF",
          "skyvane_color_gaugebar #070809FF", "skyvane_fontsize 30", "skyvane_barlen 40",
          "skyvane_barheight 9", "skyvane_decaydir right", "skyvane_positionx left",
          "skyvane_positiony middle"}) {
        ASSERT_EQ(page.run(line).error(), "");
    }
    page.open();
    page.clickItem(page.gui.id({"RESET ALL"}));
    page.gui.frames(2);
    page.gui.scan(kPopup);

    const std::size_t mark = page.trace.lines.size();
    page.clickItem(page.gui.idIn(kPopup, {"OK"}));
    // The position pair goes y first, as in the Location section: left/middle, left/top,
    // middle/top. In the other order the reset would pass through middle/middle.
    EXPECT_THAT(
        page.since(mark),
        ElementsAre(
            "cvar skyvane_color_fliptext \"#010203FF\" -> \"#00FF00FF\"",
            "cvar skyvane_color_nofliptext \"#040506FF\" -> \"#FF0000FF\"",
            "cvar skyvane_color_gaugebar \"#070809FF\" -> \"#00FF00FF\"",
            "cvar skyvane_fontsize \"30\" -> \"20\"", "cvar skyvane_barlen \"40\" -> \"20\"",
            "cvar skyvane_barheight \"9\" -> \"5\"", "cvar skyvane_decaydir \"right\" -> \"left\"",
            "cvar skyvane_positiony \"middle\" -> \"top\"",
            "cvar skyvane_positionx \"left\" -> \"middle\"",
            "toast \"ALL SETTINGS RESET \\nTO DEFAULT\" \"\" \"sv_logo\"", "command writeconfig"));
    page.gui.frames(2);
    EXPECT_FALSE(page.gui.popupOpen(kPopup));
    // The old values were the saved ones, since they were set before the first frame. That REVERT
    // is gone as well shows that the reset also took a new snapshot.
    EXPECT_THAT(page.gui.text(), Not(HasSubstr("RESET DEFAULT")));
    EXPECT_THAT(page.gui.text(), Not(HasSubstr("REVERT")));
    // The enable switch is not part of the reset: it has no line in the trace above and keeps its
    // value.
    EXPECT_EQ(page.text("skyvane_enabled"), "1");
}

TEST(SettingsFrame, CheckboxTogglesItsOwnState) {
    SettingsPage page;
    page.open();
    ASSERT_EQ(page.run("skyvane_enabled 0").error(), ""); // the box still shows a tick
    const ImGuiID checkbox = page.gui.id({"Enable Plugin"});
    const std::size_t mark = page.trace.lines.size();
    // If the box followed the variable, it would show no tick by now and this click would write 1,
    // giving a trace line. The silence proves that it toggles the state it holds itself.
    page.clickItem(checkbox); // clears the tick and writes 0: no change
    EXPECT_THAT(page.since(mark), IsEmpty());
    page.gui.pause();
    page.clickItem(checkbox); // ticks it again and writes 1
    EXPECT_THAT(page.since(mark), ElementsAre("cvar skyvane_enabled \"0\" -> \"1\""));
}

TEST(SettingsFrame, PopupStaysCentredOnTheWindow) {
    SettingsPage page;
    page.open();
    page.clickItem(page.gui.id({"RESET ALL"}));
    page.gui.frames(3);
    ASSERT_TRUE(page.gui.popupOpen(kPopup));
    // The expected place is truncated twice, first the window's centre and then the popup's
    // corner. For the window at 101, 57 with size 777 by 555 the centre is 489.5, 334.5, cut to
    // 489, 334 before half the popup's size is taken off.
    const auto expectCentred = [&](ImVec2 pos, ImVec2 size) {
        ImGuiWindow* popup = ImGui::FindWindowByName(kPopup);
        // A failed assertion inside the lambda leaves the lambda alone, not the test, but it does
        // keep the lines below from using a null window.
        ASSERT_NE(popup, nullptr);
        const float cx = std::trunc(pos.x + size.x * 0.5f);
        const float cy = std::trunc(pos.y + size.y * 0.5f);
        EXPECT_EQ(popup->Pos.x, std::trunc(cx - popup->Size.x * 0.5f));
        EXPECT_EQ(popup->Pos.y, std::trunc(cy - popup->Size.y * 0.5f));
    };
    expectCentred(ImVec2(20, 20), ImVec2(1100, 760));
    // The popup is already open when the window moves and shrinks, so centring it just when it
    // appears would not pass. The odd sizes make the truncation count.
    page.gui.placeWindow(ImVec2(101, 57), ImVec2(777, 555));
    page.gui.frames(2);
    expectCentred(ImVec2(101, 57), ImVec2(777, 555));
}
