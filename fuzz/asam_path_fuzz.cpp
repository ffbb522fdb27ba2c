// The reader of ASAM paths (AsamGetInstDesc), segment by segment, and the
// escaping the paths are built with.
//
// Properties: every part it hands back and the rest of the path point into
// the text it was given, the rest lies behind the segment it read, so that
// reading a path segment by segment ends, and nothing is read past the text.
// The input's texts (separated by NULs: element, instance and, when there
// is a third, version) escaped and built into a segment, followed by a
// second segment, read back to the same texts, and the rest of the path is
// the second segment.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "instances/asam_path.h"
#include "ivrel_asam_path.h"

namespace {

bool inside(const char *part, const char *begin, const char *end)
{
    return part == nullptr || (part >= begin && part <= end);
}

std::string escaped(const std::string &text)
{
    char *made = ivrel::insertEscape(text.c_str());
    FUZZ_CHECK(made != nullptr, fuzz::show(text));
    std::string result = made;
    std::free(made);
    return result;
}

bool same(const char *part, const std::string &text) { return part && text == part; }

void round_trip(const uint8_t *data, size_t size)
{
    fuzz::Input input(data, size);
    const std::string element = input.text();
    const std::string instance = input.text();
    const bool versioned = !input.empty();
    const std::string version = versioned ? input.text() : std::string();
    std::string path = "/[" + escaped(element) + "]" + escaped(instance);
    if (versioned)
        path += ";" + escaped(version);
    path += "/[F]m";

    std::string text = path;
    char *elementPart = nullptr;
    char *instancePart = nullptr;
    char *versionPart = nullptr;
    char *rest = AsamGetInstDesc(text.data(), &elementPart, &instancePart, &versionPart);
    const std::string shown = fuzz::show(path);
    FUZZ_CHECK(same(elementPart, element) && same(instancePart, instance), shown);
    FUZZ_CHECK(versioned ? same(versionPart, version) : versionPart == nullptr, shown);
    FUZZ_CHECK(rest && std::strcmp(rest, "[F]m") == 0, shown);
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

    round_trip(data, size);
    return 0;
}
