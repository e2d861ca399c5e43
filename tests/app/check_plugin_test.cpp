// --check-plugin in process: the findings a load enforces, printed; the
// descriptor's rules among them.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "check_plugin.h"

namespace {

using testing::HasSubstr;

// Runs the plugin check inside the test process on three libraries and compares its exit status
// and printed lines with a table. check captures both output streams around one runPluginCheck
// call and joins them into one text. Each expected line is searched for on its own, so the order
// of the lines is not tested.
struct Checked {
    int status;
    std::string out;
};

Checked check(const std::string& library) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = Tessary::Host::runPluginCheck(library);
    Checked checked{status, testing::internal::GetCapturedStdout()};
    // Standard error is put after standard output whatever was printed first.
    checked.out += testing::internal::GetCapturedStderr();
    return checked;
}

TEST(CheckPlugin, ReportsEveryRuleALoadEnforces) {
    struct Case {
        std::string library;
        int status;
        std::vector<std::string> lines;
    };
    // The wrong revision has to be refused from the descriptor, before an object is made; the
    // swapped library is refused for its object.
    const std::vector<Case> cases{
        {SKYVANE_PLUGIN_PATH,
         0,
         {"  interface revision 95\n", "plugin object: begins with the plugin base class\n",
          "the library keeps the contract\n"}},
        {SKYVANE_WRONG_REVISION_PATH,
         1,
         {"  interface revision 94\n",
          "descriptor: it was built for interface revision 94, this host speaks 95\n",
          "plugin object: not made (the descriptor is refused)\n",
          "the library breaks the contract\n"}},
        {SKYVANE_SWAPPED_PATH,
         1,
         {"plugin object: its plugin object", "the library breaks the contract\n"}},
    };
    for (const Case& c : cases) {
        const Checked checked = check(c.library);
        EXPECT_EQ(checked.status, c.status) << c.library << "\n" << checked.out;
        for (const std::string& line : c.lines) {
            EXPECT_THAT(checked.out, HasSubstr(line)) << c.library;
        }
    }
}

} // namespace
