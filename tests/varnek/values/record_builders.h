// Small builders the tests of the interface's C records share: ids and
// AIDName records made as a caller would (heap parts the records free), TS
// values of one 32-bit number, and trace texts with addresses written as <p>.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "ivrel_datatypes.h"
#include "support/test_support.h"
#include "varnek_ods_records.h"
#include "varnek_ts_value.h"

namespace recordtest {

inline T_LONGLONG *id(uint32_t low, uint32_t high = 0)
{
    auto *made = static_cast<T_LONGLONG *>(std::malloc(sizeof(T_LONGLONG)));
    made->low = low;
    made->high = high;
    return made;
}

inline AIDName *aid_name(uint32_t aid, const char *name)
{
    auto *record = static_cast<AIDName *>(std::calloc(1, sizeof(AIDName)));
    record->aid = aid ? id(aid) : nullptr;
    record->aaName = name ? strdup(name) : nullptr;
    return record;
}

inline TS_Value *long_value(int32_t n) { return TS_Value_CreateComplete(DT_LONG, 1, &n, 15); }

inline int32_t long_of(TS_Value *value)
{
    TS_Union *u = TS_Value_GetUnion(value);
    const int32_t n = TS_Union_GetLong(u);
    TS_Union_Delete(u);
    return n;
}

// The trace of a call with every given address written as <p>.
template <typename Print>
std::string traced(std::initializer_list<const void *> records, Print print)
{
    std::string text = ivtest::trace_text(print);
    for (const void *record : records) {
        char address[32];
        std::snprintf(address, sizeof address, "%p", record);
        for (size_t at = text.find(address); at != std::string::npos; at = text.find(address))
            text.replace(at, std::strlen(address), "<p>");
    }
    return text;
}

}  // namespace recordtest
