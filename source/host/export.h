// Symbol visibility for the host contract: what a plugin library shows the host.
#pragma once

// The plugin builds with hidden visibility; only what carries this mark reaches
// its dynamic symbol table.
#define TESSARY_EXPORT __attribute__((visibility("default")))
