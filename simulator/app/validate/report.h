// A test's result as the validator prints and reports it, and the report
// of a whole run: JUnit XML for FILE.xml, JSON for FILE.json.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tessary_sim/result.h"

namespace Tessary::Host {

struct TestResult {
    std::string name;
    bool passed = true;
    bool skipped = false;
    std::string message;
    std::string details; // lines shown under the failure
    std::string note;    // what the verdict line adds in brackets (how much a run wrote)
    std::string errors;  // a failing run's last lines of standard error
    std::filesystem::path script;
    std::string replay;
    double seconds = 0;
};

// What the report says of the run as a whole.
struct RunFacts {
    std::string plugin;  // its name, as it gave it
    std::string library; // its file, as given
    int strictness = 5;
    std::uint64_t seed = 0;
    double seconds = 0;
    std::size_t pageLabels = 0; // the texts seen in every view of its page, each once
    std::size_t pageViews = 0;  // the views of its page reached
};

Status writeReport(const std::filesystem::path& file, const RunFacts& run,
                   const std::vector<TestResult>& results);

} // namespace Tessary::Host
