// The host's Dear ImGui screen and its frame.
#include "tessary_sim/screen.h"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "host/plugin.h"
#include "scene_painter.h"
#include "tessary_sim/canvas.h"
#include "tessary_sim/game.h"
#include "tessary_sim/plugin_guard.h"
#include "tessary_sim/text_format.h"
#include "toasts.h"

namespace Tessary::Host {

// Paints the game view, the canvas, an open settings page and the toasts through one Dear ImGui
// context, made on first use. A host calls frame to paint, or skipFrame when nothing needs
// painting; both follow the car's motion. The painted_ flag tells whether the last frame left draw
// data, and drawData paints late if it did not. The mouse and key setters write into the context's
// input state for the next painted frame to read, and settingsWindows and itemHovered report on
// the last one.
Screen::Screen(Game& game, Canvas& canvas, PluginGuard& guard)
    : game_(game), canvas_(canvas), guard_(guard), toasts_(std::make_unique<Toasts>()),
      motion_(std::make_unique<CarMotion>()) {}

GuiContext& Screen::gui() {
    // Made when first needed: a host that only traces never pays for it.
    if (!gui_) {
        gui_ =
            std::make_unique<GuiContext>(ImVec2(static_cast<float>(FrameLoop::kDefaultCanvas.X),
                                                static_cast<float>(FrameLoop::kDefaultCanvas.Y)));
    }
    return *gui_;
}

WindowPlace Screen::settingsPlace(ImVec2 display) {
    constexpr float kWidth = 1100.0f;
    constexpr float kHeight = 700.0f;
    constexpr float kContentWidth = 900.0f; // the page's widest row, with its margins
    constexpr float kMargin = 10.0f;
    WindowPlace place;
    // Applied when the window appears, so later frames do not undo a move or resize by the user.
    place.condition = ImGuiCond_Appearing;
    // The full size needs 1100 pixels plus kSettingsX on both sides, and 700 plus kSettingsY above
    // and kSettingsX below.
    if (display.x >= kWidth + 2 * kSettingsX && display.y >= kSettingsY + kHeight + kSettingsX) {
        place.position = ImVec2(kSettingsX, kSettingsY);
        place.size = ImVec2(kWidth, kHeight);
        return place;
    }
    place.position = ImVec2(kSettingsX, kMargin);
    // Fills a smaller display less its margins: a height of 600 gives a page 580 high. The lower
    // bound of 1 keeps the size positive on a display smaller than the margins.
    place.size = ImVec2(std::max(1.0f, std::min(kContentWidth, display.x - 2 * kSettingsX)),
                        std::max(1.0f, display.y - 2 * kMargin));
    return place;
}

// Drops the context with its windows and input state; the next call of gui makes a fresh one. The
// pages and the chosen name stay.
void Screen::reset() {
    settingsOpen_ = false;
    gui_.reset();
    painted_ = false;
    unpaintedSeconds_ = 0.0f;
}

ImGuiContext* Screen::context() {
    return gui().context();
}

// Defined here because the unique pointers need the full Toasts and CarMotion types to delete
// them.
Screen::~Screen() = default;

bool Screen::needed() const noexcept {
    return platform_ != nullptr || (settingsOpen_ && !pages_.empty());
}

void Screen::setPages(std::vector<Page> pages) {
    pages_ = std::move(pages);
}

bool Screen::choosePage(std::string_view plugin) {
    for (const Page& page : pages_) {
        if (page.plugin == plugin) {
            chosen_ = page.plugin;
            return true;
        }
    }
    // An unknown name leaves the earlier choice in place.
    return false;
}

// The result points into pages_, so it must not be kept across setPages.
const Screen::Page* Screen::shownPage() const noexcept {
    if (pages_.empty()) {
        return nullptr;
    }
    for (const Page& page : pages_) {
        if (page.plugin == chosen_) {
            return &page;
        }
    }
    return &pages_.front(); // none chosen yet, or the chosen one is gone
}

std::string_view Screen::chosenPage() const noexcept {
    const Page* page = shownPage();
    // A view of the page's own name, not of chosen_, so a new choice does not change it under the
    // caller.
    return page != nullptr ? std::string_view(page->plugin) : std::string_view();
}

ImVec2 Screen::chooserPosition(ImVec2 display) {
    const WindowPlace page = settingsPlace(display);
    return ImVec2(page.position.x + page.size.x + 10.0f, page.position.y);
}

void Screen::chooser(ImVec2 display) {
    ImGui::SetNextWindowPos(chooserPosition(display), ImGuiCond_Appearing);
    ImGui::Begin(kChooserTitle, nullptr,
                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoCollapse);
    // Read once before the loop: a click assigns chosen_ while the rows are still being drawn, and
    // the highlight stays on one row.
    const std::string_view shown = chosenPage();
    for (const Page& page : pages_) {
        if (ImGui::Selectable(page.plugin.c_str(), page.plugin == shown)) {
            chosen_ = page.plugin;
        }
    }
    // Dear ImGui wants End after every Begin, whatever Begin returned.
    ImGui::End();
}

void Screen::setTextureLoader(TextureLoader loader) {
    toasts_->setTextureLoader(std::move(loader));
}

void Screen::frame() {
    // Ahead of painting, so the arena shows this frame's lift and turn. Without a car, follow gets
    // null and resets the jump.
    motion_->follow(game_.carCount() > 0 ? game_.car(0) : nullptr, game_.time());
    paint(true);
}

void Screen::skipFrame() noexcept {
    // Followed even when nothing is painted; otherwise a jump or flip during skipped frames would
    // be timed from the next painted one.
    motion_->follow(game_.carCount() > 0 ? game_.car(0) : nullptr, game_.time());
    painted_ = false;
    // Summed until the next paint adds it to the frame's time step: ten skipped frames add ten
    // times kFrameSeconds.
    unpaintedSeconds_ += GuiContext::kFrameSeconds;
}

std::vector<std::string> Screen::settingsWindows() const {
    // Empty after a skipped frame, after reset, and when the last paint had no page, so a caller
    // may have to run a frame first.
    if (!painted_ || !pageShown_ || !gui_) {
        return {};
    }
    std::vector<std::string> windows{gui_->settingsTitle()};
    if (pages_.size() > 1) {
        windows.emplace_back(kChooserTitle);
    }
    return windows;
}

bool Screen::itemHovered() const {
    return painted_ && gui_ && gui_->context()->HoveredId != 0;
}

ImDrawData* Screen::drawData() {
    if (!painted_) {
        // The last frame ran only the drawables: paint the canvas they drew.
        // The page was closed then, so it is not called now either.
        paint(false);
    }
    // GetDrawData reads the current context, which may be another one if no paint was needed.
    ImGui::SetCurrentContext(gui().context());
    return ImGui::GetDrawData();
}

void Screen::paint(bool runFrame) {
    ImGui::SetCurrentContext(gui().context());
    ImGuiIO& io = ImGui::GetIO();
    if (platform_ != nullptr) {
        platform_->newFrame();
    } else {
        const Vector2 size = canvas_.sizeUnrecorded();
        io.DisplaySize = ImVec2(static_cast<float>(std::clamp(size.X, 1, 16384)),
                                static_cast<float>(std::clamp(size.Y, 1, 16384)));
    }
    gui().beginFrame();
    // Frames that ran without the screen still count on Dear ImGui's clock,
    // so double-clicks and tooltips time as they would on a real screen.
    io.DeltaTime += unpaintedSeconds_;
    unpaintedSeconds_ = 0.0f;
    if (runFrame) {
        game_.draw(canvas_);
    }
    // While the page is open, the canvas is painted above it: the indicator
    // being edited stays in sight wherever it is anchored.
    const Page* const page = runFrame && settingsOpen_ ? shownPage() : nullptr;
    const bool pageShown = page != nullptr;
    pageShown_ = pageShown;
    paintScene(*ImGui::GetBackgroundDrawList(), game_, canvas_, *motion_, !pageShown);
    if (pageShown) {
        paintCanvas(*ImGui::GetForegroundDrawList(), canvas_);
    }

    if (pageShown) {
        const WindowPlace place = settingsPlace(io.DisplaySize);
        Tessary::Plugin::PluginSettingsWindow& window = *page->window;
        const int owner = page->owner;
        // The page's first call, its context handed over, profiled apart
        // from the drawing (one reference captured: no allocation a frame).
        const struct {
            PluginGuard& guard;
            Tessary::Plugin::PluginSettingsWindow& window;
            int owner;
        } page_ = {guard_, window, owner};
        const std::function<void(std::uintptr_t)> attach = [&page_](std::uintptr_t context) {
            page_.guard.within(page_.owner, Callback::AttachGuiContext,
                               [&page_, context] { page_.window.AttachGuiContext(context); });
        };
        guard_.call(owner, Callback::SettingsPage, {}, [&] {
            gui().settingsWindow(window, place, attach);
            // A window of the page's own is not its page: the host shows a
            // plugin's settings in the page it gives, and nothing tests the
            // rest. Said, never passed in silence.
            for (const char* name : gui().pageWindows()) {
                // By the title it shows; by its whole name where it shows
                // none ("##tools").
                const std::string_view whole(name);
                const std::string_view title = whole.substr(0, whole.find("##"));
                guard_.contractFault(
                    fmt::format("opened a window of its own, {},",
                                quoteShown(title.empty() ? whole : title)),
                    "the host shows a plugin's settings in its page alone, and no test reaches "
                    "the window");
            }
            if (const GuiContext::StyleRepair& left = gui().styleRepair();
                left.setting != nullptr) {
                guard_.contractFault(
                    fmt::format("left the host's Dear ImGui {} at {},", left.setting,
                                formatFloat(left.value)),
                    "on which Dear ImGui stops the host's next frame; the host put it back");
            }
        });
        // Chosen after the page ran: the page shown this frame stays the one
        // whose window began, whatever a click in the list picks.
        if (pages_.size() > 1) {
            chooser(io.DisplaySize);
        }
    }
    if (platform_ != nullptr) {
        platform_->drawWindows();
    }
    toasts_->show(game_);
    gui().endFrame();
    painted_ = true;
}

void Screen::setMouse(float x, float y) {
    // GetIO works on the current context, so each setter selects the screen's own first, making it
    // if need be.
    ImGui::SetCurrentContext(gui().context());
    ImGui::GetIO().MousePos = ImVec2(x, y);
}

void Screen::setMouseButton(int button, bool down) {
    ImGui::SetCurrentContext(gui().context());
    // The button is an index into Dear ImGui's array: 0 left, 1 right, 2 middle.
    ImGui::GetIO().MouseDown[button] = down;
}

void Screen::setCtrl(bool down) {
    ImGui::SetCurrentContext(gui().context());
    ImGui::GetIO().KeyCtrl = down;
}

void Screen::setShift(bool down) {
    ImGui::SetCurrentContext(gui().context());
    ImGui::GetIO().KeyShift = down;
}

void Screen::setAlt(bool down) {
    ImGui::SetCurrentContext(gui().context());
    ImGui::GetIO().KeyAlt = down;
}

void Screen::addMouseWheel(float lines) {
    ImGui::SetCurrentContext(gui().context());
    // Added rather than assigned, so steps of 1 and 2 before the same frame scroll by 3.
    ImGui::GetIO().MouseWheel += lines;
}

void Screen::addText(std::string_view utf8) {
    ImGui::SetCurrentContext(gui().context());
    // Copied because a string view need not end in the zero byte that c_str supplies.
    const std::string text(utf8);
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
}

void Screen::setKey(int imguiKey, bool down) {
    ImGui::SetCurrentContext(gui().context());
    ImGuiIO& io = ImGui::GetIO();
    // KeysDown is indexed by the backend's key codes, and KeyMap translates a Dear ImGui key into
    // one.
    io.KeysDown[io.KeyMap[imguiKey]] = down;
}

} // namespace Tessary::Host
