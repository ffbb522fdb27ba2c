// EnumerationDefinition: reading an enumeration (name, index, items) and
// changing one of an application structure inside its session's
// transaction: items added and renamed, the enumeration renamed.  Each
// change saves a copy of the kernel enumeration first and logs it, so that
// the abort gives the enumeration back its name and items.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "internal/relation.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_enum_def.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_string_list.h"
#include "ivrel_trace.h"
#include "ivrel_user_group.h"
#include "varnek_transaction.h"

namespace {

using varnek::EnumerationDefinitions;
using varnek::traced;

// Reads go from the object to its kernel enumeration through one ED_ call, with the result traced
// on the way out. Changes pass through run_change, which checks the object and then runs add_item,
// rename_item or set_name. Those three share one order of steps around a Change: permission, test
// of the names, saved copy, edit of the kernel, log entry. The copy must come before the edit
// because it holds the old state, and an edit that could not be logged is reversed by hand.
// Permission and logging both reach the session through the structure the enumeration is bound to,
// so an unbound enumeration can be read but not changed.
inline constexpr size_t kItemLimit = 128;
// Both limits count bytes as strlen does, without the terminator: a name of 30 bytes passes and
// one of 31 is refused.
inline constexpr size_t kNameLimit = 30;

ApplicationStructure *structure_of(EnumerationDefinition *enumeration) noexcept
{
    // The load is atomic because EnumerationDefinition_SetStructure may exchange the field
    // meanwhile. The pointer comes without a reference of its own.
    return std::atomic_ref<ApplicationStructure *>(enumeration->structure).load(std::memory_order_acquire);
}

// The session of the enumeration's structure with a reference; none after
// AO_NO_OBJECT naming what is missing.
AoSession *session_of(EnumerationDefinition *enumeration) noexcept
{
    ApplicationStructure *structure = structure_of(enumeration);
    if (!structure) {
        VARNEK_REPORT(AO_NO_OBJECT, "ApplicationStructure");
        return nullptr;
    }
    // The session's reference passes to the caller, which has to drop it with AoSession_Delete.
    AoSession *session = ApplicationStructure_GetSession_I(structure);
    if (!session)
        VARNEK_REPORT(AO_NO_OBJECT, "AoSession");
    return session;
}

void entry(const char *operation, EnumerationDefinition *enumeration) noexcept
{
    // This runs before the caller has checked the object, so the printer handed over must cope
    // with a bad one; EnumerationDefinition_Print does its own check first.
    varnek::trace_entry(operation, varnek::print_as<EnumerationDefinition_Print>, enumeration);
}

void bad_parameter(const std::string &text) noexcept { VARNEK_REPORT(AO_BAD_PARAMETER, text.c_str()); }

// The rules for the name of an enumeration, which a renamed item also keeps.
bool name_fits(const char *name) noexcept
{
    // The order of the tests matters: null is ruled out before the first character is read, and
    // each refusal leaves its own report, so callers need only pass the false on.
    if (!name) {
        bad_parameter("The name of the enumeration definition is not available (null)");
        return false;
    }
    if (!name[0]) {
        bad_parameter("The name of the enumeration definition must not empty");
        return false;
    }
    if (std::strlen(name) > kNameLimit) {
        bad_parameter("The name of the enumeration definition is to long, <" + std::string(name) + "> max length " +
                      std::to_string(kNameLimit));
        return false;
    }
    return true;
}

// One change of an enumeration: the check, the saved copy, the log entry.
class Change {
public:
    // The object is read here at once, so it must have passed its check already; run_change sees
    // to that. The kernel pointer is borrowed, without a reference.
    explicit Change(EnumerationDefinition *enumeration) noexcept
        : enumeration_(enumeration), kernel_(enumeration->enumeration)
    {
    }
    // The saved copy is dropped on every way out, after a successful log too, so a log entry
    // cannot live on this reference.
    ~Change()
    {
        if (copy_)
            ED_Delete(copy_);
    }
    // A second Change holding the same copy_ would delete it twice.
    Change(const Change &) = delete;
    Change &operator=(const Change &) = delete;

    EnumDef *kernel() const noexcept { return kernel_; }

    bool allowed() noexcept
    {
        // A missing kernel is refused first, since save and the edits that follow hand kernel_
        // straight to ED_ calls.
        if (!kernel_) {
            VARNEK_REPORT(AO_NO_OBJECT, "Ivrel enumeration definition");
            return false;
        }
        return EnumerationDefinition_CheckTransaction(enumeration_);
    }
    // To be called once and before the edit: a copy taken later would hold the new state, and a
    // second call would lose the pointer to the first copy.
    bool save() noexcept { return (copy_ = ED_Copy(kernel_)) != nullptr; }
    bool log() noexcept
    {
        // The live kernel goes in as the object and the saved copy as its earlier state.
        return EnumerationDefinition_LogTransaction(enumeration_, kernel_, copy_, TRANSACTION_MODIFIED);
    }

private:
    EnumerationDefinition *enumeration_;
    EnumDef *kernel_;
    EnumDef *copy_ = nullptr;
};

bool add_item(EnumerationDefinition *enumeration, const char *name) noexcept
{
    Change change(enumeration);
    // Permission is asked before the name is looked at, so a caller without a transaction hears of
    // that and not of a bad name.
    if (!change.allowed())
        return false;
    if (!name) {
        bad_parameter("The name of the new enumeration item is not available (null)");
        return false;
    }
    // 128 bytes pass and 129 are refused. An empty name is not tested here but left to ED_AddItem.
    if (std::strlen(name) > kItemLimit) {
        bad_parameter("The name of the enumeration item is to long, <" + std::string(name) + "> max length " +
                      std::to_string(kItemLimit));
        return false;
    }
    // The short circuit keeps the kernel untouched when no copy could be made. If ED_AddItem
    // itself fails there is nothing to undo.
    if (!change.save() || !ED_AddItem(change.kernel(), name))
        return false;
    if (change.log())
        return true;
    // Without a log entry an abort would not know of the new item, so it is taken out again at
    // once.
    ED_RemoveItem(change.kernel(), name);
    return false;
}

bool rename_item(EnumerationDefinition *enumeration, const char *oldName, const char *newName) noexcept
{
    Change change(enumeration);
    if (!change.allowed() || !name_fits(newName))
        return false;
    // A negative answer means no such item. Null is tested first and appears in the report as an
    // empty name.
    if (!oldName || ED_GetItem(change.kernel(), oldName) < 0) {
        bad_parameter("The enumeration item <" + std::string(oldName ? oldName : "") + "> does not exist.");
        return false;
    }
    // This also refuses renaming an item to the name it already has: with "Red" to "Red" the
    // lookup finds the item itself.
    if (ED_GetItem(change.kernel(), newName) >= 0) {
        bad_parameter("The enumeration item <" + std::string(newName) + "> already exists.");
        return false;
    }
    if (!change.save() || !ED_RenameItem(change.kernel(), oldName, newName))
        return false;
    if (change.log())
        return true;
    // The same call with the names swapped puts the old item name back, as the change was not
    // logged.
    ED_RenameItem(change.kernel(), newName, oldName);
    return false;
}

// Another enumeration of the environment is named `name`: the store and
// every lookup by name could not tell the two apart.
bool name_listed(EnumerationDefinition *enumeration, const char *name) noexcept
{
    // Without a structure or an environment there is no list to search, and the answer is false.
    ApplicationStructure *structure = structure_of(enumeration);
    Environment *environment = structure ? structure->env : nullptr;
    StringList *names = environment ? ENV_ListEnumDefNames(environment) : nullptr;
    const char *own = ED_GetName(enumeration->enumeration, TRUE);
    bool listed = false;
    // The enumeration's own name does not count as taken. If it is called "Color" and the list
    // holds "Color" and "Size", then "Color" gives false and "Size" gives true.
    for (int32_t i = 0; names && !listed && i < names->count; ++i)
        listed = names->stream[i] && std::strcmp(names->stream[i], name) == 0 && !(own && std::strcmp(own, name) == 0);
    StringListDelete(names);
    return listed;
}

bool set_name(EnumerationDefinition *enumeration, const char *name) noexcept
{
    Change change(enumeration);
    if (!change.allowed() || !name_fits(name))
        return false;
    if (name_listed(enumeration, name)) {
        VARNEK_REPORT(AO_DUPLICATE_NAME, ("Enumeration Definition " + std::string(name)).c_str());
        return false;
    }
    if (!change.save())
        return false;
    // The old name is copied into a string before ED_SetName, so that the undo does not depend on
    // the kernel's pointer outliving the rename.
    const char *old = ED_GetName(change.kernel(), TRUE);
    const std::string previous = old ? old : "";
    // Remembers whether there was a name at all, because previous is empty both for no name and
    // for an empty one; the undo then passes null or the text accordingly.
    const bool named = old != nullptr;
    if (!ED_SetName(change.kernel(), name))
        return false;
    if (change.log())
        return true;
    ED_SetName(change.kernel(), named ? previous.c_str() : nullptr);
    return false;
}

// The common frame of the three changes. The work reports its own cause, and the event added here
// marks the failure at this level.
template <typename Work>
ivbool run_change(const char *operation, EnumerationDefinition *enumeration, Work work) noexcept
{
    // The check is called directly so that a refusal is traced too before the return. The work
    // must not run after a refusal, as it reads the object's fields without testing them.
    if (!EnumerationDefinitions::check(enumeration, __FILE__, __LINE__) || varnek::refuse_closed(enumeration)) {
        varnek::trace_return(operation, FALSE);
        return FALSE;
    }
    const bool done = work();
    if (!done)
        VARNEK_EVENT();
    varnek::trace_return(operation, done ? TRUE : FALSE);
    return done ? TRUE : FALSE;
}

}  // namespace

// Hands out the kernel enumeration with an extra reference that the caller gives back with
// ED_Delete. Null without a report means that the object holds no kernel.
EnumDef *EnumerationDefinition_GetAoEnumDef(EnumerationDefinition *enumeration) noexcept
{
    VARNEK_CHECK(EnumerationDefinitions, enumeration, nullptr);
    if (enumeration->enumeration)
        ED_IncreaseRef(enumeration->enumeration);
    return enumeration->enumeration;
}

ivbool EnumerationDefinition_CheckTransaction(EnumerationDefinition *enumeration) noexcept
{
    VARNEK_CHECK(EnumerationDefinitions, enumeration, FALSE);
    AoSession *session = session_of(enumeration);
    bool allowed = false;
    if (session) {
        UserGroup *group = nullptr;
        // The session passes only if this answers true and yields no group. Any group at all means
        // denial, whatever the answer was.
        allowed = varnek::rights_group(session, group);
        if (group) {
            UG_Delete(group);
            VARNEK_REPORT(AO_ACCESS_DENIED, "Modify the application structure, modify enumeration definition");
            allowed = false;
        }
        // The transaction is asked for only once the rights are settled, so a denied session gets
        // no second report about a missing transaction.
        allowed = allowed && AoSession_CheckTransaction(session);
        AoSession_Delete(session);
    }
    if (!allowed)
        VARNEK_EVENT();
    return allowed ? TRUE : FALSE;
}

// The object and the copy pass through untouched; only the session is found and released here.
// Change::log is the caller in the changes above.
ivbool EnumerationDefinition_LogTransaction(EnumerationDefinition *enumeration, void *object, void *copy,
                                            int32_t op) noexcept
{
    VARNEK_CHECK(EnumerationDefinitions, enumeration, FALSE);
    AoSession *session = session_of(enumeration);
    // The condition of the ?: is the whole of session && call, so a missing session gives FALSE
    // without calling the log.
    const ivbool logged = session && AoSession_LogTransaction(session, object, copy, op) ? TRUE : FALSE;
    if (session)
        AoSession_Delete(session);
    if (!logged)
        VARNEK_EVENT();
    return logged;
}

extern "C" {

VARNEK_API char *EnumerationDefinition_GetName(EnumerationDefinition *enumeration) noexcept
{
    varnek::ApiCall call;
    entry("EnumerationDefinition_GetName", enumeration);
    VARNEK_CHECK(EnumerationDefinitions, enumeration, nullptr);
    // The name is asked for with FALSE and handed on to the caller, while the lookups inside this
    // code ask with TRUE and only read the text.
    char *name = enumeration->enumeration ? ED_GetName(enumeration->enumeration, FALSE) : nullptr;
    if (!name)
        VARNEK_EVENT();
    varnek::trace_return_text("EnumerationDefinition_GetName", name);
    return name;
}

VARNEK_API int32_t EnumerationDefinition_GetIndex(EnumerationDefinition *enumeration) noexcept
{
    varnek::ApiCall call;
    entry("EnumerationDefinition_GetIndex", enumeration);
    VARNEK_CHECK(EnumerationDefinitions, enumeration, -1);
    // A missing kernel gives -1, the same answer as a failed check, and adds no report.
    const int32_t index = enumeration->enumeration ? ED_GetIndex(enumeration->enumeration) : -1;
    varnek::trace_return("EnumerationDefinition_GetIndex", index);
    return index;
}

VARNEK_API int32_t EnumerationDefinition_GetItem(EnumerationDefinition *enumeration, const char *itemName) noexcept
{
    varnek::ApiCall call;
    entry("EnumerationDefinition_GetItem", enumeration);
    if (traced(5))
        IVREL_Debug("itemName: %s\n", 0, itemName ? itemName : "(null)");
    VARNEK_CHECK(EnumerationDefinitions, enumeration, -1);
    // The value -2 stands for a missing kernel and keeps it apart from the -1 of an unknown item.
    // The first ends as an event, the second as a bad parameter, and the caller sees -1 for both.
    int32_t value = enumeration->enumeration ? ED_GetItem(enumeration->enumeration, itemName) : -2;
    if (value == -1) {
        bad_parameter("The name item <" + std::string(itemName) + "> is not available.");
    } else if (value < -1) {
        VARNEK_EVENT();
        value = -1;
    }
    varnek::trace_return("EnumerationDefinition_GetItem", value);
    return value;
}

VARNEK_API char *EnumerationDefinition_GetItemName(EnumerationDefinition *enumeration, int32_t item) noexcept
{
    varnek::ApiCall call;
    entry("EnumerationDefinition_GetItemName", enumeration);
    if (traced(5))
        IVREL_Debug("index: %d\n", 0, static_cast<int>(item));
    VARNEK_CHECK(EnumerationDefinitions, enumeration, nullptr);
    char *name = enumeration->enumeration ? ED_GetItemName(enumeration->enumeration, item) : nullptr;
    if (!name) {
        // The fixed text has 43 characters and the longest int32 value 11, so with the terminator
        // 55 of the 96 bytes are used.
        char text[96];
        std::snprintf(text, sizeof text, "The name item at index <%d> is not available.", static_cast<int>(item));
        VARNEK_REPORT(AO_BAD_PARAMETER, text);
    }
    varnek::trace_return_text("EnumerationDefinition_GetItemName", name);
    return name;
}

VARNEK_API StringList *EnumerationDefinition_ListItemNames(EnumerationDefinition *enumeration) noexcept
{
    varnek::ApiCall call;
    entry("EnumerationDefinition_ListItemNames", enumeration);
    VARNEK_CHECK(EnumerationDefinitions, enumeration, nullptr);
    // The list is passed on as received; nothing here keeps or frees it.
    StringList *names = enumeration->enumeration ? ED_ListItemNames(enumeration->enumeration) : nullptr;
    if (!names)
        VARNEK_EVENT();
    if (traced(4)) {
        IVREL_Debug("Return EnumerationDefinition_ListItemNames():\n", 0);
        StringListPrint(names);
    }
    return names;
}

VARNEK_API ivbool EnumerationDefinition_AddItem(EnumerationDefinition *enumeration, const char *itemName) noexcept
{
    varnek::ApiCall call;
    entry("EnumerationDefinition_AddItem", enumeration);
    if (traced(5))
        IVREL_Debug("itemName: %s\n", 0, itemName ? itemName : "(null)");
    // Capturing by reference holds because run_change calls the work before it returns and does
    // not store it.
    return run_change("EnumerationDefinition_AddItem", enumeration, [&] { return add_item(enumeration, itemName); });
}

VARNEK_API ivbool EnumerationDefinition_RenameItem(EnumerationDefinition *enumeration, const char *oldItemName,
                                                   const char *newItemName) noexcept
{
    varnek::ApiCall call;
    entry("EnumerationDefinition_RenameItem", enumeration);
    if (traced(5))
        IVREL_Debug("itemName: %s -> newName: %s\n", 0, oldItemName ? oldItemName : "(null)",
                    newItemName ? newItemName : "(null)");
    // Both names go on unchecked, null included; rename_item tests them before use.
    return run_change("EnumerationDefinition_RenameItem", enumeration,
                      [&] { return rename_item(enumeration, oldItemName, newItemName); });
}

VARNEK_API ivbool EnumerationDefinition_SetName(EnumerationDefinition *enumeration, const char *edName) noexcept
{
    varnek::ApiCall call;
    entry("EnumerationDefinition_SetName", enumeration);
    if (traced(5))
        IVREL_Debug("edName: %s\n", 0, edName ? edName : "(null)");
    // The name is tested in set_name, first for its form and then against the names listed in the
    // environment.
    return run_change("EnumerationDefinition_SetName", enumeration, [&] { return set_name(enumeration, edName); });
}

}  // extern "C"
