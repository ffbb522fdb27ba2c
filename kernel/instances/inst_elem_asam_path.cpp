// ASAM paths of instances: the path built for an instance from the chain of
// its fathers, and the instance a path names relative to a start instance.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/application/appl_elem.h"
#include "instances/asam_path.h"
#include "objects/held.h"
#include "instances/inst_elem_relations.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "objects/report_watch.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_asam_path.h"
#include "ivrel_datatypes.h"
#include "ivrel_env_instances.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_selection.h"
#include "ivrel_selection_state.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_value_compare.h"

namespace {

constexpr const char *kMissing = "Instance element";
constexpr int32_t kEnvironmentBase = 1;
constexpr uint32_t kDriverEvaluatesSelections = 0x4;
constexpr int32_t kTraceLevel = 9;

using ivrel::OwnedText;

using ivrel::Held;

// Reports the code with a parameter formatted from the texts (each "%s" of
// the format takes the next one, a missing text shown empty); the bare
// format when the text cannot be made.
void report_texts(uint32_t code, const char *format, std::initializer_list<const char *> texts, int32_t line) noexcept
{
    try {
        std::string parameter;
        auto next = texts.begin();
        for (const char *p = format; *p; ++p) {
            if (p[0] == '%' && p[1] == 's' && next != texts.end()) {
                parameter += *next ? *next : "";
                ++next;
                ++p;
            } else {
                parameter += *p;
            }
        }
        ivrel::report(code, __FILE__, line, parameter.c_str());
    } catch (...) {
        ivrel::report(code, __FILE__, line, format);
    }
}

const char *shown(const char *text) { return text ? text : ""; }

// ---- building a path --------------------------------------------------------------------------

// The segment of one instance, a new text; nullptr after a report, with
// *unnamed set when the element or the instance has no name (AO_NO_NAME)
// and clear when a step failed (memory ran out).  A text that cannot be
// escaped fails the segment: unescaped, it would name another instance.
char *own_segment(InstElem *instance, bool *unnamed)
{
    *unnamed = false;
    Held<ApplElem> element(IE_GetApplElem(instance));
    const char *elementName = element.object ? element.object->name : nullptr;
    if (!elementName) {
        char text[64];
        std::snprintf(text, sizeof text, "Application element of type %d",
                      element.object ? AE_GetBeId(element.object) : IE_GetBeId(instance));
        IVREL_REPORT(AO_NO_NAME, text);
        *unnamed = true;
        return nullptr;
    }
    const char *name = IE_GetName(instance);
    if (!name) {
        report_texts(AO_NO_NAME, "Instance of application element with name %s", {elementName}, __LINE__);
        *unnamed = true;
        return nullptr;
    }
    const int32_t versionPosition = ivrel::version_position(element.object);
    OwnedText version;
    if (versionPosition >= 0) {
        version.reset(ivrel::version_text(instance, versionPosition));
        if (!version.get()) {
            IVREL_EVENT();
            return nullptr;
        }
    }
    OwnedText escapedElement(ivrel::insertEscape(elementName));
    OwnedText escapedName(ivrel::insertEscape(name));
    OwnedText escapedVersion(version.get() ? ivrel::insertEscape(version.get()) : nullptr);
    if (!escapedElement.get() || !escapedName.get() || (version.get() && !escapedVersion.get())) {
        IVREL_EVENT();
        return nullptr;
    }
    try {
        std::string segment = "/[";
        segment += escapedElement.get();
        segment += ']';
        segment += escapedName.get();
        if (version.get()) {
            segment += ';';
            segment += escapedVersion.get();
        }
        char *result = strclone(segment.c_str());
        if (!result)
            IVREL_EVENT();
        return result;
    } catch (const std::bad_alloc &) {
        IVREL_REPORT(AO_NO_MEMORY, "IE_GetAsamPath");
        return nullptr;
    }
}

// The instance above this one in a path, with a reference: its father, or
// the environment instance when it has none; nullptr when neither can be
// found, and when the father could not be looked up (an error was reported
// while none was found, such as memory running out): the environment
// instance is then no ancestor to skip to.
InstElem *instance_above(InstElem *instance)
{
    {
        ivrel::ReportWatch watch;
        if (InstElem *father = IE_GetFather(instance))
            return father;
        if (watch.reported() && ERR_isError(ERR_GetLast()))
            return nullptr;
    }
    Held<ApplElem> element(IE_GetApplElem(instance));
    Held<Environment> environment(element.object ? AE_GetEnvironment(element.object) : nullptr);
    if (!environment.object)
        return nullptr;
    return ENV_GetInstElem(environment.object);
}

char *build_path(InstElem *instance)
{
    // The chain from the instance up to the environment instance, each with
    // a reference; an instance met twice ends it (fathers that lead in a
    // circle).
    // (A reference is held before it is stored, so that a store that runs
    // out of memory gives it back.)
    std::vector<Held<InstElem>> chain;
    std::unordered_set<InstElem *> met;
    increaseRef(instance);
    Held<InstElem> first(instance);
    met.insert(instance);
    chain.push_back(std::move(first));
    bool complete = true;
    for (InstElem *current = instance; IE_GetBeId(current) != kEnvironmentBase;) {
        Held<InstElem> above(instance_above(current));
        if (!above.object || met.count(above.object)) {
            complete = false;
            break;
        }
        current = above.object;
        met.insert(current);
        chain.push_back(std::move(above));
    }
    // From the top down: a level whose path cannot be made starts the path
    // anew below it.
    std::string path;
    bool prefixKnown = complete;
    for (size_t i = chain.size(); i-- > 0;) {
        if (!prefixKnown)
            IVREL_EVENT();
        bool unnamed = false;
        OwnedText segment(own_segment(chain[i].object, &unnamed));
        if (!segment.get()) {
            IVREL_EVENT();
            if (i == 0 || !unnamed)
                return nullptr;
            path.clear();
            prefixKnown = false;
            continue;
        }
        path += segment.get();
        prefixKnown = true;
    }
    char *result = strclone(path.c_str());
    if (!result)
        IVREL_EVENT();
    return result;
}

// Attaches every application element of the instance's environment to the
// calling thread.
void attach_elements(InstElem *instance)
{
    Held<ApplElem> element(IE_GetApplElem(instance));
    Held<Environment> environment(element.object ? AE_GetEnvironment(element.object) : nullptr);
    if (!environment.object)
        return;
    ObjectList *elements = ENV_ListApplElems(environment.object);
    if (elements)
        AttachObjectList(elements);
    ObjectListDelete(elements);
}

// ---- resolving a path -------------------------------------------------------------------------

// The instances of one element that the segment names, added to the
// candidates (each once, with a reference).
class Candidates {
public:
    ~Candidates()
    {
        for (InstElem *instance : list_)
            releaseRef(instance);
    }
    // Takes over the reference; false when memory runs out (the reference
    // is given back).
    bool add(InstElem *instance)
    {
        for (InstElem *present : list_) {
            if (present == instance) {
                releaseRef(instance);
                return true;
            }
        }
        try {
            list_.push_back(instance);
        } catch (const std::bad_alloc &) {
            releaseRef(instance);
            IVREL_REPORT(AO_NO_MEMORY, "IE_GetInstElemByAsamPath");
            return false;
        }
        return true;
    }
    size_t size() const { return list_.size(); }
    InstElem *at(size_t i) const { return list_[i]; }

private:
    std::vector<InstElem *> list_;
};

// An object list the listing handed over, deleted at the end of the scope
// (also when storing a candidate runs out of memory).
struct OwnedList {
    ObjectList *list;
    explicit OwnedList(ObjectList *l) : list(l) {}
    OwnedList(const OwnedList &) = delete;
    OwnedList &operator=(const OwnedList &) = delete;
    ~OwnedList() { ObjectListDelete(list); }
};

struct Segment {
    const char *element;
    const char *instance;
    const char *version;
};

// Whether the instance's version text is the given one; false after a
// report.
bool version_is(InstElem *instance, int32_t position, const char *version)
{
    OwnedText text(ivrel::version_text(instance, position));
    return text.get() && std::strcmp(text.get(), version) == 0;
}

// The simple select: the element listed by name and reference.
void simple_select(ApplElem *element, InstElem *start, const Segment &segment, std::vector<InstElem *> &found)
{
    if (GetDebugLevel() > kTraceLevel)
        IVREL_Debug("IE_GetInstanceByAsamPath use simple select\n", 0);
    OwnedText pattern(segment.instance ? strmkwildcard(segment.instance) : nullptr);
    if (segment.instance && !pattern.get()) {
        IVREL_EVENT();
        return;
    }
    if (!AE_SelectInstElemByName(element, pattern.get()) || !AE_SelectInstElemByRef(element, start)) {
        IVREL_EVENT();
        return;
    }
    OwnedList owned(AE_ListInstElems(element));
    ObjectList *listed = owned.list;
    const int32_t count = ObjectListGetCount(listed);
    if (count > 0) {
        if (!segment.version) {
            if (count > 1) {
                char text[64];
                std::snprintf(text, sizeof text, "%ld instance found.", static_cast<long>(count));
                IVREL_REPORT(AO_NO_UNIQUE_ASAMPATH, text);
            }
            for (int32_t i = 0; i < count; ++i) {
                if (listed->objects[i]) {
                    found.push_back(static_cast<InstElem *>(listed->objects[i]));
                    increaseRef(listed->objects[i]);
                }
            }
        } else {
            const int32_t position = ivrel::version_position(element);
            if (position < 0) {
                report_texts(AO_BASE_ATTRIBUTE_REQUIRED, "%s at element %s", {"version", element->name}, __LINE__);
            } else {
                InstElem *match = nullptr;
                bool several = false;
                for (int32_t i = 0; i < count && !several; ++i) {
                    auto *instance = static_cast<InstElem *>(listed->objects[i]);
                    if (!instance || !version_is(instance, position, segment.version))
                        continue;
                    if (match) {
                        IVREL_REPORT(AO_NO_UNIQUE_ASAMPATH, "more then one instance found.");
                        several = true;
                    } else {
                        match = instance;
                    }
                }
                if (match && !several) {
                    found.push_back(match);
                    increaseRef(match);
                }
            }
        }
    }
}

// Builds the query of the segment on the element; false after a report.
bool build_query(Selection *selection, ApplElem *element, const Segment &segment)
{
    bool conditions = false;
    if (segment.instance) {
        Held<ApplAttr> nameAttribute(AE_GetApplAttrByBaseAttrName(element, "name", 1));
        // The equal condition compares the name as it stands: it holds no
        // pattern, so its wild-card characters need no escape.
        Held<Generic> name(GEN_Create(DT_STRING, segment.instance, nullptr));
        if (!nameAttribute.object || !name.object ||
            !SEL_AppendAttrItem(selection, nameAttribute.object, SELCOND_EQ, name.object))
            return false;
        conditions = true;
    }
    const int32_t position = ivrel::version_position(element);
    if (position < 0) {
        if (segment.version) {
            report_texts(AO_INVALID_ASAM_PATH,
                         "No version in storage available but in the asam path at application element %s and "
                         "instance %s",
                         {element->name, segment.instance}, __LINE__);
            return false;
        }
        return true;
    }
    Held<ApplAttr> versionAttribute(AE_GetApplAttrByPos(element, position));
    if (!versionAttribute.object)
        return false;
    if (conditions && !SEL_AppendAttrItem(selection, nullptr, SELCOND_AND, nullptr))
        return false;
    if (segment.version && *segment.version) {
        Held<Generic> version(GEN_Create(DT_STRING, segment.version, nullptr));
        return version.object && SEL_AppendAttrItem(selection, versionAttribute.object, SELCOND_EQ, version.object);
    }
    Held<Generic> empty(GEN_Create(DT_STRING, "", nullptr));
    return empty.object && SEL_AppendAttrItem(selection, nullptr, SELCOND_OPEN, nullptr) &&
           SEL_AppendAttrItem(selection, versionAttribute.object, SELCOND_IS_NULL, nullptr) &&
           SEL_AppendAttrItem(selection, nullptr, SELCOND_OR, nullptr) &&
           SEL_AppendAttrItem(selection, versionAttribute.object, SELCOND_EQ, empty.object) &&
           SEL_AppendAttrItem(selection, nullptr, SELCOND_CLOSE, nullptr);
}

// The query select: a Selection on the element, listed with the instances
// related to the start instance (each condition of the evaluation lists
// through that reference).
void query_select(ApplElem *element, InstElem *start, const Segment &segment, std::vector<InstElem *> &found)
{
    if (GetDebugLevel() > kTraceLevel)
        IVREL_Debug("IE_GetInstanceByAsamPath use query select\n", 0);
    Held<Selection> selection(SEL_Create("IE_GetInstElemByAsamPath"));
    if (!selection.object)
        return IVREL_EVENT();
    {
        ivrel::ReportWatch watch;
        if (!build_query(selection.object, element, segment)) {
            if (watch.reported())
                IVREL_EVENT();
            return;
        }
    }
    if (!AE_SelectInstElemByRef(element, start) || !AE_SetSelection(element, selection.object))
        return IVREL_EVENT();
    OwnedList owned(AE_ListInstElems(element));
    ObjectList *listed = owned.list;
    for (int32_t i = 0; i < ObjectListGetCount(listed); ++i) {
        if (void *instance = listed->objects[i]) {
            found.push_back(static_cast<InstElem *>(instance));
            increaseRef(instance);
        }
    }
}

// The candidates of one element, its selection state saved and restored
// around the lookup.
bool collect(ApplElem *element, InstElem *start, const Segment &segment, Candidates &candidates)
{
    SavedSelect *saved = nullptr;
    if (!ivrel::save_selection_state(element, &saved))
        return false;  // left alone: the lookup cannot know all candidates
    AE_ResetSelectInstElem(element);
    AE_SetUserGroupObject(element, nullptr);
    std::vector<InstElem *> found;
    bool whole = true;  // a candidate list cut short by want of room names no instance
    try {
        found.reserve(8);
        if (!(AE_GetDriverSelection(element) & kDriverEvaluatesSelections))
            simple_select(element, start, segment, found);
        else
            query_select(element, start, segment, found);
    } catch (const std::bad_alloc &) {
        IVREL_REPORT(AO_NO_MEMORY, "IE_GetInstElemByAsamPath");
        whole = false;
    }
    if (!AE_RestoreSelect(element, saved))
        IVREL_EVENT();
    bool ok = whole;
    for (InstElem *instance : found)
        ok = candidates.add(instance) && ok;
    return ok;
}

InstElem *resolve(InstElem *start, const char *path)
{
    OwnedText copy(strclone(shown(path)));
    if (!copy.get()) {
        IVREL_EVENT();
        return nullptr;
    }
    char *elementName = nullptr;
    char *instanceName = nullptr;
    char *version = nullptr;
    char *rest = AsamGetInstDesc(copy.get(), &elementName, &instanceName, &version);
    Held<ApplElem> startElement(IE_GetApplElem(start));
    Held<Environment> environment(startElement.object ? AE_GetEnvironment(startElement.object) : nullptr);
    if (!environment.object) {
        IVREL_EVENT();
        return nullptr;
    }
    // The element name is matched as it stands, not as a pattern.
    OwnedText literal(elementName ? strmkwildcard(elementName) : nullptr);
    if (elementName && !literal.get()) {
        IVREL_EVENT();
        return nullptr;
    }
    ObjectList *elements = ENV_ListApplElemsByName(environment.object, literal.get());
    if (ObjectListGetCount(elements) == 0) {
        ObjectListDelete(elements);
        report_texts(AO_NOT_FOUND, "Application element: %s", {elementName}, __LINE__);
        return nullptr;
    }
    const Segment segment{elementName, instanceName, version};
    Candidates candidates;
    bool ok = true;
    for (int32_t i = 0; i < elements->count; ++i) {
        auto *element = static_cast<ApplElem *>(elements->objects[i]);
        if (element)
            ok = collect(element, start, segment, candidates) && ok;
    }
    ObjectListDelete(elements);
    if (!ok) {
        IVREL_EVENT();
        return nullptr;
    }
    if (candidates.size() == 0) {
        report_texts(AO_NOT_FOUND, "Application element: %s Instance %s", {elementName, instanceName}, __LINE__);
        return nullptr;
    }
    if (candidates.size() == 1) {
        InstElem *only = candidates.at(0);
        if (rest)
            return IE_GetInstElemByAsamPath(only, rest);
        increaseRef(only);
        return only;
    }
    if (!rest) {
        IVREL_REPORT(AO_NO_UNIQUE_ASAMPATH, path);
        if (GetDebugLevel() > kTraceLevel) {
            for (size_t i = 0; i < candidates.size(); ++i) {
                const T_LONGLONG id = IE_GetId(candidates.at(i));
                const uint64_t whole = (static_cast<uint64_t>(id.high) << 32) | id.low;
                IVREL_Debug("IE_GetInstanceByAsamPath found not unique with object %lx with id %ld\n", 0,
                            reinterpret_cast<unsigned long>(candidates.at(i)), static_cast<long>(whole));
            }
        }
        return nullptr;
    }
    InstElem *result = nullptr;
    for (size_t i = 0; i < candidates.size(); ++i) {
        InstElem *resolved = IE_GetInstElemByAsamPath(candidates.at(i), rest);
        if (!resolved)
            continue;
        if (result) {
            IVREL_REPORT(AO_NO_UNIQUE_ASAMPATH, path);
            releaseRef(resolved);
            releaseRef(result);
            return nullptr;
        }
        result = resolved;
    }
    return result;
}

}  // namespace

int32_t ivrel::version_position(ApplElem *element) noexcept
{
    if (!element)
        return -1;
    return AE_GetApplAttrPosByBaseAttrName(element, "version", 1);
}

char *ivrel::version_text(InstElem *instance, int32_t position) noexcept
{
    Held<InstAttr> attribute(IE_GetInstAttrByPos(instance, position));
    if (!attribute.object) {
        IVREL_EVENT();
        return nullptr;
    }
    const void *value = IA_GetValue(attribute.object);
    char *text = nullptr;
    if (!value || IA_GetDataType(attribute.object) == DT_STRING)
        text = strclone(static_cast<const char *>(value));
    else
        text = IA_GetValueString(attribute.object);
    if (!text)
        IVREL_EVENT();
    return text;
}

extern "C" IVREL_API char *IE_GetAsamPath(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    attach_elements(instance);
    char *path = nullptr;
    try {
        path = build_path(instance);
    } catch (const std::bad_alloc &) {
        IVREL_REPORT(AO_NO_MEMORY, "IE_GetAsamPath");
    }
    if (!path)
        IVREL_EVENT();
    Held<ApplElem> element(IE_GetApplElem(instance));
    if (element.object)
        DetachObject(element.object);
    return path;
}

extern "C" IVREL_API InstElem *IE_GetInstElemByAsamPath(InstElem *instance, const char *path) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    if (GetDebugLevel() > kTraceLevel) {
        Held<ApplElem> element(IE_GetApplElem(instance));
        IVREL_Debug("IE_GetInstanceByAsamPath for %s of %s with asamPath %s\n", 0, shown(IE_GetName(instance)),
                    shown(element.object ? element.object->name : nullptr), shown(path));
    }
    try {
        return resolve(instance, path);
    } catch (const std::bad_alloc &) {
        IVREL_REPORT(AO_NO_MEMORY, "IE_GetInstElemByAsamPath");
        return nullptr;
    }
}
