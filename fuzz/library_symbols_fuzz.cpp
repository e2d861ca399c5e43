// Library files as the host reads their symbol tables before loading them:
// any bytes give symbols or an error, never a read outside the file. Every
// symbol read lies within the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tessary_sim/plugin_contract.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto symbols = Tessary::Host::readLibrarySymbols(bytes);
    if (!symbols) {
        return 0;
    }
    for (const auto& name : symbols->exported) {
        if (name.empty() || name.size() > size) {
            std::abort();
        }
    }
    for (const auto& imported : symbols->imported) {
        if (imported.name.size() > size || imported.library.size() > size) {
            std::abort();
        }
    }
    return 0;
}
