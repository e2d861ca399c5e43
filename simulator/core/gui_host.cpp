// The host's Dear ImGui screen.
#include "tessary_sim/gui_host.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <imgui.h>
#include <imgui_internal.h>

#include "host/plugin.h"
#include "tessary_sim/canvas.h"
#include "tessary_sim/console.h"
#include "tessary_sim/game.h"
#include "tessary_sim/plugin_host.h"
#include "tessary_sim/text_format.h"

namespace Tessary::Host {

namespace {

// Runs a Dear ImGui screen without a window or real input devices. Console commands write mouse,
// key and text state into the context's IO, then ask for frames, and the next frame reads that
// state. A frame draws the game's drawables into the canvas, paints the arena and the recorded
// canvas operations behind the windows, adds the settings page, extra windows and toasts, and
// leaves the draw data for `drawData`. The entry points make this object's context current first,
// since Dear ImGui works on one global current context.
constexpr float kFrameSeconds = 1.0f / 60.0f;

// A canvas channel on the 0..255 scale as a byte; out of range saturates.
ImU32 channelByte(float channel) {
    // Written as a negated test so that NaN also gives 0; turning NaN into an integer would be
    // undefined.
    if (!(channel > 0.0f)) {
        return 0;
    }
    // Adding a half rounds to the nearest byte: 127.5 becomes 128 and 127.4 becomes 127. The test
    // for 255 comes first, so infinity is never converted.
    return channel >= 255.0f ? 255u : static_cast<ImU32>(channel + 0.5f);
}

ImU32 toColour(const LinearColor& colour) {
    return IM_COL32(channelByte(colour.R), channelByte(colour.G), channelByte(colour.B),
                    channelByte(colour.A));
}

// Converts to float before adding, so large integer positions and sizes cannot overflow. Position
// (10, 20) with size (30, 5) gives the corners (10, 20) and (40, 25).
ImRect boxOf(Vector2 position, Vector2 size) {
    const auto x = static_cast<float>(position.X);
    const auto y = static_cast<float>(position.Y);
    return ImRect(x, y, x + static_cast<float>(size.X), y + static_cast<float>(size.Y));
}

// The names the `key` command takes. The map is ordered, so the list in the help text is
// alphabetical. The letters a, c, v and x serve Dear ImGui's Ctrl shortcuts in text fields: select
// all, copy, paste and cut.
const std::map<std::string, ImGuiKey, std::less<>> kKeyNames{
    {"tab", ImGuiKey_Tab},
    {"left", ImGuiKey_LeftArrow},
    {"right", ImGuiKey_RightArrow},
    {"up", ImGuiKey_UpArrow},
    {"down", ImGuiKey_DownArrow},
    {"home", ImGuiKey_Home},
    {"end", ImGuiKey_End},
    {"delete", ImGuiKey_Delete},
    {"backspace", ImGuiKey_Backspace},
    {"space", ImGuiKey_Space},
    {"enter", ImGuiKey_Enter},
    {"escape", ImGuiKey_Escape},
    {"a", ImGuiKey_A},
    {"c", ImGuiKey_C},
    {"v", ImGuiKey_V},
    {"x", ImGuiKey_X},
};

// Gives Dear ImGui's button index, or -1 for an unknown name, which callers must test before using
// it as an index.
int mouseButton(const std::string& name) {
    if (name == "left") {
        return 0;
    }
    if (name == "right") {
        return 1;
    }
    if (name == "middle") {
        return 2;
    }
    return -1;
}

} // namespace

void prepareHeadlessIo(ImGuiIO& io) {
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DeltaTime = kFrameSeconds;
    // Maps each Dear ImGui key to its own number, so `setKey` can address `KeysDown` through the
    // map with the same constants.
    for (int key = 0; key < ImGuiKey_COUNT; ++key) {
        io.KeyMap[key] = key;
    }
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    // The pixels are not used here. The call builds the font atlas, which `NewFrame` requires, and
    // gives `paintScene` a first font to draw with.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    // Dear ImGui's value for no mouse, so nothing is hovered until a command moves the pointer.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
}

GuiHost::GuiHost() : context_(ImGui::CreateContext()) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context_);
    prepareHeadlessIo(ImGui::GetIO());
    ImGui::StyleColorsDark();
    // Hands the current context back to whoever had one. If there was none, this one stays
    // current.
    if (previous != nullptr) {
        ImGui::SetCurrentContext(previous);
    }
}

GuiHost::~GuiHost() {
    ImGui::DestroyContext(context_);
}

// The result belongs to the context and holds from the end of one frame until the next `NewFrame`;
// before the first frame it is null.
ImDrawData* GuiHost::drawData() const {
    ImGui::SetCurrentContext(context_);
    return ImGui::GetDrawData();
}

void GuiHost::setMouse(float x, float y) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().MousePos = ImVec2(x, y);
}

// `button` indexes a fixed array in the IO, so it must be a valid Dear ImGui button. The state
// stays until it is set again, across frames and commands.
void GuiHost::setMouseButton(int button, bool down) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().MouseDown[button] = down;
}

void GuiHost::setCtrl(bool down) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().KeyCtrl = down;
}

void GuiHost::addText(std::string_view utf8) {
    ImGui::SetCurrentContext(context_);
    // A view need not end in NUL, and Dear ImGui reads up to one, hence the copy.
    const std::string text(utf8);
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
}

void GuiHost::setKey(int imguiKey, bool down) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[io.KeyMap[imguiKey]] = down;
}

void GuiHost::paintScene(ImDrawList& list, const Game& game, const Canvas& canvas) const {
    const Vector2 size = canvas.sizeUnrecorded();
    const auto width = static_cast<float>(size.X);
    const auto height = static_cast<float>(size.Y);
    const float horizon = height * 0.62f;
    // A plain arena: sky, pitch, and the first car on it.
    list.AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(width, horizon), IM_COL32(38, 64, 112, 255),
                                 IM_COL32(38, 64, 112, 255), IM_COL32(120, 152, 190, 255),
                                 IM_COL32(120, 152, 190, 255));
    list.AddRectFilled(ImVec2(0, horizon), ImVec2(width, height), IM_COL32(46, 110, 58, 255));
    list.AddLine(ImVec2(0, horizon), ImVec2(width, horizon), IM_COL32(230, 230, 230, 255), 2.0f);
    if (game.inGame() && game.carCount() > 0) {
        const Car& car = *game.car(0);
        const float carWidth = width * 0.08f;
        const float carHeight = carWidth * 0.35f;
        // Screen y grows downwards, so the lift is subtracted below. On a 1000 by 1000 canvas the
        // car is 80 by 28; its top is at 772 on the ground and at 652 after a jump.
        const float lift = car.jumped != 0 ? height * 0.12f : 0.0f;
        const float x = width * 0.5f - carWidth * 0.5f;
        const float y = height * 0.8f - carHeight - lift;
        const ImU32 body =
            car.hasFlip != 0 ? IM_COL32(240, 140, 30, 255) : IM_COL32(150, 110, 80, 255);
        list.AddRectFilled(ImVec2(x, y), ImVec2(x + carWidth, y + carHeight), body,
                           carHeight * 0.3f);
        list.AddCircleFilled(ImVec2(x + carWidth * 0.22f, y + carHeight), carHeight * 0.3f,
                             IM_COL32(20, 20, 20, 255));
        list.AddCircleFilled(ImVec2(x + carWidth * 0.78f, y + carHeight), carHeight * 0.3f,
                             IM_COL32(20, 20, 20, 255));
    }

    // The canvas, in the host's font: the same one that measured its texts.
    ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    // Operations are painted in the order they were recorded, so later ones cover earlier ones.
    for (const DrawOp& op : canvas.ops()) {
        const ImU32 colour = toColour(op.color);
        const ImVec2 at(static_cast<float>(op.position.X), static_cast<float>(op.position.Y));
        switch (op.kind) {
        case DrawOp::Kind::String:
            // A scale that is zero, negative or not finite gives no usable font size, so the text
            // is left out.
            if (std::isfinite(op.yScale) && op.yScale > 0.0f) {
                list.AddText(font, Canvas::kFontSize * op.yScale, at, colour, op.text.c_str(),
                             op.text.c_str() + op.text.size());
            }
            break;
        case DrawOp::Kind::Box:
            if (op.size.X > 0 && op.size.Y > 0) {
                const ImRect box = boxOf(op.position, op.size);
                list.AddRect(box.Min, box.Max, colour);
            }
            break;
        case DrawOp::Kind::FilledBox:
            // A box of no width or of a negative one draws nothing.
            if (op.size.X > 0 && op.size.Y > 0) {
                const ImRect box = boxOf(op.position, op.size);
                list.AddRectFilled(box.Min, box.Max, colour);
            }
            break;
        }
    }
}

void GuiHost::showToasts(Game& game) {
    const double now = game.hostTime();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    float y = 20.0f;
    int index = 0;
    for (const ToastRecord& toast : game.toasts()) {
        // A toast still shows at exactly its timeout: shown at 10 with a timeout of 3, it is there
        // at 13 and gone after. Old records are skipped, not erased.
        if (now - toast.shownAt > static_cast<double>(toast.timeout)) {
            continue;
        }
        void* texture = nullptr;
        if (textureLoader_) {
            // Textures are cached by name, as this runs for every visible toast in every frame. A
            // null from the loader is cached too, so a failed load is not tried again.
            const auto known = std::find_if(textures_.begin(), textures_.end(), [&](const auto& t) {
                return t.first == toast.texture;
            });
            if (known != textures_.end()) {
                texture = known->second;
            } else if (const auto file = game.toastTextures().find(toast.texture);
                       file != game.toastTextures().end()) {
                texture = textureLoader_(file->second);
                textures_.emplace_back(toast.texture, texture);
            }
        }
        // A width that is not finite becomes 290 and one below 60 becomes 60; the height works the
        // same way with 60 and 30. This keeps NaN out of the window size and the stacking below.
        const float width = std::isfinite(toast.width) ? std::max(toast.width, 60.0f) : 290.0f;
        const float height = std::isfinite(toast.height) ? std::max(toast.height, 30.0f) : 60.0f;
        ImGui::SetNextWindowPos(ImVec2(display.x - width - 20.0f, y));
        ImGui::SetNextWindowSize(ImVec2(width, height));
        ImGui::SetNextWindowBgAlpha(0.9f);
        // Dear ImGui tells windows apart by name, so each visible toast needs its own. The number
        // is its place in the stack, not a lasting identity.
        const std::string name = "##toast" + std::to_string(index++);
        ImGui::Begin(name.c_str(), nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                         ImGuiWindowFlags_NoNav);
        // The picture is a square that fills the height inside the padding: 60 high with a padding
        // of 8 gives 44.
        const float side = height - ImGui::GetStyle().WindowPadding.y * 2.0f;
        if (texture != nullptr) {
            ImGui::Image(texture, ImVec2(side, side));
            ImGui::SameLine();
        }
        ImGui::BeginGroup();
        ImGui::TextUnformatted(toast.title.c_str());
        if (!toast.text.empty()) {
            ImGui::TextUnformatted(toast.text.c_str());
        }
        ImGui::EndGroup();
        ImGui::End();
        // Toasts of height 60 start at 20, 88 and 156. Expired ones take no room, so the rest move
        // up.
        y += height + 8.0f;
    }
}

void GuiHost::frame(Game& game, Canvas& canvas, LoadedPlugin* plugin) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // Runs before `NewFrame`, so input or sizes it puts into the IO count for this frame. The
    // canvas size, when followed, is written afterwards and wins.
    if (beforeNewFrame_) {
        beforeNewFrame_();
    }
    if (displayFromCanvas_) {
        const Vector2 size = canvas.sizeUnrecorded();
        // Keeps the display at least one pixel each way: a canvas of 0 by 0 gives 1 by 1.
        io.DisplaySize = ImVec2(static_cast<float>(std::clamp(size.X, 1, 16384)),
                                static_cast<float>(std::clamp(size.Y, 1, 16384)));
    }
    io.DeltaTime = kFrameSeconds;
    ImGui::NewFrame();

    // Has to come before `paintScene`, which replays what the drawables recorded in the canvas.
    // The background list puts both behind the windows.
    game.draw(canvas);
    paintScene(*ImGui::GetBackgroundDrawList(), game, canvas);

    Tessary::Plugin::PluginSettingsWindow* page =
        plugin != nullptr ? plugin->settingsWindow() : nullptr;
    if (settingsOpen_ && page != nullptr) {
        // Applied only when the window appears, so a move or resize by the user holds. The size
        // shrinks with a small display to leave a margin.
        ImGui::SetNextWindowPos(ImVec2(kSettingsX, kSettingsY), ImGuiCond_Appearing);
        ImGui::SetNextWindowSize(
            ImVec2(std::min(1100.0f, io.DisplaySize.x - 2 * kSettingsX),
                   std::min(700.0f, io.DisplaySize.y - kSettingsY - kSettingsX)),
            ImGuiCond_Appearing);
        const std::string title = page->GetWindowName();
        // `Begin` returns false when the window is collapsed or fully clipped, and the page is
        // then not drawn; `End` is due either way.
        if (ImGui::Begin(title.c_str(), nullptr, ImGuiWindowFlags_NoSavedSettings)) {
            page->AttachGuiContext(reinterpret_cast<std::uintptr_t>(context_));
            page->DrawSettings();
        }
        ImGui::End();
    }
    if (extraWindows_) {
        extraWindows_();
    }
    showToasts(game);
    ImGui::Render();
    // Moves after the toasts were drawn, so the whole frame sees one host time.
    game.advanceHostTime(kFrameSeconds);
}

// The handlers keep `this` and copies of both functions, so this object must outlive its commands
// in the console. `drawing` may be empty, which drops the check; `runFrames` is called without a
// test and must be set.
void GuiHost::addCommands(Console& console, std::function<void(int)> runFrames,
                          std::function<bool()> drawing) {
    // A command that runs frames cannot run inside one (a drawable or a page
    // that issues it): Dear ImGui would begin a frame within its own frame.
    const auto add = [&console, drawing](const std::string& name, const std::string& help,
                                         Console::CommandHandler handler, bool runsFrames) {
        console.addCommand(name, help,
                           [name, drawing, runsFrames,
                            handler](const std::vector<std::string>& words) -> std::string {
                               if (runsFrames && drawing && drawing()) {
                                   return name + ": not while a frame is being drawn";
                               }
                               return handler(words);
                           });
    };
    // Writes `value` only on success and refuses infinity and NaN, which would otherwise reach the
    // pointer position.
    const auto number = [](const std::string& text, float& value) {
        const auto parsed = parseFloat(text);
        if (!parsed || !std::isfinite(*parsed)) {
            return false;
        }
        value = *parsed;
        return true;
    };
    add(
        "settings", "settings open|close: shows or hides the plugin settings screen",
        [this](const std::vector<std::string>& words) -> std::string {
            if (words.size() != 2 || (words[1] != "open" && words[1] != "close")) {
                return "usage: settings open|close";
            }
            // Only sets a flag, so it needs no frame and is allowed while one is drawn; `frame`
            // reads it when it comes to the settings window.
            settingsOpen_ = words[1] == "open";
            return {};
        },
        false);
    add(
        "mouse", "mouse X Y: moves the pointer, then runs a frame",
        [this, number, runFrames](const std::vector<std::string>& words) -> std::string {
            float x = 0;
            float y = 0;
            if (words.size() != 3 || !number(words[1], x) || !number(words[2], y)) {
                return "usage: mouse X Y";
            }
            setMouse(x, y);
            runFrames(1);
            return {};
        },
        true);
    const auto buttonCommand = [this, runFrames](bool down) {
        return [this, runFrames, down](const std::vector<std::string>& words) -> std::string {
            // No name means the left button. An unknown name gives -1 and ends in the usage text,
            // before any input changes.
            const int button = words.size() == 1 ? 0 : mouseButton(words[1]);
            if (words.size() > 2 || button < 0) {
                return std::string("usage: ") + words[0] + " [left|right|middle]";
            }
            setMouseButton(button, down);
            runFrames(1);
            return {};
        };
    };
    add("press", "press [left|right|middle]: holds a mouse button, then runs a frame",
        buttonCommand(true), true);
    add("release", "release [left|right|middle]: lets a mouse button go, then runs a frame",
        buttonCommand(false), true);
    add(
        "click", "click X Y [left|right|middle]: moves there, presses and releases (three frames)",
        [this, number, runFrames](const std::vector<std::string>& words) -> std::string {
            float x = 0;
            float y = 0;
            // The button is optional here as well; four words mean that one was named.
            const int button = words.size() == 4 ? mouseButton(words[3]) : 0;
            if (words.size() < 3 || words.size() > 4 || !number(words[1], x) ||
                !number(words[2], y) || button < 0) {
                return "usage: click X Y [left|right|middle]";
            }
            // The pointer gets a frame of its own, so Dear ImGui knows what is hovered before the
            // button goes down. Press and release are split too, as both set in one frame would
            // cancel out.
            setMouse(x, y);
            runFrames(1);
            setMouseButton(button, true);
            runFrames(1);
            setMouseButton(button, false);
            runFrames(1);
            return {};
        },
        true);
    add(
        "drag", "drag X1 Y1 X2 Y2 [STEPS]: presses at one point, moves to the other, releases",
        [this, number, runFrames](const std::vector<std::string>& words) -> std::string {
            float p[4] = {};
            float steps = 4;
            // The word count is tested first, so the later tests never index past the end. The
            // limits on STEPS keep the division below from zero and the number of frames bounded.
            if (words.size() < 5 || words.size() > 6 || !number(words[1], p[0]) ||
                !number(words[2], p[1]) || !number(words[3], p[2]) || !number(words[4], p[3]) ||
                (words.size() == 6 && (!number(words[5], steps) || steps < 1 || steps > 1000))) {
                return "usage: drag X1 Y1 X2 Y2 [STEPS from 1 to 1000]";
            }
            // Cuts off a fraction, so 2.9 steps are 2. The default of 4 makes seven frames: one to
            // move, one to press, four to drag and one to release.
            const int count = static_cast<int>(steps);
            setMouse(p[0], p[1]);
            runFrames(1);
            setMouseButton(0, true);
            runFrames(1);
            for (int i = 1; i <= count; ++i) {
                const float t = static_cast<float>(i) / static_cast<float>(count);
                setMouse(p[0] + (p[2] - p[0]) * t, p[1] + (p[3] - p[1]) * t);
                runFrames(1);
            }
            setMouseButton(0, false);
            runFrames(1);
            return {};
        },
        true);
    add(
        "ctrl", "ctrl down|up: holds or lets go of the Ctrl key, then runs a frame",
        [this, runFrames](const std::vector<std::string>& words) -> std::string {
            if (words.size() != 2 || (words[1] != "down" && words[1] != "up")) {
                return "usage: ctrl down|up";
            }
            // Ctrl stays held across commands, so `ctrl down`, `key a`, `ctrl up` sends Ctrl+A.
            setCtrl(words[1] == "down");
            runFrames(1);
            return {};
        },
        true);
    add(
        "type", "type TEXT: types the text into the focused field, then runs a frame",
        [this, runFrames](const std::vector<std::string>& words) -> std::string {
            if (words.size() != 2) {
                return "usage: type TEXT (quote text with blanks)";
            }
            addText(words[1]);
            runFrames(1);
            return {};
        },
        true);
    // Built once from the table and copied into the handler, so the help and the usage text match
    // the keys that are accepted.
    std::string keyList;
    for (const auto& [name, key] : kKeyNames) {
        keyList += (keyList.empty() ? "" : "|") + name;
    }
    add(
        "key", "key NAME: presses and releases a key (two frames): " + keyList,
        [this, runFrames, keyList](const std::vector<std::string>& words) -> std::string {
            // A wrong word count takes the same path as an unknown name, and `words[1]` is read
            // only when it exists.
            const auto key = words.size() == 2 ? kKeyNames.find(words[1]) : kKeyNames.end();
            if (key == kKeyNames.end()) {
                return "usage: key " + keyList;
            }
            setKey(key->second, true);
            runFrames(1);
            setKey(key->second, false);
            runFrames(1);
            return {};
        },
        true);
}

} // namespace Tessary::Host
