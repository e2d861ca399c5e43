// The system's errors on Windows as the host says them: a code's message in
// UTF-8 on one line, after what was being done.
#pragma once

#include <windows.h>

#include <string>

#include <fmt/format.h>

#include "tessary_sim/result.h"

namespace Tessary::Host::Platform {

inline std::string fromWide(const std::wstring& wide) {
    if (wide.empty()) {
        return {};
    }
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                          nullptr, nullptr);
    return text;
}

// The system's message for an error code, in one line.
inline std::string systemMessage(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : L"";
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.')) {
        text.pop_back();
    }
    if (text.empty()) {
        return fmt::format("system error {}", code);
    }
    return fromWide(text);
}

inline Error systemError(const std::string& what, DWORD code = ::GetLastError()) {
    return fail(fmt::format("{}: {}", what, systemMessage(code)));
}

} // namespace Tessary::Host::Platform
