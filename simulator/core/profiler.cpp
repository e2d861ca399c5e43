// The profile of the calls into plugins.
#include "tessary_sim/profiler.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <optional>

#include <fmt/format.h>

#include "tessary_sim/command_line.h"
#include "tessary_sim/text_format.h"

namespace Tessary::Host {

namespace {

// Times calls into plugins and counts what the host's thread does inside them, then turns the
// samples into figures, a text table, JSON and budget complaints. A call is bracketed by begin()
// and end(), which read the clock and the process-wide counters kept here; end() files the
// difference under the plugin and a short callback name. figures() sets warm-up and settling calls
// apart from the steady ones, and both reports are built from it. parseBudgets reads limits from
// text, and overBudget holds finished figures against them. The counters should be in place before
// the first begin().
CallCounters counters;

// The name a callback is profiled by: a handler's row names its variable.
std::string profiledName(Callback callback, std::string_view subject) {
    const std::string_view row = callbackName(callback).profiled;
    return callback == Callback::ValueChangeHandler ? fmt::format("{} of {}", row, subject)
                                                    : std::string(row);
}

// Only what runs every frame warms up: caches, fonts and buffers made in its
// first frames. A lifecycle call or a handler counts from its first.
std::size_t warmUpOf(Callback callback) {
    return callbackName(callback).perFrame ? Profiler::kWarmUpCalls : 0;
}

// Takes the values by copy, since the selection below reorders them.
double percentile(std::vector<float> values, double share) {
    if (values.empty()) {
        return 0;
    }
    // The nearest rank: the smallest value with `share` of them at or below it.
    const auto rank =
        static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
    // Turns the rank, counted from 1, into an index. Ten values with a share of 0.5 give rank 5
    // and index 4; with 0.99 the rank is 9.9 rounded up to 10, index 9, the largest. The bounds
    // keep a share of 0, or a rank rounded past the end, inside the vector.
    const std::size_t at = std::min(values.size() - 1, rank == 0 ? 0 : rank - 1);
    // Puts in place only the value that full sorting would leave at `at`, which costs less than
    // sorting them all.
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at),
                     values.end());
    return values[at];
}

constexpr char kStageLetters[] = {'w', 's', 'c'};

// "1 call", "30 calls".
std::string callsWord(std::size_t calls) {
    return calls == 1 ? std::string("1 call") : fmt::format("{} calls", calls);
}

} // namespace

bool (*pauseWhileProfiling)(bool paused) noexcept = nullptr;

// Not to be changed between a begin() and its end(): the counts are subtracted, and both readings
// must come from the same source.
void setCallCounters(const CallCounters& given) noexcept {
    counters = given;
}

Profiler::Profiler() noexcept {
    pauseWhileProfiling = counters.pause;
}

Profiler::~Profiler() {
    pauseWhileProfiling = nullptr;
}

// Refers to the live counters, so a later setCallCounters shows through it.
const CallCounters& callCounters() noexcept {
    return counters;
}

Profiler::Mark Profiler::begin() const noexcept {
    Mark mark;
    // The counts last and the clock after them: neither reads into the call.
    if (counters.read != nullptr) {
        mark.counts = counters.read();
    }
    {
        const NotCounted clock; // a call's reading, never the call around it
        mark.processorStart = threadProcessorMicros();
    }
    if (counters.inCall != nullptr) {
        counters.inCall(true);
    }
    mark.start = std::chrono::steady_clock::now();
    return mark;
}

Profiler::Samples& Profiler::samplesOf(std::string plugin, std::string callback) {
    auto key = std::make_pair(std::move(plugin), std::move(callback));
    auto found = samples_.find(key);
    if (found == samples_.end()) {
        order_.push_back(key);
        found = samples_.emplace(std::move(key), Samples{}).first;
    }
    return found->second;
}

void Profiler::end(std::string_view plugin, Callback callback, std::string_view subject,
                   const Mark& mark) noexcept {
    const auto stop = std::chrono::steady_clock::now();
    if (counters.inCall != nullptr) {
        counters.inCall(false);
    }
    double processorStop = 0;
    {
        const NotCounted clock;
        processorStop = threadProcessorMicros();
    }
    CallCounts after;
    if (counters.read != nullptr) {
        after = counters.read();
    }
    const NotCounted profilers; // what follows is the profiler's, not the call's
    try {
        std::string name = profiledName(callback, subject);
        const std::size_t warmUp = warmUpOf(callback);
        Samples& samples = samplesOf(std::string(plugin), std::move(name));
        const bool settling = warmUp > 0 && samples.epoch != epoch_ && !samples.calls.empty();
        samples.epoch = epoch_;
        Call call{.micros = std::chrono::duration<float, std::micro>(stop - mark.start).count(),
                  .processorMicros =
                      processorClockFine()
                          ? static_cast<float>(std::max(0.0, processorStop - mark.processorStart))
                          : std::chrono::duration<float, std::micro>(stop - mark.start).count(),
                  .stage = samples.calls.size() < warmUp ? Stage::WarmUp
                           : settling                    ? Stage::Settling
                                                         : Stage::Steady};
        for (std::size_t kind = 0; kind < kCountedKinds; ++kind) {
            call.counts.of[kind] = std::min(after.of[kind] - mark.counts.of[kind],
                                            kCountedResources[kind].mostInACall);
        }
        samples.calls.push_back(call);
    } catch (...) {
        // Out of memory for the figures: this call goes unrecorded.
    }
}

CallbackFigures Profiler::summarise(const std::pair<std::string, std::string>& key,
                                    std::size_t recent) const {
    const std::vector<Call>& calls = samples_.at(key).calls;
    CallbackFigures figures;
    figures.plugin = key.first;
    figures.callback = key.second;
    // The last `recent` steady calls, or all of them.
    std::size_t from = 0;
    if (recent > 0) {
        std::size_t steadyCalls = 0;
        for (from = calls.size(); from > 0 && steadyCalls < recent; --from) {
            steadyCalls += calls[from - 1].stage == Stage::Steady ? 1 : 0;
        }
    }
    std::vector<float> steady;
    CallCounts total;
    for (std::size_t i = from; i < calls.size(); ++i) {
        const Call& call = calls[i];
        if (call.stage == Stage::WarmUp) {
            ++figures.warmUp;
            figures.warmUpMax = std::max<double>(figures.warmUpMax, call.micros);
            figures.warmUpAllocations += call.counts[Counted::Allocations];
            continue;
        }
        if (call.stage == Stage::Settling) {
            ++figures.settling;
            continue;
        }
        steady.push_back(call.micros);
        figures.processorMax = std::max<double>(figures.processorMax, call.processorMicros);
        for (std::size_t kind = 0; kind < kCountedKinds; ++kind) {
            total.of[kind] += call.counts.of[kind];
            figures.most[kind] = std::max(figures.most[kind], call.counts.of[kind]);
        }
    }
    figures.calls = steady.size();
    if (!steady.empty()) {
        const auto count = static_cast<double>(steady.size());
        figures.max = *std::max_element(steady.begin(), steady.end());
        figures.p50 = percentile(steady, 0.5);
        figures.p99 = percentile(std::move(steady), 0.99);
        for (std::size_t kind = 0; kind < kCountedKinds; ++kind) {
            figures.perCall[kind] = static_cast<double>(total.of[kind]) / count;
        }
    }
    return figures;
}

std::vector<CallbackFigures> Profiler::figures() const {
    std::vector<CallbackFigures> all;
    for (const auto& key : order_) {
        all.push_back(summarise(key, 0));
    }
    return all;
}

std::vector<CallbackFigures> Profiler::recentFigures(std::size_t calls) const {
    std::vector<CallbackFigures> all;
    for (const auto& key : order_) {
        all.push_back(summarise(key, std::max<std::size_t>(calls, 1)));
    }
    return all;
}

std::string Profiler::callsText() const {
    std::string text;
    for (const auto& key : order_) {
        text += fmt::format("callback {} {}\n", quote(key.first), quote(key.second));
        for (const Call& call : samples_.at(key).calls) {
            text += fmt::format("{} {}", kStageLetters[static_cast<int>(call.stage)], call.micros);
            for (const std::uint64_t counted : call.counts.of) {
                text += fmt::format(" {}", counted);
            }
            text += fmt::format(" c{}\n", call.processorMicros);
        }
    }
    return text;
}

Status Profiler::merge(std::string_view text) {
    // Read whole first: a text that is not such adds nothing.
    std::vector<std::pair<std::pair<std::string, std::string>, std::vector<Call>>> read;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        const std::size_t feed = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, feed);
        text.remove_prefix(std::min(feed + 1, text.size()));
        ++lineNumber;
        const auto bad = [&] {
            return fail(fmt::format("line {} is no profiled callback or call", lineNumber));
        };
        const Result<Words> words = splitCommandLine(line);
        if (!words || words->empty()) {
            return bad();
        }
        const Words& w = *words;
        if (w[0] == "callback") {
            if (w.size() != 3) {
                return bad();
            }
            read.push_back({{w[1], w[2]}, {}});
            continue;
        }
        const char* letter = std::find(std::begin(kStageLetters), std::end(kStageLetters),
                                       w[0].size() == 1 ? w[0][0] : '\0');
        // The processor time last, where it was taken.
        const bool timed = w.size() == 3 + kCountedKinds;
        if (read.empty() || (!timed && w.size() != 2 + kCountedKinds) ||
            letter == std::end(kStageLetters) ||
            (timed && (w.back().size() < 2 || w.back()[0] != 'c'))) {
            return bad();
        }
        const std::optional<float> processor =
            timed ? parseFloat(w.back().substr(1)) : std::optional<float>(0.0f);
        if (!processor || !std::isfinite(*processor) || *processor < 0) {
            return bad();
        }
        Call call;
        call.stage = static_cast<Stage>(letter - std::begin(kStageLetters));
        const std::optional<float> micros = parseFloat(w[1]);
        for (std::size_t kind = 0; kind < kCountedKinds; ++kind) {
            const std::string& word = w[kind + 2];
            const char* const first = word.data();
            const auto [end, error] =
                std::from_chars(first, first + word.size(), call.counts.of[kind]);
            if (error != std::errc() || end != first + word.size() ||
                call.counts.of[kind] > kCountedResources[kind].mostInACall) {
                return bad();
            }
        }
        if (!micros || !std::isfinite(*micros) || *micros < 0) {
            return bad();
        }
        call.micros = *micros;
        call.processorMicros = *processor;
        read.back().second.push_back(call);
    }
    for (auto& [key, calls] : read) {
        std::vector<Call>& kept = samplesOf(key.first, key.second).calls;
        kept.insert(kept.end(), calls.begin(), calls.end());
    }
    return {};
}

std::string Profiler::table() const {
    const CallCounters& counted = counters;
    // A rare count shows: one allocation in 300 calls reads 0.0033, not 0.0.
    const auto count = [](bool isCounted, double value) {
        if (!isCounted) {
            return std::string("-");
        }
        return value > 0 && value < 0.05 ? fmt::format("{:.2g}", value)
                                         : fmt::format("{:.1f}", value);
    };
    std::string text = fmt::format(
        "profile: µs a call (cpu max: the longest processor time of one), and what the host's "
        "thread did inside it a call; the drawable's and "
        "the page's first {} calls (the warm-up) apart, and their first call after each change "
        "of a variable, the canvas, the game or the input (settling) left out\n",
        kWarmUpCalls);
    text += fmt::format("{:<12} {:<28} {:>7} {:>9} {:>9} {:>9} {:>9}", "plugin", "callback",
                        "calls", "p50", "p99", "max", "cpu max");
    for (const CountedResource& resource : kCountedResources) {
        text += fmt::format(" {:>{}}", resource.column, resource.width);
    }
    text += fmt::format(" | {:>6} {:>9} {:>7}\n", "warmup", "max", "allocs");
    for (const CallbackFigures& f : figures()) {
        text += fmt::format("{:<12} {:<28} {:>7} {:>9.1f} {:>9.1f} {:>9.1f} {:>9.1f}",
                            quoteShown(f.plugin).substr(1, quoteShown(f.plugin).size() - 2),
                            f.callback, f.calls, f.p50, f.p99, f.max, f.processorMax);
        for (const CountedResource& resource : kCountedResources) {
            const std::size_t kind = countedIndex(resource.counted);
            text += fmt::format(" {:>{}}", count(counted.counting[kind], f.perCall[kind]),
                                resource.width);
        }
        text += fmt::format(
            " | {:>6} {:>9.1f} {:>7}\n", f.warmUp, f.warmUpMax,
            counted.counts(Counted::Allocations) ? std::to_string(f.warmUpAllocations) : "-");
    }
    if (counted.counts(Counted::SystemCalls)) {
        text += fmt::format("(sys: {})\n", counted.systemCallsCounted);
    }
    if (!processorClockFine()) {
        text += "(cpu max: the longest time, as this system counts no processor time of a "
                "thread finer than its clock's ticks)\n";
    }
    if (!counted.counts(Counted::Allocations)) {
#if defined(_WIN32)
        text += "(allocations, locks and system calls are not counted by this program: it "
                "writes no counting functions into the import tables of the DLLs it opens)\n";
#else
        text += "(allocations, locks and system calls are not counted by this build: the "
                "sanitizers' allocator serves the process)\n";
#endif
    }
    return text;
}

std::string Profiler::json() const {
    const CallCounters& counted = counters;
    std::string text = "{\"warm_up_calls\": " + std::to_string(kWarmUpCalls) + ", \"plugins\": [";
    std::string plugin;
    bool firstPlugin = true;
    for (const CallbackFigures& f : figures()) {
        if (firstPlugin || f.plugin != plugin) {
            text += firstPlugin ? "" : "]},";
            text += fmt::format("\n  {{\"name\": {}, \"callbacks\": [", jsonString(f.plugin));
            plugin = f.plugin;
            firstPlugin = false;
        } else {
            text += ",";
        }
        text += fmt::format("\n    {{\"name\": {}, \"calls\": {}, \"p50_us\": {:.2f}, "
                            "\"p99_us\": {:.2f}, \"max_us\": {:.2f}, \"max_processor_us\": {:.2f}, "
                            "\"warm_up_calls\": {}, "
                            "\"warm_up_max_us\": {:.2f}, \"settling_calls\": {}",
                            jsonString(f.callback), f.calls, f.p50, f.p99, f.max, f.processorMax,
                            f.warmUp, f.warmUpMax, f.settling);
        for (const CountedResource& resource : kCountedResources) {
            const std::size_t kind = countedIndex(resource.counted);
            if (!counted.counting[kind]) {
                continue;
            }
            text += fmt::format(", \"{}_per_call\": {:.3f}, \"most_{}_in_a_call\": {}",
                                resource.json, f.perCall[kind], resource.json, f.most[kind]);
        }
        if (counted.counts(Counted::Allocations)) {
            text += fmt::format(", \"warm_up_allocations\": {}", f.warmUpAllocations);
        }
        text += "}";
    }
    text += firstPlugin ? "]}\n" : "]}\n]}\n";
    return text;
}

std::vector<std::string> frameCostLines(const std::vector<CallbackFigures>& figures) {
    constexpr double kFrameMicros = 1e6 / 240.0;
    const CallCounters& counted = counters;
    std::vector<std::string> lines;
    std::string plugin;
    for (const CallbackFigures& f : figures) {
        if (f.callback != "drawable" && f.callback != "page") {
            continue;
        }
        std::string part = fmt::format("{} {:.1f} µs (p99 {:.1f} µs, {:.1f}% of a 240 Hz frame)",
                                       f.callback, f.p50, f.p99, f.p99 / kFrameMicros * 100.0);
        if (f.calls == 0) {
            part = f.callback + " warming up";
        } else if (counted.counts(Counted::Allocations)) {
            part +=
                fmt::format(", {:.1f} allocations", f.perCall[countedIndex(Counted::Allocations)]);
        }
        if (lines.empty() || f.plugin != plugin) {
            plugin = f.plugin;
            lines.push_back(escapeControls(plugin) + ": " + part);
        } else {
            lines.back() += "; " + part;
        }
    }
    return lines;
}

std::vector<Budget> parseBudgets(std::string_view text, std::string& error) {
    std::vector<Budget> budgets;
    while (!text.empty()) {
        const std::size_t comma = std::min(text.find(','), text.size());
        const std::string_view item = text.substr(0, comma);
        text.remove_prefix(std::min(comma + 1, text.size()));
        const std::size_t equals = item.find('=');
        const std::string_view name = item.substr(0, equals);
        if (equals == std::string_view::npos || !budgetedCallback(name)) {
            error = fmt::format("\"{}\" is no CALLBACK=NUMBER with CALLBACK {}", item,
                                budgetedCallbacks());
            return {};
        }
        const std::string number(item.substr(equals + 1));
        char* end = nullptr;
        const double limit = std::strtod(number.c_str(), &end);
        if (number.empty() || end != number.c_str() + number.size() || !(limit >= 0) ||
            !std::isfinite(limit)) {
            error = fmt::format("\"{}\" is no CALLBACK=NUMBER with a number 0 or above", item);
            return {};
        }
        budgets.push_back({std::string(name), limit});
    }
    return budgets;
}

std::vector<std::string> overBudget(const std::vector<CallbackFigures>& figures,
                                    const Budgets& budgets) {
    const auto applies = [](const Budget& budget, const std::string& callback) {
        return budget.callback == callback ||
               (budget.callback == "handler" && callback.rfind("handler of ", 0) == 0);
    };
    std::vector<std::string> over;
    for (const CallbackFigures& f : figures) {
        for (const Budget& budget : budgets.time) {
            if (applies(budget, f.callback) && f.calls > 0 && f.p99 > budget.limit) {
                over.push_back(fmt::format("plugin {}: {} took {:.1f} µs at the 99th percentile "
                                           "({}), over its budget of {} µs",
                                           f.plugin, f.callback, f.p99, callsWord(f.calls),
                                           formatFloat(static_cast<float>(budget.limit))));
            }
        }
        for (const Budget& budget : budgets.longest) {
            if (applies(budget, f.callback) && f.calls > 0 && f.processorMax > budget.limit) {
                over.push_back(fmt::format("plugin {}: {} took {:.1f} µs of processor time in one "
                                           "call after warm-up ({}), over its budget of {} µs",
                                           f.plugin, f.callback, f.processorMax, callsWord(f.calls),
                                           formatFloat(static_cast<float>(budget.limit))));
            }
        }
        for (const CountedResource& resource : kCountedResources) {
            const std::size_t kind = countedIndex(resource.counted);
            for (const Budget& budget : budgets.counts[kind]) {
                if (applies(budget, f.callback) && f.calls > 0 &&
                    static_cast<double>(f.most[kind]) > budget.limit) {
                    over.push_back(fmt::format(
                        "plugin {}: {} made {} {} in one call after warm-up ({:.2f} a call over "
                        "{}), over its budget of {}",
                        f.plugin, f.callback, f.most[kind], resource.words, f.perCall[kind],
                        callsWord(f.calls), formatFloat(static_cast<float>(budget.limit))));
                }
            }
        }
    }
    return over;
}

} // namespace Tessary::Host
