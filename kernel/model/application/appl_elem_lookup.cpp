// Attributes and references of an application element: the attribute list,
// the lookups by name, base name, position and target, and the cached
// positions of the attributes derived from the base attributes that the
// instance side asks for with every instance.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "model/application/appl_elem.h"
#include "model/application/appl_ref.h"
#include "foundation/errors/boundary.h"
#include "foundation/containers/collection_cursor.h"
#include "foundation/containers/collection_scope.h"
#include "objects/fetch_ahead.h"
#include "instances/instance_id.h"
#include "model/application/model_generation.h"
#include "foundation/text/name_lookup.h"
#include "objects/object_check.h"
#include "objects/owner_thread.h"
#include "objects/report.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_attr_walk.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_elements.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

// A report whose parameter is a formatted text (names are short: a longer
// text is cut).
#define AE_REPORT(code, ...)                                                                                           \
    do {                                                                                                               \
        char reportText_[512];                                                                                         \
        std::snprintf(reportText_, sizeof reportText_, __VA_ARGS__);                                                   \
        IVREL_REPORT((code), reportText_);                                                                             \
    } while (0)

namespace {

constexpr const char *kMissing = "Application element";
constexpr const char *kWrong = "expected: AE, input: %d";
constexpr const char *kWrongE = "Expected: AE, input: %d";
constexpr const char *kTargetMissing = "Application element (Target)";
constexpr const char *kTargetWrong = "expected: AE, input: %d (Target)";
constexpr const char *kAttrMissing = "Application attribute";
constexpr const char *kAttrWrong = "expected: AA, input: %d";
constexpr const char *kAttrWrongE = "Expected: AA, input: %d";

// The cached positions, in the order of the element's fields.
enum Slot : int {
    kId = ivrel::kAePosId,
    kName = ivrel::kAePosName,
    kVersion = ivrel::kAePosVersion,
    kValues = ivrel::kAePosValues,
    kGenerationParameters = ivrel::kAePosGenerationParameters,
    kGlobalFlag = ivrel::kAePosGlobalFlag,
    kFlags = ivrel::kAePosFlags,
    kRawDatatype = ivrel::kAePosRawDatatype
};
constexpr const char *kSlotNames[] = {"id",          "name",  "version",     "values", "generation_parameters",
                                      "global_flag", "flags", "raw_datatype"};
static_assert(sizeof kSlotNames / sizeof kSlotNames[0] == ivrel::kAePosCount);

bool check_element(ApplElem *element, const char *wrong = kWrong)
{
    return ivrel::check_object(element, OBJ_APPLELEM, kMissing, wrong, __FILE__, __LINE__);
}

bool check_target(ApplElem *target)
{
    return ivrel::check_object(target, OBJ_APPLELEM, kTargetMissing, kTargetWrong, __FILE__, __LINE__);
}

bool check_attribute(ApplAttr *attribute, const char *wrong = kAttrWrong)
{
    return ivrel::check_object(attribute, OBJ_APPLATTR, kAttrMissing, wrong, __FILE__, __LINE__);
}

const char *shown(const char *name) { return name ? name : ""; }

// The texts one after another into `text`, cut where AE_REPORT's formatter
// would cut the same "%s" pieces, and their length: for the reports of misses
// that searches meet often (an inverse asked of every reference of a model).
size_t joined_text(char (&text)[512], std::initializer_list<std::string_view> parts)
{
    size_t used = 0;
    for (std::string_view part : parts)
        used += part.copy(text + used, sizeof text - 1 - used);
    text[used] = '\0';
    return used;
}
const char *element_name(const ApplElem *element) { return shown(element->name); }

// Lookups of an attribute by its base attribute's name since the process
// started (base_name_lookups).
std::atomic<uint64_t> g_baseNameLookups{0};

bool positions_valid(const ApplElem *element) { return (element->flags & ivrel::kAePositionsValid) != 0; }
void drop_positions(ApplElem *element) { element->flags &= ~ivrel::kAePositionsValid; }

bool is_local_column(const ApplElem *element)
{
    return element->baseElem && BE_GetId(element->baseElem) == BE_ID_AoLocalColumn;
}

// Operations marked to attach the element take it for the calling thread
// when another thread owns it.
void attach_element(ApplElem *element) { ivrel::attach_unless_owner(element, element->owner); }

// The element's attribute list, or nullptr after AO_NO_ATTROBJ.
Collection *attribute_list(ApplElem *element)
{
    if (!element->attributes)
        AE_REPORT(AO_NO_ATTROBJ, "Application element %s has no attributes", element_name(element));
    return element->attributes;
}

int32_t count_of(Collection *list) { return list ? COL_GetCount(list) : 0; }

// Calls visit(attribute, position) for the attributes in order, each lent
// without a reference, until visit answers false.  Empty slots are passed
// over (their positions counted).  An exception of visit ends the loop and
// is thrown again here, after the collection's loop has returned.
template <typename Visit>
void for_each_attribute(Collection *list, Visit &&visit)
{
    if (count_of(list) == 0)
        return;
    struct Loop {
        Visit &visit;
        int32_t position;
        std::exception_ptr escaped;
    } loop{visit, 0, nullptr};
    COL_Loop(
        list,
        [](void *member, void *argument) -> ivbool {
            auto *state = static_cast<Loop *>(argument);
            const int32_t position = state->position++;
            if (!member)
                return TRUE;
            try {
                return state->visit(static_cast<ApplAttr *>(member), position) ? TRUE : FALSE;
            } catch (...) {
                state->escaped = std::current_exception();
                return FALSE;
            }
        },
        &loop, 0, -1);
    if (loop.escaped)
        std::rethrow_exception(loop.escaped);
}

// Calls visit(reference, attribute, position) for the attributes that carry
// a reference, in order, until visit answers false.  The reference is lent:
// visit takes one of its own for what it keeps.
template <typename Visit>
void for_each_reference(Collection *list, Visit &&visit)
{
    for_each_attribute(list, [&](ApplAttr *attribute, int32_t position) {
        // Lent by the attribute, which the list holds meanwhile.
        ApplRef *reference = ivrel::lent_reference(attribute);
        return reference ? visit(reference, attribute, position) : true;
    });
}

// The miss of a reference looked up by name at the element.
void report_no_reference(ApplElem *element, const char *name)
{
    // Its length known and its source lasting: the report measures neither.
    char text[512];
    const size_t length = joined_text(text, {"Refence ", shown(name), " at element ", element_name(element)});
    ivrel::report_lasting(AO_NOT_FOUND, __FILE__, __LINE__, text, length);
}

// A new object list of the objects, each with a reference of its own; an
// empty vector gives a list of count 0.  nullptr with AO_NO_MEMORY.
ObjectList *list_of(const std::vector<void *> &objects, const char *routine)
{
    ObjectList *list = ivrel::object_list_with_room(static_cast<int32_t>(objects.size()));
    if (!list) {
        IVREL_REPORT(AO_NO_MEMORY, routine);
        return nullptr;
    }
    // A long list's objects have left the cache since the walk that found
    // them: each is asked for ahead of its count's change.
    for (size_t i = 0; i < objects.size(); ++i) {
        ivrel::fetch_ahead(objects.data(), i, objects.size());
        increaseRef(objects[i]);
        list->objects[i] = objects[i];
    }
    return list;
}

ArrKeyCompareFunc attribute_name_compare()
{
    return reinterpret_cast<ArrKeyCompareFunc>(reinterpret_cast<void (*)()>(&AA_CompareName));
}

void *mode_argument(int32_t mode) { return reinterpret_cast<void *>(static_cast<intptr_t>(mode)); }

// Gives every reference attribute of the list that has no name yet the
// name AA_GetName makes for it (its target element's name and relation
// name); true when one was named.
bool name_reference_attributes(Collection *list)
{
    // The name as it stands, without making one.
    const ivrel::NameCompare *names = ivrel::name_compare_of(attribute_name_compare());
    bool named = false;
    for_each_attribute(list, [&](ApplAttr *attribute, int32_t) {
        if (names && !names->name(attribute) && ivrel::lent_reference(attribute) && AA_GetName(attribute, TRUE))
            named = true;
        return true;
    });
    return named;
}

// The first attribute whose name matches, with a reference, and its
// position; the list's name index serves exact and case-insensitive names.
// A reference attribute is found by the name AA_GetName gives it also
// before that name was first asked for: a miss names the unnamed reference
// attributes and searches once more.
ApplAttr *find_by_name(Collection *list, const char *name, int32_t mode, int32_t *position)
{
    void *found = COL_FindObjects(list, const_cast<char *>(name), attribute_name_compare(), mode_argument(mode), 1);
    if (!found && name_reference_attributes(list))
        found = COL_FindObjects(list, const_cast<char *>(name), attribute_name_compare(), mode_argument(mode), 1);
    if (found) {
        if (position)
            *position = ivrel::collection_cursor(list);
        return static_cast<ApplAttr *>(found);
    }
    // No attribute bears the name: a reference attribute whose name joins
    // its target's name to its relation name (as one read from a store is
    // named) is found by the relation name as well, the name the model
    // shows it by and the one it was made with.
    ApplAttr *byRelation = nullptr;
    int32_t at = -1;
    if (name) {
        for_each_attribute(list, [&](ApplAttr *attribute, int32_t p) {
            ApplRef *reference = ivrel::lent_reference(attribute);
            if (!reference || AR_CompareName(reference, name, mode) != 0)
                return true;
            increaseRef(attribute);
            byRelation = attribute;
            at = p;
            return false;
        });
    }
    if (position)
        *position = at;
    return byRelation;
}

// The position of exactly this attribute (its first slot); -1 when absent.
int32_t position_of(Collection *list, ApplAttr *attribute)
{
    if (count_of(list) == 0 || !COL_ObjectIn(list, attribute))
        return -1;
    return ivrel::collection_cursor(list);
}

bool base_name_matches(ApplAttr *attribute, const char *name, int32_t mode)
{
    BaseAttr *base = AA_GetBaseAttr(attribute);
    if (!base)
        return false;
    const bool match = BA_CompareName(base, name, mode) == 0;
    releaseRef(base);
    return match;
}

// The position of the first attribute whose base attribute's name matches
// in the mode; -1 when none does.
int32_t scan_base_name(Collection *list, const char *name, int32_t mode)
{
    int32_t found = -1;
    for_each_attribute(list, [&](ApplAttr *attribute, int32_t position) {
        if (!base_name_matches(attribute, name, mode))
            return true;
        found = position;
        return false;
    });
    return found;
}

// The names whose miss is worth a warning at any debug level.
bool always_reported(const char *name)
{
    for (const char *wanted : {"id", "name", "values", "flags", "global_flag"})
        if (StringCompare(wanted, name, STRCMP_IGNORE_CASE) == 0)
            return true;
    return false;
}

// The search of the attribute derived from a base attribute that the cache
// and the id data type share: the name compared ignoring case.  While the
// cache is not valid a miss is reported: below debug level 4 only for the
// names always worth it, from level 4 for every name, and from level 6 also
// to the trace.
int32_t search_base_attribute(ApplElem *element, Collection *list, const char *name)
{
    const int32_t position = scan_base_name(list, name, STRCMP_IGNORE_CASE);
    if (position >= 0 || positions_valid(element))
        return position;
    const int32_t level = GetDebugLevel();
    if (level < 4 && !always_reported(name))
        return position;
    char text[512];
    std::snprintf(text, sizeof text, "Attribute with basename %s at element %s", shown(name), element_name(element));
    IVREL_REPORT(AO_NOT_FOUND, text);
    if (level >= 6)
        IVREL_Debug("Info:\tNot found: %s\n", 0, text);
    return position;
}

// The cached position that a fixed base name selects, when the cache is
// valid and a fixed name matches (the fixed name as the text, the name
// asked for as the key); false otherwise.  raw_datatype only when asked.
bool cached_position(ApplElem *element, const char *name, int32_t mode, bool withRawDatatype, int32_t *position)
{
    // No name matches none of the fixed ones (StringCompare compares none).
    if (!positions_valid(element) || !name)
        return false;
    static constexpr Slot kAll[] = {kId, kName, kVersion, kValues, kFlags, kGenerationParameters, kGlobalFlag};
    // Compared exactly or ignoring case, a fixed name of another length
    // cannot match: it is passed over without the comparison.
    const bool pattern = (mode & STRCMP_PATTERN) != 0;
    const size_t length = pattern ? 0 : std::strlen(name);
    auto matches = [&](Slot slot) {
        return (pattern || std::char_traits<char>::length(kSlotNames[slot]) == length) &&
               StringCompare(kSlotNames[slot], name, mode) == 0;
    };
    const bool localColumn = is_local_column(element);
    for (Slot slot : kAll) {
        if (slot >= kValues && !localColumn)
            break;
        if (matches(slot)) {
            *position = element->attrPos[slot];
            return true;
        }
    }
    if (withRawDatatype && localColumn && matches(kRawDatatype)) {
        *position = element->attrPos[kRawDatatype];
        return true;
    }
    return false;
}

// The position of the attribute derived from the base attribute of that
// name: from the cache (filled first when it is not valid) for the fixed
// names, else by a scan in the mode.  found tells whether the cache
// answered (so that its -1 is not reported).
int32_t position_by_base_name(ApplElem *element, Collection *list, const char *name, int32_t mode, bool withRawDatatype,
                              bool *fromCache)
{
    g_baseNameLookups.fetch_add(1, std::memory_order_relaxed);
    if (!positions_valid(element) && !AE_UpdateAttrPos(element))
        IVREL_EVENT();
    int32_t position = -1;
    *fromCache = cached_position(element, name, mode, withRawDatatype, &position);
    if (*fromCache)
        return position;
    return scan_base_name(list, name, mode);
}

// The first reference whose target is exactly the element, with a
// reference, and its attribute's position.
ApplRef *reference_to(Collection *list, ApplElem *target, int32_t *position)
{
    ApplRef *found = nullptr;
    for_each_reference(list, [&](ApplRef *reference, ApplAttr *, int32_t at) {
        ApplElem *elementTo = AR_GetTargetApplElem(reference);
        const bool match = elementTo == target;
        releaseRef(elementTo);
        if (!match)
            return true;
        increaseRef(reference);
        found = reference;
        if (position)
            *position = at;
        return false;
    });
    return found;
}

// The first reference whose target's base element has the id, with its
// attribute's position.
ApplRef *reference_to_base_id(Collection *list, int32_t baseId, ApplAttr **attributeFound, int32_t *position)
{
    ApplRef *found = nullptr;
    for_each_reference(list, [&](ApplRef *reference, ApplAttr *attribute, int32_t at) {
        ApplElem *target = AR_GetTargetApplElem(reference);
        const bool match = target && AE_GetBeId(target) == baseId;
        releaseRef(target);
        if (!match)
            return true;
        increaseRef(reference);
        found = reference;
        if (attributeFound) {
            increaseRef(attribute);
            *attributeFound = attribute;
        }
        if (position)
            *position = at;
        return false;
    });
    return found;
}

// The first reference whose attribute name or relation name matches, with
// its attribute's position.
ApplRef *reference_by_name(Collection *list, const char *name, int32_t mode, int32_t *position)
{
    ApplRef *found = nullptr;
    for_each_reference(list, [&](ApplRef *reference, ApplAttr *attribute, int32_t at) {
        if (AA_CompareName(attribute, name, mode) != 0 && AR_CompareName(reference, name, mode) != 0)
            return true;
        increaseRef(reference);
        found = reference;
        if (position)
            *position = at;
        return false;
    });
    return found;
}

// The base element of the element; nullptr after AO_NO_BASEELEM.
BaseElem *base_element(ApplElem *element)
{
    if (!element->baseElem)
        AE_REPORT(AO_NO_BASEELEM, "Application element: %s", element_name(element));
    return element->baseElem;
}

}  // namespace

// ---- changing the attribute list -------------------------------------------------

namespace {

// The slots an element's attribute list grows by.
constexpr int32_t kAttributeBlock = 16;

}  // namespace

extern "C" IVREL_API ivbool AE_AddAttribute(ApplElem *element, ApplAttr *attribute, ivbool share) noexcept
{
    if (!check_element(element) || !check_attribute(attribute))
        return FALSE;
    attach_element(element);
    ivrel::model_changed();
    if (!element->attributes) {
        Collection *made = COL_Create("aeAttrObj");
        if (!made) {
            IVREL_EVENT();
            return FALSE;
        }
        // Most elements have a dozen attributes or fewer: a smaller first
        // block halves the list's slots for them, larger lists grow as usual.
        COL_SetBlocksize(made, kAttributeBlock);
        // The list belongs to the element, not to the thread that made it.
        ivrel::give_up_after_pass(made);
        ivrel::set_list(element, element->attributes, made);
    }
    ivrel::CollectionInUse use(element->attributes, false, ivrel::CollectionInUse::kModelList);
    if (!COL_AppendObject(element->attributes, attribute, share)) {
        IVREL_EVENT();
        return FALSE;
    }
    drop_positions(element);
    // The attribute the list holds (the copy when not shared) belongs to the
    // element.
    ApplAttr *stored = static_cast<ApplAttr *>(COL_MoveToBottom(element->attributes));
    const bool owned = AA_SetApplElem(stored, element);
    releaseRef(stored);
    if (!owned) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API ivbool AE_RemoveAttribute(ApplElem *element, ApplAttr *attribute) noexcept
{
    if (!check_element(element, kWrongE) || !check_attribute(attribute, kAttrWrongE))
        return FALSE;
    if (!(element->flags & ivrel::kAeDeleting))
        attach_element(element);
    ivrel::model_changed();
    if (!element->attributes) {
        IVREL_REPORT(AO_NO_COLLECTION, element_name(element));
        return FALSE;
    }
    ivrel::CollectionInUse use(element->attributes, false, ivrel::CollectionInUse::kModelList);
    // COL_ObjectIn leaves the cursor on the first slot holding it.
    if (count_of(element->attributes) == 0 || !COL_ObjectIn(element->attributes, attribute))
        return FALSE;
    drop_positions(element);
    COL_DeleteObject(element->attributes);
    return TRUE;
}

// ---- attributes ----------------------------------------------------------------------

extern "C" IVREL_API int32_t AE_GetApplAttrCount(ApplElem *element) noexcept
{
    if (!check_element(element))
        return -1;
    Collection *list = attribute_list(element);
    return list ? COL_GetCount(list) : -1;
}

extern "C" IVREL_API ApplAttr *AE_GetApplAttrByPos(ApplElem *element, int32_t position) noexcept
{
    if (!check_element(element))
        return nullptr;
    Collection *list = attribute_list(element);
    if (!list)
        return nullptr;
    ivrel::CollectionInUse use(list, false, ivrel::CollectionInUse::kModelList);
    ApplAttr *found = position >= 0 && position < COL_GetCount(list)
                          ? static_cast<ApplAttr *>(COL_MoveAbsolute(list, position))
                          : nullptr;
    if (!found)
        AE_REPORT(AO_NOT_FOUND, "Attribute at position %d of application element %s", static_cast<int>(position),
                  element_name(element));
    return found;
}

extern "C" IVREL_API ApplAttr *AE_GetApplAttrByName(ApplElem *element, const char *name, int32_t mode) noexcept
{
    if (!check_element(element))
        return nullptr;
    Collection *list = attribute_list(element);
    if (!list)
        return nullptr;
    ivrel::CollectionInUse use(list, false, ivrel::CollectionInUse::kModelList);
    ApplAttr *found = count_of(list) ? find_by_name(list, name, mode, nullptr) : nullptr;
    if (!found)
        AE_REPORT(AO_NOT_FOUND, "Attribute %s at application element %s", shown(name), element_name(element));
    return found;
}

extern "C" IVREL_API ApplAttr *AE_GetApplAttrByBaseAttrName(ApplElem *element, const char *baseName,
                                                            int32_t mode) noexcept
{
    if (!check_element(element))
        return nullptr;
    Collection *list = attribute_list(element);
    if (!list)
        return nullptr;
    return ivrel::guarded<ApplAttr *>(nullptr, "AE_GetApplAttrByBaseAttrName", [&]() -> ApplAttr * {
        ivrel::CollectionInUse use(list, false, ivrel::CollectionInUse::kModelList);
        bool fromCache = false;
        const int32_t position = position_by_base_name(element, list, baseName, mode, false, &fromCache);
        ApplAttr *found = position >= 0 ? static_cast<ApplAttr *>(COL_MoveAbsolute(list, position)) : nullptr;
        if (!found)
            AE_REPORT(AO_NOT_FOUND, "Base attribute: %s at application element %s", shown(baseName),
                      element_name(element));
        return found;
    });
}

extern "C" IVREL_API ApplAttr *AE_GetApplAttrByRefToElemByBeId(ApplElem *element, int32_t baseId) noexcept
{
    if (!check_element(element))
        return nullptr;
    Collection *list = attribute_list(element);
    if (!list)
        return nullptr;
    return ivrel::guarded<ApplAttr *>(nullptr, "AE_GetApplAttrByRefToElemByBeId", [&]() -> ApplAttr * {
        ivrel::CollectionInUse use(list, false, ivrel::CollectionInUse::kModelList);
        ApplAttr *attribute = nullptr;
        releaseRef(reference_to_base_id(list, baseId, &attribute, nullptr));
        if (!attribute)
            AE_REPORT(AO_NOT_FOUND, "Reference from %s to application element of type %d", element_name(element),
                      static_cast<int>(baseId));
        return attribute;
    });
}

extern "C" IVREL_API ObjectList *AE_ListAttributes(ApplElem *element) noexcept
{
    if (!check_element(element, kWrongE) || !element->attributes)
        return nullptr;
    ivrel::CollectionInUse use(element->attributes, false, ivrel::CollectionInUse::kModelList);
    return COL_GetObjectList(element->attributes, 0, 0);
}

extern "C" IVREL_API ObjectList *AE_ListApplAttrByName(ApplElem *element, const char *name, int32_t mode) noexcept
{
    if (!check_element(element, kWrongE) || count_of(element->attributes) == 0)
        return nullptr;
    return ivrel::guarded<ObjectList *>(nullptr, "AE_ListApplAttrByName", [&]() -> ObjectList * {
        std::vector<void *> matches;
        ivrel::CollectionInUse use(element->attributes, false, ivrel::CollectionInUse::kModelList);
        for_each_attribute(element->attributes, [&](ApplAttr *attribute, int32_t) {
            if (AA_CompareName(attribute, name, mode) == 0)
                matches.push_back(attribute);
            return true;
        });
        if (matches.empty()) {
            AE_REPORT(AO_NOT_FOUND, "No application attribute: %s", shown(name));
            return nullptr;
        }
        return list_of(matches, "AE_ListApplAttrByName");
    });
}

extern "C" IVREL_API BaseAttr *AE_GetBaseAttrByName(ApplElem *element, const char *name, int32_t mode) noexcept
{
    if (!check_element(element))
        return nullptr;
    BaseElem *base = base_element(element);
    return base ? BE_GetBaseAttrByName(base, name, mode) : nullptr;
}

// ---- positions -----------------------------------------------------------------------

extern "C" IVREL_API int32_t AE_GetApplAttrPos(ApplElem *element, ApplAttr *attribute) noexcept
{
    if (!check_element(element) || !check_attribute(attribute))
        return -1;
    Collection *list = attribute_list(element);
    if (!list)
        return -1;
    ivrel::CollectionInUse use(list, false, ivrel::CollectionInUse::kModelList);
    const int32_t position = position_of(list, attribute);
    if (position < 0)
        AE_REPORT(AO_NOT_FOUND, "Attribute %s at element %s", shown(AA_GetName(attribute, TRUE)),
                  element_name(element));
    return position;
}

extern "C" IVREL_API int32_t AE_GetAttrPosOfApplAttr(ApplElem *element, ApplAttr *attribute) noexcept
{
    if (!check_element(element) || !check_attribute(attribute))
        return -1;
    Collection *list = attribute_list(element);
    if (!list)
        return -1;
    ivrel::CollectionInUse use(list, false, ivrel::CollectionInUse::kModelList);
    return position_of(list, attribute);
}

extern "C" IVREL_API int32_t AE_GetApplAttrPosByName(ApplElem *element, const char *name, int32_t mode) noexcept
{
    if (!check_element(element))
        return -1;
    Collection *list = attribute_list(element);
    if (!list)
        return -1;
    ivrel::CollectionInUse use(list, false, ivrel::CollectionInUse::kModelList);
    int32_t position = -1;
    if (count_of(list))
        releaseRef(find_by_name(list, name, mode, &position));
    if (position < 0)
        AE_REPORT(AO_NOT_FOUND, "Attribute %s at element %s", shown(name), element_name(element));
    return position;
}

uint64_t ivrel::base_name_lookups() noexcept { return g_baseNameLookups.load(std::memory_order_relaxed); }

extern "C" IVREL_API int32_t AE_GetApplAttrPosByBaseAttrName(ApplElem *element, const char *baseName,
                                                             int32_t mode) noexcept
{
    if (!check_element(element))
        return -1;
    attach_element(element);
    Collection *list = attribute_list(element);
    if (!list)
        return -1;
    // A fixed base name answers from the element's valid positions as the
    // search below would, without taking the attribute list for it.
    if (int32_t cached = -1; cached_position(element, baseName, mode, true, &cached)) {
        g_baseNameLookups.fetch_add(1, std::memory_order_relaxed);
        return cached;
    }
    return ivrel::guarded<int32_t>(-1, "AE_GetApplAttrPosByBaseAttrName", [&]() -> int32_t {
        ivrel::CollectionInUse use(list, false, ivrel::CollectionInUse::kModelList);
        bool fromCache = false;
        const int32_t position = position_by_base_name(element, list, baseName, mode, true, &fromCache);
        if (position < 0 && !fromCache)
            AE_REPORT(AO_NOT_FOUND, "Attribute with basename %s at element %s", shown(baseName), element_name(element));
        return position;
    });
}

extern "C" IVREL_API int32_t AE_GetAttrPosByRefToElem(ApplElem *element, ApplElem *target) noexcept
{
    if (!check_element(element) || !check_target(target))
        return -1;
    Collection *list = attribute_list(element);
    if (!list)
        return -1;
    return ivrel::guarded<int32_t>(-1, "AE_GetAttrPosByRefToElem", [&]() -> int32_t {
        ivrel::CollectionInUse use(list, false, ivrel::CollectionInUse::kModelList);
        int32_t position = -1;
        releaseRef(reference_to(list, target, &position));
        return position;
    });
}

extern "C" IVREL_API int32_t AE_GetAttrPosByRefToElemByBeId(ApplElem *element, int32_t baseId) noexcept
{
    if (!check_element(element))
        return -1;
    Collection *list = attribute_list(element);
    if (!list)
        return -1;
    return ivrel::guarded<int32_t>(-1, "AE_GetAttrPosByRefToElemByBeId", [&]() -> int32_t {
        ivrel::CollectionInUse use(list, false, ivrel::CollectionInUse::kModelList);
        int32_t position = -1;
        releaseRef(reference_to_base_id(list, baseId, nullptr, &position));
        if (position < 0)
            AE_REPORT(AO_NOT_FOUND, "Reference from %s to application element of type %d", element_name(element),
                      static_cast<int>(baseId));
        return position;
    });
}

extern "C" IVREL_API ivbool AE_UpdateAttrPos(ApplElem *element) noexcept
{
    if (!check_element(element))
        return FALSE;
    Collection *list = attribute_list(element);
    if (!list)
        return FALSE;
    if (positions_valid(element))
        return TRUE;
    return ivrel::guarded<ivbool>(FALSE, "AE_UpdateAttrPos", [&]() -> ivbool {
        ivrel::CollectionInUse use(list, false, ivrel::CollectionInUse::kModelList);
        // A miss of the names marked here is also an event of the element.
        auto fill = [&](Slot slot, bool eventOnMiss) {
            element->attrPos[slot] = search_base_attribute(element, list, kSlotNames[slot]);
            if (element->attrPos[slot] < 0 && eventOnMiss)
                IVREL_EVENT();
        };
        fill(kId, true);
        fill(kName, true);
        fill(kVersion, false);
        if (is_local_column(element)) {
            fill(kValues, true);
            fill(kFlags, true);
            fill(kRawDatatype, true);
            fill(kGenerationParameters, false);
            fill(kGlobalFlag, true);
        } else {
            for (int slot = kValues; slot <= kRawDatatype; ++slot)
                element->attrPos[slot] = -1;
        }
        element->flags |= ivrel::kAePositionsValid;
        return TRUE;
    });
}

extern "C" IVREL_API DataType AE_GetIdDataType(ApplElem *element) noexcept
{
    if (!check_element(element))
        return 0;
    if (element->idDataType != 0)
        return element->idDataType;
    Collection *list = attribute_list(element);
    if (!list)
        return 0;
    return ivrel::guarded<DataType>(0, "AE_GetIdDataType", [&]() -> DataType {
        ivrel::CollectionInUse use(list, false, ivrel::CollectionInUse::kModelList);
        const int32_t position =
            positions_valid(element) ? element->attrPos[kId] : search_base_attribute(element, list, "id");
        if (position < 0)
            return 0;
        ApplAttr *attribute = static_cast<ApplAttr *>(COL_MoveAbsolute(list, position));
        if (attribute) {
            element->idDataType = AA_GetDataType(attribute);
            releaseRef(attribute);
        }
        return element->idDataType;
    });
}

// ---- references ----------------------------------------------------------------------

extern "C" IVREL_API ObjectList *AE_ListReferences(ApplElem *element) noexcept
{
    if (!check_element(element, kWrongE))
        return nullptr;
    Collection *list = attribute_list(element);
    if (!list || COL_GetCount(list) == 0)
        return nullptr;
    return ivrel::guarded<ObjectList *>(nullptr, "AE_ListReferences", [&]() -> ObjectList * {
        std::vector<void *> references;
        references.reserve(static_cast<size_t>(COL_GetCount(list)));
        ivrel::CollectionInUse use(list, false, ivrel::CollectionInUse::kModelList);
        for_each_reference(list, [&](ApplRef *reference, ApplAttr *, int32_t) {
            references.push_back(reference);
            return true;
        });
        return list_of(references, "AE_ListReferences");
    });
}

void ivrel::visit_references(ApplElem *element, void (*visit)(ApplRef *, void *), void *argument) noexcept
{
    if (GetDebugLevel() >= 16) {
        ObjectList *refs = AE_ListReferences(element);
        const int32_t count = ObjectListGetCount(refs);
        for (int32_t i = 0; i < count; ++i) {
            auto *reference = static_cast<ApplRef *>(ObjectListGet(refs, i));
            if (!reference)
                continue;
            visit(reference, argument);
            releaseRef(reference);
        }
        ObjectListDelete(refs);
        return;
    }
    if (!check_element(element, kWrongE))
        return;
    Collection *list = attribute_list(element);
    if (!list || COL_GetCount(list) == 0)
        return;
    ivrel::guarded(__func__, [&] {
        ivrel::CollectionInUse use(list, false, ivrel::CollectionInUse::kModelList);
        for_each_reference(list, [&](ApplRef *reference, ApplAttr *, int32_t) {
            visit(reference, argument);
            return true;
        });
    });
}

extern "C" IVREL_API ApplRef *AE_GetApplRefByName(ApplElem *element, const char *name, int32_t mode) noexcept
{
    if (!check_element(element))
        return nullptr;
    Collection *list = attribute_list(element);
    if (!list)
        return nullptr;
    return ivrel::guarded<ApplRef *>(nullptr, "AE_GetApplRefByName", [&]() -> ApplRef * {
        ivrel::CollectionInUse use(list, false, ivrel::CollectionInUse::kModelList);
        ApplRef *found = reference_by_name(list, name, mode, nullptr);
        if (!found)
            report_no_reference(element, name);
        return found;
    });
}

extern "C" IVREL_API void AE_ReportNoApplRefByName(ApplElem *element, const char *name) noexcept
{
    if (check_element(element) && attribute_list(element))
        report_no_reference(element, name);
}

extern "C" IVREL_API int32_t AE_GetApplRefPosByName(ApplElem *element, const char *name, int32_t mode) noexcept
{
    if (!check_element(element))
        return -1;
    Collection *list = attribute_list(element);
    if (!list)
        return -1;
    return ivrel::guarded<int32_t>(-1, "AE_GetApplRefPosByName", [&]() -> int32_t {
        ivrel::CollectionInUse use(list, false, ivrel::CollectionInUse::kModelList);
        int32_t position = -1;
        releaseRef(reference_by_name(list, name, mode, &position));
        if (position < 0)
            AE_REPORT(AO_NOT_FOUND, "Reference %s at element %s", shown(name), element_name(element));
        return position;
    });
}

extern "C" IVREL_API ApplRef *AE_GetApplRefByInvName(ApplElem *element, const char *name, int32_t mode) noexcept
{
    if (!check_element(element))
        return nullptr;
    Collection *list = attribute_list(element);
    if (!list)
        return nullptr;
    return ivrel::guarded<ApplRef *>(nullptr, "AE_GetApplRefByInvName", [&]() -> ApplRef * {
        ApplRef *found = nullptr;
        {
            // Finding an inverse may change the references (one side may
            // become virtual): the search runs over a list of its own.
            ivrel::CollectionInUse use(list, false, ivrel::CollectionInUse::kModelList);
            ObjectList *attributes = COL_GetObjectList(list, 0, 0);
            if (!attributes) {
                IVREL_EVENT();
                return nullptr;
            }
            const int32_t count = ObjectListGetCount(attributes);
            for (int32_t i = 0; i < count && !found; ++i) {
                ApplAttr *attribute = static_cast<ApplAttr *>(attributes->objects[i]);
                ApplRef *reference = attribute ? AA_GetReference(attribute) : nullptr;
                ApplRef *inverse = reference ? AR_GetInvReference(reference) : nullptr;
                releaseRef(reference);
                if (!inverse)
                    continue;
                bool match = AR_CompareName(inverse, name, mode) == 0;
                if (!match) {
                    ApplAttr *inverseAttribute = AR_GetApplAttr(inverse);
                    match = inverseAttribute && AA_CompareName(inverseAttribute, name, mode) == 0;
                    releaseRef(inverseAttribute);
                }
                if (match)
                    found = inverse;
                else
                    releaseRef(inverse);
            }
            ObjectListDelete(attributes);
        }
        if (found)
            return found;
        // The relation may be known only from the other side: the first
        // connected element of that name decides.
        ObjectList *connected = AE_ListConnected(element);
        const int32_t count = ObjectListGetCount(connected);
        for (int32_t i = 0; i < count; ++i) {
            void *object = connected->objects[i];
            if (getObjType(object) != OBJ_APPLELEM)
                continue;
            ApplElem *other = static_cast<ApplElem *>(object);
            if (AE_CompareName(other, name, mode) != 0)
                continue;
            found = AE_GetApplRefByRefToElem(other, element);
            ObjectListDelete(connected);
            return found;
        }
        ObjectListDelete(connected);
        AE_REPORT(AO_NOT_FOUND, "Refence %s at element %s", shown(name), element_name(element));
        AE_Print(element);
        return nullptr;
    });
}

extern "C" IVREL_API ApplRef *AE_GetApplRefByBaseRef(ApplElem *element, BaseRef *baseRef) noexcept
{
    if (!check_element(element) ||
        !ivrel::check_object(baseRef, OBJ_BASEREF, "BaseRef", "expected: BR, input: %d", __FILE__, __LINE__))
        return nullptr;
    Collection *list = attribute_list(element);
    if (!list)
        return nullptr;
    return ivrel::guarded<ApplRef *>(nullptr, "AE_GetApplRefByBaseRef", [&]() -> ApplRef * {
        ivrel::CollectionInUse use(list, false, ivrel::CollectionInUse::kModelList);
        ApplRef *found = nullptr;
        for_each_reference(list, [&](ApplRef *reference, ApplAttr *, int32_t) {
            BaseRef *base = AR_GetBaseRef(reference);
            releaseRef(base);
            if (base != baseRef)
                return true;
            increaseRef(reference);
            found = reference;
            return false;
        });
        return found;
    });
}

namespace {

// Whether a reference derives from a base reference of the name.  An
// element's references share a few base references: the answer for the
// base met last is kept, so that a walk compares each base's name once in
// a row.  The base is read where the reference holds it (the walk keeps the
// reference, the reference its base).
class BaseReferenceNameMatch {
public:
    BaseReferenceNameMatch(const char *name, int32_t mode) noexcept : name_(name), mode_(mode) {}

    bool operator()(ApplRef *reference) noexcept
    {
        BaseRef *base = reference->baseRef;
        if (!base)
            return false;
        if (base != last_) {
            match_ = BR_CompareName(base, name_, mode_) == 0;
            last_ = base;
        }
        return match_;
    }

private:
    const char *name_;
    int32_t mode_;
    BaseRef *last_ = nullptr;
    bool match_ = false;
};

}  // namespace

extern "C" IVREL_API ApplRef *AE_GetApplRefByBaseRefName(ApplElem *element, const char *name, int32_t mode) noexcept
{
    if (!check_element(element))
        return nullptr;
    Collection *list = attribute_list(element);
    if (!list)
        return nullptr;
    return ivrel::guarded<ApplRef *>(nullptr, "AE_GetApplRefByBaseRefName", [&]() -> ApplRef * {
        ivrel::CollectionInUse use(list, false, ivrel::CollectionInUse::kModelList);
        ApplRef *found = nullptr;
        BaseReferenceNameMatch matches(name, mode);
        for_each_reference(list, [&](ApplRef *reference, ApplAttr *, int32_t) {
            if (!matches(reference))
                return true;
            increaseRef(reference);
            found = reference;
            return false;
        });
        return found;
    });
}

extern "C" IVREL_API ObjectList *AE_ListApplRefByBaseRefName(ApplElem *element, const char *name, int32_t mode) noexcept
{
    if (!check_element(element) || count_of(element->attributes) == 0)
        return nullptr;
    return ivrel::guarded<ObjectList *>(nullptr, "AE_ListApplRefByBaseRefName", [&]() -> ObjectList * {
        std::vector<void *> matches;
        BaseReferenceNameMatch derived(name, mode);
        ivrel::CollectionInUse use(element->attributes, false, ivrel::CollectionInUse::kModelList);
        for_each_reference(element->attributes, [&](ApplRef *reference, ApplAttr *, int32_t) {
            if (derived(reference))
                matches.push_back(reference);
            return true;
        });
        return matches.empty() ? nullptr : list_of(matches, "AE_ListApplRefByBaseRefName");
    });
}

extern "C" IVREL_API ObjectList *AE_ListApplRefByRelationship(ApplElem *element, int32_t relationship) noexcept
{
    if (!check_element(element))
        return nullptr;
    Collection *list = attribute_list(element);
    if (!list)
        return nullptr;
    if (COL_GetCount(list) == 0) {
        AE_REPORT(AO_NO_ATTROBJ, "Application element %s has no attributes", element_name(element));
        return nullptr;
    }
    return ivrel::guarded<ObjectList *>(nullptr, "AE_ListApplRefByRelationship", [&]() -> ObjectList * {
        std::vector<void *> matches;
        ivrel::CollectionInUse use(list, false, ivrel::CollectionInUse::kModelList);
        for_each_reference(list, [&](ApplRef *reference, ApplAttr *, int32_t) {
            if (AR_GetRelationship(reference) == relationship)
                matches.push_back(reference);
            return true;
        });
        return list_of(matches, "AE_ListApplRefByRelationship");
    });
}

extern "C" IVREL_API ApplRef *AE_GetApplRefByRefToElem(ApplElem *element, ApplElem *target) noexcept
{
    if (!check_element(element) || !check_target(target))
        return nullptr;
    attach_element(element);
    Collection *list = attribute_list(element);
    if (!list)
        return nullptr;
    return ivrel::guarded<ApplRef *>(nullptr, "AE_GetApplRefByRefToElem", [&]() -> ApplRef * {
        ivrel::CollectionInUse use(list, false, ivrel::CollectionInUse::kModelList);
        return reference_to(list, target, nullptr);
    });
}

extern "C" IVREL_API ApplRef *AE_GetApplRefByRefToElemWithName(ApplElem *element, ApplElem *target,
                                                               const char *name) noexcept
{
    if (!check_element(element) || !check_target(target))
        return nullptr;
    attach_element(element);
    Collection *list = attribute_list(element);
    if (!list)
        return nullptr;
    return ivrel::guarded<ApplRef *>(nullptr, "AE_GetApplRefByRefToElemWithName", [&]() -> ApplRef * {
        ivrel::CollectionInUse use(list, false, ivrel::CollectionInUse::kModelList);
        ApplRef *found = nullptr;
        for_each_reference(list, [&](ApplRef *reference, ApplAttr *attribute, int32_t) {
            if (!ivrel::leads_to(reference, target))
                return true;
            if (AA_CompareName(attribute, name, STRCMP_EXACT) != 0 &&
                AR_CompareName(reference, name, STRCMP_EXACT) != 0)
                return true;
            increaseRef(reference);
            found = reference;
            return false;
        });
        return found;
    });
}

extern "C" IVREL_API BaseRef *AE_GetBaseRefByName(ApplElem *element, const char *name, int32_t mode) noexcept
{
    if (!check_element(element))
        return nullptr;
    BaseElem *base = base_element(element);
    return base ? BE_GetBaseRefByName(base, name, mode) : nullptr;
}

extern "C" IVREL_API BaseRef *AE_GetBaseRefByNameToApplElem(ApplElem *element, const char *name, int32_t mode,
                                                            ApplElem *target) noexcept
{
    if (!check_element(element) || !check_target(target))
        return nullptr;
    BaseElem *base = base_element(element);
    return base ? BE_GetBaseRefByNameToBaseElem(base, name, mode, target->baseElem) : nullptr;
}
