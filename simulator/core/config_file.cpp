// The host's configuration file.
#include "tessary_sim/config_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>

#include <fmt/format.h>

#include "tessary_sim/command_line.h"
#include "tessary_sim/commands.h"
#include "tessary_sim/files.h"
#include "tessary_sim/line_reader.h"
#include "tessary_sim/text_format.h"
#include "tessary_sim/trace.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Host {

namespace {

namespace fs = std::filesystem;

// One line of the file: any name reads back, quoted when it is not plain.
std::string configLine(const std::string& name, const std::string& value) {
    // apply takes a line only when it splits into exactly two words, so name and value must each
    // come out as one.
    return fmt::format("{} {}\n", nameWord(name), quote(value));
}

// The lines of an existing file; none when there is no file. A file that
// exists and cannot be read whole is an error.
Result<std::vector<std::string>> readLines(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // Only a plain absence counts as no lines. If the status fails for another reason, the read
    // below is tried and its error returned, so that write does not take an unreadable file for an
    // empty one and replace it.
    if (!fs::exists(status) && (!error || error == std::errc::no_such_file_or_directory)) {
        return std::vector<std::string>();
    }
    return readTextLines(path);
}

} // namespace

// Values read for names that no variable has yet wait in pending_ until registered hands them
// over. The registry holds a pointer to this object from here on, so the object must stay where it
// is, and the registry must outlive it because the destructor calls into it.
ConfigFile::ConfigFile(Variables& variables, Trace& trace, std::optional<fs::path> path)
    : variables_(variables), trace_(trace), path_(std::move(path)) {
    variables_.setRegistrations(this);
}

ConfigFile::~ConfigFile() {
    variables_.setRegistrations(nullptr);
}

void ConfigFile::setPending(const std::string& name, const std::string& value,
                            const std::string& origin) {
    // A later value for the same name replaces the earlier one. An empty origin adds no place to
    // report and leaves one given before as it was.
    pending_[name] = value;
    if (!origin.empty()) {
        origins_[name] = origin;
    }
}

void ConfigFile::registered(CVarState& variable) {
    const auto stored = pending_.find(variable.name);
    if (stored == pending_.end()) {
        return;
    }
    // Copied because the erase on the next line destroys the stored string.
    const std::string text = stored->second;
    pending_.erase(stored);
    fromFile_.erase(variable.name);
    Result<Value> value = variables_.convert(variable, text);
    if (value) {
        // Set directly, without running the variable's handlers; checkStoredValues offers them the
        // value later. When the conversion fails, the variable keeps the value it had.
        variable.value = std::move(value).value();
    } else {
        variables_.refuse(value.error());
    }
    // Only a value with a known place is followed up: checkStoredValues reports the failed ones
    // from storedProblems_ and tries the others from stored_ on the handlers.
    if (const auto origin = origins_.find(variable.name); origin != origins_.end()) {
        if (!value) {
            storedProblems_.push_back(fmt::format("{}: {}", origin->second, value.error()));
        } else {
            stored_.emplace_back(variable.name, origin->second);
        }
        origins_.erase(origin);
    }
}

// Call this once the plugins have registered their variables, since a name still waiting is
// reported as unclaimed. The lists are emptied on the way, so a second call reports only what came
// in between.
std::vector<std::string> ConfigFile::checkStoredValues() {
    std::vector<std::string> problems = std::move(storedProblems_);
    storedProblems_.clear();
    // Each value the file gave a registered variable is offered to the
    // variable's handlers as the change from the default it is, with nothing
    // traced. A handler that puts another value back refuses it; the value
    // stays as the file has it, and the plugin copes as it does with any word.
    {
        Trace::Muted muted(trace_);
        for (const auto& [name, origin] : stored_) {
            CVarState* variable = variables_.find(name);
            // Without handlers nobody can refuse the value, and a value equal to the default is no
            // change to offer.
            if (variable == nullptr || variable->handlers.empty() ||
                variable->value.text == variable->defaultValue) {
                continue;
            }
            const Value kept = variable->value;
            Result<Value> asDefault = variables_.convert(*variable, variable->defaultValue);
            if (!asDefault) {
                continue;
            }
            // With a default of 0 and 5 in the file, the variable goes back to 0 and is then
            // assigned 5. If a handler puts 0 back, the text 0 differs from the kept 5 and a
            // problem is added. Either way the variable ends at 5.
            variable->value = std::move(asDefault).value();
            // Emptied for each variable, so that lastLine can only hold what this one's handlers
            // said.
            muted.clear();
            variables_.assign(*variable, kept);
            if (variable->value.text != kept.text) {
                problems.push_back(fmt::format(
                    "{}: {} {} is refused by the plugin{}{}", origin, name, quote(kept.text),
                    muted.lastLine().empty() ? "" : ": ", muted.lastLine()));
            }
            variable->value = kept;
        }
    }
    stored_.clear();
    for (const auto& [name, origin] : origins_) {
        problems.push_back(
            fmt::format("{}: no plugin registered {}; the value stays in the file", origin, name));
    }
    // pending_ is left alone: a variable registered later still gets its value, but without its
    // place and so without the check above.
    origins_.clear();
    // Taking values from the file and offering them to handlers is no change to save.
    variables_.markSaved();
    return problems;
}

std::vector<std::string> ConfigFile::apply(const std::vector<std::string>& lines,
                                           const std::string& name) {
    std::vector<std::string> errors;
    int number = 0;
    for (const std::string& line : lines) {
        // Counted before any line is skipped, so that blank and comment lines keep the numbers in
        // step with the file.
        ++number;
        const std::string where = fmt::format("{}:{}: ", name, number);
        const Result<Words> words = splitCommandLine(line);
        if (!words) {
            errors.push_back(where + words.error());
            continue;
        }
        if (words->empty()) {
            continue;
        }
        if (words->size() != 2) {
            errors.push_back(where + "expected NAME \"VALUE\"");
            continue;
        }
        const std::string& variable = (*words)[0];
        if (CVarState* registered = variables_.find(variable)) {
            variables_.setText(*registered, (*words)[1]);
        } else {
            // If the file names a waiting variable twice, the last line gives both the value and
            // the place.
            setPending(variable, (*words)[1], fmt::format("{}:{}", name, number));
            // Marks the value as the file's own, which text must not write back from pending_.
            fromFile_.insert(variable);
        }
    }
    return errors;
}

Result<std::vector<std::string>> ConfigFile::load() {
    if (!path_) {
        return std::vector<std::string>{};
    }
    Result<std::vector<std::string>> lines = readLines(*path_);
    if (!lines) {
        // write looks at this first and refuses, so a file that could not be read is not replaced
        // by one without its lines.
        refusal_ = fmt::format(
            "it could not be read at start ({}), and writing it would lose what it holds",
            lines.error());
        return fail(lines.error());
    }
    // Faults in single lines come back as a successful result that lists them; only a failed read
    // is an error.
    return apply(*lines, utf8(*path_));
}

std::string ConfigFile::text(const std::vector<std::string>& lines) const {
    // A value the file gave for a variable nobody registered is the file's:
    // its line is written as the file has it now (edited by hand since, or
    // saved by another host), never from what was read at start.
    std::map<std::string, std::string> values;
    // What is left here are waiting values that came through setPending from elsewhere than the
    // file, which would be lost if not written.
    for (const auto& [name, value] : pending_) {
        if (fromFile_.count(name) == 0) {
            values[name] = value;
        }
    }
    for (const auto& [name, variable] : variables_.all()) {
        if (variable->saveToConfig) {
            values[name] = variable->value.text;
        }
    }
    std::string text;
    std::set<std::string> written;
    for (const std::string& line : lines) {
        const Result<Words> words = splitCommandLine(line);
        if (words && words->size() == 2) {
            // A line whose name has a value to save is replaced where it stands. The others,
            // comments and malformed lines among them, are copied as they are.
            if (const auto held = values.find((*words)[0]); held != values.end()) {
                text += configLine(held->first, held->second);
                written.insert(held->first);
                continue;
            }
        }
        text += line;
        text += '\n';
    }
    // Only a missing or empty file gets the heading; the loop above added nothing then, so the
    // assignment drops no text.
    if (lines.empty()) {
        text = "# Written by the host: one console line a variable.\n";
    }
    // Names the file did not have yet go at the end, in the map's sorted order.
    for (const auto& [name, value] : values) {
        if (written.count(name) == 0) {
            text += configLine(name, value);
        }
    }
    return text;
}

Status ConfigFile::write() {
    if (!path_) {
        return fail("writeconfig: this host has no configuration file");
    }
    if (!refusal_.empty()) {
        return fail(fmt::format("writeconfig: not writing {}: {}", utf8(*path_), refusal_));
    }
    // The checks, the reading and the writing below all use this target rather than path_.
    const fs::path target = followLink(*path_);
    std::error_code error;
    const fs::file_status status = fs::status(target, error);
    // A folder or a device, say, is refused; a path where nothing exists yet is fine.
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        return fail(fmt::format("not replacing {}: it is not a regular file", utf8(target)));
    }
    Result<std::vector<std::string>> lines = readLines(target);
    if (!lines) {
        return fail(fmt::format("not writing {}: {}", utf8(*path_), lines.error()));
    }
    if (Status written = writeFileAtomically(target, text(*lines)); !written) {
        return written;
    }
    // Reached only after the file was written, so a failed write leaves the changes unsaved.
    variables_.markSaved();
    return {};
}

void ConfigFile::addCommands(Commands& commands) {
    // The stored function holds this object and commands by reference, so both must live as long
    // as the command can be run.
    commands.add({.name = "writeconfig",
                  .usage = "writeconfig",
                  .help = "stores every variable in the configuration file",
                  .arityError = "writeconfig takes no argument",
                  .run = [this, &commands](const Words&) -> Status {
                      // write fails when there is no path, so path_ holds one by the time the
                      // message below reads it.
                      if (Status written = write(); !written) {
                          return written;
                      }
                      if (!commands.fromPlugin()) {
                          // A plugin that saves tells its user itself.
                          trace_.log(fmt::format("wrote {}", utf8(*path_)));
                      }
                      return {};
                  }});
}

} // namespace Tessary::Host
