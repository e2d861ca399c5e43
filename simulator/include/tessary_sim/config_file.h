// The host's configuration file: console lines `NAME "VALUE"`, one a
// variable; the values it gave for variables not registered yet, kept until a
// plugin registers them; the check of stored values at start; and writing it.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tessary_sim/result.h"
#include "tessary_sim/variables.h"

namespace Tessary::Host {

class Commands;
class Trace;

class ConfigFile : public Variables::Registrations {
public:
    // `path` none: nothing is read or stored.
    ConfigFile(Variables& variables, Trace& trace, std::optional<std::filesystem::path> path);
    ~ConfigFile() override;
    ConfigFile(const ConfigFile&) = delete;
    ConfigFile& operator=(const ConfigFile&) = delete;

    const std::optional<std::filesystem::path>& path() const noexcept { return path_; }

    // Reads the file with the console's own parser. A variable that is
    // registered is set; a value for one that is not registered yet is kept
    // until a plugin registers it. A malformed line is skipped and reported as
    // "FILE:LINE: problem"; the rest loads, and the problems are returned. A
    // missing file is no error: nothing was saved yet. A file that exists but
    // cannot be read is, and then the file is never written in this run:
    // writing it would lose what it holds.
    Result<std::vector<std::string>> load();

    // The same without the file: the lines of a file applied, with the
    // problems found ("NAME:LINE: problem").
    std::vector<std::string> apply(const std::vector<std::string>& lines, const std::string& name);
    // The text that writing would give over a file of these lines: every line
    // the host does not own stays as it stands, in its place; the values the
    // host holds are written in place, and those the file lacks appended.
    std::string text(const std::vector<std::string>& lines) const;

    // A value for a variable that is not registered yet, and where it was
    // read ("FILE:LINE"), if it came from a file.
    void setPending(const std::string& name, const std::string& value,
                    const std::string& origin = {});
    const std::map<std::string, std::string, std::less<>>& pending() const { return pending_; }

    // Once start-up is over: a problem line ("FILE:LINE: problem") for each
    // stored value that the variable or its plugin refuses, and for each name
    // no plugin registered. Stored values stay as they are, nothing is traced.
    std::vector<std::string> checkStoredValues();

    // Writes every variable that asks to be saved, and every value kept for
    // one not registered yet, so that each reads back bit for bit; the file is
    // replaced atomically.
    Status write();

    // Registers `writeconfig`.
    void addCommands(Commands& commands);

    // A stored value takes the default's place as a variable registers.
    void registered(CVarState& variable) override;

private:
    Variables& variables_;
    Trace& trace_;
    std::optional<std::filesystem::path> path_;
    std::string refusal_; // why the file is not written in this run
    std::map<std::string, std::string, std::less<>> pending_;
    std::map<std::string, std::string, std::less<>> origins_;
    std::set<std::string, std::less<>> fromFile_;             // pending values the file gave
    std::vector<std::pair<std::string, std::string>> stored_; // name, origin
    std::vector<std::string> storedProblems_;
};

} // namespace Tessary::Host
