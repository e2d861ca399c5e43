/* The coverage map's layout: one declaration for both sides of it, the
 * runtime built into a plugin for exploring (coverage_runtime.cpp, installed
 * beside this header in the kit) and the host's explorer, which reads it. A
 * map is a file of the explorer's, mapped shared by the explorer and each
 * run. Plain C, so that the runtime stays free of the C++ library. */
#ifndef TESSARY_COVERAGE_LAYOUT_H
#define TESSARY_COVERAGE_LAYOUT_H

#include <stddef.h>
#include <stdint.h>

#define TESSARY_COVERAGE_MAGIC "TSCOVER1" /* once a library wrote its table */
#define TESSARY_COVERAGE_EDGES 65536u
#define TESSARY_COVERAGE_WORDS 1024u
#define TESSARY_COVERAGE_PAIRS 256u
#define TESSARY_COVERAGE_TEXTS 64u
#define TESSARY_COVERAGE_TEXT 32u
/* A word's size has this bit for a floating-point operand. */
#define TESSARY_COVERAGE_FLOAT 0x100u

/* A value the library compared (a constant's operand), kept once. */
struct tessary_coverage_word {
    uint64_t value;
    uint32_t size; /* bytes of the operand: 1, 2, 4 or 8 (and the float bit); 0: a free slot */
    uint32_t hits;
};

/* A comparison of the run whose operands differed. */
struct tessary_coverage_pair {
    uint64_t wanted; /* the operand the code compared with (a constant's) */
    uint64_t seen;   /* the one the run gave */
    uint32_t size;
    uint32_t pad;
};

/* Two texts a comparison found different (memcmp, strcmp, strncmp). */
struct tessary_coverage_text {
    uint32_t size; /* bytes of each kept, at most TESSARY_COVERAGE_TEXT */
    uint32_t pad;
    char first[TESSARY_COVERAGE_TEXT];
    char second[TESSARY_COVERAGE_TEXT];
};

struct tessary_coverage_map {
    char magic[8];     /* TESSARY_COVERAGE_MAGIC */
    uint32_t edges;    /* edges in the table */
    uint32_t overflow; /* edges past the table's room, not counted */
    uint32_t ready;    /* 1 once the table is written */
    uint32_t layout;   /* TESSARY_COVERAGE_LAYOUT of the runtime that wrote it; 0 from
                          one before the field was kept, of this layout */
    uint32_t pcs[TESSARY_COVERAGE_EDGES];     /* each edge's offset in the library */
    uint8_t counters[TESSARY_COVERAGE_EDGES]; /* each edge's hits in the run, saturated */
    struct tessary_coverage_word words[TESSARY_COVERAGE_WORDS];
    /* The run's comparisons whose operands differed, each once, in the slot
     * its hash gives (size 0: a free one; the host empties them before each
     * run): what to put where to take the other branch. */
    uint32_t pair_count; /* pairs kept */
    uint32_t pad2;
    struct tessary_coverage_pair pairs[TESSARY_COVERAGE_PAIRS];
    uint32_t text_count; /* kept as the pairs are, and emptied with them */
    uint32_t pad3;
    struct tessary_coverage_text texts[TESSARY_COVERAGE_TEXTS];
};

/* What tells one layout from another: the map's size in bytes. */
#define TESSARY_COVERAGE_LAYOUT ((uint32_t)sizeof(struct tessary_coverage_map))

/* The same bytes wherever it is built (GCC, clang, MinGW; C and C++). */
#if defined(__cplusplus)
#define TESSARY_COVERAGE_ASSERT(what, why) static_assert(what, why)
#else
#define TESSARY_COVERAGE_ASSERT(what, why) _Static_assert(what, why)
#endif
TESSARY_COVERAGE_ASSERT(sizeof(struct tessary_coverage_word) == 16, "a word is 16 bytes");
TESSARY_COVERAGE_ASSERT(sizeof(struct tessary_coverage_pair) == 24, "a pair is 24 bytes");
TESSARY_COVERAGE_ASSERT(sizeof(struct tessary_coverage_text) == 72, "a text is 72 bytes");
TESSARY_COVERAGE_ASSERT(offsetof(struct tessary_coverage_map, pcs) == 24, "the table at 24");
TESSARY_COVERAGE_ASSERT(offsetof(struct tessary_coverage_map, counters) == 24 + 4 * 65536,
                        "the counters after the table");
TESSARY_COVERAGE_ASSERT(offsetof(struct tessary_coverage_map, words) == 24 + 5 * 65536,
                        "the words after the counters");
TESSARY_COVERAGE_ASSERT(offsetof(struct tessary_coverage_map, pair_count) ==
                            24 + 5 * 65536 + 16 * 1024,
                        "the pairs after the words");
TESSARY_COVERAGE_ASSERT(offsetof(struct tessary_coverage_map, pairs) ==
                            24 + 5 * 65536 + 16 * 1024 + 8,
                        "the pairs after their count");
TESSARY_COVERAGE_ASSERT(offsetof(struct tessary_coverage_map, texts) ==
                            24 + 5 * 65536 + 16 * 1024 + 8 + 24 * 256 + 8,
                        "the texts after the pairs");
TESSARY_COVERAGE_ASSERT(sizeof(struct tessary_coverage_map) ==
                            24 + 5 * 65536 + 16 * 1024 + 8 + 24 * 256 + 8 + 72 * 64,
                        "nothing after the texts");

#endif
