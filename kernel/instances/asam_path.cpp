// The text rules of ASAM paths: the escaping of the texts a segment is
// built of, and the reader that splits the first segment of a path into the
// element name, the instance name and the version, in place.  The reader
// honours the escapes everywhere: an escaped '[', ']', '/', ';' or backslash
// never ends a part, whatever its position, so that every segment the
// escaping built is read back to its texts.
#include <cstdlib>
#include <cstring>
#include <string>

#include "instances/asam_path.h"
#include "foundation/errors/boundary.h"
#include "objects/report.h"
#include "ivrel_asam_path.h"
#include "ivrel_error.h"

namespace {

// The first unescaped occurrence of c in text, nullptr when there is none.
// With pairNext, c must be followed by '[' (the start of the next segment).
char *find_unescaped(char *text, char c, bool pairNext = false)
{
    for (char *p = text; *p; ++p) {
        if (*p == '\\') {
            if (!p[1])
                return nullptr;
            ++p;
            continue;
        }
        if (*p == c && (!pairNext || p[1] == '['))
            return p;
    }
    return nullptr;
}

// Drops every backslash and keeps the character after it; a trailing lone
// backslash is dropped.
void unescape(char *text)
{
    if (!text)
        return;
    char *out = text;
    for (char *p = text; *p; ++p) {
        if (*p == '\\') {
            if (!p[1])
                break;
            ++p;
        }
        *out++ = *p;
    }
    *out = '\0';
}

void syntax_warning(const char *format, const char *text)
{
    try {
        std::string parameter(format);
        parameter.replace(parameter.find("%s"), 2, text);
        ivrel::report(AO_SYNTAX_ERROR_IN_ASAMPATH, __FILE__, __LINE__, parameter.c_str());
    } catch (...) {
        ivrel::report(AO_SYNTAX_ERROR_IN_ASAMPATH, __FILE__, __LINE__, text);
    }
}

bool needs_escape(char c) { return c == '[' || c == ']' || c == '/' || c == ';' || c == '\\'; }

}  // namespace

char *ivrel::insertEscape(const char *text) noexcept
{
    if (!text) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "insertEscape");
        return nullptr;
    }
    const size_t length = std::strlen(text);
    auto *escaped = static_cast<char *>(std::calloc(2 * length + 1, 1));
    if (!escaped) {
        IVREL_REPORT(AO_NO_MEMORY, "insertEscape");
        return nullptr;
    }
    char *out = escaped;
    for (const char *p = text; *p; ++p) {
        if (needs_escape(*p))
            *out++ = '\\';
        *out++ = *p;
    }
    return escaped;
}

extern "C" IVREL_API char *AsamGetInstDesc(char *path, char **element, char **instance, char **version) noexcept
{
    char *elementPart = nullptr;
    char *instancePart = nullptr;
    char *versionPart = nullptr;
    char *rest = nullptr;
    if (element)
        *element = nullptr;
    if (instance)
        *instance = nullptr;
    if (version)
        *version = nullptr;
    if (!path)
        return nullptr;

    char *text = path;
    if (*text == '/')
        ++text;
    if (*text != '[') {
        syntax_warning("No application name terminator ']' in %s", text);
        return nullptr;
    }
    char *next = find_unescaped(text, '/', true);
    elementPart = text + 1;
    char *end = find_unescaped(elementPart, ']');
    if (!end) {
        syntax_warning("No application name terminator ']' in %s", text);
        syntax_warning("No instance at %s", text);
    } else if (!next || end < next) {
        *end = '\0';
        instancePart = end + 1;
        if (next) {
            *next = '\0';
            rest = next + 1;
        }
    } else {
        syntax_warning("No instance at %s", text);
    }
    if (instancePart) {
        if (char *semicolon = find_unescaped(instancePart, ';')) {
            *semicolon = '\0';
            versionPart = semicolon + 1;
        }
    }
    unescape(elementPart);
    unescape(instancePart);
    unescape(versionPart);
    if (element)
        *element = elementPart;
    if (instance)
        *instance = instancePart;
    if (version)
        *version = versionPart;
    return rest;
}
