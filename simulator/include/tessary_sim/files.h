// The files the host writes whole: the configuration, the history, stored
// traces and pictures. Each is replaced atomically, never left torn.
#pragma once

#include <filesystem>
#include <string_view>

#include "tessary_sim/result.h"

namespace Tessary::Host {

// Replaces `path` with `bytes`: a new temporary file of a unique name beside
// it, written and flushed to disk, given the permission bits of the file it
// replaces, then moved over it; a crash leaves the old file or the new one
// whole, and on any failure the temporary file is removed. A symbolic link is
// followed, so its target is replaced and the link stays; a folder, a device
// or a pipe is never replaced.
Status writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// The file a path names: a symbolic link is followed to its target.
std::filesystem::path followLink(const std::filesystem::path& path);

// Whether two paths name one file: the same file when both exist (whatever
// their names: links, "..", another spelling), the same place when one does
// not exist yet.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace Tessary::Host
