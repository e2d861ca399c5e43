// Labels read back from the draw lists.
#include "page_labels.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "host_font.h"
#include "tessary_sim/text_format.h"

namespace Tessary::Host {

namespace {

struct Box {
    ImVec2 min{FLT_MAX, FLT_MAX};
    ImVec2 max{-FLT_MAX, -FLT_MAX};

    void add(ImVec2 point) {
        min = ImVec2(std::min(min.x, point.x), std::min(min.y, point.y));
        max = ImVec2(std::max(max.x, point.x), std::max(max.y, point.y));
    }
    void add(const Box& other) {
        add(other.min);
        add(other.max);
    }
    ImVec2 centre() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    bool contains(ImVec2 point) const {
        return point.x >= min.x && point.x <= max.x && point.y >= min.y && point.y <= max.y;
    }
};

// A run of glyphs on one line, as it reads: blanks, which draw nothing, put
// back from the gaps (any run of them as one), and the box of each character.
struct TextRun {
    std::string text;
    std::vector<Box> boxes; // one a character of `text`; a blank's spans its gap
    Box clip;
};

// Any other drawing: a shape whose triangles share their vertices.
struct Shape {
    Box box;
};

struct Drawn {
    std::vector<TextRun> runs;
    std::vector<Shape> shapes;
};

struct GlyphKey {
    float u;
    float v;
    bool operator<(const GlyphKey& other) const { return u != other.u ? u < other.u : v < other.v; }
};

// A glyph of the atlas, and the size of its font's lines.
struct FontGlyph {
    const ImFontGlyph* glyph;
    float fontSize;
};

// The glyph of each texture corner, in every font of the atlas.
std::map<GlyphKey, FontGlyph> glyphsOf(ImGuiContext& context) {
    std::map<GlyphKey, FontGlyph> glyphs;
    for (const ImFont* font : context.IO.Fonts->Fonts) {
        for (const ImFontGlyph& glyph : font->Glyphs) {
            if (glyph.Visible && glyph.Codepoint > ' ') {
                glyphs.emplace(GlyphKey{glyph.U0, glyph.V0}, FontGlyph{&glyph, font->FontSize});
            }
        }
    }
    return glyphs;
}

// Whether no font of the atlas draws the character: the screen shows the
// box that stands in for it.
bool missing(ImGuiContext& context, unsigned codepoint) {
    if (codepoint == kMissingGlyph) {
        return true;
    }
    if (codepoint > IM_UNICODE_CODEPOINT_MAX) {
        return true;
    }
    for (const ImFont* font : context.IO.Fonts->Fonts) {
        if (font->FindGlyphNoFallback(static_cast<ImWchar>(codepoint)) != nullptr) {
            return false;
        }
    }
    return true;
}

// Whether a run reads as `text` does: character by character, where the run
// shows the stand-in box, any character the fonts lack.
bool readsAs(ImGuiContext& context, std::string_view shown, std::string_view text) {
    const char* a = shown.data();
    const char* aEnd = a + shown.size();
    const char* b = text.data();
    const char* bEnd = b + text.size();
    while (a < aEnd && b < bEnd) {
        unsigned drawn = 0;
        unsigned given = 0;
        a += ImTextCharFromUtf8(&drawn, a, aEnd);
        b += ImTextCharFromUtf8(&given, b, bEnd);
        if (drawn != given && !(drawn == kMissingGlyph && missing(context, given))) {
            return false;
        }
    }
    return a == aEnd && b == bEnd;
}

// Whether the window is one searched: named, a child of one named, or a popup
// or a tooltip.
bool searched(const ImGuiWindow& window, const std::vector<std::string>& names) {
    const ImGuiWindow* root = window.RootWindow != nullptr ? window.RootWindow : &window;
    if ((root->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip)) != 0) {
        return true;
    }
    return std::find(names.begin(), names.end(), std::string_view(root->Name)) != names.end();
}

void appendUtf8(std::string& text, unsigned codepoint) {
    char bytes[5] = {};
    ImTextCharToUtf8(bytes, codepoint);
    text += bytes;
}

// Reads one draw list: its glyphs into runs, the rest into shapes.
void readList(const ImDrawList& list, const std::map<GlyphKey, FontGlyph>& glyphs, Drawn& drawn) {
    for (const ImDrawCmd& command : list.CmdBuffer) {
        if (command.UserCallback != nullptr) {
            continue;
        }
        Box clip;
        clip.add(ImVec2(command.ClipRect.x, command.ClipRect.y));
        clip.add(ImVec2(command.ClipRect.z, command.ClipRect.w));
        const ImDrawIdx* indices = list.IdxBuffer.Data + command.IdxOffset;
        const ImDrawVert* vertices = list.VtxBuffer.Data + command.VtxOffset;
        const auto vertexCount = static_cast<unsigned>(list.VtxBuffer.Size - command.VtxOffset);
        TextRun* run = nullptr;
        float runEnd = 0.0f; // where the next glyph of the run would start
        float baseline = 0.0f;
        Shape* shape = nullptr;
        unsigned shapeLast = 0; // the shape's highest vertex
        for (unsigned i = 0; i + 3 <= command.ElemCount; i += 3) {
            const unsigned a = indices[i];
            const unsigned b = indices[i + 1];
            const unsigned c = indices[i + 2];
            if (a >= vertexCount || b >= vertexCount || c >= vertexCount) {
                continue;
            }
            const bool quad = i + 6 <= command.ElemCount && b == a + 1 && c == a + 2 &&
                              indices[i + 3] == a && indices[i + 4] == a + 2 &&
                              indices[i + 5] == a + 3 && a + 3 < vertexCount;
            const auto glyph =
                quad ? glyphs.find({vertices[a].uv.x, vertices[a].uv.y}) : glyphs.end();
            if (glyph != glyphs.end() && vertices[a + 2].uv.x == glyph->second.glyph->U1 &&
                vertices[a + 2].uv.y == glyph->second.glyph->V1) {
                const ImFontGlyph& g = *glyph->second.glyph;
                const float glyphWidth = g.X1 - g.X0;
                const float scale = glyphWidth > 0.0f
                                        ? (vertices[a + 2].pos.x - vertices[a].pos.x) / glyphWidth
                                        : 1.0f;
                const float origin = vertices[a].pos.x - g.X0 * scale;
                const float line = vertices[a].pos.y - g.Y0 * scale;
                const float gap = origin - runEnd;
                // The font's line, not the glyph's own height: a quote mark
                // or a dot is short.
                const float lineHeight = glyph->second.fontSize * scale;
                // A new run on another line, backwards, or far from the last
                // glyph (the next item's text on the same row).
                if (run == nullptr || std::fabs(line - baseline) > 0.5f || gap < -0.5f ||
                    gap > 2.0f * std::max(lineHeight, 1.0f)) {
                    run = &drawn.runs.emplace_back();
                    run->clip = clip;
                } else if (gap > 0.5f) {
                    Box blank;
                    blank.add(ImVec2(runEnd, vertices[a].pos.y));
                    blank.add(ImVec2(origin, vertices[a + 2].pos.y));
                    run->text += ' ';
                    run->boxes.push_back(blank);
                }
                Box box;
                box.add(vertices[a].pos);
                box.add(vertices[a + 2].pos);
                const std::size_t before = run->text.size();
                appendUtf8(run->text, g.Codepoint);
                run->boxes.insert(run->boxes.end(), run->text.size() - before, box);
                runEnd = origin + g.AdvanceX * scale;
                baseline = line;
                shape = nullptr;
                i += 3;
                continue;
            }
            run = nullptr;
            // Each primitive's triangles use its own vertices, made after the
            // last primitive's: a triangle that reaches back into the shape
            // being read belongs to it.
            const unsigned lowest = std::min({a, b, c});
            if (shape == nullptr || lowest > shapeLast) {
                shape = &drawn.shapes.emplace_back();
            }
            shapeLast = std::max({shapeLast, a, b, c});
            for (const unsigned v : {a, b, c}) {
                shape->box.add(vertices[v].pos);
            }
        }
    }
}

Drawn readWindows(ImGuiContext& context, const ImDrawData& data,
                  const std::vector<std::string>& windows) {
    const auto glyphs = glyphsOf(context);
    Drawn drawn;
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList* list = data.CmdLists[i];
        for (const ImGuiWindow* window : context.Windows) {
            if (window->DrawList == list && searched(*window, windows)) {
                readList(*list, glyphs, drawn);
                break;
            }
        }
    }
    return drawn;
}

// The label as matched: blank runs as one blank, none at either end.
std::string normalised(std::string_view label) {
    std::string text;
    for (const char c : label) {
        const bool blank = c == ' ' || c == '\t';
        if (blank) {
            if (!text.empty() && text.back() != ' ') {
                text += ' ';
            }
        } else {
            text += c;
        }
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// Whether the label names a field by the words before its value, as a
// colour channel's ("R:" for "R: 64", "A:" for "A:255"): a name that stays
// whatever the value.
bool namesAField(std::string_view shown, std::string_view label) {
    if (label.size() < 2 || label.back() != ':' || shown.substr(0, label.size()) != label) {
        return false;
    }
    std::string_view value = shown.substr(label.size());
    while (!value.empty() && value.front() == ' ') {
        value.remove_prefix(1);
    }
    return !value.empty() && value.find_first_not_of("0123456789.-+") == std::string_view::npos &&
           value.find_first_of("0123456789") != std::string_view::npos;
}

struct Match {
    Box label;
    float lineHeight;
};

// Every run that reads the label, whole or with the colon that closes it.
std::vector<Match> matchesOf(ImGuiContext& context, const Drawn& drawn, const std::string& label) {
    std::vector<Match> matches;
    for (const TextRun& run : drawn.runs) {
        if (!readsAs(context, run.text, label) && !readsAs(context, run.text, label + ":") &&
            !namesAField(run.text, label)) {
            continue;
        }
        Match match{};
        float height = 0.0f;
        for (const Box& box : run.boxes) {
            match.label.add(box);
            height = std::max(height, box.height());
        }
        match.lineHeight = std::max(height, 1.0f);
        // A label clipped out of its window is not seen.
        if (run.clip.contains(match.label.centre())) {
            matches.push_back(match);
        }
    }
    std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
        const float ay = std::round(a.label.min.y);
        const float by = std::round(b.label.min.y);
        return ay != by ? ay < by : a.label.min.x < b.label.min.x;
    });
    return matches;
}

ImVec2 targetOf(const Drawn& drawn, const Match& match) {
    const ImVec2 centre = match.label.centre();
    const float line = match.lineHeight;
    const Shape* under = nullptr;
    const Shape* beside = nullptr;
    float besideGap = FLT_MAX;
    for (const Shape& shape : drawn.shapes) {
        const Box& box = shape.box;
        // An item's height, not a window's, nor a line's or a border's.
        if (box.height() > 3.0f * line || box.height() < 0.5f * line) {
            continue;
        }
        if (box.contains(centre)) {
            if (under == nullptr ||
                box.width() * box.height() < under->box.width() * under->box.height()) {
                under = &shape;
            }
            continue;
        }
        if (box.min.y > centre.y || box.max.y < centre.y) {
            continue; // another row
        }
        // Right of the label, as a row's label names its field (it may reach
        // a little into the label); or just left of it, as a slider's or a
        // check box's own label follows it.
        float gap = FLT_MAX;
        if (box.min.x > centre.x && box.min.x >= match.label.max.x - line) {
            gap = std::max(0.0f, box.min.x - match.label.max.x);
            gap = gap <= 8.0f * line ? gap : FLT_MAX;
        } else if (box.max.x < centre.x && box.max.x <= match.label.min.x + 0.5f) {
            gap = match.label.min.x - box.max.x;
            gap = gap <= line ? gap : FLT_MAX;
        }
        if (gap < besideGap) {
            beside = &shape;
            besideGap = gap;
        }
    }
    if (under != nullptr) {
        return under->box.centre();
    }
    if (beside != nullptr) {
        return beside->box.centre();
    }
    return centre;
}

} // namespace

Result<LabelTarget> findLabel(ImGuiContext& context, const ImDrawData& data,
                              const std::vector<std::string>& windows, std::string_view label,
                              int ordinal) {
    const std::string wanted = normalised(label);
    if (wanted.empty()) {
        return fail("a label is text the page shows, not blanks");
    }
    const Drawn drawn = readWindows(context, data, windows);
    const std::vector<Match> matches = matchesOf(context, drawn, wanted);
    if (matches.empty()) {
        return fail(fmt::format("no {} on the settings screen", quoteShown(wanted)));
    }
    if (ordinal < 1 || static_cast<std::size_t>(ordinal) > matches.size()) {
        return fail(fmt::format("the settings screen shows {} {} {}, not {}", quoteShown(wanted),
                                matches.size(), matches.size() == 1 ? "time" : "times", ordinal));
    }
    const Match& match = matches[static_cast<std::size_t>(ordinal) - 1];
    return LabelTarget{targetOf(drawn, match), match.label.min, match.label.max};
}

std::vector<std::string> visibleTexts(ImGuiContext& context, const ImDrawData& data,
                                      const std::vector<std::string>& windows) {
    Drawn drawn = readWindows(context, data, windows);
    std::stable_sort(drawn.runs.begin(), drawn.runs.end(), [](const TextRun& a, const TextRun& b) {
        const float ay = std::round(a.boxes.front().min.y);
        const float by = std::round(b.boxes.front().min.y);
        return ay != by ? ay < by : a.boxes.front().min.x < b.boxes.front().min.x;
    });
    std::vector<std::string> texts;
    for (const TextRun& run : drawn.runs) {
        texts.push_back(run.text);
    }
    return texts;
}

bool screenSettling(ImGuiContext& context) {
    const ImGuiContext& g = context;
    for (const ImGuiWindow* window : g.Windows) {
        if (window->Active &&
            (window->HiddenFramesCanSkipItems > 0 || window->HiddenFramesCannotSkipItems > 0)) {
            return true;
        }
    }
    ImPool<ImGuiTabBar>& bars = context.TabBars;
    for (int i = 0; i < bars.GetMapSize(); ++i) {
        const ImGuiTabBar* bar = bars.TryGetMapData(i);
        if (bar == nullptr || bar->CurrFrameVisible != g.FrameCount || bar->Tabs.Size == 0) {
            continue;
        }
        if (bar->NextSelectedTabId != 0 || bar->SelectedTabId != bar->VisibleTabId ||
            !bar->VisibleTabWasSubmitted) {
            return true;
        }
    }
    return false;
}

} // namespace Tessary::Host
