/* The code of the two stb libraries Dear ImGui uses, from stb's own headers,
   as Debian's libstb carries it for the Linux build. */
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>
