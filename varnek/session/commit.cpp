// The commit of a session's transaction: the log becomes a list of puts, one
// per changed object and kind of change, written through the environment in
// fixed passes (removed measurement data; the model and the ordinary
// instances; submatrices; local columns; the instances of base element 40).
// When every put worked, removed instances and saved copies leave their
// pools and the log is dropped; when one failed, the whole log is undone as
// by an abort.  Through a driver that gathers the puts of one commit, every
// commit is one write of the store, kept or given up as a whole.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "objects/held.h"
#include "internal/kept_vector.h"
#include "internal/session.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_enum_def.h"
#include "ivrel_error.h"
#include "ivrel_env.h"
#include "ivrel_env_instances.h"
#include "ivrel_env_lookup.h"
#include "ivrel_initial_rights.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_attr_target.h"
#include "ivrel_inst_elem.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_local_column.h"
#include "ivrel_object_list.h"
#include "ivrel_rights_checks.h"
#include "ivrel_submatrix.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "varnek_application_element.h"
#include "varnek_application_relation.h"
#include "varnek_instance_element.h"

namespace {

using ivrel::Held;

constexpr int32_t kRemoved = TRANSACTION_REMOVED;
constexpr int32_t kCreated = TRANSACTION_CREATED;
constexpr int32_t kModified = TRANSACTION_MODIFIED;
constexpr int32_t kAcl = TRANSACTION_ACL;
constexpr int32_t kInitialRights = TRANSACTION_INITIAL_RIGHTS;
constexpr int32_t kSecurityLevel = TRANSACTION_SECURITY_LEVEL;
constexpr int32_t kInitialRightRef = TRANSACTION_INITIAL_RIGHT_REF;

constexpr uint32_t kDriverCommits = 0x2000;  // the driver gathers the puts of one commit
constexpr int32_t kInCommit = 0x200;         // a put of the running commit

constexpr int32_t kBaseMeasurement = 3;
constexpr int32_t kBaseSubmatrix = 38;
constexpr int32_t kBaseLocalColumn = 39;
constexpr int32_t kBaseWrittenLast = 40;

constexpr int32_t kInstanceSecurity = 2;  // security level bit: instances have lists

// ---- kernel objects of log entries ------------------------------------------------

// The kernel object an entry's object stands for, with a reference: the
// object itself, or the kernel object of an interface object.
Held<void> kernel_object(void *object) noexcept
{
    if (!object)
        return Held<void>();
    switch (getObjType(object)) {
    case OBJ_API_APPLICATIONELEMENT:
        return Held<void>(ApplicationElement_GetAoApplElem(static_cast<ApplicationElement *>(object)));
    case OBJ_API_APPLICATIONRELATION:
        return Held<void>(ApplicationRelation_GetAoApplRef(static_cast<ApplicationRelation *>(object)));
    case OBJ_API_INSTANCEELEMENT:
        return Held<void>(InstanceElement_GetAoInstElem(static_cast<InstanceElement *>(object)));
    default: increaseRef(object); return Held<void>(object);
    }
}

// The kernel object a log entry's object stands for while the commit reads
// the log: a kernel object itself, borrowed (the log's reference keeps it
// until the log is dropped), or the kernel object of an interface object,
// with a reference of its own.
class EntryObject {
public:
    explicit EntryObject(void *object) noexcept
    {
        if (!object)
            return;
        switch (getObjType(object)) {
        case OBJ_API_APPLICATIONELEMENT:
        case OBJ_API_APPLICATIONRELATION:
        case OBJ_API_INSTANCEELEMENT:
            object_ = kernel_object(object).release();
            owned_ = true;
            return;
        default: object_ = object; return;
        }
    }
    ~EntryObject()
    {
        if (owned_)
            releaseRef(object_);
    }
    EntryObject(const EntryObject &) = delete;
    EntryObject &operator=(const EntryObject &) = delete;

    void *get() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    void *object_ = nullptr;
    bool owned_ = false;
};

// The kind of an entry's object as the commit treats it: interface objects
// count as their kernel kinds.
uint32_t kernel_kind(const void *object) noexcept
{
    switch (const uint32_t type = getObjType(object)) {
    case OBJ_API_APPLICATIONELEMENT: return OBJ_APPLELEM;
    case OBJ_API_APPLICATIONRELATION: return OBJ_APPLREF;
    case OBJ_API_INSTANCEELEMENT: return OBJ_INSTELEM;
    default: return type;
    }
}

// The element that carries a reference (through its attribute).
Held<ApplElem> element_of_reference(ApplRef *ref) noexcept
{
    if (!ref)
        return Held<ApplElem>();
    Held<ApplAttr> attribute(AR_GetApplAttr(ref));
    return Held<ApplElem>(attribute ? AA_GetApplElem(attribute) : nullptr);
}

int64_t whole_id(T_LONGLONG id) noexcept
{
    return static_cast<int64_t>((static_cast<uint64_t>(id.high) << 32) | id.low);
}

// Whether the removed submatrix instance's measurement can still be found,
// as the kernel looks for it when it gives the instance's submatrix (the
// instance's own submatrix, the measurement its reference holds or names by
// id, in the reference's element or another of the base element), without
// a report: a submatrix whose measurement is gone (removed before, or in
// this transaction) is not to be had, which is no fault.
bool measurement_of_submatrix_found(InstElem *instance) noexcept
{
    if (Held<void> source(IE_GetSourceObj(instance)); source && getObjType(source) == OBJ_SUBMAT)
        return true;
    Held<ApplElem> element(IE_GetApplElem(instance));
    if (!element)
        return false;
    Held<InstAttr> reference(IE_GetAttrByRefToElemByBeId(instance, kBaseMeasurement));
    if (!reference)
        return false;
    if (Held<InstElem> target(IA_GetAvailableTargetInstElem(reference)); target)
        return true;
    if (IA_GetFlag(reference) == 0)
        return false;
    T_LONGLONG *ids = IA_GetIdValue(reference);
    const T_LONGLONG id = ids ? ids[0] : T_LONGLONG{0, 0};
    std::free(ids);
    if (id.low == 0 && id.high == 0)
        return false;
    Held<Environment> env(AE_GetEnvironment(element));
    ObjectList *measurements = env ? ENV_ListApplElemsByBeId(env, kBaseMeasurement) : nullptr;
    bool found = false;
    for (int32_t i = 0; !found && measurements && i < measurements->count; ++i) {
        Held<InstElem> measurement(AE_GetInstElemById(static_cast<ApplElem *>(measurements->objects[i]), id));
        found = measurement.get() != nullptr;
    }
    ObjectListDelete(measurements);
    return found;
}

// ---- the put list ---------------------------------------------------------------
//
// One entry per object and kind of put: the data of the object (removed 1,
// created 2, changed 8) and each of its rights (16, 32, 64, 128) are kinds of
// their own, so that a rename after a rights change is written too.  Among
// the data puts a creation covers a later change, and a removal covers every
// other put of the object; an object created and removed within the
// transaction is not written at all.  Entries are found through an index by
// object and kind.

// Entries listed by every put list of the process (put_entries_listed).
std::atomic<uint64_t> g_putEntriesListed{0};

int32_t put_kind(int32_t mode) noexcept { return mode == kRemoved || mode == kCreated || mode == kModified ? 0 : mode; }

constexpr int32_t kRightsKinds[] = {kAcl, kInitialRights, kSecurityLevel, kInitialRightRef};

struct PutEntry {
    void *object;  // with a reference; none once taken off the list
    int32_t mode;
    // The object's kind and, for an instance, its base element id, read
    // when the object entered the entry: the passes read them from here
    // rather than from every object once per pass.
    uint32_t type;
    int32_t base;
};

PutEntry put_entry(void *object, int32_t mode) noexcept
{
    const uint32_t type = getObjType(object);
    return PutEntry{object, mode, type, type == OBJ_INSTELEM ? IE_GetBeId(static_cast<InstElem *>(object)) : 0};
}

// The largest block of a put list a thread keeps for its next commit: a
// larger one is freed; a commit started from within a commit gets blocks of
// its own.
constexpr size_t kKeptPutBytes = size_t{4} << 20;

template <typename T, int Use>
using KeptVector = varnek::KeptVector<T, Use, kKeptPutBytes>;

// The uses of kept vectors.
enum KeptUse { kPutEntries, kPutSlots };

// The index of the put list: (object, kind) to position, open addressing
// in one array (no allocation per entry) of at most three entries in four
// slots, sized to the entries rather than to a power of two: a large commit
// makes its table once, in the room the thread's last commit left where it
// can.  Throws std::bad_alloc from reserve and insert (the index is
// unchanged then).
class PutIndex {
public:
    // The position, or -1.
    ptrdiff_t find(const void *object, int32_t kind) const noexcept
    {
        if (slots_.empty())
            return -1;
        for (size_t i = start(object, kind);; i = next(i)) {
            const Slot &slot = slots_[i];
            if (!slot.object)
                return -1;
            if (slot.object == object && slot.kind == kind)
                return static_cast<ptrdiff_t>(slot.position);
        }
    }

    // Room for n entries without growing.  Throws std::bad_alloc.
    void reserve(size_t n)
    {
        const size_t size = std::max<size_t>(64, n + n / 3 + 2);
        if (size > slots_.size())
            rehash(size);
    }

    void insert(const void *object, int32_t kind, size_t position)
    {
        if ((taken_ + 1) * 4 > slots_.size() * 3)
            grow();
        place(object, kind, position);
    }

    void erase(const void *object, int32_t kind) noexcept
    {
        if (slots_.empty())
            return;
        for (size_t i = start(object, kind);; i = next(i)) {
            Slot &slot = slots_[i];
            if (!slot.object)
                return;
            if (slot.object == object && slot.kind == kind) {
                slot.kind = kGone;
                return;
            }
        }
    }

private:
    static constexpr int32_t kGone = -1;  // a slot whose entry left (kept for the probes past it)
    struct Slot {
        const void *object = nullptr;
        int32_t kind = 0;
        uint32_t position = 0;  // the log's entries are counted in 32 bits
    };

    size_t next(size_t i) const noexcept { return i + 1 == slots_.size() ? 0 : i + 1; }
    // The hash's top 64 bits scaled to the table (any size).
    size_t start(const void *object, int32_t kind) const noexcept
    {
        const auto bits = reinterpret_cast<uintptr_t>(object) ^ (static_cast<uintptr_t>(kind) << 3);
        const uint64_t hash = static_cast<uint64_t>(bits) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>((static_cast<unsigned __int128>(hash) * slots_.size()) >> 64);
    }
    void place(const void *object, int32_t kind, size_t position) noexcept
    {
        size_t i = start(object, kind);
        while (slots_[i].object)
            i = next(i);
        slots_[i] = Slot{object, kind, static_cast<uint32_t>(position)};
        ++taken_;
    }
    void grow() { rehash(std::max<size_t>(64, slots_.size() * 2)); }
    void rehash(size_t size)
    {
        // Nothing to move: the room at hand is used again.
        if (taken_ == 0) {
            slots_.assign(size, Slot{});
            return;
        }
        std::vector<Slot> old(size);
        old.swap(slots_);
        taken_ = 0;
        for (const Slot &slot : old) {
            if (slot.object && slot.kind != kGone)
                place(slot.object, slot.kind, slot.position);
        }
    }

    KeptVector<Slot, kPutSlots> room_;
    std::vector<Slot> &slots_ = room_.list();
    size_t taken_ = 0;  // slots in use, those of entries that left included
};

class PutList {
public:
    PutList() = default;
    PutList(const PutList &) = delete;
    PutList &operator=(const PutList &) = delete;
    ~PutList() { clear(); }

    std::vector<PutEntry> &entries() noexcept { return entries_; }
    // The log whose new instances are the puts, one creation each in log
    // order (take_new_instances); none for a list of entries.
    Arr *new_instances() const noexcept { return newInstances_; }
    bool new_instances_only() const noexcept { return newInstances_ != nullptr; }

    // Room for the entries of n log entries (most make one).  Throws
    // std::bad_alloc.
    void reserve(size_t n)
    {
        entries_.reserve(n);
        index_.reserve(n);
    }

    // The puts are the creations of the log's objects, each a new instance
    // logged once, read from the log itself as the commit writes them: no
    // entry is listed for them and the log keeps their objects.  Only for
    // an empty list.
    void take_new_instances(Arr *log) noexcept { newInstances_ = log; }

    // Gives back every entry: the list is empty again.
    void clear() noexcept
    {
        for (PutEntry &entry : entries_)
            releaseRef(entry.object);
        entries_.clear();
        newInstances_ = nullptr;
    }

    // The position of the entry of the object and kind; -1 for none.
    ptrdiff_t find(const void *object, int32_t kind) const noexcept
    {
        if (!object)
            return -1;
        return index_.find(object, kind);
    }

    // Notes a put of the object in the mode, merged with the puts noted for
    // it before.  Throws std::bad_alloc (the list stays whole).
    void note(void *object, int32_t mode)
    {
        if (!object)
            return;
        const ptrdiff_t data = find(object, 0);
        if (data >= 0 && entries_[static_cast<size_t>(data)].mode == kRemoved)
            return;
        const int32_t kind = put_kind(mode);
        if (kind != 0) {
            if (find(object, kind) < 0)
                append(object, mode);
            return;
        }
        switch (mode) {
        case kRemoved:
            for (int32_t rights : kRightsKinds)
                take_off(find(object, rights));
            if (data >= 0 && entries_[static_cast<size_t>(data)].mode == kCreated) {
                // Never stored: nothing to write.
                take_off(data);
            } else if (data >= 0) {
                entries_[static_cast<size_t>(data)].mode = kRemoved;
            } else {
                append(object, kRemoved);
            }
            return;
        case kCreated:
            if (data >= 0)
                entries_[static_cast<size_t>(data)].mode = kCreated;
            else
                append(object, kCreated);
            return;
        default:
            if (data < 0)
                append(object, kModified);
            return;
        }
    }

    // The entry at the position now stands for the object, unless the
    // object has an entry of that kind already.  Throws std::bad_alloc (the
    // entry then stays as it was).
    void rekey(ptrdiff_t position, void *object)
    {
        if (position < 0 || !object)
            return;
        PutEntry &entry = entries_[static_cast<size_t>(position)];
        if (!entry.object || entry.object == object)
            return;
        const int32_t kind = put_kind(entry.mode);
        if (find(object, kind) >= 0)
            return;
        index_.insert(object, kind, static_cast<size_t>(position));
        index_.erase(entry.object, kind);
        increaseRef(object);
        releaseRef(entry.object);
        entry = put_entry(object, entry.mode);
    }

    // The values of the local-column instance are written with its
    // submatrix: its own put writes its row only.  Throws std::bad_alloc.
    void leave_values(const void *column) { valuesWithSubmatrix_.insert(column); }
    bool values_left(const void *column) const noexcept { return valuesWithSubmatrix_.count(column) != 0; }

    // Takes the entry off the list (its place stays, empty).
    void take_off(ptrdiff_t position) noexcept
    {
        if (position < 0)
            return;
        PutEntry &entry = entries_[static_cast<size_t>(position)];
        if (!entry.object)
            return;
        index_.erase(entry.object, put_kind(entry.mode));
        releaseRef(entry.object);
        entry.object = nullptr;
    }

private:
    void append(void *object, int32_t mode)
    {
        // Room first (growing by doubling), so that the index and the
        // list stay in step when memory runs out.
        if (entries_.size() == entries_.capacity())
            entries_.reserve(std::max<size_t>(16, 2 * entries_.capacity()));
        index_.insert(object, put_kind(mode), entries_.size());
        increaseRef(object);
        entries_.push_back(put_entry(object, mode));
        g_putEntriesListed.fetch_add(1, std::memory_order_relaxed);
    }

    KeptVector<PutEntry, kPutEntries> room_;
    std::vector<PutEntry> &entries_ = room_.list();
    PutIndex index_;
    std::unordered_set<const void *> valuesWithSubmatrix_;
    Arr *newInstances_ = nullptr;
};

// ---- local columns left to their submatrix ---------------------------------------

// The instances the log names (object, or other when it has none), and the
// ids of the base-38 instances among them: what the check of a local-column
// instance looks for.  Gathered on the first check.
class LoggedInstances {
public:
    explicit LoggedInstances(Arr *log) noexcept : log_(log) {}

    // Whether the log names the submatrix instance.  Throws std::bad_alloc.
    bool names(InstElem *instance)
    {
        gather();
        const int64_t id = whole_id(IE_GetId(instance));
        return objects_.count(instance) != 0 || (id != 0 && submatrixIds_.count(id) != 0);
    }

private:
    void gather()
    {
        if (gathered_)
            return;
        for (int32_t i = 0; log_ && i < log_->count; ++i) {
            const auto *entry = static_cast<const TransactionLogEntry *>(log_->items[i]);
            void *object = entry ? (entry->object ? entry->object : entry->other) : nullptr;
            if (!object || kernel_kind(object) != OBJ_INSTELEM)
                continue;
            EntryObject kernel(object);
            auto *instance = static_cast<InstElem *>(kernel.get());
            if (!instance)
                continue;
            objects_.insert(instance);
            if (IE_GetBeId(instance) == kBaseSubmatrix) {
                const int64_t id = whole_id(IE_GetId(instance));
                if (id != 0)
                    submatrixIds_.insert(id);
            }
        }
        gathered_ = true;
    }

    Arr *log_;
    bool gathered_ = false;
    std::unordered_set<const void *> objects_;
    std::unordered_set<int64_t> submatrixIds_;
};

void trace_check(const char *step, InstElem *instance) noexcept
{
    if (!varnek::traced(10))
        return;
    const char *name = IE_GetName(instance);
    IVREL_Debug("AoSession_CheckIgnoreLocalColumn LocalColumn <%s> (%p) %s not found\n", 0, name ? name : "",
                static_cast<void *>(instance), step);
}

// Whether the local-column instance is written with its submatrix (its
// submatrix instance is in the log and holds this very column); the
// column's values are brought up to date from the instance in any case.
// Throws std::bad_alloc.
bool check_ignore_local_column(InstElem *instance, LoggedInstances &logged)
{
    if (IE_GetBeId(instance) != kBaseLocalColumn)
        return false;
    bool ignore = false;
    Held<InstAttr> reference(IE_GetAttrByRefToElemByBeId(instance, kBaseSubmatrix));
    Held<InstElem> submatrixInstance(reference ? IA_GetTargetInstElem(reference) : nullptr);
    Held<LocalColumn> column(IE_GetLocalColumnFromInstElem(instance));
    const int64_t instanceId = whole_id(IE_GetId(instance));
    if (!reference) {
        trace_check("iaObj", instance);
    } else if (!submatrixInstance) {
        trace_check("ieSmObj", instance);
    } else {
        if (!logged.names(submatrixInstance)) {
            trace_check("smEntry", instance);
        } else if (Held<SubMat> submatrix(IE_GetSubMatFromInstElem(submatrixInstance)); !submatrix) {
            trace_check("smObj", instance);
        } else if (!column) {
            trace_check("lcObj", instance);
        } else {
            Held<LocalColumn> named(SM_GetColumnByName(submatrix, LC_GetName(column, TRUE), 0, TRUE));
            if (named && named.get() == column.get()) {
                ignore = true;
            } else if (instanceId != 0 && named) {
                ignore = whole_id(LC_GetId(named)) == instanceId;
                if (!ignore && varnek::traced(10)) {
                    const char *id = IE_GetIdString(instance, TRUE);
                    IVREL_Debug("AoSession_CheckIgnoreLocalColumn Id of LocalColumn <%s> (%p) not found\n", 0,
                                id ? id : "", static_cast<void *>(instance));
                }
            } else if (varnek::traced(10)) {
                const char *name = IE_GetName(instance);
                IVREL_Debug("AoSession_CheckIgnoreLocalColumn new LocalColumn <%s> (%p) lcChkObj != lcObj not found\n",
                            0, name ? name : "", static_cast<void *>(instance));
            }
        }
    }
    if (column && !LC_UpdateValuesFromInstElem(column, instance))
        VARNEK_EVENT();
    if (varnek::traced(10)) {
        const char *name = IE_GetName(instance);
        IVREL_Debug("AoSession_CheckIgnoreLocalColumn LocalColumn <%s> (%p) ignoreLc = %d\n", 0, name ? name : "",
                    static_cast<void *>(instance), ignore ? 1 : 0);
    }
    return ignore;
}

// ---- building the put list ---------------------------------------------------------

class Builder {
public:
    Builder(PutList &list, LoggedInstances &logged) : list_(list), logged_(logged) {}

    // Notes the puts of one log entry.  Throws std::bad_alloc.
    void add(const TransactionLogEntry &entry)
    {
        if (const varnek::SavedIds *saved = varnek::saved_ids_of(entry)) {
            // A reference of ids logged with its saved ids: the instance
            // they were saved from (held by the log) stands where a copy's
            // instance does.
            EntryObject object(entry.object);
            instance_attribute(static_cast<InstAttr *>(object.get()), true, saved->instance, entry.op);
            return;
        }
        EntryObject object(entry.object);
        EntryObject other(entry.other);
        const int32_t op = entry.op;
        void *kind = entry.object ? entry.object : entry.other;
        switch (kernel_kind(kind)) {
        case OBJ_INSTATTR: {
            Held<InstElem> before(op != kCreated && other ? IA_GetInstElem(static_cast<InstAttr *>(other.get()))
                                                          : nullptr);
            instance_attribute(static_cast<InstAttr *>(object.get()), op != kCreated && other, before.get(), op);
            return;
        }
        case OBJ_APPLATTR:
            application_attribute(static_cast<ApplAttr *>(object.get()), static_cast<ApplAttr *>(other.get()), op);
            return;
        case OBJ_APPLELEM:
            element(static_cast<ApplElem *>(object.get()), static_cast<ApplElem *>(other.get()), op);
            return;
        case OBJ_APPLREF:
            reference(static_cast<ApplRef *>(object.get()), static_cast<ApplRef *>(other.get()), op);
            return;
        case OBJ_ENUMDEF: owned(object.get(), other.get(), op); return;
        case OBJ_INSTELEM:
            // A local-column instance whose values are written with its
            // submatrix has its row written on its own.
            if (object && check_ignore_local_column(static_cast<InstElem *>(object.get()), logged_))
                list_.leave_values(object.get());
            owned(object.get(), other.get(), op);
            return;
        default: {
            char text[48];
            std::snprintf(text, sizeof text, "Object type %d", static_cast<int>(getObjType(kind)));
            VARNEK_REPORT(AO_NOT_IMPLEMENTED, text);
            return;
        }
        }
    }

private:
    // `saved`: the entry keeps the attribute as it was (a copy, a removed
    // attribute or saved ids), whose instance is `before`.
    void instance_attribute(InstAttr *object, bool saved, InstElem *before, int32_t op)
    {
        ptrdiff_t found = -1;
        if (saved) {
            if (op == kRemoved)
                list_.note(before, kModified);
            found = list_.find(before, 0);
        }
        if (op == kRemoved || !object)
            return;
        Held<ApplAttr> applied(IA_GetApplAttr(object));
        if (applied && AA_IsVirtual(applied)) {
            Held<ApplRef> ref(AA_GetReference(applied));
            if (ref)
                return;
        }
        Held<InstElem> instance(IA_GetInstElem(object));
        if (!instance)
            return;
        if (found < 0 && list_.find(instance, 0) < 0) {
            if (check_ignore_local_column(instance, logged_))
                list_.leave_values(instance.get());
            list_.note(instance, IE_IsNew(instance) ? kCreated : kModified);
        } else {
            list_.rekey(found, instance);
        }
    }

    void application_attribute(ApplAttr *object, ApplAttr *other, int32_t op)
    {
        if (op != kCreated && other && op == kRemoved) {
            Held<ApplElem> element(AA_GetApplElem(other));
            list_.note(element, kModified);
        }
        if (op == kRemoved || !object)
            return;
        if (op == kAcl) {
            // The attribute's own list is written as the attribute's.
            list_.note(object, kAcl);
            return;
        }
        Held<ApplElem> element(AA_GetApplElem(object));
        list_.note(element, op == kCreated ? kModified : op);
    }

    void element(ApplElem *object, ApplElem *other, int32_t op)
    {
        ptrdiff_t found = -1;
        if (op != kCreated && other) {
            if (op == kRemoved)
                list_.note(other, kRemoved);
            found = list_.find(other, put_kind(op));
        }
        if (op == kRemoved || !object)
            return;
        list_.rekey(found, object);
        list_.note(object, op);
    }

    void reference(ApplRef *object, ApplRef *other, int32_t op)
    {
        if (op == kAcl) {
            // The relation's own list is written as the relation's.
            list_.note(object, kAcl);
            return;
        }
        ptrdiff_t found = -1;
        if (op != kCreated && other) {
            Held<ApplElem> element = element_of_reference(other);
            if (op == kRemoved)
                list_.note(element, kModified);
            found = list_.find(element, op == kRemoved ? 0 : put_kind(op));
        }
        if (op == kRemoved || !object)
            return;
        Held<ApplElem> element = element_of_reference(object);
        if (!element)
            return;
        list_.rekey(found, element);
        list_.note(element, op == kCreated ? kModified : op);
        // A relation of an element created in this transaction enters the
        // element lists of its two ends.
        const ptrdiff_t data = list_.find(element, 0);
        if (data < 0 || list_.entries()[static_cast<size_t>(data)].mode != kCreated)
            return;
        Held<ApplAttr> attribute(AR_GetApplAttr(object));
        Held<ApplElem> target(AR_GetTargetApplElem(object));
        if (attribute && !AA_IsVirtual(attribute) && target && !AR_UpdateApplElems(object, target, element))
            VARNEK_EVENT();
    }

    // Enumerations and instances: the object itself is put.
    void owned(void *object, void *other, int32_t op)
    {
        ptrdiff_t found = -1;
        if (op != kCreated && other) {
            if (op == kRemoved)
                list_.note(other, kRemoved);
            else
                found = list_.find(other, put_kind(op));
        }
        if (op == kRemoved || !object)
            return;
        list_.rekey(found, object);
        list_.note(object, op);
    }

    PutList &list_;
    LoggedInstances &logged_;
};

// ---- the passes -----------------------------------------------------------------

class Commit {
public:
    Commit(AoSession *session, PutList &list) : session_(session), env_(session->env), list_(list)
    {
        flag_ = (ENV_GetDriverSelection(env_) & kDriverCommits) ? kInCommit : 0;
    }

    // Passes A to E; false after the reports of the first failed put.  A
    // list of new instances alone, none of them measurement data or of
    // base element 40, has puts in pass B only.
    bool run() noexcept
    {
        if (list_.new_instances_only())
            return pass_b();
        return pass_a() && pass_b() && pass_c() && pass_d() && pass_e();
    }

    // Ends the driver's commit when a put reached it: kept, or given up.
    // False when the driver does not keep it.
    bool end(bool keep) noexcept
    {
        if (!flag_ || !sent_)
            return true;
        sent_ = false;
        return ENV_EndCommit(env_, keep ? TRUE : FALSE) != FALSE;
    }

private:
    bool failed() noexcept
    {
        VARNEK_EVENT();
        return false;
    }

    // The puts go to the driver from here on.
    int32_t mode(int32_t entryMode) noexcept
    {
        sent_ = true;
        return entryMode | flag_;
    }

    // An entry of another kind than those the pass knows (passes A, C, D, E).
    static bool known_kind(uint32_t type) noexcept
    {
        return type == OBJ_APPLELEM || type == OBJ_ENUMDEF || type == OBJ_INSTELEM || type == OBJ_APPLATTR ||
               type == OBJ_APPLREF;
    }
    bool unknown(void *object) noexcept
    {
        char text[48];
        std::snprintf(text, sizeof text, "Object type %d", static_cast<int>(getObjType(object)));
        VARNEK_REPORT(AO_NOT_IMPLEMENTED, text);
        return false;
    }

    // Pass A: removed measurement data, before anything else: a removed
    // submatrix or local-column instance is written with its values (a
    // submatrix whose measurement is gone has none to write).
    bool pass_a() noexcept
    {
        std::vector<PutEntry> &entries = list_.entries();
        for (size_t i = 0; i < entries.size(); ++i) {
            void *object = entries[i].object;
            if (!object)
                continue;
            const uint32_t type = entries[i].type;
            if (!known_kind(type))
                return unknown(object);
            if (type != OBJ_INSTELEM || entries[i].mode != kRemoved)
                continue;
            auto *instance = static_cast<InstElem *>(object);
            const int32_t base = entries[i].base;
            if (base != kBaseSubmatrix && base != kBaseLocalColumn)
                continue;
            // The submatrix or column with its values, when it can still be
            // had (a submatrix whose measurement was removed in the same
            // transaction cannot), then the instance itself, which takes
            // the values the store keeps for it along.
            bool put = true;
            if (base == kBaseSubmatrix) {
                Held<SubMat> submatrix(measurement_of_submatrix_found(instance) ? IE_GetSubMatFromInstElem(instance)
                                                                                : nullptr);
                if (submatrix)
                    put = ENV_PutSubMat(env_, submatrix, mode(kRemoved)) != FALSE;
            } else if (Held<LocalColumn> column(IE_GetLocalColumnFromInstElem(instance)); column) {
                put = ENV_PutLocalColumn(env_, column, mode(kRemoved)) != FALSE;
            }
            Held<ApplElem> element(IE_GetApplElem(instance));
            if (!put || !element || !ENV_PutInstElem(env_, instance, mode(kRemoved)) ||
                !AE_RemoveInstElem(element, instance))
                return failed();
            list_.take_off(static_cast<ptrdiff_t>(i));
        }
        return true;
    }

    // A new instance gets the list the session's current initial rights or
    // its element's security give it.
    bool give_new_instance_its_list(InstElem *instance) noexcept
    {
        if (list_.new_instances_only() && no_new_lists())
            return true;
        // An element without instance security gives its new instances no
        // list, whatever the initial rights: nothing to set up for it.
        {
            Held<ApplElem> element(IE_GetApplElem(instance));
            if (element && (AE_GetSecurityLevel(element) & kInstanceSecurity) == 0 && !session_->initialRights &&
                !ENV_GetInitialRights(env_))
                return true;
        }
        InitialRightSequence *rights = nullptr;
        if (session_->initialRights) {
            rights = InitialRightSequenceClone(session_->initialRights);
            if (!rights)
                return false;
        }
        if (!ENV_SetInitialRights(env_, rights)) {
            InitialRightSequenceDelete(rights);
            return false;
        }
        // A new instance that gets no list is written as it is.
        ENV_SetACLForInstElem(env_, instance);
        ENV_SetInitialRights(env_, nullptr);
        return true;
    }

    // Whether no new instance of this commit gets a list: there are no
    // initial rights (the session's or the environment's) and no element of
    // the environment has instance security.  Asked once, for a list of new
    // instances alone: their puts change neither (no new instance ever
    // reaches the setting up of a list, which alone sets the environment's
    // initial rights for the while).  False when the elements cannot be
    // listed (each instance is then asked about on its own).
    bool no_new_lists() noexcept
    {
        if (noNewLists_ < 0) {
            noNewLists_ = 0;
            if (session_->initialRights || ENV_GetInitialRights(env_))
                return false;
            ObjectList *elements = ENV_ListApplElems(env_);
            if (!elements) {
                ERR_Reset();
                return false;
            }
            bool none = true;
            for (int32_t i = 0; none && i < elements->count; ++i)
                none = (AE_GetSecurityLevel(static_cast<ApplElem *>(elements->objects[i])) & kInstanceSecurity) == 0;
            ObjectListDelete(elements);
            noNewLists_ = none ? 1 : 0;
        }
        return noNewLists_ == 1;
    }

    bool put_element(ApplElem *element, int32_t entryMode) noexcept
    {
        switch (entryMode) {
        case kAcl: return ENV_PutAccessControlList(env_, element, mode(entryMode)) != FALSE;
        case kInitialRights: return ENV_PutInitialRights(env_, element, mode(entryMode)) != FALSE;
        case kSecurityLevel: return ENV_PutSecurityLevel(env_, element, mode(entryMode)) != FALSE;
        case kInitialRightRef: return ENV_PutInitialRightRef(env_, element, mode(entryMode)) != FALSE;
        default: return ENV_PutApplElem(env_, element, mode(entryMode)) != FALSE;
        }
    }

    bool put_instance(InstElem *instance, int32_t entryMode) noexcept
    {
        switch (entryMode) {
        case kAcl: return ENV_PutAccessControlList(env_, instance, mode(entryMode)) != FALSE;
        case kInitialRights: return ENV_PutInitialRights(env_, instance, mode(entryMode)) != FALSE;
        case kCreated:
            if (!give_new_instance_its_list(instance))
                return false;
            [[fallthrough]];
        default: return ENV_PutInstElem(env_, instance, mode(entryMode)) != FALSE;
        }
    }

    // Pass B: the model and the ordinary instances, in list order.
    bool pass_b() noexcept
    {
        if (Arr *log = list_.new_instances()) {
            for (int32_t i = 0; i < log->count; ++i) {
                auto *instance = static_cast<InstElem *>(static_cast<TransactionLogEntry *>(log->items[i])->object);
                if (!put_instance(instance, kCreated))
                    return failed();
            }
            return true;
        }
        for (const PutEntry &entry : list_.entries()) {
            void *object = entry.object;
            if (!object)
                continue;
            bool put = true;
            switch (entry.type) {
            case OBJ_APPLELEM: put = put_element(static_cast<ApplElem *>(object), entry.mode); break;
            case OBJ_APPLATTR:
            case OBJ_APPLREF: put = ENV_PutAccessControlList(env_, object, mode(entry.mode)) != FALSE; break;
            case OBJ_ENUMDEF:
                put = ENV_PutEnumDef(env_, static_cast<EnumDef *>(object), mode(entry.mode)) != FALSE;
                break;
            case OBJ_INSTELEM: {
                auto *instance = static_cast<InstElem *>(object);
                const int32_t base = entry.base;
                if (base == kBaseSubmatrix || base == kBaseLocalColumn || base == kBaseWrittenLast)
                    continue;
                put = put_instance(instance, entry.mode);
                break;
            }
            default: return unknown(object);
            }
            if (!put)
                return failed();
        }
        return true;
    }

    template <typename Object>
    void trace_put(const char *what, const char *name, Object *object, int32_t entryMode) noexcept
    {
        if (varnek::traced(10))
            IVREL_Debug("AoSession_Committranction Put %s <%s> (%p) mode = %d\n", 0, what, name ? name : "",
                        static_cast<void *>(object), static_cast<int>(entryMode));
    }

    // Pass C: submatrices: the instance's row (or rights), then the
    // submatrix with the values of its columns.
    bool pass_c() noexcept
    {
        for (const PutEntry &entry : list_.entries()) {
            void *object = entry.object;
            if (!object)
                continue;
            if (!known_kind(entry.type))
                return unknown(object);
            if (entry.type != OBJ_INSTELEM || entry.mode == kRemoved || entry.base != kBaseSubmatrix)
                continue;
            auto *instance = static_cast<InstElem *>(object);
            // The instance's own row (or rights) first: pass B leaves it.
            if (!put_instance(instance, entry.mode))
                return failed();
            if (put_kind(entry.mode) != 0)
                continue;
            Held<SubMat> submatrix(IE_GetSubMatFromInstElem(instance));
            if (!submatrix)
                continue;
            trace_put("Submatrix", SM_GetName(submatrix, TRUE), submatrix.get(), entry.mode);
            if (!ENV_PutSubMat(env_, submatrix, mode(entry.mode)) || !SM_UnLoad(submatrix))
                return failed();
        }
        return true;
    }

    // Pass D: local columns: the instance's row (or rights), then the
    // column's values unless its submatrix wrote them in pass C.
    bool pass_d() noexcept
    {
        for (const PutEntry &entry : list_.entries()) {
            void *object = entry.object;
            if (!object)
                continue;
            if (!known_kind(entry.type))
                return unknown(object);
            if (entry.type != OBJ_INSTELEM || entry.base != kBaseLocalColumn)
                continue;
            auto *instance = static_cast<InstElem *>(object);
            // The instance's own row (or rights) first: pass B leaves it.
            if (entry.mode != kRemoved && !put_instance(instance, entry.mode))
                return failed();
            if (put_kind(entry.mode) != 0 || list_.values_left(instance))
                continue;
            Held<LocalColumn> column(IE_GetLocalColumnFromInstElem(instance));
            if (!column)
                continue;
            trace_put("LocalColumn", LC_GetName(column, TRUE), column.get(), entry.mode);
            if (!ENV_PutLocalColumn(env_, column, mode(entry.mode)) || !LC_UnLoad(column))
                return failed();
        }
        return true;
    }

    // Pass E: the instances of base element 40, last.
    bool pass_e() noexcept
    {
        for (const PutEntry &entry : list_.entries()) {
            void *object = entry.object;
            if (!object)
                continue;
            if (!known_kind(entry.type))
                return unknown(object);
            if (entry.type != OBJ_INSTELEM || entry.base != kBaseWrittenLast)
                continue;
            auto *instance = static_cast<InstElem *>(object);
            if (entry.mode != kRemoved && IE_IsStored(instance))
                continue;
            if (!ENV_PutInstElem(env_, instance, mode(entry.mode)))
                return failed();
        }
        return true;
    }

    AoSession *session_;
    Environment *env_;
    PutList &list_;
    int32_t flag_ = 0;
    bool sent_ = false;
    int32_t noNewLists_ = -1;  // no_new_lists(): -1 not asked yet, else its answer
};

// The attributes of the environment's elements that name an enumeration
// by its old name name it by the new one (looked up again by that).
void rename_enumeration_in_attributes(Environment *env, const char *old_name, const char *new_name) noexcept
{
    ObjectList *elements = ENV_ListApplElems(env);
    for (int32_t e = 0; elements && e < elements->count; ++e) {
        ObjectList *attributes = AE_ListAttributes(static_cast<ApplElem *>(elements->objects[e]));
        for (int32_t a = 0; attributes && a < attributes->count; ++a) {
            auto *attribute = static_cast<ApplAttr *>(attributes->objects[a]);
            const int32_t type = AA_GetDataType(attribute);
            if (type != DT_ENUM && type != DS_ENUM)
                continue;
            const char *named = AA_GetEnumDefName(attribute, TRUE);
            if (named && std::strcmp(named, old_name) == 0 && !AA_SetEnumDefName(attribute, new_name))
                VARNEK_EVENT();
        }
        ObjectListDelete(attributes);
    }
    ObjectListDelete(elements);
}

// A renamed enumeration of the log entry: the attributes follow the name
// the store now keeps.
void follow_enumeration_rename(Environment *env, const TransactionLogEntry &entry) noexcept
{
    if (!entry.object || !entry.other || getObjType(entry.object) != OBJ_ENUMDEF ||
        getObjType(entry.other) != OBJ_ENUMDEF)
        return;
    const char *now = ED_GetName(static_cast<EnumDef *>(entry.object), TRUE);
    const char *before = ED_GetName(static_cast<EnumDef *>(entry.other), TRUE);
    if (now && before && std::strcmp(now, before) != 0)
        rename_enumeration_in_attributes(env, before, now);
}

// The item delete of a log whose entries gave their objects back: the
// entry's memory is its block's (freed with the log).
ivbool entry_given_back(void *) { return TRUE; }

// Completion after every put worked: removed instances and saved copies
// leave their pools, instances changed through their attributes are
// stored, new elements are loadable from the store, attributes follow
// renamed enumerations; the log goes.  Each entry gives its two objects
// back as soon as it is done with (in log order, as the log's own release
// would): a saved copy is read and freed in one visit, while it is still
// in the cache, rather than met again by a second walk over the log.
void complete(AoSession *session) noexcept
{
    Arr *log = session->log;
    for (int32_t i = 0; i < log->count; ++i) {
        auto *entry = static_cast<TransactionLogEntry *>(log->items[i]);
        if (!entry)
            continue;
        follow_enumeration_rename(session->env, *entry);
        if (entry->op == kCreated && entry->object && kernel_kind(entry->object) == OBJ_APPLELEM) {
            EntryObject element(entry->object);
            if (element)
                AE_SetLoadable(static_cast<ApplElem *>(element.get()), TRUE);
        }
        if (entry->other && kernel_kind(entry->other) == OBJ_INSTELEM) {
            EntryObject other(entry->other);
            auto *instance = static_cast<InstElem *>(other.get());
            Held<ApplElem> element(instance ? IE_GetApplElem(instance) : nullptr);
            if (element)
                AE_RemoveInstElem(element, instance);
        }
        if (entry->object && getObjType(entry->object) == OBJ_INSTATTR) {
            Held<InstElem> instance(IA_GetInstElem(static_cast<InstAttr *>(entry->object)));
            if (instance)
                IE_SetStored(instance, TRUE);
        }
        varnek::release_entry_objects(*entry);
    }
    // Every entry gave its objects back above: the log's own release of
    // its entries has nothing left to do.
    ArrSet(log, ARR_OPT_ITEMDELETE, reinterpret_cast<intptr_t>(&entry_given_back));
    varnek::drop_log(session);
}

// Takes the puts of a log of new instances, each logged once, from the log
// itself: one creation put per entry, in log order, as the general build
// lists them (no entry meets an earlier put of its object).  False, the
// list left empty, when an entry is of another kind or an instance of
// measurement data or base element 40, whose puts the general build lists
// with more care.
bool build_new_instances(AoSession *session, PutList &list) noexcept
{
    Arr *log = session->log;
    for (int32_t i = 0; i < log->count; ++i) {
        const auto *entry = static_cast<const TransactionLogEntry *>(log->items[i]);
        void *object = entry ? entry->object : nullptr;
        if (!object || entry->other || entry->op != kCreated || getObjType(object) != OBJ_INSTELEM)
            return false;
        const int32_t base = IE_GetBeId(static_cast<InstElem *>(object));
        if (base == kBaseSubmatrix || base == kBaseLocalColumn || base == kBaseWrittenLast)
            return false;
    }
    list.take_new_instances(log);
    return true;
}

// Builds the put list from the log, first entry to last; false after
// AO_NO_MEMORY when it cannot be made whole.
bool build(AoSession *session, PutList &list, bool newInstancesOnly) noexcept
{
    if (newInstancesOnly && build_new_instances(session, list))
        return true;
    try {
        LoggedInstances logged(session->log);
        list.reserve(static_cast<size_t>(session->log->count));
        Builder builder(list, logged);
        for (int32_t i = 0; i < session->log->count; ++i) {
            const auto *entry = static_cast<const TransactionLogEntry *>(session->log->items[i]);
            if (entry)
                builder.add(*entry);
        }
        return true;
    } catch (const std::bad_alloc &) {
        VARNEK_REPORT(AO_NO_MEMORY, "Put list of the commit");
        return false;
    }
}

// The calling thread's last report when made: reported again by restore()
// when later reports took its place.
class Cause {
public:
    Cause() noexcept : code_(ERR_GetLast()), parameter_(ERR_GetLastParameter()) {}
    ~Cause() { std::free(parameter_); }
    Cause(const Cause &) = delete;
    Cause &operator=(const Cause &) = delete;

    void restore() const noexcept
    {
        if (code_ == ERR_NO_LAST_CODE)
            return;
        char *now = ERR_GetLastParameter();
        const bool same = ERR_GetLast() == code_ && now && parameter_ && std::strcmp(now, parameter_) == 0;
        std::free(now);
        if (!same)
            VARNEK_REPORT(code_, parameter_ && *parameter_ ? parameter_ : nullptr);
    }

private:
    uint32_t code_;
    char *parameter_;
};

}  // namespace

// ---- the worker --------------------------------------------------------------------

bool varnek::commit_transaction(AoSession *session, bool newInstancesOnly) noexcept
{
    VARNEK_CHECK(AoSessions, session, false);
    ThreadSetSessionId(static_cast<int32_t>(session->id));
    IVREL_Log("AoSession_CommitTransaction %ld start\n", 0, static_cast<long>(session->id));
    bool result = false;
    if (!session->log) {
        VARNEK_REPORT(AO_TRANSACTION_NOT_ACTIVE, nullptr);
    } else if (!session->env) {
        VARNEK_REPORT(AO_NO_OBJECT, "Environment of the session");
        varnek::abort_transaction(session);
    } else {
        // The cause of a failure: the report of the failed step, which
        // the end of the driver's commit and the undo may report after.
        std::optional<Cause> cause;
        {
            PutList list;
            Commit commit(session, list);
            result = build(session, list, newInstancesOnly) && commit.run();
            if (!result)
                cause.emplace();
            // The driver keeps the commit, or gives it up whole.
            result = commit.end(result) && result;
            if (!result && !cause)
                cause.emplace();
        }
        if (result) {
            complete(session);
        } else {
            varnek::abort_transaction(session);
            cause->restore();
        }
    }
    if (varnek::traced(4))
        IVREL_Log("AoSession_CommitTransaction %ld end\n", 0, static_cast<long>(session->id));
    return result;
}

uint64_t varnek::put_entries_listed() noexcept { return g_putEntriesListed.load(std::memory_order_relaxed); }

bool varnek::check_ignore_local_column(AoSession *session, InstElem *instance) noexcept
{
    VARNEK_CHECK(AoSessions, session, false);
    if (!instance) {
        VARNEK_REPORT(AO_NO_OBJECT, "InstElem");
        return false;
    }
    try {
        LoggedInstances logged(session->log);
        return ::check_ignore_local_column(instance, logged);
    } catch (const std::bad_alloc &) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
}

// ---- exports -----------------------------------------------------------------------

extern "C" {

VARNEK_API ivbool AoSession_CommitTransaction(AoSession *session) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("AoSession_CommitTransaction", varnek::print_as<AoSession_Print>, session);
    VARNEK_CHECK(varnek::AoSessions, session, FALSE);
    // Every element of the environment stays with this thread for the
    // commit.
    ObjectList *elements = nullptr;
    if (session->env && session->log) {
        elements = ENV_ListApplElems(session->env);
        AttachObjectList(elements);
    }
    const ivbool result = varnek::commit_transaction(session) ? TRUE : FALSE;
    if (elements) {
        DetachObjectList(elements);
        ObjectListDelete(elements);
    }
    if (!result)
        VARNEK_EVENT();
    varnek::trace_return("AoSession_CommitTransaction", result);
    return result;
}

VARNEK_API ivbool AoSession_CheckIgnoreLocalColumn(AoSession *session, InstElem *instance) noexcept
{
    VARNEK_CHECK_UNFRAMED(varnek::AoSessions, session, FALSE);
    return varnek::check_ignore_local_column(session, instance) ? TRUE : FALSE;
}

}  // extern "C"
