// The argument checks of the typed functions (objects/object_check.h) and
// the report of a kind's check (objects/kind.h).
//
// They only format a text and report it through ERR_Put, so this file is
// compiled into each library of the system that has object kinds of its
// own: into libivrel.so with the kernel, and into libvarnek.so, whose kinds
// use the same checks (the API library cannot reach the kernel's hidden C++
// names).
#include <cstdio>

#include "objects/kind.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "ivrel_error.h"
#include "ivrel_object.h"

namespace {

const ObjectHeader *header_of(const void *object) { return static_cast<const ObjectHeader *>(object); }

// The wrong-kind text with the code found; the formats are the kernel's own
// literals with a single %d.
void report_kind(uint32_t missingCode, uint32_t wrongCode, const void *object, const char *missingName,
                 const char *wrongFormat, const char *source, int32_t line)
{
    if (!object) {
        ivrel::report(missingCode, source, line, missingName);
        return;
    }
    char text[160];
    snprintf(text, sizeof text, wrongFormat, static_cast<int>(header_of(object)->ObjType));
    ivrel::report(wrongCode, source, line, text);
}

}  // namespace

namespace ivrel {

bool check_structure(const void *object, uint32_t type, const char *missingName, const char *wrongFormat,
                     const char *source, int32_t line) noexcept
{
    if (object && header_of(object)->ObjType == type)
        return true;
    report_kind(AO_NO_STRUCTURE, AO_WRONG_STRUCTURE, object, missingName, wrongFormat, source, line);
    return false;
}

void report_wrong_object(const void *object, const char *missingName, const char *wrongFormat, const char *source,
                         int32_t line) noexcept
{
    report_kind(AO_NO_OBJECT, AO_WRONG_OBJECT, object, missingName, wrongFormat, source, line);
}

void report_kind_mismatch(const void *object, const char *missingName, const char *shortWord, const char *source,
                          int32_t line) noexcept
{
    if (!object) {
        ivrel::report(AO_NO_OBJECT, source, line, missingName);
        return;
    }
    char text[160];
    std::snprintf(text, sizeof text, "expected: %s, input: %d", shortWord,
                  static_cast<int>(static_cast<const ObjectHeader *>(object)->ObjType));
    ivrel::report(AO_WRONG_OBJECT, source, line, text);
}

}  // namespace ivrel
