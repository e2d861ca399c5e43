// Files on Windows: replaced whole through a temporary file beside them,
// made only where none is, and written as a run goes.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <cstdint>

#include <fmt/format.h>

#include "tessary_sim/platform.h"
#include "tessary_sim/utf8_path.h"
#include "windows_errors.h"

namespace Tessary::Host::Platform {

namespace fs = std::filesystem;

namespace {

// Temporary files a killed write left beside `target` (".NAME.PID-TICKS"),
// untouched for a minute: no write that is still going on owns them.
void removeStaleTemporaries(const fs::path& folder, const std::string& name) {
    // The leading dot and the trailing dot are both part of the match, so the leftovers of
    // "save.json" are looked for under ".save.json." and those of "save.json2" are left alone.
    const std::string prefix = "." + name + ".";
    std::error_code error;
    // Taken once, before the listing, so that each entry's age is measured against the same
    // moment.
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string candidate = utf8(entry->path().filename());
        if (candidate.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const std::string rest = candidate.substr(prefix.size());
        // The rest must be digits, the first dash, then digits to the end. For "save.json", the
        // file ".save.json.4120-98122" leaves "4120-98122" and may go, while ".save.json.bak" has
        // no dash and ".save.json.41-9-2" leaves "9-2" after the first dash, so both stay.
        const std::size_t dash = rest.find('-');
        const auto digits = [](const std::string& text) {
            return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
                return std::isdigit(c) != 0;
            });
        };
        std::error_code unknown;
        if (dash == std::string::npos || !digits(rest.substr(0, dash)) ||
            !digits(rest.substr(dash + 1)) || !entry->is_regular_file(unknown) ||
            now - fs::last_write_time(entry->path(), unknown) < std::chrono::minutes(1)) {
            continue;
        }
        // A removal that fails is passed over: leftovers cost only space, and the caller's write
        // does not depend on them.
        fs::remove(entry->path(), unknown);
    }
}

} // namespace

// A temporary file of a unique name beside the target, written, flushed and
// moved over it with MoveFileExW, which replaces the target in one step.
Result<bool> createNewFile(const fs::path& path, std::string_view bytes) {
    // CREATE_NEW makes the look for an existing file and the making of the new one a single step,
    // so of two callers racing for one name only one gets the file.
    const HANDLE file = ::CreateFileW(path.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
            // A name already taken is an answer, not an error: the result holds false and the file
            // there is untouched. Callers must tell this from a failed result.
            return false;
        }
        return fail(fmt::format("cannot make {}: error {}", utf8(path), error));
    }
    DWORD written = 0;
    // Empty input needs no write, as the new file is empty already. Otherwise a call that succeeds
    // but writes fewer bytes than asked counts as a failure too.
    const bool whole =
        bytes.empty() || (::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()),
                                      &written, nullptr) != 0 &&
                          written == bytes.size());
    ::CloseHandle(file);
    if (!whole) {
        return fail(fmt::format("cannot write {}", utf8(path)));
    }
    return true;
}

Status replaceFile(const fs::path& target, std::string_view text) {
    std::error_code unknown;
    // The status of the name itself, with links not followed: a symbolic link is refused like a
    // folder, even when it leads to a regular file. A target that does not exist passes.
    const fs::file_status status = fs::symlink_status(target, unknown);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        return fail(fmt::format("not replacing {}: it is not a regular file", utf8(target)));
    }
    // A bare name such as "save.json" has no parent path, and its temporary file then goes into
    // the current folder.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::error_code made;
    // create_directories also returns false when the folder is there already, so only false
    // together with an error code is a failure.
    if (!fs::create_directories(folder, made) && made) {
        return fail(fmt::format("cannot make the folder {}: {}", utf8(folder), made.message()));
    }
    removeStaleTemporaries(folder, utf8(target.filename()));
    HANDLE file = INVALID_HANDLE_VALUE;
    fs::path temporary;
    // Only a name that is taken leads to another try, at most 100 in all; any other error returns
    // at once. Adding the attempt changes the name even while the tick count stands still: at tick
    // 5000 the tries end in 5000, 5001, 5002.
    for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = folder / fmt::format(".{}.{}-{}", utf8(target.filename()),
                                         ::GetCurrentProcessId(), ::GetTickCount() + attempt);
        // CREATE_NEW: nothing planted at the name is ever opened.
        file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) {
            return systemError("cannot write a temporary file in " + utf8(folder));
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        return systemError("cannot write a temporary file in " + utf8(folder));
    }
    // For failures while the handle is still open. The error is made first, because closing and
    // deleting can overwrite the thread's last error code.
    const auto failed = [&](const std::string& what) {
        Error error = systemError(what);
        ::CloseHandle(file);
        ::DeleteFileW(temporary.c_str());
        return error;
    };
    std::size_t done = 0;
    while (done < text.size()) {
        // WriteFile takes a 32-bit count, so long text goes out in pieces of at most 1 GiB: 2.5
        // GiB takes pieces of 1, 1 and 0.5.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 30));
        DWORD written = 0;
        if (::WriteFile(file, text.data() + done, chunk, &written, nullptr) == 0) {
            return failed("cannot write " + utf8(temporary));
        }
        // Moves on by what was really written, so a short write is continued from where it
        // stopped.
        done += written;
    }
    // The bytes are flushed before the move; otherwise a power cut could leave the target's name
    // on a file whose content never reached the disk.
    if (::FlushFileBuffers(file) == 0) {
        return failed("cannot write " + utf8(temporary));
    }
    ::CloseHandle(file);
    // The handle must be closed by now: it was opened with no sharing, and the move would fail
    // while it was open. Write-through makes the call wait until the move is on the disk.
    if (::MoveFileExW(temporary.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        // The target keeps its old content here, and only the temporary file is removed.
        Error error = systemError("cannot replace " + utf8(target));
        ::DeleteFileW(temporary.c_str());
        return error;
    }
    return {};
}

// Unlike replaceFile, this writes straight into the named file: an existing one is emptied at
// once, and a run that stops early leaves what it had written. Other processes may read the file
// meanwhile but not open it for writing.
Result<OutputFile> OutputFile::create(const fs::path& path) {
    std::error_code notAFolder;
    if (fs::is_directory(path, notAFolder)) {
        return fail(fmt::format("cannot write {}: it is a folder", utf8(path)));
    }
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return systemError("cannot write " + utf8(path));
    }
    // The handle travels as an integer, which closeHandle and writeRaw cast back.
    // INVALID_HANDLE_VALUE never gets this far.
    return OutputFile(reinterpret_cast<std::intptr_t>(file), utf8(path));
}

void OutputFile::closeHandle(std::intptr_t handle) noexcept {
    ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}

// Writes everything or returns false, and pieces written before a failure stay in the file. Empty
// input succeeds without a system call.
bool OutputFile::writeRaw(std::intptr_t handle, std::string_view bytes) noexcept {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 30));
        DWORD written = 0;
        if (::WriteFile(reinterpret_cast<HANDLE>(handle), bytes.data() + done, chunk, &written,
                        nullptr) == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

Status OutputFile::writeOut(std::string_view bytes) {
    if (!writeRaw(handle_, bytes)) {
        // Made straight after the failed write, with no other system call between that could
        // change the last error code.
        return systemError("cannot write " + name_);
    }
    return {};
}

} // namespace Tessary::Host::Platform
