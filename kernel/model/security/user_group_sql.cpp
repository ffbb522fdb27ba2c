// The group ids of a user as the value list of an SQL IN condition, for
// storage drivers that keep access-control lists in a relational database.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "objects/object_check.h"
#include "model/security/user_group.h"
#include "ivrel_error.h"
#include "ivrel_sql.h"
#include "ivrel_stream.h"
#include "ivrel_string.h"
#include "ivrel_user_group.h"

namespace {

// At most this many ids stand in one value list.
constexpr int32_t kIdsPerList = 990;
constexpr const char *kNextList = ") OR SVCACLI.USERGROUPID IN (";

struct Ids {
    LongStream *stream;
    ~Ids() { LongStreamDelete(stream); }
};

}  // namespace

extern "C" IVREL_API char *SQL_GetUsergroupIdString(UserGroup *group) noexcept
{
    IVREL_CHECK_OBJ(group, OBJ_USERGROUP, "UserGroup", "UG", nullptr);
    if (char *prepared = ivrel::user_group_sql_text(group))
        return prepared;
    Ids ids{UG_GetUserGroups(group)};
    if (!ids.stream) {
        // The ids cannot be read: no text rather than one without the split.
        IVREL_REPORT(AO_NO_MEMORY, "sql_getusergroupidstring");
        return nullptr;
    }
    const int64_t start = int64_t{8} * ids.stream->count + 8;
    int32_t capacity = start > INT32_MAX ? INT32_MAX : static_cast<int32_t>(start);
    char *text = static_cast<char *>(std::malloc(static_cast<size_t>(capacity)));
    if (text)
        text[0] = '\0';
    char number[16];
    for (int32_t i = 0; text && i < ids.stream->count; ++i) {
        if (i > 0)
            text = strappend(text, i % kIdsPerList != 0 ? ", " : kNextList, &capacity);
        std::snprintf(number, sizeof number, "%" PRId32, ids.stream->stream[i]);
        if (text)
            text = strappend(text, number, &capacity);
    }
    if (!text) {
        IVREL_REPORT(AO_NO_MEMORY, "sql_getusergroupidstring");
        return nullptr;
    }
    ivrel::user_group_keep_sql_text(group, text);
    return text;
}
