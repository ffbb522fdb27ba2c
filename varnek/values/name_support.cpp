// The checks of the print operations of the name-value records and the name
// iterators, and the trace lines of the iterators' routines.
#include <cstdio>
#include <cstdlib>

#include "internal/name_values.h"
#include "ivrel_error.h"
#include "ivrel_trace.h"

namespace {

// Checks an object's header before it is printed and decides, by debug level, what the iterator
// routines trace. Both print checks write a trace line for a null or wrongly typed object, but
// report an error only above level 20 or, for objects, when the caller insists. trace_entry and
// traces_result share the pace, so that frequent Next calls stay silent up to level 6.
const char *wrong_text(char (&text)[128], const void *record, const char *kind) noexcept
{
    // The array is passed by reference, so sizeof gives 128 and not a pointer's size.
    std::snprintf(text, sizeof text, "expected: %s, input: %d", kind,
                  static_cast<int>(static_cast<const ObjectHeader *>(record)->ObjType));
    return text;
}

}  // namespace

bool varnek::print_check_structure(const void *record, uint32_t type, const char *kind) noexcept
{
    if (record && static_cast<const ObjectHeader *>(record)->ObjType == type)
        return true;
    const bool report = GetDebugLevel() > 20;
    if (!record) {
        IVREL_Debug("No structure, expect %s.\n", 0, kind);
        if (report)
            VARNEK_REPORT(AO_NO_STRUCTURE, kind);
        return false;
    }
    char text[128];
    IVREL_Debug("Wrong structure type %s.\n", 0, wrong_text(text, record, kind));
    if (report)
        VARNEK_REPORT(AO_WRONG_STRUCTURE, text);
    return false;
}

bool varnek::print_check_object(const void *object, uint32_t type, const char *kind, const char *missingLine,
                                bool alwaysReport) noexcept
{
    if (object && static_cast<const ObjectHeader *>(object)->ObjType == type)
        return true;
    const bool report = alwaysReport || GetDebugLevel() > 20;
    if (!object) {
        // Passed as an argument, so a percent sign in the line is not read as a format; the line
        // brings its own newline.
        IVREL_Debug("%s", 0, missingLine);
        if (report)
            VARNEK_REPORT(AO_NO_OBJECT, kind);
        return false;
    }
    char text[128];
    IVREL_Debug("Wrong object type %s.\n", 0, wrong_text(text, object, kind));
    if (report)
        VARNEK_REPORT(AO_WRONG_OBJECT, text);
    return false;
}

void varnek::trace_entry(const char *routine, Pace pace, ObjPrintFunc print, void *iterator) noexcept
{
    const int32_t level = GetDebugLevel();
    if (level <= (pace == Pace::Next ? 6 : 2))
        return;
    IVREL_Debug("%s()\n", 0, routine);
    // For a quick routine, level 3 writes the name, level 4 adds the result, and level 5 also
    // prints the iterator.
    if (level > (pace == Pace::Next ? 6 : 4))
        print(iterator);
}

bool varnek::traces_result(Pace pace) noexcept { return GetDebugLevel() >= (pace == Pace::Next ? 7 : 4); }

int32_t varnek::clipped(int32_t position, int32_t count, int32_t n) noexcept
{
    if (n < 1)
        return n;
    if (position >= count)
        return 0;
    // Added in 64 bits, because position + n can exceed int32_t when n is very large. Position 2,
    // count 5 and n = 2 give end 4, so n stays 2.
    const int64_t end = static_cast<int64_t>(position) + n;
    return end >= count ? count - position : n;
}

ObjectList *varnek::empty_object_list() noexcept
{
    // The layout ObjectListDelete takes: the head alone, no entries.
    auto *list = static_cast<ObjectList *>(std::calloc(1, sizeof(ObjectList)));
    if (list) {
        list->count = 0;
        list->objects = nullptr;
    }
    return list;
}
