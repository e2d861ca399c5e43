// The script of each test of the catalogue.
#include "test_scripts.h"

#include <algorithm>

#include <fmt/format.h>

#include "script_steps.h"
#include "tessary_sim/text_format.h"

namespace Tessary::Host::TestScripts {

namespace {

// The items the page tests handle at a level, over all the views: a page
// as large as Dear ImGui's own demo is bounded by the strictness, not by
// its size.
std::size_t mostItems(int strictness) {
    // The level is clamped before it is used, so the answer stays between 40 and 400 (level 5
    // gives 200). Clamping comes before the cast because a negative level turned into an unsigned
    // size would become an enormous count.
    return 40 * static_cast<std::size_t>(std::clamp(strictness, 1, 10));
}

// Every item of every view of the page handled, on a canvas of `canvas` if
// one is given: each view shown anew and reached by its clicks, then its own
// items handled.
Script itemsOnCanvas(const ScriptInputs& inputs, const char* canvas) {
    const PluginFacts& facts = inputs.facts;
    Script lines;
    // The canvas line goes in ahead of everything else, so the page is already opened at that
    // size. With a null `canvas` no line is written and the script runs on whatever canvas the
    // host starts with.
    if (canvas != nullptr) {
        lines.emplace_back(canvas);
    }
    lines.emplace_back("settings open");
    startGame(lines);
    lines.emplace_back("frame");
    // One allowance is shared by all the views and spent in their order. At level 1 it is 40:
    // views of 30, 25 and 10 labels get 30, then 10, and the third is not reached.
    std::size_t left = mostItems(inputs.strictness);
    // A plugin with labels but no recorded views is handled as one view holding those labels, so
    // the loop below needs no second case.
    const std::vector<PageView> first{{{}, facts.labels, {}}};
    for (const PageView& view : facts.views.empty() ? first : facts.views) {
        // Without this check the views after the allowance ran out would still be shown and
        // clicked through, with none of their items handled.
        if (left == 0) {
            break;
        }
        reachView(lines, view);
        // Bottom to top: a header that folds its section away hides only
        // what was handled already.
        const std::size_t handled = std::min(left, view.labels.size());
        // The count is tested before it is lowered, so the unsigned index never wraps: 3 gives 2,
        // 1, 0, and 0 gives no pass. When the allowance cuts a view short, it is the labels at the
        // end of its list that are left out.
        for (std::size_t i = handled; i-- > 0;) {
            handleItem(lines, view.labels[i]);
        }
        left -= handled;
    }
    lines.emplace_back("frame 2 0.5");
    return lines;
}

// Each of the variable's values set, the game drawn in each state after each.
Script eachValue(const PluginFacts& facts,
                 std::vector<std::string> (*values)(const ValidatedVariable&)) {
    // `values` decides which values are tried, which lets `variables` and `oddValues` share this
    // loop.
    Script lines{"settings open"};
    startGame(lines);
    for (const ValidatedVariable& variable : facts.variables) {
        for (const std::string& value : values(variable)) {
            lines.push_back(setLine(variable, value));
            drawEachState(lines);
        }
        // Putting the default back keeps the trials apart: while one variable is tried, the ones
        // before it stand at their defaults, so a failure points at a single setting.
        lines.push_back(setLine(variable, variable.defaultValue));
    }
    return lines;
}

} // namespace

Script load(const ScriptInputs&, std::string_view) {
    Script lines{"frame 2", "game on", "cars 1", "time 1"};
    drawEachState(lines);
    lines.insert(lines.end(), {"settings open", "frame 2", "settings close", "frame", "game off",
                               "frame", "plugin unload", "frame"});
    return lines;
}

Script games(const ScriptInputs&, std::string_view) {
    Script lines{"frame 2", "game on", "frame 2", "cars 0", "frame 2 0.5", "cars 1", "frame 2 0.5"};
    // The order changes one flag at a time, from 1/0 to 1/1, 0/1 and 0/0, so each transition is
    // drawn by itself.
    for (const char* flags :
         {"flip 1 jumped 0", "flip 1 jumped 1", "flip 0 jumped 1", "flip 0 jumped 0"}) {
        lines.push_back(fmt::format("car 0 {}", flags));
        lines.emplace_back("frame 3 0.4");
    }
    // Cars count from 0, so car 4 is the last of five and can only be named once `cars 5` has run.
    // The clock then leaps and runs backwards (0, 1e7, 100, 50, 0), and the game is left and
    // entered again with no cars in it.
    lines.insert(lines.end(), {"cars 5",         "car 4 flip 0 jumped 1",
                               "car 2 jumped 1", "frame 2 0.5",
                               "cars 16",        "frame 2",
                               "time 0",         "frame 2",
                               "time 1e7",       "frame 2 0.5",
                               "time 100",       "frame",
                               "time 50",        "frame 2 0.5",
                               "time 0",         "frame",
                               "cars 1",         "car 0 flip 0 jumped 1",
                               "frame",          "cars 0",
                               "frame",          "game off",
                               "frame 2",        "game on",
                               "frame"});
    return lines;
}

int longPlayFrames(int strictness) {
    // Both branches agree at level 5, where the count is 6000, or 96 seconds at 0.016 a frame.
    // Above it each level adds 3000, so level 6 plays 9000 and level 10 plays 21000.
    return strictness <= 5 ? 1000 * (strictness + 1) : 6000 + 3000 * (strictness - 5);
}

Script longPlay(const ScriptInputs& inputs, std::string_view) {
    // A match of a minute and more at 60 frames a second, in one load: what
    // a plugin keeps frame after frame (a history, a ring of samples) fills
    // and wraps.
    const int frames = longPlayFrames(inputs.strictness);
    const int half = frames / 2;
    const int paged = 120;
    Script lines{"game on", "cars 2", "time 300", "car 0 flip 1 jumped 0", "car 1 flip 0 jumped 1"};
    lines.push_back(fmt::format("frame {} 0.016", half));
    lines.insert(lines.end(), {"car 0 flip 0 jumped 1", "settings open"});
    lines.push_back(fmt::format("frame {} 0.016", paged));
    lines.emplace_back("settings close");
    // The remainder makes the three stretches add up to exactly `frames`: 6000 is played as 3000,
    // 120 and 2880. It stays positive only while `paged` is less than half of the total.
    lines.push_back(fmt::format("frame {} 0.016", frames - half - paged));
    lines.insert(lines.end(), {"game off", "frame"});
    return lines;
}

Script variables(const ScriptInputs& inputs, std::string_view) {
    return eachValue(inputs.facts, goodValues);
}

Script canvases(const ScriptInputs&, std::string_view) {
    Script lines;
    // Each size gets a game of its own, ended before the next canvas, whereas `pageSizes` resizes
    // under one running game with the page open.
    for (const CanvasSize& size : canvasSizes()) {
        lines.push_back(fmt::format("canvas {} {}", size.width, size.height));
        lines.emplace_back("frame");
        startGame(lines);
        drawEachState(lines);
        lines.emplace_back("game off");
    }
    return lines;
}

Script reload(const ScriptInputs& inputs, std::string_view) {
    Script lines{"settings open"};
    startGame(lines);
    lines.emplace_back("frame");
    // Each cycle reloads in one step, then unloads, draws a frame without the plugin and loads it
    // from its path. That last load is what gives the next cycle's reload a plugin to act on.
    for (int cycle = 0; cycle < 3; ++cycle) {
        lines.emplace_back("plugin reload");
        lines.emplace_back("frame 2 0.5");
        lines.emplace_back("plugin unload");
        lines.emplace_back("frame");
        lines.push_back("plugin load " + quote(inputs.library));
        lines.emplace_back("frame 2 0.5");
    }
    return lines;
}

Script oddValues(const ScriptInputs& inputs, std::string_view) {
    // The qualifier is needed: here the bare name would find this script function instead of the
    // list of values.
    return eachValue(inputs.facts, Host::oddValues);
}

Script pageSizes(const ScriptInputs&, std::string_view) {
    Script lines{"settings open"};
    startGame(lines);
    for (const CanvasSize& size : canvasSizes()) {
        lines.push_back(fmt::format("canvas {} {}", size.width, size.height));
        lines.emplace_back("frame 2 0.5");
    }
    lines.emplace_back("settings close");
    lines.emplace_back("frame");
    return lines;
}

Script pageItems(const ScriptInputs& inputs, std::string_view) {
    return itemsOnCanvas(inputs, nullptr);
}

Script pageItemsSmall(const ScriptInputs& inputs, std::string_view) {
    return itemsOnCanvas(inputs, "canvas 640 480");
}

Script pageItems4k(const ScriptInputs& inputs, std::string_view) {
    return itemsOnCanvas(inputs, "canvas 3840 2160");
}

Script roundTrip(const ScriptInputs& inputs, std::string_view) {
    Script lines;
    for (const ValidatedVariable& variable : inputs.facts.variables) {
        // A value other than the default: the second the variable takes.
        for (const std::string& value : goodValues(variable)) {
            // A default would read the same after the reload even if nothing had been kept, so it
            // proves nothing. The comparison is of text, and a variable with no other value gets
            // no line.
            if (value != variable.defaultValue) {
                lines.push_back(setLine(variable, value));
                break;
            }
        }
    }
    // The validator looks for this line by its opening words: it runs what precedes it to learn
    // the values held, and adds its `expect` lines after the closing frame. Nothing that sets a
    // value may come after it.
    lines.emplace_back("plugin reload");
    lines.emplace_back("frame");
    return lines;
}

int randomCopies(int strictness) {
    return strictness <= 5 ? 1 : strictness - 4;
}

Script random(const ScriptInputs& inputs, std::string_view name) {
    // Longer at each level.
    const std::size_t length = 40 * static_cast<std::size_t>(inputs.strictness);
    // The seed is mixed with the test's name, so differently named tests draw their own sequences
    // from one run seed, while the same seed and name write the same script again.
    Steps steps(mixSeed(inputs.seed, name));
    Script lines{"game on", "cars 2"};
    // The length counts lines, the two opening ones included, not steps. A step that writes
    // several lines may carry the script past it.
    while (lines.size() < length) {
        randomStep(lines, inputs.facts, steps, inputs.library);
    }
    lines.emplace_back("frame");
    return lines;
}

Script determinism(const ScriptInputs& inputs, std::string_view) {
    Script lines{"settings open"};
    startGame(lines);
    for (const ValidatedVariable& variable : inputs.facts.variables) {
        const std::vector<std::string> values = goodValues(variable);
        // The last value is taken, so `goodValues` must give at least one. Unlike `eachValue`,
        // nothing is put back: the settings pile up, and the closing frames are drawn with every
        // variable changed.
        lines.push_back(setLine(variable, values.back()));
        drawEachState(lines);
    }
    lines.emplace_back("canvas 1280 720");
    lines.emplace_back("frame 3 0.5");
    return lines;
}

Script frameTime(const ScriptInputs&, std::string_view) {
    return {"game on",
            "cars 2",
            "time 5",
            "car 0 flip 1 jumped 0",
            "settings open",
            "frame 300 0.016",
            "car 0 flip 1 jumped 1",
            "frame 300 0.016",
            "settings close",
            "frame"};
}

Script besideSkyvane(const ScriptInputs& inputs, std::string_view) {
    // With two plugins loaded, the page and the reload have to say which one they mean. The
    // validator skips this test when the name holds a backslash.
    const std::string plugin = quote(inputs.facts.name);
    Script lines{"game on", "cars 2", "time 5", "settings open", "frame 2 0.5"};
    drawEachState(lines);
    if (!inputs.facts.labels.empty()) { // it has a page
        lines.push_back("settings open " + plugin);
        lines.emplace_back("frame 2");
    }
    lines.push_back("plugin reload " + plugin);
    lines.emplace_back("frame 2 0.5");
    lines.emplace_back("settings close");
    lines.emplace_back("frame");
    return lines;
}

Script frameSafety(const ScriptInputs& inputs, std::string_view) {
    // Each change followed by frames past the one that settles it.
    const auto steady = [](Script& to) {
        for (const char* flags : {"flip 1 jumped 0", "flip 1 jumped 1", "flip 0 jumped 1"}) {
            to.push_back(fmt::format("car 0 {}", flags));
            to.emplace_back("frame 3 0.25");
        }
    };
    Script lines{"settings open", "game on", "cars 2", "time 10", "frame 12 0.25"};
    steady(lines);
    for (const ValidatedVariable& variable : inputs.facts.variables) {
        for (const std::string& value : goodValues(variable)) {
            lines.push_back(setLine(variable, value));
            steady(lines);
        }
        // The default gets no frames of its own: it settles together with the next change, in the
        // frames that follow that one.
        lines.push_back(setLine(variable, variable.defaultValue));
    }
    for (const CanvasSize& size : canvasSizes()) {
        lines.push_back(fmt::format("canvas {} {}", size.width, size.height));
        steady(lines);
    }
    return lines;
}

} // namespace Tessary::Host::TestScripts
