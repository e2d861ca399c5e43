// The files the host writes whole: the configuration, the history, stored
// traces and pictures. Each is replaced atomically, never left torn. And the
// user's text files it reads whole, line by line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tessary_sim/result.h"

namespace Tessary::Host {

// Replaces `path` with `bytes`: a new temporary file of a unique name beside
// it, written and flushed to disk, given the permission bits of the file it
// replaces, then moved over it; a crash leaves the old file or the new one
// whole, and on any failure the temporary file is removed. A symbolic link is
// followed, so its target is replaced and the link stays; a folder, a device
// or a pipe is never replaced.
Status writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);
// Writes `bytes` as the file `path` of a folder the program keeps files of
// its own in (stored frames, a failing test's trace): a link found there is
// replaced by the file, never written through to its target, whatever it
// names or whether that exists.
Status writeOwnFile(const std::filesystem::path& path, std::string_view bytes);

// The file a path names: a symbolic link is followed to its target.
std::filesystem::path followLink(const std::filesystem::path& path);

// Removes a file, or a folder with what it holds, as far as it can; a link
// is removed, never followed. Each entry is tried once: on Windows the C++
// library's remove_all was seen to go on for ever on a folder another
// process was removing at the same time.
void removeTree(const std::filesystem::path& path) noexcept;

// Whether two paths name one file: the same file when both exist (whatever
// their names: links, "..", another spelling), the same place when one does
// not exist yet.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// The lines of a user's text file (the configuration, a stored trace, the
// history), read whole; `what` names it in the refusal ("the expected
// trace"), or nothing. A missing file, a folder, anything but a regular file
// (a device or a pipe could block or never end), a line longer than the
// longest a line may be, or a failing read is refused as "cannot read WHAT
// PATH: why". `longLines`: a line too long is skipped instead.
enum class LongLines { Refused, Skipped };
Result<std::vector<std::string>> readTextLines(const std::filesystem::path& path,
                                               std::string_view what = {},
                                               LongLines longLines = LongLines::Refused);

// The bytes of a user's file read whole (a picture, a library), refused as
// "cannot read PATH: why" when it is missing, a folder, anything but a
// regular file, or larger than `largest` bytes (read no further).
Result<std::string> readFileWhole(const std::filesystem::path& path, std::uintmax_t largest);

} // namespace Tessary::Host
