/* The runtime of a plugin built for exploring (TESSARY_COVERAGE=ON): the
 * compiler's edge and comparison callbacks, kept in a map file the host
 * names (TESSARY_COVERAGE_MAP in the environment) and maps shared, so that
 * what a run reached is still there for the host to read when the run
 * crashed or was killed. Built into the plugin itself; every function here is
 * hidden, so the library exports and imports what the contract allows and no
 * more. Built without the coverage flags itself, in plain C style: it runs
 * before the library's constructors may, and inside every edge.
 *
 * The map's layout is tessary_coverage_map of coverage_layout.h, which the
 * host's reader includes too. Edges are numbered by their place in
 * the table of their addresses (`pcs`, offsets from the library's base), so
 * that every run of one library numbers them alike:
 *  - GCC (-fsanitize-coverage=trace-pc): the calls to the edge callback are
 *    found once in the library's own code, and an edge is the address its
 *    call returns to;
 *  - clang (trace-pc-guard, pc-table): the compiler's own table.
 * A comparison's operands (trace-cmp) go to a small dictionary in the map:
 * the values the plugin compares its input with. */
#if !defined(_WIN32) && !defined(_GNU_SOURCE)
#define _GNU_SOURCE 1
#endif
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "coverage_layout.h"

#if defined(_WIN32)
#define HIDDEN extern "C" /* a DLL exports only what it says it does */
#else
#define HIDDEN extern "C" __attribute__((visibility("hidden")))
#endif

/* Where nothing names a map, the counters go nowhere the host reads. */
static struct tessary_coverage_map unshared;
static struct tessary_coverage_map* map;
static uintptr_t base;
static int started;
static int found; /* GCC's table made */

static struct tessary_coverage_map* open_map(void) {
    const char* name = getenv("TESSARY_COVERAGE_MAP");
    if (name == NULL || name[0] == '\0') {
        return &unshared;
    }
#if defined(_WIN32)
    HANDLE file =
        CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        return &unshared;
    }
    HANDLE mapping = CreateFileMappingA(file, NULL, PAGE_READWRITE, 0,
                                        sizeof(struct tessary_coverage_map), NULL);
    CloseHandle(file);
    if (mapping == NULL) {
        return &unshared;
    }
    void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(struct tessary_coverage_map));
    CloseHandle(mapping);
    return view != NULL ? (struct tessary_coverage_map*)view : &unshared;
#else
    int fd = open(name, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return &unshared;
    }
    /* A file shorter than the map would fault at the first count past it. */
    struct stat file;
    if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) ||
        (size_t)file.st_size < sizeof(struct tessary_coverage_map)) {
        close(fd);
        return &unshared;
    }
    void* view =
        mmap(NULL, sizeof(struct tessary_coverage_map), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return view != MAP_FAILED ? (struct tessary_coverage_map*)view : &unshared;
#endif
}

HIDDEN void __sanitizer_cov_trace_pc(void);

/* The calls to the edge callback in one stretch of the library's code: an
 * x86-64 `call rel32` whose target is the callback. */
static void find_calls(const unsigned char* from, const unsigned char* to) {
    const uintptr_t target = (uintptr_t)&__sanitizer_cov_trace_pc;
    for (const unsigned char* at = from; at + 5 <= to; ++at) {
        if (*at != 0xE8) {
            continue;
        }
        int32_t offset;
        memcpy(&offset, at + 1, sizeof(offset));
        if ((uintptr_t)(at + 5) + (intptr_t)offset != target) {
            continue;
        }
        if (map->edges < TESSARY_COVERAGE_EDGES) {
            map->pcs[map->edges++] = (uint32_t)((uintptr_t)(at + 5) - base);
        } else {
            ++map->overflow;
        }
    }
}

#if defined(_WIN32)
extern "C" IMAGE_DOS_HEADER __ImageBase;

static void find_edges(void) {
    base = (uintptr_t)&__ImageBase;
    const IMAGE_NT_HEADERS* headers =
        (const IMAGE_NT_HEADERS*)((const unsigned char*)&__ImageBase + __ImageBase.e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(headers);
    for (unsigned i = 0; i < headers->FileHeader.NumberOfSections; ++i, ++section) {
        if ((section->Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0) {
            const unsigned char* start = (const unsigned char*)base + section->VirtualAddress;
            find_calls(start, start + section->Misc.VirtualSize);
        }
    }
}
#else
static int each_object(struct dl_phdr_info* info, size_t size, void* data) {
    (void)size;
    const uintptr_t anchor = (uintptr_t)data;
    int ours = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)* segment = &info->dlpi_phdr[i];
        const uintptr_t start = info->dlpi_addr + segment->p_vaddr;
        if (segment->p_type == PT_LOAD && anchor >= start && anchor < start + segment->p_memsz) {
            ours = 1;
        }
    }
    if (!ours) {
        return 0;
    }
    base = info->dlpi_addr;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)* segment = &info->dlpi_phdr[i];
        if (segment->p_type == PT_LOAD && (segment->p_flags & PF_X) != 0) {
            const unsigned char* start = (const unsigned char*)(info->dlpi_addr + segment->p_vaddr);
            find_calls(start, start + segment->p_memsz);
        }
    }
    return 1;
}

static void find_edges(void) {
    dl_iterate_phdr(each_object, &unshared); /* an address in this library */
}
#endif

/* Once a process: its map, and the table made anew (a map may hold another
 * process's, of the same library or not). A run forked from a process that
 * started has the table already. */
static void start(void) {
    if (started) {
        return;
    }
    started = 1;
    map = open_map();
    map->ready = 0;
    map->edges = 0;
    map->overflow = 0;
}

/* GCC: the table found at the first edge. */
static void start_found(void) {
    start();
    found = 1;
    find_edges();
    memcpy(map->magic, TESSARY_COVERAGE_MAGIC, 8);
    map->layout = TESSARY_COVERAGE_LAYOUT;
    map->ready = 1;
}

HIDDEN void __sanitizer_cov_trace_pc(void) {
    if (!found) {
        start_found();
    }
    const uint32_t pc = (uint32_t)((uintptr_t)__builtin_return_address(0) - base);
    uint32_t low = 0;
    uint32_t high = map->edges;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (map->pcs[middle] < pc) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low < map->edges && map->pcs[low] == pc && map->counters[low] != 255) {
        ++map->counters[low];
    }
}

/* clang: each edge's guard holds its number, from 1. */
HIDDEN void __sanitizer_cov_trace_pc_guard_init(uint32_t* first, uint32_t* last) {
    start();
    if (first == last || *first != 0) {
        return;
    }
    for (uint32_t* guard = first; guard < last; ++guard) {
        const uint32_t number = (uint32_t)(guard - first) + map->edges;
        *guard = number < TESSARY_COVERAGE_EDGES ? number + 1 : 0;
    }
    const uint32_t added = (uint32_t)(last - first);
    map->overflow += map->edges + added > TESSARY_COVERAGE_EDGES
                         ? map->edges + added - TESSARY_COVERAGE_EDGES
                         : 0;
    map->edges =
        map->edges + added > TESSARY_COVERAGE_EDGES ? TESSARY_COVERAGE_EDGES : map->edges + added;
}

HIDDEN void __sanitizer_cov_pcs_init(const uintptr_t* first, const uintptr_t* last) {
    start();
#if defined(_WIN32)
    base = (uintptr_t)&__ImageBase;
#else
    Dl_info info;
    if (dladdr((const void*)first, &info) != 0) {
        base = (uintptr_t)info.dli_fbase;
    }
#endif
    /* Pairs of (address, flags), one for each guard, in the guards' order. */
    uint32_t edge = 0;
    for (const uintptr_t* pair = first; pair + 2 <= last && edge < TESSARY_COVERAGE_EDGES;
         pair += 2, ++edge) {
        map->pcs[edge] = (uint32_t)(pair[0] - base);
    }
    memcpy(map->magic, TESSARY_COVERAGE_MAGIC, 8);
    map->layout = TESSARY_COVERAGE_LAYOUT;
    map->ready = 1;
}

HIDDEN void __sanitizer_cov_trace_pc_guard(uint32_t* guard) {
    const uint32_t number = *guard;
    if (number != 0 && map->counters[number - 1] != 255) {
        ++map->counters[number - 1];
    }
}

/* A value as large as an address is one, most likely: no input gives it,
 * and it changes from run to run. */
static int address_like(uint64_t value) {
    return value >= ((uint64_t)1 << 40) && value < ((uint64_t)0xFFFF << 48);
}

/* A comparison's operand kept: each value once, while there is room. */
static void keep_word(uint64_t value, uint32_t size) {
    if (!started) {
        start();
    }
    if (value == 0 || value == 1 || address_like(value)) {
        return; /* every change has these; no input gives those */
    }
    uint32_t slot = (uint32_t)((value * 0x9E3779B97F4A7C15ULL) >> 54U) % TESSARY_COVERAGE_WORDS;
    for (uint32_t tries = 0; tries < 8; ++tries, slot = (slot + 1) % TESSARY_COVERAGE_WORDS) {
        struct tessary_coverage_word* word = &map->words[slot];
        if (word->size == 0) {
            word->value = value;
            word->size = size;
            word->hits = 1;
            return;
        }
        if (word->value == value && word->size == size) {
            ++word->hits;
            return;
        }
    }
}

/* Each pair once: a comparison made every frame would fill the room with
 * its copies and push out those made once, at the step that matters. A
 * pair's slot is found by its hash; where its slots are taken, it is not
 * kept. */
static void keep_pair(uint64_t wanted, uint64_t seen, uint32_t size) {
    if (wanted == seen || address_like(wanted) || address_like(seen)) {
        return;
    }
    const uint64_t hash = (wanted * 0x9E3779B97F4A7C15ULL) ^ (seen * 0xC2B2AE3D27D4EB4FULL) ^ size;
    uint32_t slot = (uint32_t)(hash >> 56U) % TESSARY_COVERAGE_PAIRS;
    for (uint32_t tries = 0; tries < 16; ++tries, slot = (slot + 1) % TESSARY_COVERAGE_PAIRS) {
        struct tessary_coverage_pair* pair = &map->pairs[slot];
        if (pair->size == 0) {
            pair->wanted = wanted;
            pair->seen = seen;
            pair->size = size;
            ++map->pair_count;
            return;
        }
        if (pair->wanted == wanted && pair->seen == seen && pair->size == size) {
            return;
        }
    }
}

HIDDEN void __sanitizer_cov_trace_cmp1(uint8_t a, uint8_t b) {
    keep_word(a, 1);
    keep_word(b, 1);
    keep_pair(a, b, 1);
}
HIDDEN void __sanitizer_cov_trace_cmp2(uint16_t a, uint16_t b) {
    keep_word(a, 2);
    keep_word(b, 2);
    keep_pair(a, b, 2);
}
HIDDEN void __sanitizer_cov_trace_cmp4(uint32_t a, uint32_t b) {
    keep_word(a, 4);
    keep_word(b, 4);
    keep_pair(a, b, 4);
}
HIDDEN void __sanitizer_cov_trace_cmp8(uint64_t a, uint64_t b) {
    keep_word(a, 8);
    keep_word(b, 8);
    keep_pair(a, b, 8);
}
/* The constant comes first. */
HIDDEN void __sanitizer_cov_trace_const_cmp1(uint8_t a, uint8_t b) {
    keep_word(a, 1);
    keep_pair(a, b, 1);
}
HIDDEN void __sanitizer_cov_trace_const_cmp2(uint16_t a, uint16_t b) {
    keep_word(a, 2);
    keep_pair(a, b, 2);
}
HIDDEN void __sanitizer_cov_trace_const_cmp4(uint32_t a, uint32_t b) {
    keep_word(a, 4);
    keep_pair(a, b, 4);
}
HIDDEN void __sanitizer_cov_trace_const_cmp8(uint64_t a, uint64_t b) {
    keep_word(a, 8);
    keep_pair(a, b, 8);
}
HIDDEN void __sanitizer_cov_trace_cmpf(float a, float b) {
    uint32_t bits[2];
    memcpy(&bits[0], &a, 4);
    memcpy(&bits[1], &b, 4);
    keep_word(bits[0], 4 | TESSARY_COVERAGE_FLOAT);
    keep_word(bits[1], 4 | TESSARY_COVERAGE_FLOAT);
}
HIDDEN void __sanitizer_cov_trace_cmpd(double a, double b) {
    uint64_t bits[2];
    memcpy(&bits[0], &a, 8);
    memcpy(&bits[1], &b, 8);
    keep_word(bits[0], 8 | TESSARY_COVERAGE_FLOAT);
    keep_word(bits[1], 8 | TESSARY_COVERAGE_FLOAT);
}
/* cases[0]: how many cases; cases[1]: their width in bits; then the cases. */
HIDDEN void __sanitizer_cov_trace_switch(uint64_t value, uint64_t* cases) {
    (void)value;
    const uint32_t size = (uint32_t)(cases[1] / 8);
    for (uint64_t i = 0; i < cases[0] && i < 64; ++i) {
        keep_word(cases[2 + i], size == 0 ? 8 : size);
    }
}
HIDDEN void __sanitizer_cov_trace_div4(uint32_t value) {
    (void)value;
}
HIDDEN void __sanitizer_cov_trace_div8(uint64_t value) {
    (void)value;
}
HIDDEN void __sanitizer_cov_trace_gep(uintptr_t index) {
    (void)index;
}

/* The library's calls to memcmp, strcmp and strncmp come here (the build
 * links with --wrap): the texts compared are kept when they differ, then the
 * C library's answer is given. */
extern "C" int __real_memcmp(const void* a, const void* b, size_t size);
extern "C" int __real_strcmp(const char* a, const char* b);
extern "C" int __real_strncmp(const char* a, const char* b, size_t size);

/* Each pair of texts once, as the pairs are kept. */
static void keep_texts(const void* a, const void* b, size_t size) {
    if (!started) {
        start();
    }
    if (size == 0 || size > TESSARY_COVERAGE_TEXT) {
        return;
    }
    uint64_t hash = 0xCBF29CE484222325ULL;
    for (size_t i = 0; i < size; ++i) {
        hash = (hash ^ ((const unsigned char*)a)[i]) * 0x100000001B3ULL;
        hash = (hash ^ ((const unsigned char*)b)[i]) * 0x100000001B3ULL;
    }
    uint32_t slot = (uint32_t)(hash >> 58U) % TESSARY_COVERAGE_TEXTS;
    for (uint32_t tries = 0; tries < 8; ++tries, slot = (slot + 1) % TESSARY_COVERAGE_TEXTS) {
        struct tessary_coverage_text* text = &map->texts[slot];
        if (text->size == 0) {
            text->size = (uint32_t)size;
            memcpy(text->first, a, size);
            memcpy(text->second, b, size);
            ++map->text_count;
            return;
        }
        if (text->size == size && __real_memcmp(text->first, a, size) == 0 &&
            __real_memcmp(text->second, b, size) == 0) {
            return;
        }
    }
}

HIDDEN int __wrap_memcmp(const void* a, const void* b, size_t size) {
    const int order = __real_memcmp(a, b, size);
    if (order != 0) {
        keep_texts(a, b, size);
    }
    return order;
}

HIDDEN int __wrap_strcmp(const char* a, const char* b) {
    const int order = __real_strcmp(a, b);
    if (order != 0) {
        const size_t sa = strnlen(a, TESSARY_COVERAGE_TEXT + 1);
        const size_t sb = strnlen(b, TESSARY_COVERAGE_TEXT + 1);
        if (sa == sb) {
            keep_texts(a, b, sa);
        }
    }
    return order;
}

HIDDEN int __wrap_strncmp(const char* a, const char* b, size_t size) {
    const int order = __real_strncmp(a, b, size);
    if (order != 0) {
        const size_t sa = strnlen(a, size < TESSARY_COVERAGE_TEXT ? size : TESSARY_COVERAGE_TEXT);
        const size_t sb = strnlen(b, size < TESSARY_COVERAGE_TEXT ? size : TESSARY_COVERAGE_TEXT);
        keep_texts(a, b, sa < sb ? sa : sb);
    }
    return order;
}
