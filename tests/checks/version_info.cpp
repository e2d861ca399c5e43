// Reads a DLL's version resource back with the system's own functions and
// checks it: file and product version in the fixed part and in the string
// table, the product name and the original file name.
//   version_info DLL VERSION PRODUCT ORIGINAL-NAME
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The first call, given a length of -1 and no buffer, returns the size needed with the terminating
// null counted; the second fills a string of that size.
std::wstring wide(const char* text) {
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), size);
    // Drops the null that the API counted: "1.0" needs 4 units and ends with a size of 3.
    out.resize(out.size() - 1);
    return out;
}

std::string narrow(const std::wstring& text) {
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
    // A null left at the end would count when std::string compares, so expect would report a
    // mismatch between two texts that print alike.
    out.resize(out.size() - 1);
    return out;
}

// Mismatches are counted over the whole run, so one wrong value does not hide the later ones; main
// turns the count into the exit status.
int failures = 0;

void expect(const std::string& what, const std::string& found, const std::string& wanted) {
    if (found != wanted) {
        std::printf("%s: \"%s\", expected \"%s\"\n", what.c_str(), found.c_str(), wanted.c_str());
        ++failures;
    } else {
        std::printf("%s: \"%s\"\n", what.c_str(), found.c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::printf("usage: version_info DLL VERSION PRODUCT ORIGINAL-NAME\n");
        return 2;
    }
    const std::wstring file = wide(argv[1]);
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) {
        std::printf("%s has no version resource (error %lu)\n", argv[1], ::GetLastError());
        return 1;
    }
    std::vector<unsigned char> data(size);
    if (::GetFileVersionInfoW(file.c_str(), 0, size, data.data()) == 0) {
        std::printf("cannot read the version resource of %s\n", argv[1]);
        return 1;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The query makes fixed point into data instead of copying, so data must stay alive and keep
    // its size until the last lookup below.
    if (::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) == 0 ||
        fixed == nullptr || fixed->dwSignature != 0xFEEF04BD) {
        std::printf("no fixed version information\n");
        return 1;
    }
    const auto dotted = [](DWORD high, DWORD low) {
        return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." +
               std::to_string(HIWORD(low)) + "." + std::to_string(LOWORD(low));
    };
    expect("fixed file version", dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS), argv[2]);
    expect("fixed product version", dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS),
           argv[2]);
    expect("file type", fixed->dwFileType == VFT_DLL ? "DLL" : "not a DLL", "DLL");

    struct Translation {
        WORD language;
        WORD codePage;
    }* translations = nullptr;
    // The length is in bytes here. Less than one pair of words means there is no first entry to
    // read; further entries are ignored.
    if (::VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                         reinterpret_cast<void**>(&translations), &length) == 0 ||
        length < sizeof(Translation)) {
        std::printf("no translation table\n");
        return 1;
    }
    wchar_t block[64];
    // The string table's key is both words as four hex digits each, zeros kept: 0x0409 and 0x04b0
    // give \StringFileInfo\040904b0\, 25 characters and well within the buffer.
    std::swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translations[0].language,
                  translations[0].codePage);
    // A missing string comes back as "(none)", so it fails its comparison like a wrong value and
    // the remaining checks still run.
    const auto text = [&](const wchar_t* name) -> std::string {
        wchar_t* value = nullptr;
        UINT count = 0;
        const std::wstring key = std::wstring(block) + name;
        if (::VerQueryValueW(data.data(), key.c_str(), reinterpret_cast<void**>(&value), &count) ==
                0 ||
            value == nullptr) {
            return "(none)";
        }
        return narrow(value);
    };
    expect("FileVersion", text(L"FileVersion"), argv[2]);
    expect("ProductVersion", text(L"ProductVersion"), argv[2]);
    expect("ProductName", text(L"ProductName"), argv[3]);
    expect("OriginalFilename", text(L"OriginalFilename"), argv[4]);
    return failures == 0 ? 0 : 1;
}
