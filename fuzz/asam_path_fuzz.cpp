// The reader of ASAM paths (AsamGetInstDesc), segment by segment.
//
// Properties: every part it hands back and the rest of the path point into
// the text it was given, the rest lies behind the segment it read, so that
// reading a path segment by segment ends, and nothing is read past the text.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "ivrel_asam_path.h"

namespace {

bool inside(const char *part, const char *begin, const char *end)
{
    return part == nullptr || (part >= begin && part <= end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (fuzz::quiet_kernel(), true);
    (void)quiet;
    fuzz::Input input(data, size);
    const std::string text = input.rest().c_str();

    // A buffer of exactly the text's size, so that the sanitizer sees any
    // read past its end.
    char *path = static_cast<char *>(std::malloc(text.size() + 1));
    if (!path)
        return 0;
    std::memcpy(path, text.c_str(), text.size() + 1);
    const char *end = path + text.size();

    char *segment = path;
    while (segment) {
        char *element = nullptr;
        char *instance = nullptr;
        char *version = nullptr;
        char *rest = AsamGetInstDesc(segment, &element, &instance, &version);
        FUZZ_CHECK(inside(element, path, end) && inside(instance, path, end) && inside(version, path, end),
                   fuzz::show(text));
        FUZZ_CHECK(inside(rest, segment + 1, end), fuzz::show(text));
        segment = rest;
    }
    std::free(path);
    return 0;
}
