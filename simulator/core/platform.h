// What the host needs of the operating system: plugin libraries opened and
// closed, and files replaced whole. One implementation for POSIX systems, one
// for Windows; paths are UTF-8 inside the host on both.
#pragma once

#include <filesystem>
#include <string>

#include "tessary_sim/result.h"

namespace Tessary::Host::Platform {

// A library opened for its symbols; null with `error` set when it cannot be.
void* openLibrary(const std::filesystem::path& path, std::string& error);
void* findSymbol(void* library, const char* name);
void closeLibrary(void* library);
// Whether the library at `path` is still in the process's memory.
bool isLoaded(const std::filesystem::path& path);

// Replaces `target` with `text` atomically: a new temporary file beside it,
// written and flushed to disk, then moved over it. A crash leaves the old file
// or the new one whole; on any failure the temporary file is removed.
Status replaceFile(const std::filesystem::path& target, const std::string& text);

} // namespace Tessary::Host::Platform
