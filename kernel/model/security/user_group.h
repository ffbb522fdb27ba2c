// The pending id-list check of a user group (user_group.cpp), written by
// UG_CheckIdList (rights_checks.cpp) around the driver call that answers it.
#pragma once

#include <cstdint>
#include <memory>

#include "ivrel_access_keys.h"
#include "ivrel_appl_elem.h"
#include "ivrel_identifier.h"

namespace ivrel {

// Records a pending check: the element (a reference taken; the previous one
// given back), a copy of the `count` ids (none for no ids or a count of 0;
// the previous copy freed) and the rights.  The group keeps no pointer to
// the caller's array.  False after AO_NO_MEMORY when the copy cannot be
// made: the pending ids are then none and the pending count 0.
bool user_group_set_pending(UserGroup *group, ApplElem *element, const T_LONGLONG *ids, int32_t count,
                            uint32_t rights) noexcept;

// Records only the rights of a pending check.
void user_group_set_rights(UserGroup *group, uint32_t rights) noexcept;

// Copies the pending ids, as the driver left them, into `ids` (room for
// at least the count recorded by user_group_set_pending) and answers their
// count.
int32_t user_group_copy_pending(UserGroup *group, T_LONGLONG *ids) noexcept;

// The number of ids the group holds (the placeholder counted).
int32_t user_group_count(UserGroup *group) noexcept;

// The group's SQL value-list text of its ids (SQL_GetUsergroupIdString),
// kept apart from its plain id text (UG_GetIdString): the group's own text
// while no id was added since it was kept; otherwise any stale text is
// freed and NULL answered.
char *user_group_sql_text(UserGroup *group) noexcept;

// Keeps the text (the group frees it later) as the group's valid SQL text,
// freeing the one it held.
void user_group_keep_sql_text(UserGroup *group, char *text) noexcept;

struct KeyListDelete {
    void operator()(AccessKeyList *list) const noexcept { AccessKeyListDelete(list); }
};

// The group's access keys as its rights checks read them: the list
// UG_GetAccessKeyList gives, made by the first check and shared by the
// later ones while neither the group's ids nor the keycode table change.
// list() is read-only, valid while the view lives, and none when the keys
// cannot be had (reported as UG_GetAccessKeyList reports them).
class GroupKeys {
public:
    explicit GroupKeys(UserGroup *group) noexcept;
    ~GroupKeys();
    GroupKeys(const GroupKeys &) = delete;
    GroupKeys &operator=(const GroupKeys &) = delete;

    const AccessKeyList *list() const noexcept { return list_; }

private:
    std::shared_ptr<const AccessKeyList> shared_;
    AccessKeyList *owned_ = nullptr;  // keys that could not be shared
    const AccessKeyList *list_ = nullptr;
};

}  // namespace ivrel
