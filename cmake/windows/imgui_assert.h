// Dear ImGui's checks in the Windows copies, on and said on standard error
// as the C library's assert says them on Linux; then SIGABRT is raised, as
// abort() raises it on Linux. The C runtime's own assert and abort say
// their words in a message box or on a console of their own when the
// program is taken for a windowed one (as under Wine), where no one reads
// them and where, on a busy machine, a run was seen to wait for ever.
#pragma once
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#define IM_ASSERT(_EXPR)                                                                           \
    ((_EXPR) ? (void)0                                                                             \
             : (fprintf(stderr, "%s:%d: Assertion `%s' failed.\n", __FILE__, __LINE__, #_EXPR),    \
                fflush(stderr), raise(SIGABRT), _exit(3)))
