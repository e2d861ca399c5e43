// Lines read with one limit.
#include "tessary_sim/line_reader.h"

namespace Tessary::Host {

LineReader::Read LineReader::next(std::string& line) {
    line.clear();
    char c = 0;
    bool any = false;
    while (input_.get(c)) {
        any = true;
        if (c == '\n') {
            ++number_;
            return Read::Line;
        }
        // The newline is tested first, so exactly kLongestLine bytes still pass; the byte beyond
        // is dropped and the rest stays unread.
        if (line.size() >= kLongestLine) {
            ++number_;
            return Read::TooLong;
        }
        line.push_back(c);
    }
    if (input_.bad()) {
        return Read::Failed;
    }
    if (!any) {
        return Read::End;
    }
    // A last line without a newline still counts.
    ++number_;
    return Read::Line;
}

// Leaves number_ alone, since next() already counted the overlong line.
void LineReader::skipRest() {
    char c = 0;
    while (input_.get(c) && c != '\n') {
    }
}

} // namespace Tessary::Host
