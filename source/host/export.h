// Symbol visibility for the host contract: what a plugin library shows the host.
#pragma once

// The plugin builds with hidden visibility; only what carries this mark reaches
// its dynamic symbol table, or on Windows its export table.
#if defined(_WIN32)
#define TESSARY_EXPORT __declspec(dllexport)
#else
#define TESSARY_EXPORT __attribute__((visibility("default")))
#endif
