// Dear ImGui's checks in the Windows copies, on and said on standard error
// as the C library's assert says them on Linux, then the process aborts: the
// C runtime's own assert says nothing there when a program runs under Wine,
// and a page that broke a check would fail with no word of which.
#pragma once
#include <stdio.h>
#include <stdlib.h>
#define IM_ASSERT(_EXPR)                                                                           \
    ((_EXPR) ? (void)0                                                                             \
             : (fprintf(stderr, "%s:%d: Assertion `%s' failed.\n", __FILE__, __LINE__, #_EXPR),    \
                fflush(stderr), abort()))
