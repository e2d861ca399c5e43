// The servers' channel, on either system.
#include "server_channel.h"

#include <fcntl.h>

#include <cerrno>

#if defined(_WIN32)
#include <windows.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#include "tessary_sim/utf8_path.h"

namespace Tessary::Host {

namespace {

#if defined(_WIN32)
int openFor(const std::string& file, bool write) {
    // Binary mode keeps the C runtime from turning each "\n" into "\r\n"; the wide path lets names
    // outside the ANSI code page open.
    return ::_wopen(pathFromUtf8(file).wstring().c_str(),
                    write ? (_O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT)
                          : (_O_RDONLY | _O_BINARY | _O_NOINHERIT),
                    _S_IREAD | _S_IWRITE);
}
int readSome(int fd, char* into, unsigned size) {
    return ::_read(fd, into, size);
}
int writeSome(int fd, const char* from, unsigned size) {
    return ::_write(fd, from, size);
}
#else
int openFor(const std::string& file, bool write) {
    // The mode 0600 counts only when the file is created; an existing file keeps its permissions
    // and is emptied.
    return ::open(file.c_str(), write ? (O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC) : O_RDONLY,
                  0600);
}
int readSome(int fd, char* into, unsigned size) {
    return static_cast<int>(::read(fd, into, size));
}
int writeSome(int fd, const char* from, unsigned size) {
    return static_cast<int>(::write(fd, from, size));
}
#endif

} // namespace

#if defined(_WIN32)
const char* const kNoFile = "NUL";
#else
const char* const kNoFile = "/dev/null";
#endif

// Reads one byte at a time, so what follows the newline stays in the channel for the next call.
// Input that ends without a newline returns false, with the partial text left in `line`.
bool readChannelLine(int channel, std::string& line) {
    line.clear();
    char c = 0;
    for (;;) {
        const int got = readSome(channel, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        if (c == '\n') {
            return true;
        }
        if (c != '\r') {
            line += c;
        }
    }
}

// A write may take only part of the text: if 4 of the 6 bytes of "ready\n" go out, the next pass
// sends the 2 from offset 4. Empty text succeeds without a write.
bool writeChannel(int channel, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const int wrote =
            writeSome(channel, text.data() + done, static_cast<unsigned>(text.size() - done));
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        // Zero counts as failure too, or the loop would never advance.
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// Empty fields are kept, so callers can count on positions: "run\t\tx" gives "run", "" and "x",
// and an empty line gives one empty field.
std::vector<std::string> requestFields(const std::string& line) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string::npos;
         from = tab + 1, tab = line.find('\t', from)) {
        parts.push_back(line.substr(from, tab - from));
    }
    parts.push_back(line.substr(from));
    return parts;
}

// When the file cannot be opened, `target` still refers to what it did before.
bool redirectTo(const std::string& file, int target, bool write) {
    const int fd = openFor(file, write);
    if (fd < 0) {
        return false;
    }
#if defined(_WIN32)
    // `_dup2` returns 0 on success, where the POSIX `dup2` returns the target.
    const bool done = ::_dup2(fd, target) == 0;
    ::_close(fd);
    // Indexed by descriptor number, hence the range check on `target`.
    static constexpr DWORD kHandles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    if (done && target >= 0 && target <= 2) {
        ::SetStdHandle(kHandles[target], reinterpret_cast<HANDLE>(::_get_osfhandle(target)));
    }
#else
    const bool done = ::dup2(fd, target) == target;
    ::close(fd);
#endif
    return done;
}

int duplicateDescriptor(int fd) {
#if defined(_WIN32)
    return ::_dup(fd);
#else
    // The lowest number allowed is 3, so the copy never takes a standard stream's place, which
    // `redirectTo` may later replace.
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
#endif
}

} // namespace Tessary::Host
