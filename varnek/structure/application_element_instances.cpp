// ApplicationElement: the attachment of its kernel objects to the calling
// thread, and the lookups of its instances by id, by exact name and by name
// pattern.
#include <cstdint>
#include <cstdio>

#include "internal/application_element.h"
#include "internal/instance_element.h"
#include "internal/name_values.h"
#include "objects/report_watch.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_appl_elem.h"
#include "ivrel_error.h"
#include "ivrel_object_list.h"
#include "ivrel_rights_checks.h"
#include "ivrel_selection_state.h"
#include "ivrel_instance_loading.h"
#include "ivrel_thread.h"
#include "ivrel_user_group.h"
#include "ivrel_value_compare.h"
#include "ivrel_env_paths.h"
#include "ivrel_appl_elem_tree.h"
#include "ivrel_instance_pool.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_inst_attr.h"
#include "ivrel_collection.h"
#include "ivrel_selection.h"
#include "ivrel_sequence.h"
#include "ivrel_stream.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_attr.h"
#include "varnek_instance_element_iterator.h"
#include "varnek_name_iterator.h"
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

using varnek::ApplicationElements;
using varnek::traced;

inline constexpr uint32_t kRead = 1;
inline constexpr int32_t kSubmatrix = 38;
inline constexpr int32_t kLocalColumn = 39;

bool deleting(ApplicationElement *element) noexcept
{
    return std::atomic_ref<uint32_t>(element->flags).load(std::memory_order_acquire) & kElementDeleting;
}

const char *name_of(ApplElem *element) noexcept
{
    const char *name = element ? AE_GetName(element, TRUE) : nullptr;
    return name ? name : "";
}

// The selected instances of the element named exactly `name`, listed with
// the group on the element; the element's previous group is put back and
// the name selection reset, so that the shared kernel element keeps no
// trace of this session's lookup.  None after a report, whose code `code`
// receives (AO_NO_INSTELEM: none is named so).
ObjectList *instances_named(ApplElem *kernel, const char *name, UserGroup *group, uint32_t &code) noexcept
{
    UserGroup *previous = AE_GetUserGroupObject(kernel);
    ObjectList *listed = nullptr;
    {
        // The lookup's own cause, not one an earlier step left pending.
        ivrel::CauseWatch watch;
        if (AE_SetUserGroupObject(kernel, group) && AE_ResetSelectInstElem(kernel) &&
            AE_SelectInstElemByRef(kernel, nullptr) && AE_SelectInstElemByNameNoWildCard(kernel, name) &&
            (GetInstanceCache() || AE_ReLoadInstances(kernel, FALSE)))
            listed = AE_ListInstElems(kernel);
        code = listed ? 0 : watch.cause();
    }
    AE_ResetSelectInstElem(kernel);
    AE_SetUserGroupObject(kernel, previous);
    if (previous)
        UG_Delete(previous);
    return listed;
}

}  // namespace

InstanceElement *ApplicationElement_GetInstanceByName_I(ApplicationElement *element, const char *name) noexcept
{
    VARNEK_CHECK(ApplicationElements, element, nullptr);
    ApplElem *kernel = element->element;
    if (!kernel) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel application element");
        return nullptr;
    }
    if (!name) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No instance name");
        return nullptr;
    }
    AttachObject(kernel);
    UserGroup *group = nullptr;
    const bool decided = varnek::rights_group(element->structure ? element->structure->session : nullptr, group);
    InstanceElement *found = nullptr;
    if (decided && (!group || UG_CheckApplElem(group, kernel, kRead))) {
        uint32_t code = 0;
        ObjectList *listed = instances_named(kernel, name, group, code);
        const int32_t count = ObjectListGetCount(listed);
        char text[600];
        if (!listed && code == AO_NO_INSTELEM) {
            std::snprintf(text, sizeof text, "%s as instance at AE %s.", name, name_of(kernel));
            VARNEK_REPORT(AO_NOT_FOUND, text);
        } else if (count > 1) {
            std::snprintf(text, sizeof text, "Name %s number found %ld of AE %s.", name, static_cast<long>(count),
                          name_of(kernel));
            VARNEK_REPORT(AO_NOT_UNIQUE, text);
        } else if (count == 1) {
            auto *instance = static_cast<InstElem *>(listed->objects[0]);
            if (instance && (!group || UG_CheckInstElem(group, instance, kRead)))
                found = ApplicationElement_GetInstanceByIvrelInstElem(element, instance);
        }
        ObjectListDelete(listed);
    }
    if (group)
        UG_Delete(group);
    AE_Detach(kernel);
    if (!found)
        VARNEK_EVENT();
    return found;
}

namespace {

// The selection of the element's instances by a name pattern, for the
// listings: the element's earlier selection reset first (a uniqueness check
// or a lookup must not narrow the listing), no reference instance, the
// session's user group handed to the element, the pattern.  False after a
// report.
bool select_matching(ApplicationElement *element, const char *pattern) noexcept
{
    ApplElem *kernel = element->element;
    UserGroup *group = nullptr;
    if (!varnek::rights_group(element->structure ? element->structure->session : nullptr, group))
        return false;
    const bool selected = AE_SetUserGroupObject(kernel, group) && AE_ResetSelectInstElem(kernel) &&
                          AE_SetSelection(kernel, nullptr) && AE_SelectInstElemByRef(kernel, nullptr) &&
                          AE_SelectInstElemByName(kernel, pattern) &&
                          (GetInstanceCache() || AE_ReLoadInstances(kernel, FALSE));
    if (group)
        UG_Delete(group);
    if (!selected)
        VARNEK_EVENT();
    return selected;
}

// The instances the element's selection admits, or none: `empty` tells an
// empty selection (AO_NO_INSTELEM) from a failure (reported).
ObjectList *selected_instances(ApplElem *kernel, bool &empty) noexcept
{
    // No list and no error pending is an empty selection: the kernel leaves
    // AO_NO_INSTELEM, or, when a note or warning of an earlier call was
    // pending, only its AO_EVENT.
    ObjectList *listed = AE_ListInstElems(kernel);
    empty = !listed && (ERR_GetLast() == AO_NO_INSTELEM || !ERR_isError(ERR_GetLast()));
    return listed;
}

// The selected instances (select_matching), or none: `empty` as
// selected_instances gives it.
ObjectList *instances_matching(ApplicationElement *element, const char *pattern, bool &empty) noexcept
{
    empty = false;
    return select_matching(element, pattern) ? selected_instances(element->element, empty) : nullptr;
}

// How the names of the selected instances were read without pooling them.
enum class NamesRead {
    Read,     // the names, in the listing's order
    Listing,  // none read: the listing through the pool answers
    Refused,  // the pool may not be read (reported, as the listing reports it)
    Failed    // the store's read failed (reported)
};

// The names of the instances the element's selection (select_matching)
// admits, read from the store as one value list of the name attribute,
// without making or pooling an instance.  Only where that gives what the
// listing gives: the element's pool is empty (no instance loaded, new,
// changed or deleted), and the listing would have the driver load it,
// filtered by the driver itself by the name pattern, and the driver fills
// value lists (then under the same user group rule: rows the group may not
// read left out, a decision that fails refuses).  In store order, which is
// the pool's order of a load into an empty pool.  An empty read is left to
// the listing, so that its reports of an empty result (the group may read
// none, nothing matched) stand as they are.
NamesRead names_from_store(ApplElem *kernel, NameIterator *&names) noexcept
{
    names = nullptr;
    constexpr uint32_t kDriverFilters = 0x1;
    constexpr uint32_t kDriverFillsValueLists = 0x80;
    const uint32_t word = AE_GetDriverSelection(kernel);
    if ((word & kDriverFilters) || !(word & kDriverFillsValueLists) || !AE_ListingLoads(kernel) ||
        AE_GetBeId(kernel) == kLocalColumn)
        return NamesRead::Listing;
    {
        ivrel::ReportWatch watch;
        Collection *pool = AE_GetPool(kernel);
        if (!pool && watch.reported())
            return NamesRead::Refused;
        const int32_t pooled = pool ? COL_GetCount(pool) : 0;
        if (pool)
            releaseRef(pool);
        if (pooled != 0)
            return NamesRead::Listing;
    }
    const int32_t position = AE_GetApplAttrPosByBaseAttrName(kernel, "name", 1);
    ApplAttr *attribute = position < 0 ? nullptr : AE_GetApplAttrByPos(kernel, position);
    if (!attribute)
        return NamesRead::Listing;
    if (AA_GetDataType(attribute) != DT_STRING) {
        releaseRef(attribute);
        return NamesRead::Listing;
    }
    Selection *selection = SEL_Create("instanceNames");
    const bool read = selection && SEL_AppendSelectedAttr(selection, attribute) && AE_SetSelection(kernel, selection) &&
                      AE_LoadAttrValueList(kernel);
    releaseRef(attribute);
    const SelectAttrValue *column = read ? SEL_GetSelectAttrValue(selection, 0) : nullptr;
    const int32_t count = column ? SEQ_GetCount(column->values) : 0;
    NamesRead result = read ? NamesRead::Listing : NamesRead::Failed;
    if (count > 0) {
        // The names stay packed as the column holds them, back to back, each
        // ended by a NUL; the iterator's entries point into its copy.  One
        // without a value is empty.
        const auto *packed = static_cast<const char *>(SEQ_GetValue(column->values));
        const int32_t size = packed ? SEQ_GetSize(column->values) : 0;
        char *texts = size > 0 ? static_cast<char *>(std::malloc(static_cast<size_t>(size))) : nullptr;
        StringList *list = texts ? StringListCreate(count) : nullptr;
        if (list) {
            std::memcpy(texts, packed, static_cast<size_t>(size));
            static char none[] = "";
            int32_t at = 0;
            for (int32_t i = 0; i < count; ++i) {
                const bool defined = at < size && (!column->flags || ShortStreamGetElement(column->flags, i) != 0);
                list->stream[i] = defined ? texts + at : none;
                if (at < size)
                    at += static_cast<int32_t>(strnlen(texts + at, static_cast<size_t>(size - at))) + 1;
            }
            names = varnek::name_iterator_over_texts(list, texts);
            if (!names)
                std::memset(list->stream, 0, static_cast<size_t>(count) * sizeof(char *));
        }
        if (names) {
            result = NamesRead::Read;
        } else {
            StringListDelete(list);
            std::free(texts);
            result = NamesRead::Failed;
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        }
    }
    // The listing leaves no selection on the element either.
    AE_SetSelection(kernel, nullptr);
    if (selection)
        SEL_Delete(selection);
    if (result == NamesRead::Failed)
        VARNEK_EVENT();
    return result;
}

}  // namespace

extern "C" {

VARNEK_API void ApplicationElement_Attach(ApplicationElement *element) noexcept
{
    VARNEK_CHECK_UNFRAMED(ApplicationElements, element, );
    if (deleting(element) || !element->element)
        return;
    const int32_t base = AE_GetBeId(element->element);
    if (base == kSubmatrix || base == kLocalColumn) {
        Environment *environment = AE_GetEnvironment(element->element);
        if (environment) {
            ENV_AttachLocalColumnApplElems(environment, element->pool);
            releaseRef(environment);
        }
        return;
    }
    if (!element->pool) {
        AttachObject(element->element);
        return;
    }
    // Both at once, or the thread waits for both.
    void *both[2] = {element->element, element->pool};
    ObjectList list{2, both};
    AttachObjectList(&list);
}

VARNEK_API void ApplicationElement_Detach(ApplicationElement *element) noexcept
{
    VARNEK_CHECK_UNFRAMED(ApplicationElements, element, );
    if (deleting(element))
        return;
    if (element->pool)
        DetachObject(element->pool);
    if (element->element)
        AE_Detach(element->element);
}

VARNEK_API InstanceElement *ApplicationElement_GetInstanceById(ApplicationElement *element,
                                                               const T_LONGLONG *ieId) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationElement_GetInstanceById", varnek::print_as<ApplicationElement_Print>, element);
    VARNEK_CHECK(ApplicationElements, element, nullptr);
    if (traced(5)) {
        char *text = ieId ? LongLongToString(ieId->low, ieId->high) : nullptr;
        IVREL_Debug("ieId: %s\n", 0, text ? text : "NULL");
        std::free(text);
    }
    InstanceElement *found = nullptr;
    ApplElem *kernel = element->element;
    if (!ieId) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No ieId defined at ApplicationElement_GetInstanceById");
    } else if (!kernel) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel application element");
    } else {
        ApplicationElement_Attach(element);
        InstElem *instance = AE_GetInstElemById(kernel, *ieId);
        if (!instance) {
            // The kernel answers an unknown id without a report of its own.
            char *id = LongLongToString(ieId->low, ieId->high);
            char text[600];
            std::snprintf(text, sizeof text, "Instance with id %s of application element %s", id ? id : "?",
                          name_of(kernel));
            std::free(id);
            VARNEK_REPORT(AO_NOT_FOUND, text);
        }
        if (instance && IE_IsUpdating(instance))
            IE_ClearSubMat(instance);
        UserGroup *group = nullptr;
        bool granted =
            instance && varnek::rights_group(element->structure ? element->structure->session : nullptr, group);
        if (granted && group) {
            ObjectList *parents = AE_ListSecurtiyParents(kernel);
            if (parents)
                AttachObjectList(parents);
            granted = UG_CheckApplElem(group, kernel, kRead) && UG_CheckInstElem(group, instance, kRead);
            ObjectListDelete(parents);
        }
        if (group)
            UG_Delete(group);
        if (granted) {
            if (!(found = ApplicationElement_GetInstanceByIvrelInstElem(element, instance)))
                VARNEK_EVENT();
            ApplicationElement_SetAllNewFlag(element);
        }
        if (instance)
            releaseRef(instance);
        ApplicationElement_Detach(element);
    }
    if (!found)
        VARNEK_EVENT();
    varnek::trace_return_object("ApplicationElement_GetInstanceById", varnek::print_as<InstanceElement_Print>, found);
    return found;
}

VARNEK_API InstanceElement *ApplicationElement_GetInstanceByName(ApplicationElement *element, const char *name) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationElement_GetInstanceByName", varnek::print_as<ApplicationElement_Print>, element);
    if (traced(5))
        IVREL_Debug("ieName: '%s'\n", 0, name ? name : "NULL");
    InstanceElement *found = ApplicationElement_GetInstanceByName_I(element, name);
    if (found)
        ApplicationElement_SetAllNewFlag(element);
    varnek::trace_return_object("ApplicationElement_GetInstanceByName", varnek::print_as<InstanceElement_Print>, found);
    return found;
}

VARNEK_API InstanceElementIterator *ApplicationElement_GetInstances(ApplicationElement *element,
                                                                    const char *pattern) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationElement_GetInstances", varnek::print_as<ApplicationElement_Print>, element);
    VARNEK_CHECK(ApplicationElements, element, nullptr);
    if (traced(5))
        IVREL_Debug("pattern: %s\n", 0, pattern ? pattern : "NULL");
    if (!element->element) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel application element");
        VARNEK_EVENT();
        return nullptr;
    }
    ApplicationElement_Attach(element);
    bool empty = false;
    ObjectList *listed = instances_matching(element, pattern, empty);
    InstanceElementIterator *result = nullptr;
    if (listed || empty) {
        ObjectList *objects = listed ? ObjectListCreate(listed->count) : nullptr;
        if (listed && !objects) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        } else {
            ApplicationElement_SetAllNewFlag(element);
            for (int32_t i = 0; listed && i < listed->count; ++i) {
                if (auto *instance = static_cast<InstElem *>(listed->objects[i]))
                    objects->objects[i] = ApplicationElement_GetInstanceByIvrelInstElem(element, instance);
            }
            ApplicationElement_SetAllNewFlag(element);
            result = InstanceElementIterator_Create(objects);
            ObjectListDelete(objects);
        }
    }
    ObjectListDelete(listed);
    ApplicationElement_Detach(element);
    if (!result)
        VARNEK_EVENT();
    varnek::trace_return_object("ApplicationElement_GetInstances", varnek::print_as<InstanceElementIterator_Print>,
                                result);
    return result;
}

VARNEK_API NameIterator *ApplicationElement_ListInstances(ApplicationElement *element, const char *pattern) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationElement_ListInstances", varnek::print_as<ApplicationElement_Print>, element);
    VARNEK_CHECK(ApplicationElements, element, nullptr);
    if (traced(5))
        IVREL_Debug("pattern: %s\n", 0, pattern ? pattern : "NULL");
    if (!element->element) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel pplication element");
        VARNEK_EVENT();
        return nullptr;
    }
    ApplicationElement_Attach(element);
    bool empty = false;
    ObjectList *listed = nullptr;
    NameIterator *result = nullptr;
    NamesRead read = NamesRead::Failed;
    if (select_matching(element, pattern) && (read = names_from_store(element->element, result)) == NamesRead::Listing)
        listed = selected_instances(element->element, empty);
    if (read != NamesRead::Read && (listed || empty)) {
        StringList *names = listed ? StringListCreate(listed->count) : nullptr;
        bool made = !listed || names;
        for (int32_t i = 0; made && listed && i < listed->count; ++i) {
            auto *instance = static_cast<InstElem *>(listed->objects[i]);
            const char *name = instance ? IE_GetName(instance) : nullptr;
            if (!(names->stream[i] = strdup(name ? name : "")))
                made = false;
        }
        if (made)
            result = NameIterator_Create(names);
        if (!result) {
            StringListDelete(names);
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        }
    }
    ObjectListDelete(listed);
    ApplicationElement_Detach(element);
    if (!result)
        VARNEK_EVENT();
    if (traced(4)) {
        IVREL_Debug("Return ApplicationElement_ListInstances():\n", 0);
        varnek::print_object(result);
    }
    return result;
}

}  // extern "C"
