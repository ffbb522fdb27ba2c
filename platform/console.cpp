/*
 * Prints messages to stderr and window text to stdout, taking null as empty and flushing after
 * each call.
 */
#include "platform/console.h"

#include <cstdio>

namespace plat {

void message_box(const char *title, const char *text) noexcept
{
    std::fprintf(stderr, "%s\n%s\n", title ? title : "", text ? text : "");
    std::fflush(stderr);
}

void window_text(const char *text) noexcept
{
    std::fprintf(stdout, "%s\n", text ? text : "");
    std::fflush(stdout);
}

}  // namespace plat
