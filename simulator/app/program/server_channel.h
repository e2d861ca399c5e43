// What the program's servers (--fork-server, --script-server) share: their
// channel's lines, a request's fields, a run's standard streams put on its
// files.
#pragma once

#include <string>
#include <vector>

namespace Tessary::Host {

// A line from the channel without its end (and without a carriage
// return); false at its end.
bool readChannelLine(int channel, std::string& line);
// The whole of `text` written to the channel; false when it cannot be.
bool writeChannel(int channel, const std::string& text);
// A request's fields, split at its tabs.
std::vector<std::string> requestFields(const std::string& line);
// `file` opened as the descriptor `target` (and, on Windows, as the
// system's handle of that stream, which a plugin's own writes and the crash
// report use): written anew, or read.
bool redirectTo(const std::string& file, int target, bool write);
// A copy of the descriptor, not inherited by what the process starts.
int duplicateDescriptor(int fd);
// The file that is nothing ("/dev/null", "NUL").
extern const char* const kNoFile;

} // namespace Tessary::Host
