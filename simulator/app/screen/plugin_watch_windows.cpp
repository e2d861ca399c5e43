// Plugin libraries' folders, watched with ReadDirectoryChangesW.
#include <windows.h>

#include <array>
#include <cwctype>

#include <fmt/format.h>

#include "plugin_watch.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Host {

namespace fs = std::filesystem;

// One folder watched: its handle, the read of its changes under way, and the
// libraries in it.
struct PluginWatch::Folder {
    // The system writes into overlapped and buffer while a read is under way, so a Folder must not
    // move in memory; folders_ holds it by pointer for that.
    fs::path path;
    HANDLE handle = INVALID_HANDLE_VALUE;
    OVERLAPPED overlapped{};
    alignas(DWORD) std::array<unsigned char, 16 * 1024> buffer{};
    // Indexes into libraries_ and pending_, in the order start() got them.
    std::vector<std::size_t> libraries;
    bool reading = false; // a read of its changes is under way

    // A read under way is cancelled and then waited for, since it may still write into buffer and
    // overlapped until it has ended. CancelIo reaches only reads begun by the calling thread, so
    // the watch is destroyed on the thread that called start() and changed().
    ~Folder() {
        if (handle != INVALID_HANDLE_VALUE) {
            if (reading) {
                // Waited for only when one is under way: an event no read
                // will set would be waited on for ever.
                ::CancelIo(handle);
                DWORD done = 0;
                ::GetOverlappedResult(handle, &overlapped, &done, TRUE);
            }
            ::CloseHandle(handle);
        }
        if (overlapped.hEvent != nullptr) {
            ::CloseHandle(overlapped.hEvent);
        }
    }

    // Begins the next read and returns without waiting for a change. Subfolders are left out
    // (FALSE), so each name reported is a plain file name, as changed() compares it. Changes made
    // between two reads are kept by the system for the handle.
    bool read() {
        constexpr DWORD kChanges =
            FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE;
        ::ResetEvent(overlapped.hEvent);
        reading = ::ReadDirectoryChangesW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                          FALSE, kChanges, nullptr, &overlapped, nullptr) != 0;
        return reading;
    }
};

namespace {

bool sameName(const std::wstring& a, const std::wstring& b) {
    // Windows file names ignore case: "Plugin.dll" and "plugin.DLL" are the same file.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(a[i]) != std::towlower(b[i])) {
            return false;
        }
    }
    return true;
}

// Whether no one holds the file open to write it: it opens with no sharing.
bool complete(const fs::path& file) {
    // A share mode of 0 makes the open fail while another handle has the file open for writing. A
    // missing file fails too, so both cases read as not complete and are tried again later.
    const HANDLE handle = ::CreateFileW(file.wstring().c_str(), GENERIC_READ, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::CloseHandle(handle);
    return true;
}

} // namespace

Result<std::unique_ptr<PluginWatch>>
PluginWatch::start(const std::vector<std::filesystem::path>& libraries) {
    std::unique_ptr<PluginWatch> watch(new PluginWatch());
    watch->libraries_ = libraries;
    watch->pending_.assign(libraries.size(), false);
    for (std::size_t i = 0; i < libraries.size(); ++i) {
        std::error_code error;
        // Made absolute first, so that a bare "a.dll" has a folder to watch.
        const fs::path folder = fs::absolute(libraries[i], error).parent_path();
        Folder* found = nullptr;
        // Libraries of one folder share one handle and one read: C:\p\a.dll and C:\p\b.dll give a
        // single Folder with libraries 0 and 1.
        for (const std::unique_ptr<Folder>& known : watch->folders_) {
            if (known->path == folder) {
                found = known.get();
            }
        }
        if (found == nullptr) {
            auto made = std::make_unique<Folder>();
            made->path = folder;
            // Backup semantics are what lets CreateFileW open a folder, and full sharing leaves
            // others able to write, rename and delete there while it is watched.
            made->handle = ::CreateFileW(
                folder.wstring().c_str(), FILE_LIST_DIRECTORY,
                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
            made->overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
            // The first read begins here, so changes are gathered from before start() returns. On
            // failure the handles opened so far are closed as made and watch go.
            if (made->handle == INVALID_HANDLE_VALUE || made->overlapped.hEvent == nullptr ||
                !made->read()) {
                return fail(
                    fmt::format("cannot watch {}: error {}", utf8(folder), ::GetLastError()));
            }
            found = made.get();
            watch->folders_.push_back(std::move(made));
        }
        found->libraries.push_back(i);
    }
    return watch;
}

PluginWatch::~PluginWatch() = default;

int PluginWatch::descriptor() const noexcept {
    return -1; // polled: the window asks each frame, the console at each line
}

// Works in two passes: finished reads mark libraries as pending, then each pending library is
// reported once its file opens. A mark outlives the call, so a file still being written is
// reported by a later one.
std::vector<std::filesystem::path> PluginWatch::changed() {
    for (const std::unique_ptr<Folder>& folder : folders_) {
        DWORD got = 0;
        if (!folder->reading ||
            ::GetOverlappedResult(folder->handle, &folder->overlapped, &got, FALSE) == 0) {
            continue; // nothing yet, or a folder no longer watched
        }
        folder->reading = false;
        if (got == 0) {
            // More changed than the buffer held: any of its libraries may have.
            for (const std::size_t library : folder->libraries) {
                pending_[library] = true;
            }
        }
        for (DWORD at = 0; got > 0 && at < got;) {
            const auto* change =
                reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(folder->buffer.data() + at);
            // The name has no closing zero and its length is in bytes: "plugin.dll" comes as 20
            // bytes, 10 characters.
            const std::wstring name(change->FileName, change->FileNameLength / sizeof(WCHAR));
            // A file that went away is nothing to load; a rename's new name comes as a record of
            // its own.
            if (change->Action != FILE_ACTION_REMOVED &&
                change->Action != FILE_ACTION_RENAMED_OLD_NAME) {
                for (const std::size_t library : folder->libraries) {
                    if (sameName(name, libraries_[library].filename().wstring())) {
                        pending_[library] = true;
                    }
                }
            }
            if (change->NextEntryOffset == 0) {
                break;
            }
            // The offset counts from this record, not from the start of the buffer.
            at += change->NextEntryOffset;
        }
        // Only after the records are walked, as the new read reuses the buffer.
        ignoreFailure(folder->read() ? Status() : fail("the folder's watch ended"),
                      "a folder that can no longer be read is watched no more");
    }
    std::vector<std::filesystem::path> changed;
    for (std::size_t i = 0; i < libraries_.size(); ++i) {
        // Many records for one build set the same flag, so they end as one report.
        if (pending_[i] && complete(libraries_[i])) {
            pending_[i] = false;
            changed.push_back(libraries_[i]);
        }
    }
    return changed;
}

} // namespace Tessary::Host
