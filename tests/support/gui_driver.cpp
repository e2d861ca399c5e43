// Drives a real Dear ImGui context with simulated input.
#include "support/gui_driver.h"

#include <cmath>
#include <stdexcept>

#include "host/plugin.h"

namespace skyvane::test {

namespace {

// The gestures of a test's page always run: its frames cannot fail.
void mustRun(const Tessary::Host::Status& status) {
    // Throwing ends the test at the gesture that failed, with the status's own text as the
    // message.
    if (!status) {
        throw std::runtime_error(status.error());
    }
}

} // namespace

// Gestures call runFrame and hand its status back; tests call this one, which throws instead of
// returning.
void GuiDriver::frame() {
    mustRun(runFrame());
}

// The page is held by reference and drawn on every frame, so it has to outlive the driver. Its
// window name is copied once and becomes the root of the paths given to id.
GuiDriver::GuiDriver(Tessary::Plugin::PluginSettingsWindow& page)
    : page_(page), windowName_(page.GetWindowName()) {}

void GuiDriver::placeWindow(ImVec2 position, ImVec2 size) {
    place_.position = position;
    place_.size = size;
}

// The order is fixed: the page can only draw between beginFrame and endFrame, and readText needs
// the draw data that endFrame completes.
Tessary::Host::Status GuiDriver::runFrame() {
    screen_.beginFrame();
    screen_.settingsWindow(page_, place_);
    screen_.endFrame();
    readText();
    return {};
}

// Like the other setters, this only stores the state in ImGuiIO; the page sees it when the next
// frame begins.
void GuiDriver::setMouse(float x, float y) {
    ImGui::GetIO().MousePos = ImVec2(x, y);
}

void GuiDriver::setMouseButton(int button, bool down) {
    ImGui::GetIO().MouseDown[button] = down;
}

void GuiDriver::setCtrl(bool down) {
    ImGui::GetIO().KeyCtrl = down;
}

void GuiDriver::addText(std::string_view utf8) {
    // Dear ImGui reads up to a terminating null, which a string_view need not have, hence the
    // copy.
    const std::string text(utf8);
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
}

void GuiDriver::setKey(int key, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    // KeysDown is indexed by the backend's key numbers; KeyMap gives that number for an ImGuiKey,
    // which is what `key` must be.
    io.KeysDown[io.KeyMap[key]] = down;
}

// Reads back the text of every window from the frame's draw lists: each glyph
// is a quad whose texture corner names its character. Blanks draw nothing, so
// they are put back from the gaps between glyphs.
void GuiDriver::readText() {
    // The table is filled once, after the first frame, and points into the font's own glyph array,
    // so the font must not be rebuilt while the driver lives.
    if (glyphs_.empty()) {
        ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
        for (const ImFontGlyph& glyph : font->Glyphs) {
            if (glyph.Visible) {
                glyphs_[{glyph.U0, glyph.V0}] = &glyph;
            }
        }
    }
    text_.clear();
    const ImDrawData* data = ImGui::GetDrawData();
    for (int list = 0; list < data->CmdListsCount; ++list) {
        const ImDrawList& drawList = *data->CmdLists[list];
        std::string windowText;
        const ImFontGlyph* previous = nullptr;
        ImVec2 previousPos;
        const auto& idx = drawList.IdxBuffer;
        const auto& vtx = drawList.VtxBuffer;
        for (int i = 0; i + 6 <= idx.Size; i += 3) {
            const unsigned a = idx[i];
            // Dear ImGui writes a rectangle as two triangles that share a diagonal: indices 8 9 10
            // 8 10 11 are one quad whose first corner is vertex 8. Anything else is passed over
            // one triangle at a time.
            const bool quad = idx[i + 1] == a + 1 && idx[i + 2] == a + 2 && idx[i + 3] == a &&
                              idx[i + 4] == a + 2 && idx[i + 5] == a + 3;
            if (!quad) {
                continue;
            }
            const ImDrawVert& corner = vtx[static_cast<int>(a)];
            // Exact float keys work because text vertices carry the glyph's texture corner
            // unchanged. Plain fills use the atlas's white pixel, which is no glyph's corner.
            const auto glyph = glyphs_.find({corner.uv.x, corner.uv.y});
            if (glyph == glyphs_.end()) {
                continue;
            }
            // Taking off the glyph's own offset gives the pen position, so tall and short letters
            // of one line share the same y.
            const ImVec2 pos(corner.pos.x - glyph->second->X0, corner.pos.y - glyph->second->Y0);
            if (previous != nullptr) {
                // The gap is measured from where the previous glyph's advance ended. After a glyph
                // at x 100 with advance 7, one at 107 follows directly, one at 114 gets a blank
                // before it, and one at 20 starts a new line even at the same height.
                const float gap = pos.x - (previousPos.x + previous->AdvanceX);
                if (std::fabs(pos.y - previousPos.y) > 0.5f || gap < -0.5f) {
                    windowText.push_back('\n');
                } else if (gap > 0.5f) {
                    windowText.push_back(' '); // any run of blanks reads as one
                }
            }
            windowText.push_back(static_cast<char>(glyph->second->Codepoint));
            previous = glyph->second;
            previousPos = pos;
            // Steps over the quad's second triangle; the loop itself steps over the first.
            i += 3;
        }
        // A window that drew no text gets no "[NAME]" heading either.
        if (!windowText.empty()) {
            text_ += "[";
            text_ += drawList._OwnerName != nullptr ? drawList._OwnerName : "";
            text_ += "]\n" + windowText + "\n";
        }
    }
}

void GuiDriver::frames(int count) {
    for (int i = 0; i < count; ++i) {
        frame();
    }
}

void GuiDriver::moveTo(ImVec2 position) {
    mustRun(Tessary::Host::Gestures::moveTo(*this, position.x, position.y));
}

// The button stays down over later frames until release is called for it.
void GuiDriver::press(int button) {
    mustRun(Tessary::Host::Gestures::button(*this, button, true));
}

void GuiDriver::release(int button) {
    mustRun(Tessary::Host::Gestures::button(*this, button, false));
}

void GuiDriver::click(ImVec2 position, int button) {
    mustRun(Tessary::Host::Gestures::click(*this, position.x, position.y, button));
}

void GuiDriver::drag(ImVec2 from, ImVec2 to, int steps) {
    mustRun(Tessary::Host::Gestures::drag(*this, from.x, from.y, to.x, to.y, steps));
}

void GuiDriver::holdCtrl(bool held) {
    mustRun(Tessary::Host::Gestures::ctrl(*this, held));
}

void GuiDriver::type(std::string_view text) {
    mustRun(Tessary::Host::Gestures::type(*this, text));
}

void GuiDriver::pressKey(ImGuiKey key) {
    mustRun(Tessary::Host::Gestures::key(*this, key));
}

void GuiDriver::pause() {
    // Frames are a 60th of a second apart: a double-click time of 0.30 s gives 18 frames, and two
    // more to be past it.
    const int count = static_cast<int>(ImGui::GetIO().MouseDoubleClickTime * 60.0f) + 2;
    frames(count);
}

ImGuiID GuiDriver::idIn(std::string_view window,
                        std::initializer_list<std::string_view> path) const {
    // Dear ImGui hashes each ID with its parent's as the seed, starting from the window name with
    // seed 0. The path must therefore name every pushed ID from the outermost inwards; a missing
    // level gives a different ID that matches no item.
    ImGuiID id = ImHashStr(window.data(), window.size(), 0);
    for (const std::string_view part : path) {
        id = ImHashStr(part.data(), part.size(), id);
    }
    return id;
}

ImGuiID GuiDriver::id(std::initializer_list<std::string_view> path) const {
    return idIn(windowName_, path);
}

ImGuiID GuiDriver::hovered() const {
    return context_->HoveredId;
}

ImGuiID GuiDriver::active() const {
    return context_->ActiveId;
}

bool GuiDriver::popupOpen(std::string_view name) const {
    for (const ImGuiPopupData& popup : context_->OpenPopupStack) {
        // A popup is on the stack from the moment it is opened, but has no window until it is
        // first drawn.
        if (popup.Window != nullptr && std::string_view(popup.Window->Name) == name) {
            return true;
        }
    }
    return false;
}

ImGuiWindow* GuiDriver::topPopup() const {
    return context_->OpenPopupStack.empty() ? nullptr : context_->OpenPopupStack.back().Window;
}

bool GuiDriver::filled(ImU32 colour, ImVec2 point) const {
    const ImDrawData* data = ImGui::GetDrawData();
    for (int list = 0; list < data->CmdListsCount; ++list) {
        const auto& idx = data->CmdLists[list]->IdxBuffer;
        const auto& vtx = data->CmdLists[list]->VtxBuffer;
        for (int i = 0; i + 6 <= idx.Size; i += 3) {
            const unsigned a = idx[i];
            const bool quad = idx[i + 1] == a + 1 && idx[i + 2] == a + 2 && idx[i + 3] == a &&
                              idx[i + 4] == a + 2 && idx[i + 5] == a + 3;
            // Same quad test as in readText. The colour is compared at the first corner only.
            if (!quad || vtx[static_cast<int>(a)].col != colour) {
                continue;
            }
            ImRect box(vtx[static_cast<int>(a)].pos, vtx[static_cast<int>(a)].pos);
            for (unsigned corner = 1; corner < 4; ++corner) {
                box.Add(vtx[static_cast<int>(a + corner)].pos);
            }
            // Contains counts the left and top edges as inside, the right and bottom ones as
            // outside.
            if (box.Contains(point)) {
                return true;
            }
            i += 3;
        }
    }
    return false;
}

// Moving the mouse runs a frame, and HoveredId is that frame's result. The mouse stays at `point`:
// scan puts it back afterwards, rect does not.
ImGuiID GuiDriver::hoveredAt(ImVec2 point) {
    moveTo(point);
    return context_->HoveredId;
}

void GuiDriver::scan(std::string_view window, float step) {
    const std::string name(window.empty() ? std::string_view(windowName_) : window);
    // A window is known only once it has been drawn, so at least one frame must run before a scan.
    ImGuiWindow* target = ImGui::FindWindowByName(name.c_str());
    if (target == nullptr) {
        throw std::runtime_error("no window " + name);
    }
    const ImRect area = target->Rect();
    const ImVec2 restore = ImGui::GetIO().MousePos;
    // Each scan replaces the last one's items; after scanning a popup, the page's items must be
    // scanned again before centre or rect can find them.
    boxes_.clear();
    // Points lie in the middle of each step. An area from 20 to 1120 by 20 to 780 with step 6
    // takes 183 by 127 points, over 23,000 frames; an item narrower than the step can fall between
    // them.
    for (float y = area.Min.y + step * 0.5f; y < area.Max.y; y += step) {
        for (float x = area.Min.x + step * 0.5f; x < area.Max.x; x += step) {
            const ImGuiID id = hoveredAt(ImVec2(x, y));
            if (id == 0) {
                continue;
            }
            // The box spans the points that hit, so it lies within the item's extent: one from x
            // 100 to 140, hit at 101, 107 and so on to 137, is kept as 101 to 137.
            auto [box, added] = boxes_.try_emplace(id, ImRect(x, y, x, y));
            if (!added) {
                box->second.Add(ImVec2(x, y));
            }
        }
    }
    moveTo(restore);
}

ImVec2 GuiDriver::centre(ImGuiID id) {
    const auto box = boxes_.find(id);
    if (box == boxes_.end()) {
        throw std::runtime_error("item not found on screen");
    }
    return box->second.GetCenter();
}

std::optional<ImRect> GuiDriver::rect(ImGuiID id) {
    const auto box = boxes_.find(id);
    if (box == boxes_.end()) {
        return std::nullopt;
    }
    const ImVec2 inside = box->second.GetCenter();
    // Bisect each edge between a point inside and one a scan step beyond.
    const auto edge = [&](ImVec2 from, ImVec2 direction) {
        float in = 0.0f;
        float out = 1.0f;
        // `in` is a distance still on the item, `out` one to be tested. Doubling finds the first
        // miss: with the edge 20 away, 16 hits and 32 misses, and ten halvings then narrow that
        // span to a 64th of a pixel.
        while (hoveredAt(ImVec2(from.x + direction.x * out, from.y + direction.y * out)) == id) {
            in = out;
            out *= 2.0f;
        }
        while (out - in > 1.0f / 64.0f) {
            const float mid = (in + out) * 0.5f;
            (hoveredAt(ImVec2(from.x + direction.x * mid, from.y + direction.y * mid)) == id
                 ? in
                 : out) = mid;
        }
        return in;
    };
    const float left = inside.x - edge(inside, ImVec2(-1, 0));
    const float right = inside.x + edge(inside, ImVec2(1, 0));
    const float top = inside.y - edge(inside, ImVec2(0, -1));
    const float bottom = inside.y + edge(inside, ImVec2(0, 1));
    // Each distance falls short by at most a 64th, so rounding restores edges that lie on whole
    // pixels.
    return ImRect(std::round(left), std::round(top), std::round(right), std::round(bottom));
}

} // namespace skyvane::test
