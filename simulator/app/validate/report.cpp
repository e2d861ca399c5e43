// The run's report for a CI: JUnit XML or JSON.
#include "report.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include <fmt/format.h>

#include "child_runs.h"
#include "tessary_sim/files.h"
#include "tessary_sim/text_format.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Host {

namespace {

namespace fs = std::filesystem;

// A failing script is a few lines; one larger was not written by a test.
constexpr std::uintmax_t kLargestScript = std::uintmax_t{16} << 20U;

// Escapes for double-quoted attributes as well as element text; a single quote is left alone, so a
// value placed between single quotes would not be covered. The loop may go byte by byte because
// the bytes of a multi-byte UTF-8 character are all 0x80 or above and reach the default case
// unchanged. For example, a<b & "c" becomes a&lt;b &amp; &quot;c&quot;.
std::string xmlText(std::string_view raw) {
    const std::string text = validUtf8(raw);
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '&':
            escaped += "&amp;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            // XML 1.0 does not allow most control characters, even as references, and a single one
            // makes the whole report unreadable to a parser. An escape byte from coloured output
            // thus becomes a space, and so does a carriage return. Without the cast, UTF-8 bytes
            // would be negative where char is signed and would be blanked too.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') {
                escaped += ' ';
            } else {
                escaped += c;
            }
        }
    }
    return escaped;
}

} // namespace

// Builds the whole text in memory first, so the file is touched only by the last call, whose
// Status is the one returned. A script that can't be read does not fail the report.
Status writeReport(const fs::path& file, const RunFacts& run,
                   const std::vector<TestResult>& results) {
    // Lowered so that Report.JSON is taken as JSON; any other extension, or none, gives XML.
    std::string extension = utf8(file.extension());
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Reads the script only now, so its file must still be there when the report is written. On an
    // error, the error's text in brackets stands in the script's place.
    const auto scriptOf = [](const TestResult& result) {
        if (result.script.empty()) {
            return std::string();
        }
        Result<std::string> text = readFileWhole(result.script, kLargestScript);
        return text ? std::move(text).value() : "(" + text.error() + ")";
    };
    // A skipped result counts as skipped whatever its passed flag says, in the same order of tests
    // as the branches below, so the totals agree with the entries. Five results with one skipped
    // and one failed give failures 1 and skipped 1.
    std::size_t failures = 0;
    std::size_t skipped = 0;
    for (const TestResult& result : results) {
        failures += result.passed || result.skipped ? 0 : 1;
        skipped += result.skipped ? 1 : 0;
    }
    std::string text;
    if (extension == ".json") {
        // Doubled braces are fmt's way to write one. The string fields have no quotes around their
        // placeholders here, since jsonString has to bring them.
        text = fmt::format("{{\"plugin\": {}, \"library\": {}, \"strictness\": {}, \"seed\": {}, "
                           "\"seconds\": {:.3f}, \"page\": {{\"labels\": {}, \"views\": {}}}, "
                           "\"tests\": [",
                           jsonString(run.plugin), jsonString(run.library), run.strictness,
                           run.seed, run.seconds, run.pageLabels, run.pageViews);
        for (std::size_t i = 0; i < results.size(); ++i) {
            const TestResult& result = results[i];
            // The comma goes before each entry but the first, as JSON allows none after the last.
            text += fmt::format("{}\n  {{\"name\": {}, \"status\": \"{}\", \"seconds\": {:.3f}",
                                i == 0 ? "" : ",", jsonString(result.name),
                                result.skipped  ? "skipped"
                                : result.passed ? "passed"
                                                : "failed",
                                result.seconds);
            // Empty fields get no key at all, so a reader must take a missing key as empty.
            if (!result.message.empty()) {
                text += fmt::format(", \"message\": {}", jsonString(result.message));
            }
            if (!result.script.empty()) {
                // Depends on the path alone, so a passed test that has a script carries its text
                // too, unlike in the XML.
                text +=
                    fmt::format(", \"script\": {}, \"script_text\": {}",
                                jsonString(shownPath(result.script)), jsonString(scriptOf(result)));
            }
            if (!result.replay.empty()) {
                text += fmt::format(", \"replay\": {}", jsonString(result.replay));
            }
            if (!result.errors.empty()) {
                text += fmt::format(", \"stderr\": {}", jsonString(result.errors));
            }
            text += "}";
        }
        text += "\n]}\n";
    } else {
        // The tests attribute counts every result, skipped ones included.
        text = fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<testsuites>\n"
                           "<testsuite name=\"validate {}\" tests=\"{}\" failures=\"{}\" "
                           "skipped=\"{}\" time=\"{:.3f}\">\n"
                           "<properties><property name=\"library\" value=\"{}\"/>"
                           "<property name=\"strictness\" value=\"{}\"/>"
                           "<property name=\"seed\" value=\"{}\"/>"
                           "<property name=\"page_labels\" value=\"{}\"/>"
                           "<property name=\"page_views\" value=\"{}\"/></properties>\n",
                           xmlText(run.plugin), results.size(), failures, skipped, run.seconds,
                           xmlText(run.library), run.strictness, run.seed, run.pageLabels,
                           run.pageViews);
        for (const TestResult& result : results) {
            // The start tag is left open here; each branch below closes it in its own way.
            text += fmt::format("<testcase classname=\"validate.{}\" name=\"{}\" time=\"{:.3f}\"",
                                xmlText(run.plugin), xmlText(result.name), result.seconds);
            // Asked before passed, which is true by default and may still be so for a skipped
            // test.
            if (result.skipped) {
                text +=
                    fmt::format("><skipped message=\"{}\"/></testcase>\n", xmlText(result.message));
            } else if (!result.passed) {
                text +=
                    fmt::format("><failure message=\"{}\">{}{}</failure>", xmlText(result.message),
                                xmlText(result.details), xmlText(scriptOf(result)));
                if (!result.errors.empty()) {
                    text += fmt::format("<system-err>{}</system-err>", xmlText(result.errors));
                }
                text += "</testcase>\n";
            } else {
                text += "/>\n";
            }
        }
        text += "</testsuite>\n</testsuites>\n";
    }
    return writeFileAtomically(file, text);
}

} // namespace Tessary::Host
