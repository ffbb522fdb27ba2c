// ApplElemAccess: the instances related to one instance, by the name of a
// relation or of its inverse: listing their ids, and setting, adding and
// removing them together with the back references of the related instances.
#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "internal/appl_elem_access.h"
#include "internal/kept_vector.h"
#include "objects/pointer_set.h"
#include "objects/report_watch.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_identifier.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_attr_target.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object_list.h"
#include "ivrel_rights_checks.h"
#include "ivrel_selection.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_user_group.h"
#include "varnek_ods_records.h"
#include "varnek_query_records.h"
#include "varnek_transaction.h"

using varnek::ApplElemAccesses;

namespace {

constexpr uint32_t kRead = 1;
constexpr uint32_t kUpdate = 2;
constexpr int32_t kModified = 8;
constexpr int32_t kEqual = 1;
constexpr int32_t kSetInsert = 0;
constexpr int32_t kSetAppend = 1;
constexpr int32_t kSetUpdate = 2;
constexpr int32_t kSetRemove = 3;

constexpr const char *kGet = "ApplElemAccess_GetRelInst";
constexpr const char *kSet = "ApplElemAccess_SetRelInst";
constexpr const char *kAdd = "ApplElemAccess_AddRelInst";
constexpr const char *kRemove = "ApplElemAccess_RemoveRelInst";

uint64_t whole(const T_LONGLONG &id) noexcept { return (static_cast<uint64_t>(id.high) << 32) | id.low; }
T_LONGLONG split(uint64_t id) noexcept
{
    return T_LONGLONG{static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32)};
}

// Ids of these types are kept as 32-bit values, all others as 64-bit ones.
bool narrow(DataType type) noexcept { return type == DT_LONG || type == DS_LONG; }
// A reference of these types holds at most one id.
bool single(DataType type) noexcept { return type == DT_LONG || type == DT_LONGLONG; }

// A kernel object held with one reference, given back at the end.
template <typename T>
class Held {
public:
    Held() noexcept = default;
    explicit Held(T *object) noexcept : object_(object) {}
    ~Held() { reset(); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    Held(Held &&other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    Held &operator=(Held &&other) noexcept
    {
        if (this != &other) {
            reset();
            object_ = other.object_;
            other.object_ = nullptr;
        }
        return *this;
    }
    void reset(T *object = nullptr) noexcept
    {
        if (object_)
            releaseRef(object_);
        object_ = object;
    }
    T *get() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    T *object_ = nullptr;
};

// The session's user group for the rights checks: none means no
// restriction; not ok (reported) when it could not be had.
class Group {
public:
    explicit Group(AoSession *session) noexcept { ok_ = varnek::rights_group(session, group_); }
    ~Group()
    {
        if (group_)
            UG_Delete(group_);
    }
    Group(const Group &) = delete;
    Group &operator=(const Group &) = delete;
    bool ok() const noexcept { return ok_; }
    UserGroup *get() const noexcept { return group_; }

private:
    UserGroup *group_ = nullptr;
    bool ok_ = false;
};

// ---- traces and reports ----------------------------------------------------------

void trace_elem(const ElemId *elem) noexcept
{
    if (!varnek::traced(5))
        return;
    IVREL_Debug("elem: \n", 0);
    if (elem)
        ElemIdPrint(elem);
}

void trace_name(const char *relName) noexcept
{
    if (varnek::traced(5))
        IVREL_Debug("relName: %s\n", 0, relName ? relName : "(null)");
}

// "No <argument> defined at <operation>" for a missing argument; true when
// it is there.
bool given(const void *argument, const char *name, const char *operation) noexcept
{
    if (argument)
        return true;
    char text[160];
    std::snprintf(text, sizeof text, "No %s defined at %s", name, operation);
    VARNEK_REPORT(AO_BAD_PARAMETER, text);
    return false;
}

bool elem_given(const ElemId *elem, const char *operation) noexcept
{
    return given(elem && elem->aid && elem->iid ? elem : nullptr, "<elem>", operation);
}

// AO_BAD_PARAMETER "No Instance with id <id> at application element <name>".
void report_no_instance(ApplElem *element, uint64_t id) noexcept
{
    const char *name = element ? AE_GetName(element, TRUE) : nullptr;
    char text[400];
    std::snprintf(text, sizeof text, "No Instance with id %" PRIu64 " at application element %s", id, name ? name : "");
    VARNEK_REPORT(AO_BAD_PARAMETER, text);
}

void report_no_memory(const char *operation) noexcept { VARNEK_REPORT(AO_NO_MEMORY, operation); }

// ---- lookups ------------------------------------------------------------------------

// Every application element of the access's environment attached to the
// calling thread; the outermost exported call gives them up at its end.
void attach_all(ApplElemAccess *access) noexcept
{
    if (!access->environment)
        return;
    if (ObjectList *elements = ENV_ListApplElems(access->environment)) {
        AttachObjectList(elements);
        ObjectListDelete(elements);
    }
}

// The element of the id's low word, with a reference; none after a report.
ApplElem *element_of(ApplElemAccess *access, const T_LONGLONG *aid) noexcept
{
    if (!access->environment) {
        VARNEK_REPORT(AO_NO_ENVIRONMENT, "ApplElemAccess");
        return nullptr;
    }
    return ENV_GetApplElemById(access->environment, static_cast<int32_t>(aid->low));
}

// The instance of the element with the 64-bit id, with a reference; none
// after a report.
InstElem *instance_of(ApplElem *element, uint64_t id) noexcept
{
    InstElem *instance = AE_GetInstElemById(element, split(id));
    if (!instance)
        report_no_instance(element, id);
    return instance;
}

bool may(UserGroup *group, ApplElem *element, uint32_t rights) noexcept
{
    return !group || UG_CheckApplElem(group, element, rights);
}

bool may(UserGroup *group, InstElem *instance, uint32_t rights) noexcept
{
    return !group || UG_CheckInstElem(group, instance, rights);
}

// ---- room for lists of ids -----------------------------------------------------------

// The largest list a thread keeps for its next call.
constexpr size_t kKeptListBytes = size_t{2} << 20;

// A list of ids (or related instances) for one call, kept by the thread for
// its next call of the same use.
template <typename T, int Use>
using ListRoom = varnek::KeptVector<T, Use, kKeptListBytes>;

// ---- sets of ids ---------------------------------------------------------------------

// A set of ids other than 0 in one block (open addressing): a call with
// many ids looks each up without a node per id.
class IdSet {
public:
    // Room for `count` ids; false after AO_NO_MEMORY.
    bool reserve(size_t count, const char *operation) noexcept
    {
        if (set_.reserve(count))
            return true;
        report_no_memory(operation);
        return false;
    }
    bool contains(uint64_t id) const noexcept { return set_.contains(as_pointer(id)); }
    // True when the id was not in yet; within the reserved room it cannot fail.
    bool enter(uint64_t id) noexcept { return set_.enter(as_pointer(id)); }

private:
    static const void *as_pointer(uint64_t id) noexcept { return reinterpret_cast<const void *>(id); }
    static_assert(sizeof(void *) >= sizeof(uint64_t), "ids are kept as pointer-sized words");
    ivrel::PointerSet set_;
};

// The ids of the list other than 0, in a set reserved for `extra` more;
// false after AO_NO_MEMORY.
bool id_set_of(const std::vector<uint64_t> &ids, size_t extra, IdSet &set, const char *operation) noexcept
{
    if (!set.reserve(ids.size() + extra, operation))
        return false;
    for (uint64_t id : ids)
        if (id)
            set.enter(id);
    return true;
}

// ---- ids of an attribute ----------------------------------------------------------

// The ids the attribute holds, without the places that hold 0; none while
// its value is undefined.  Read in place from the value (no copy of it).
bool ids_of(InstAttr *attribute, std::vector<uint64_t> &ids) noexcept
{
    ids.clear();
    if (IA_GetFlag(attribute) == 0)
        return true;
    const int32_t count = IA_GetLength(attribute);
    if (count < 1)
        return true;
    ValueStruct *value = IA_GetValueStruct(attribute);
    if (!value)
        return false;
    // Only the ids the value holds are read; places beyond them hold 0.
    const int32_t held = value->values ? std::min(count, value->count) : 0;
    const DataType type = IA_GetDataType(attribute);
    bool ok = true;
    try {
        ids.reserve(static_cast<size_t>(held));
        if (narrow(type)) {
            const auto *values = static_cast<const uint32_t *>(value->values);
            for (int32_t i = 0; i < held; ++i)
                if (values[i])
                    ids.push_back(values[i]);
        } else if (type == DT_LONGLONG || type == DS_LONGLONG) {
            const auto *values = static_cast<const T_LONGLONG *>(value->values);
            for (int32_t i = 0; i < held; ++i)
                if (const uint64_t id = whole(values[i]))
                    ids.push_back(id);
        }
    } catch (const std::bad_alloc &) {
        report_no_memory("ids of a reference");
        ok = false;
    }
    std::free(value);
    return ok;
}

// Sets the attribute's value to the ids converted to Value; a short list
// (a back reference's few ids) is put together on the stack.  False after
// a report.
template <typename Value, typename Convert>
bool set_id_values(InstAttr *attribute, const std::vector<uint64_t> &ids, Convert convert) noexcept
{
    Value local[16];
    std::vector<Value> large;
    Value *values = local;
    if (ids.size() > std::size(local)) {
        try {
            large.resize(ids.size());
        } catch (const std::bad_alloc &) {
            report_no_memory("ids of a reference");
            return false;
        }
        values = large.data();
    }
    for (size_t i = 0; i < ids.size(); ++i)
        values[i] = convert(ids[i]);
    return IA_SetValue(attribute, ids.empty() ? nullptr : values) != FALSE;
}

// Writes the ids as the attribute's value (32-bit values for DT_LONG and
// DS_LONG, else 64-bit ones) and marks it modified.  Where a 64-bit id
// lies in memory as a T_LONGLONG (low word first), the list is the value
// as it stands: a long list is not copied once more on the way.
static_assert(sizeof(T_LONGLONG) == sizeof(uint64_t), "a 64-bit id and a T_LONGLONG have one size");
bool write_ids(InstAttr *attribute, const std::vector<uint64_t> &ids) noexcept
{
    const auto count = static_cast<int32_t>(ids.size());
    bool ok = IA_SetLength(attribute, count);
    if (narrow(IA_GetDataType(attribute)))
        ok = ok && set_id_values<int32_t>(attribute, ids,
                                          [](uint64_t id) { return static_cast<int32_t>(static_cast<uint32_t>(id)); });
    else if constexpr (std::endian::native == std::endian::little)
        ok = ok && IA_SetValue(attribute, ids.empty() ? nullptr : ids.data()) != FALSE;
    else
        ok = ok && set_id_values<T_LONGLONG>(attribute, ids, split);
    return ok && IA_SetModified(attribute, TRUE);
}

// Sets a single reference to the id; 0 clears it (the value 0, undefined,
// so that the store keeps no reference).
bool write_single(InstAttr *attribute, uint64_t id) noexcept
{
    bool ok;
    if (narrow(IA_GetDataType(attribute))) {
        const auto low = static_cast<int32_t>(static_cast<uint32_t>(id));
        ok = IA_SetValue(attribute, &low);
    } else {
        const T_LONGLONG value = split(id);
        ok = IA_SetValue(attribute, &value);
    }
    if (ok && !id)
        ok = IA_SetFlag(attribute, 0);
    return ok && IA_SetModified(attribute, TRUE);
}

// The one id a single reference holds (0 for none).
uint64_t single_id(InstAttr *attribute) noexcept
{
    if (IA_GetFlag(attribute) == 0 || IA_GetLength(attribute) < 1)
        return 0;
    T_LONGLONG *values = IA_GetIdValue(attribute);
    const uint64_t id = values ? whole(values[0]) : 0;
    std::free(values);
    return id;
}

// ---- the two sides of a relation ---------------------------------------------------

// What the workers share: the instance's side, the target element and the
// name of the back reference, the user group and the session that logs.
struct Side {
    ApplElem *element;
    uint64_t iid;
    ApplElem *target;
    const char *inverseName;
    InstAttr *list;
    UserGroup *group;
    AoSession *session;
};

// A related instance, found and allowed before anything changes.
struct Related {
    uint64_t id;
    Held<InstElem> instance;
};

// Logs the attribute with its saved copy; false after a report.
bool log_change(AoSession *session, InstAttr *attribute, InstAttr *copy) noexcept
{
    return AoSession_LogTransaction(session, attribute, copy, kModified) != FALSE;
}

// Logs the attribute before it changes: a reference of ids with its saved
// ids, another one with a copy.  False after a report (nothing logged).
bool log_before_change(AoSession *session, InstAttr *attribute) noexcept
{
    if (varnek::ids_savable(attribute))
        return varnek::log_saved_ids(session, attribute) != nullptr;
    Held<InstAttr> copy(IA_Copy(attribute));
    return copy && log_change(session, attribute, copy.get());
}

// The ids other than 0 among the values the saved ids hold, within their
// count; none while the value was undefined (as ids_of reads them).
bool ids_of(const varnek::SavedIds &saved, std::vector<uint64_t> &ids) noexcept
{
    ids.clear();
    if (saved.valueFlags == 0 || saved.count < 1)
        return true;
    const int32_t count = std::min(saved.count, saved.held);
    try {
        ids.reserve(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i)
            if (const uint64_t id = saved.id(i))
                ids.push_back(id);
    } catch (const std::bad_alloc &) {
        report_no_memory("ids of a reference");
        return false;
    }
    return true;
}

// Makes the back reference name the instance (add) or no longer name it
// (!add), its present ids given; true when it had to change.  False after
// a report.
bool rewrite_back_reference(const Side &side, InstAttr *back, bool add, uint64_t held, std::vector<uint64_t> *ids,
                            bool &changed) noexcept
{
    changed = false;
    if (!ids) {
        if (add && held != side.iid) {
            changed = true;
            return write_single(back, side.iid);
        }
        if (!add && held == side.iid) {
            changed = true;
            return write_single(back, 0);
        }
        return true;
    }
    bool present = false;
    for (uint64_t id : *ids)
        present = present || id == side.iid;
    if (add && !present) {
        try {
            ids->push_back(side.iid);
        } catch (const std::bad_alloc &) {
            report_no_memory(kAdd);
            return false;
        }
        changed = true;
        return write_ids(back, *ids);
    }
    if (!add && present) {
        std::erase(*ids, side.iid);
        changed = true;
        return write_ids(back, *ids);
    }
    return true;
}

// Makes the related instance's back reference name the instance (add) or
// no longer name it (!add); the change is logged with what its undo needs,
// also when nothing had to change.  A back reference of ids is logged
// before it changes with its saved ids (no copy of the attribute); another
// one with a copy, after the change.  A related instance without such an
// attribute is passed over.  `ids` is room for the back reference's ids,
// kept by the caller across the related instances.
bool change_back_reference(const Side &side, InstElem *related, bool add, std::vector<uint64_t> &ids) noexcept
{
    Held<InstAttr> back(IE_GetInstAttrByName(related, side.inverseName, 0));
    if (!back)
        return true;
    const bool isSingle = single(IA_GetDataType(back.get()));
    bool ok = true;
    bool changed = false;
    if (varnek::ids_savable(back.get())) {
        const varnek::SavedIds *saved = varnek::log_saved_ids(side.session, back.get());
        if (!saved)
            return false;
        if (isSingle) {
            const uint64_t held = saved->valueFlags != 0 && saved->count >= 1 && saved->held >= 1 ? saved->id(0) : 0;
            ok = rewrite_back_reference(side, back.get(), add, held, nullptr, changed);
        } else {
            ok = ids_of(*saved, ids) && rewrite_back_reference(side, back.get(), add, 0, &ids, changed);
        }
        if (ok && changed)
            ok = IE_SetModified(related, TRUE);
        return ok;
    }
    Held<InstAttr> copy(IA_Copy(back.get()));
    if (!copy)
        return false;
    if (isSingle)
        ok = rewrite_back_reference(side, back.get(), add, single_id(back.get()), nullptr, changed);
    else
        ok = ids_of(back.get(), ids) && rewrite_back_reference(side, back.get(), add, 0, &ids, changed);
    if (ok && changed)
        ok = IE_SetModified(related, TRUE);
    return ok && log_change(side.session, back.get(), copy.get());
}

// Whether the ids other than 0 rise strictly, so that none repeats.
bool rising_ids(const T_LONGLONG *ids, size_t count) noexcept
{
    uint64_t last = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint64_t id = whole(ids[i]);
        if (!id)
            continue;
        if (id <= last)
            return false;
        last = id;
    }
    return true;
}

// The related instances of the given ids that are to be added, in order:
// every id other than 0 and not in `skip`, once.  An id that names no
// instance of the target element fails (AO_BAD_PARAMETER with the id), and
// under a user group so does an instance without UPDATE: before anything
// changes.
bool resolve(const Side &side, const LongLongStream *instIds, const IdSet *skip, std::vector<Related> &related) noexcept
{
    const size_t count = instIds->count > 0 ? static_cast<size_t>(instIds->count) : 0;
    // Ids given in rising order (those other than 0) name each instance
    // once: they need no set of the ids met, whose room for a long list
    // would be touched all over at every id.
    const bool rising = rising_ids(instIds->stream, count);
    IdSet seen;
    if (!rising && !seen.reserve(count, kAdd))
        return false;
    try {
        related.reserve(related.size() + count);
    } catch (const std::bad_alloc &) {
        report_no_memory(kAdd);
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        const uint64_t id = whole(instIds->stream[i]);
        if (!id || (skip && skip->contains(id)) || (!rising && !seen.enter(id)))
            continue;
        Held<InstElem> instance(instance_of(side.target, id));
        if (!instance || !may(side.group, instance.get(), kUpdate))
            return false;
        related.push_back(Related{id, std::move(instance)});  // within the reserved room
    }
    return true;
}

// Adds the resolved instances to the instance's list, after its present
// ids, and sets their back references.
bool add_resolved(const Side &side, std::vector<uint64_t> &ids, std::vector<Related> &related) noexcept
{
    try {
        ids.reserve(ids.size() + related.size());
    } catch (const std::bad_alloc &) {
        report_no_memory(kAdd);
        return false;
    }
    std::vector<uint64_t> back;
    const varnek::ExpectedEntries expected(side.session, related.size());
    for (Related &r : related) {
        if (!change_back_reference(side, r.instance.get(), true, back))
            return false;
        ids.push_back(r.id);
    }
    return write_ids(side.list, ids);
}

// The uses of kept lists.
enum ListUse { kPresentIds, kRelatedInstances, kListIds, kHandledIds, kKeptIds };

bool add_ids(const Side &side, const LongLongStream *instIds) noexcept
{
    ListRoom<uint64_t, kPresentIds> idsRoom;
    std::vector<uint64_t> &ids = idsRoom.list();
    if (!ids_of(side.list, ids))
        return false;
    ListRoom<Related, kRelatedInstances> relatedRoom;
    std::vector<Related> &related = relatedRoom.list();
    IdSet present;
    if (!id_set_of(ids, 0, present, kAdd) || !resolve(side, instIds, &present, related))
        return false;
    return add_resolved(side, ids, related);
}

// Removes ids from the instance's list: the given ones (removeGiven), or all
// but the given ones; the back references of the ids handled are cleared.
bool remove_ids(const Side &side, const LongLongStream *instIds, bool removeGiven) noexcept
{
    ListRoom<uint64_t, kListIds> idsRoom;
    std::vector<uint64_t> &ids = idsRoom.list();
    if (!ids_of(side.list, ids))
        return false;
    if (ids.empty())
        return true;
    ListRoom<uint64_t, kHandledIds> handledRoom;
    std::vector<uint64_t> &handled = handledRoom.list();
    ListRoom<uint64_t, kKeptIds> keptRoom;
    std::vector<uint64_t> &kept = keptRoom.list();
    const size_t count = instIds->count > 0 ? static_cast<size_t>(instIds->count) : 0;
    IdSet givenIds;
    if (!givenIds.reserve(count, kRemove))
        return false;
    for (size_t i = 0; i < count; ++i)
        if (const uint64_t id = whole(instIds->stream[i]))
            givenIds.enter(id);
    try {
        handled.reserve(removeGiven ? count : ids.size());
        if (removeGiven) {
            kept.reserve(ids.size());
            for (int32_t i = 0; i < instIds->count; ++i)
                handled.push_back(whole(instIds->stream[i]));
            for (uint64_t id : ids)
                if (!givenIds.contains(id))
                    kept.push_back(id);
        } else {
            for (uint64_t id : ids)
                if (!givenIds.contains(id))
                    handled.push_back(id);
        }
    } catch (const std::bad_alloc &) {
        report_no_memory(kRemove);
        return false;
    }
    if (!write_ids(side.list, kept))
        return false;
    std::vector<uint64_t> back;
    const varnek::ExpectedEntries expected(side.session, handled.size());
    for (uint64_t id : handled) {
        if (!id)
            continue;
        Held<InstElem> related(AE_GetInstElemById(side.target, split(id)));
        if (!related)
            continue;
        if (!may(side.group, related.get(), kUpdate) || !change_back_reference(side, related.get(), false, back))
            return false;
    }
    return true;
}

// The arguments of the two exported workers; false after the reports.
bool worker_arguments(ApplElem *element, const T_LONGLONG *iid, ApplElem *target, const char *inverseName,
                      InstAttr *attribute, const LongLongStream *instIds, AoSession *session,
                      const char *operation) noexcept
{
    bool ok = given(element, "element", operation);
    ok = given(iid, "iid", operation) && ok;
    ok = given(target, "target", operation) && ok;
    ok = given(inverseName, "inverse attribute name", operation) && ok;
    ok = given(attribute, "instance attribute", operation) && ok;
    ok = given(instIds, "instIds", operation) && ok;
    ok = given(session, "session", operation) && ok;
    if (ok && instIds->count > 0 && !instIds->stream) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "no stream of instIds");
        ok = false;
    }
    return ok;
}

// ---- GetRelInst ----------------------------------------------------------------------

LongLongStream *empty_stream() noexcept
{
    LongLongStream *stream = LongLongStreamCreate(1);
    if (!stream) {
        report_no_memory(kGet);
        return nullptr;
    }
    stream->count = 0;
    return stream;
}

// Leaves out the places of the stream that hold 0, keeping the order of
// the others, among its first `count`; the stream then counts those kept.
LongLongStream *without_zeros(LongLongStream *stream, int32_t count) noexcept
{
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i)
        if (stream->stream[i].low || stream->stream[i].high)
            stream->stream[kept++] = stream->stream[i];
    stream->count = kept;
    return stream;
}

// A new stream of `count` places, each 0; none with AO_NO_MEMORY.
LongLongStream *zeroed_stream(int32_t count) noexcept
{
    LongLongStream *stream = LongLongStreamCreate(count);
    if (!stream)
        report_no_memory(kGet);
    return stream;
}

// Fills the first places of the stream with ids read by their type: 32-bit
// ones (DT_LONG, DS_LONG) widened as unsigned, 64-bit ones (DT_LONGLONG,
// DS_LONGLONG) as they are; values of another type leave the places 0.
void fill_ids(LongLongStream *stream, DataType type, const void *values, int32_t count) noexcept
{
    if (narrow(type)) {
        for (int32_t i = 0; i < count; ++i) {
            uint32_t low;
            std::memcpy(&low, static_cast<const char *>(values) + i * sizeof low, sizeof low);
            stream->stream[i] = T_LONGLONG{low, 0};
        }
    } else if (type == DT_LONGLONG || type == DS_LONGLONG) {
        std::memcpy(stream->stream, values, static_cast<size_t>(count) * sizeof(T_LONGLONG));
    }
}

// The ids other than 0 that the reference attribute's value holds, in
// order, as a new stream: read straight from the value into the stream.
// Under a user group the ids it may not read are left out (UG_CheckIdList
// over the attribute's count of ids, places beyond the values held being
// 0), which fails the call when the group holds no id at all.
LongLongStream *stream_of_attribute(InstAttr *attribute, ApplElem *target, UserGroup *group) noexcept
{
    int32_t count = IA_GetFlag(attribute) == 0 ? 0 : IA_GetLength(attribute);
    if (count < 1)
        return empty_stream();
    ValueStruct *held = IA_GetValueStruct(attribute);
    if (!held)
        return nullptr;
    LongLongStream *stream = zeroed_stream(count);
    if (stream && held->values)
        fill_ids(stream, held->dataType, held->values, std::min(count, held->count));
    std::free(held);
    if (!stream)
        return nullptr;
    if (group && !UG_CheckIdList(group, target, &count, stream->stream, kRead)) {
        LongLongStreamDelete(stream);
        return nullptr;
    }
    return without_zeros(stream, count);
}

LongLongStream *select_related(ApplRef *ref, uint64_t iid, UserGroup *group) noexcept;

// The related ids by the element's own reference.
LongLongStream *own_related(ApplElem *element, ApplRef *ref, uint64_t iid, UserGroup *group) noexcept
{
    Held<ApplElem> target(AR_GetTargetApplElem(ref));
    if (!target || !may(group, target.get(), kRead))
        return nullptr;
    Held<InstElem> instance(instance_of(element, iid));
    Held<ApplAttr> applAttr(AR_GetApplAttr(ref));
    if (!instance || !applAttr)
        return nullptr;
    Held<InstAttr> attribute(IE_GetInstAttrByName(instance.get(), AA_GetName(applAttr.get(), TRUE), 0));
    if (!attribute)
        return nullptr;
    if (AA_IsVirtual(applAttr.get())) {
        // Read again from the store.  The list side of a one-to-many
        // relation is read from the side that keeps it, the single
        // references that name the instance.
        bool manyToMany = false;
        if (Held<ApplRef> inverse{AR_GetInvReference(ref)}) {
            Held<ApplAttr> kept(AR_GetApplAttr(inverse.get()));
            if (kept && !AA_IsVirtual(kept.get()) && single(AA_GetDataType(kept.get())))
                return select_related(inverse.get(), iid, group);
            manyToMany = kept && !single(AA_GetDataType(kept.get()));
        }
        if (!manyToMany) {
            IA_SetValue(attribute.get(), nullptr);
            IA_SetLength(attribute.get(), 1);
            IA_SetLoaded(attribute.get(), FALSE);
        }
    }
    return stream_of_attribute(attribute.get(), target.get(), group);
}

// The ids of the stored instances of the element that holds the reference
// whose value names the instance: a selection of that element's id
// attribute where the reference equals the instance's id, under the user
// group (the element keeps selection and group until its next selection).
LongLongStream *select_related(ApplRef *ref, uint64_t iid, UserGroup *group) noexcept
{
    Held<ApplAttr> attribute(AR_GetApplAttr(ref));
    Held<ApplElem> holder(attribute ? AA_GetApplElem(attribute.get()) : nullptr);
    if (!holder || !may(group, holder.get(), kRead))
        return nullptr;
    Held<ApplAttr> idAttribute(AE_GetApplAttrByBaseAttrName(holder.get(), "id", 1));
    if (!idAttribute)
        return nullptr;
    Selection *selection = SEL_Create(kGet);
    if (!selection) {
        report_no_memory(kGet);
        return nullptr;
    }
    Generic *value = nullptr;
    if (AA_GetDataType(attribute.get()) == DT_LONG) {
        const auto low = static_cast<int32_t>(static_cast<uint32_t>(iid));
        value = GEN_Create(DT_LONG, &low, nullptr);
    } else {
        const T_LONGLONG id = split(iid);
        value = GEN_Create(DT_LONGLONG, &id, nullptr);
    }
    ApplElem *s = holder.get();
    bool ok = value && SEL_AppendSelectedAttr(selection, idAttribute.get()) &&
              SEL_AppendItem(selection, AA_GetName(attribute.get(), TRUE), kEqual, value) &&
              AE_ResetSelectInstElem(s) && AE_SelectInstElemByRef(s, nullptr) && AE_SetSelection(s, selection) &&
              AE_SetUserGroupObject(s, group) && AE_LoadAttrValueList(s);
    if (value)
        releaseRef(value);
    LongLongStream *result = nullptr;
    if (ok) {
        SelectAttrValue *column = SEL_GetSelectAttrValue(selection, 0);
        Sequence *values = column ? column->values : nullptr;
        const int32_t count = values ? SEQ_GetCount(values) : 0;
        // An empty column has no values to ask for (the ask would report).
        const void *data = values && count > 0 ? SEQ_GetValue(values) : nullptr;
        if (count < 1 || !data) {
            result = empty_stream();
        } else {
            // Any type other than the 32-bit ones is read as 64-bit ids.
            const DataType type = narrow(SEQ_GetDataType(values)) ? DS_LONG : DS_LONGLONG;
            if (LongLongStream *stream = zeroed_stream(count)) {
                fill_ids(stream, type, data, count);
                result = without_zeros(stream, count);
            }
        }
    }
    SEL_Delete(selection);
    return result;
}

// The related ids through the inverse name: the instances of the element
// that holds the relation whose reference names the instance.
LongLongStream *inverse_related(ApplElem *element, const char *relName, uint64_t iid, int32_t aidLow,
                                UserGroup *group) noexcept
{
    Held<ApplRef> ref(AE_GetApplRefByInvName(element, relName, 0));
    if (!ref) {
        const char *name = AE_GetName(element, TRUE);
        char text[600];
        std::snprintf(text, sizeof text, "The relation with relName <%s> at element <%s> with aid <%d>", relName,
                      name ? name : "", aidLow);
        VARNEK_REPORT(AO_NOT_FOUND, text);
        return nullptr;
    }
    return select_related(ref.get(), iid, group);
}

// ---- SetRelInst ----------------------------------------------------------------------

// The reference R of the element named relName, or the inverse of the one
// another element holds under that name; none after a report.
ApplRef *reference_for_set(ApplElem *element, const char *relName) noexcept
{
    if (ApplRef *ref = AE_GetApplRefByName(element, relName, 0))
        return ref;
    if (Held<ApplRef> other{AE_GetApplRefByInvName(element, relName, 0)}) {
        if (ApplRef *ref = AR_GetInvReference(other.get()))
            return ref;
    }
    const char *name = AE_GetName(element, TRUE);
    char text[600];
    std::snprintf(text, sizeof text, "relName %s at element %s", relName, name ? name : "");
    VARNEK_REPORT(AO_BAD_PARAMETER, text);
    return nullptr;
}

bool valid_set_type(int32_t type) noexcept
{
    if (type >= kSetInsert && type <= kSetRemove)
        return true;
    char text[64];
    std::snprintf(text, sizeof text, "type %d not a valid setType", static_cast<int>(type));
    VARNEK_REPORT(AO_BAD_PARAMETER, text);
    return false;
}

bool has_stream(const LongLongStream *instIds) noexcept
{
    if (instIds->stream)
        return true;
    VARNEK_REPORT(AO_BAD_PARAMETER, "no stream of instIds");
    return false;
}

// The single side: the reference set to the one given id, or cleared.
bool set_single(AoSession *session, ApplElem *target, InstAttr *attribute, const LongLongStream *instIds,
                int32_t type) noexcept
{
    uint64_t id = 0;
    if (type != kSetRemove) {
        if (instIds->count != 1) {
            char text[64];
            std::snprintf(text, sizeof text, "length of instIds: %ld ", static_cast<long>(instIds->count));
            VARNEK_REPORT(AO_BAD_PARAMETER, text);
            return false;
        }
        if (!has_stream(instIds))
            return false;
        id = whole(instIds->stream[0]);
        // A reference names an instance of the target, or nothing.
        if (id) {
            Held<InstElem> related(instance_of(target, id));
            if (!related)
                return false;
        }
    }
    Held<InstAttr> copy(IA_Copy(attribute));
    if (!copy)
        return false;
    if (write_single(attribute, id) && log_change(session, attribute, copy.get()))
        return true;
    // Not logged: the value goes back by hand.
    IA_SetValue(attribute, IA_GetValue(copy.get()));
    IA_SetFlag(attribute, IA_GetFlag(copy.get()));
    return false;
}

// The list side of a one-to-many relation is not kept by the store: the
// list becomes the ids of the related instances whose single reference
// names the instance now, those the store knows and those the list holds
// (set in this transaction), so that the change handles each of them.
bool take_stored(const Side &side, ApplRef *inverse) noexcept
{
    LongLongStream *stored = select_related(inverse, side.iid, nullptr);
    if (!stored)
        return false;
    std::vector<uint64_t> held;
    std::vector<uint64_t> ids;
    bool ok = ids_of(side.list, held);
    IdSet seen;
    ok = ok && seen.reserve(held.size() + static_cast<size_t>(stored->count > 0 ? stored->count : 0), kSet);
    try {
        auto take = [&](uint64_t id) {
            if (!id || !seen.enter(id))
                return;
            Held<InstElem> related(AE_GetInstElemById(side.target, split(id)));
            Held<InstAttr> back(related ? IE_GetInstAttrByName(related.get(), side.inverseName, 0) : nullptr);
            if (back && single_id(back.get()) == side.iid)
                ids.push_back(id);
        };
        for (size_t i = 0; ok && i < held.size(); ++i)
            take(held[i]);
        for (int32_t i = 0; ok && i < stored->count; ++i)
            take(whole(stored->stream[i]));
    } catch (const std::bad_alloc &) {
        report_no_memory(kSet);
        ok = false;
    }
    LongLongStreamDelete(stored);
    return ok && (ids == held || write_ids(side.list, ids));
}

// The list side, by set type.  The instance's list is logged first, so that
// a failure on the way undoes every change it made.
bool set_list(const Side &side, const LongLongStream *instIds, int32_t type) noexcept
{
    if (!has_stream(instIds))
        return false;
    ListRoom<uint64_t, kPresentIds> presentRoom;
    std::vector<uint64_t> &present = presentRoom.list();
    ListRoom<Related, kRelatedInstances> relatedRoom;
    std::vector<Related> &related = relatedRoom.list();
    if (type != kSetRemove) {
        if (!ids_of(side.list, present))
            return false;
        // UPDATE relates the given ids anew; the others pass over those
        // already there.
        IdSet skip;
        if (type != kSetUpdate && !id_set_of(present, 0, skip, kSet))
            return false;
        if (!resolve(side, instIds, type != kSetUpdate ? &skip : nullptr, related))
            return false;
    }
    const int32_t mark = varnek::log_mark(side.session);
    if (!log_before_change(side.session, side.list))
        return false;
    bool ok;
    switch (type) {
    case kSetInsert:
    case kSetAppend: ok = add_resolved(side, present, related); break;
    case kSetUpdate:
        present.clear();
        ok = remove_ids(side, instIds, false) && add_resolved(side, present, related);
        break;
    default: ok = remove_ids(side, instIds, true); break;
    }
    if (!ok)
        varnek::undo_log_since(side.session, mark);
    return ok;
}

}  // namespace

extern "C" {

VARNEK_API LongLongStream *ApplElemAccess_GetRelInst(ApplElemAccess *access, const ElemId *elem,
                                                     const char *relName) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry(kGet, varnek::print_as<ApplElemAccess_Print>, access);
    VARNEK_CHECK(ApplElemAccesses, access, nullptr);
    trace_elem(elem);
    trace_name(relName);
    LongLongStream *result = nullptr;
    const bool haveElem = elem_given(elem, kGet);
    if (given(relName, "<relName>", kGet) && haveElem) {
        attach_all(access);
        Group group(access->session);
        Held<ApplElem> element(group.ok() ? element_of(access, elem->aid) : nullptr);
        if (element && may(group.get(), element.get(), kRead)) {
            const uint64_t iid = whole(*elem->iid);
            // A name that is no reference of the element is looked for as an
            // inverse name next: the first miss is no failure of the call.
            ivrel::ReportUndo before;
            if (Held<ApplRef> ref{AE_GetApplRefByName(element.get(), relName, 0)}) {
                result = own_related(element.get(), ref.get(), iid, group.get());
            } else {
                before.undo();
                result =
                    inverse_related(element.get(), relName, iid, static_cast<int32_t>(elem->aid->low), group.get());
            }
        }
    }
    if (!result)
        VARNEK_EVENT();
    if (varnek::traced(4)) {
        IVREL_Debug("Return %s(): \n", 0, kGet);
        LongLongStreamPrint(result);
    }
    return result;
}

VARNEK_API ivbool ApplElemAccess_SetRelInst(ApplElemAccess *access, const ElemId *elem, const char *relName,
                                            const LongLongStream *instIds, int32_t type) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry(kSet, varnek::print_as<ApplElemAccess_Print>, access);
    VARNEK_CHECK(ApplElemAccesses, access, FALSE);
    trace_elem(elem);
    trace_name(relName);
    if (varnek::traced(5)) {
        IVREL_Debug("instIds: \n", 0);
        LongLongStreamPrint(instIds);
        IVREL_Debug("type: %ld\n", 0, static_cast<long>(type));
    }
    bool ok = elem_given(elem, kSet);
    ok = given(relName, "<relName>", kSet) && ok;
    if (!given(instIds, "<instIds>", kSet)) {
        VARNEK_EVENT();
        ok = false;
    }
    bool result = false;
    if (ok && !access->session) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No session defined at ApplElemAccess_SetRelInst");
        ok = false;
    }
    // A set type the call cannot carry out is refused before anything else.
    if (ok && valid_set_type(type)) {
        AoSession *session = access->session;
        attach_all(access);
        Held<ApplElem> element(element_of(access, elem->aid));
        Held<ApplRef> ref(element ? reference_for_set(element.get(), relName) : nullptr);
        Held<ApplElem> target(ref ? AR_GetTargetApplElem(ref.get()) : nullptr);
        Group group(session);
        if (target && group.ok() && may(group.get(), element.get(), kUpdate) &&
            may(group.get(), target.get(), kUpdate) && AoSession_CheckTransaction(session)) {
            const uint64_t iid = whole(*elem->iid);
            Held<InstElem> instance(instance_of(element.get(), iid));
            Held<ApplAttr> applAttr(instance && may(group.get(), instance.get(), kUpdate) ? AR_GetApplAttr(ref.get())
                                                                                          : nullptr);
            Held<InstAttr> attribute(
                applAttr ? IE_GetInstAttrByName(instance.get(), AA_GetName(applAttr.get(), TRUE), 0) : nullptr);
            if (attribute && single(AA_GetDataType(applAttr.get()))) {
                result = set_single(session, target.get(), attribute.get(), instIds, type);
            } else if (attribute) {
                Held<ApplRef> inverse(AR_GetInvReference(ref.get()));
                Held<ApplAttr> inverseAttr(inverse ? AR_GetApplAttr(inverse.get()) : nullptr);
                const char *inverseName = inverseAttr ? AA_GetName(inverseAttr.get(), TRUE) : nullptr;
                if (!inverseName) {
                    const char *name = AE_GetName(element.get(), TRUE);
                    char text[600];
                    std::snprintf(text, sizeof text, "Inverse of relName %s at element %s", relName, name ? name : "");
                    VARNEK_REPORT(AO_NOT_FOUND, text);
                } else {
                    const Side side{element.get(),   iid,         target.get(), inverseName,
                                    attribute.get(), group.get(), session};
                    const bool kept = !AA_IsVirtual(applAttr.get()) || AA_IsVirtual(inverseAttr.get()) ||
                                      !single(AA_GetDataType(inverseAttr.get()));
                    result = (kept || take_stored(side, inverse.get())) && set_list(side, instIds, type);
                }
            }
            if (result)
                IE_SetModified(instance.get(), TRUE);
        }
    }
    if (!result)
        VARNEK_EVENT();
    varnek::trace_return(kSet, result ? 1 : 0);
    return result ? TRUE : FALSE;
}

VARNEK_API ivbool ApplElemAccess_AddRelInst(ApplElem *element, const T_LONGLONG *iid, ApplElem *target,
                                            const char *inverseName, InstAttr *attribute, const LongLongStream *instIds,
                                            UserGroup *group, AoSession *session) noexcept
{
    varnek::ApiCall call;
    bool result = false;
    if (worker_arguments(element, iid, target, inverseName, attribute, instIds, session, kAdd)) {
        VARNEK_CHECK(varnek::AoSessions, session, FALSE);
        const Side side{element, whole(*iid), target, inverseName, attribute, group, session};
        result = add_ids(side, instIds);
    }
    if (!result)
        VARNEK_EVENT();
    return result ? TRUE : FALSE;
}

VARNEK_API ivbool ApplElemAccess_RemoveRelInst(ApplElem *element, const T_LONGLONG *iid, ApplElem *target,
                                               const char *inverseName, InstAttr *attribute,
                                               const LongLongStream *instIds, UserGroup *group, ivbool removeGiven,
                                               AoSession *session) noexcept
{
    varnek::ApiCall call;
    bool result = false;
    if (worker_arguments(element, iid, target, inverseName, attribute, instIds, session, kRemove)) {
        VARNEK_CHECK(varnek::AoSessions, session, FALSE);
        const Side side{element, whole(*iid), target, inverseName, attribute, group, session};
        result = remove_ids(side, instIds, removeGiven != FALSE);
    }
    if (!result)
        VARNEK_EVENT();
    return result ? TRUE : FALSE;
}

}  // extern "C"
