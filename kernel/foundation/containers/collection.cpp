// Collections: named, reference-holding lists of kernel objects with a
// cursor, kept in a growable array of object pointers.  In multi-threaded mode
// a collection is used by the thread that owns it (object ownership).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/containers/collection_cursor.h"
#include "foundation/containers/collection_removals.h"
#include "foundation/containers/collection_scope.h"
#include "foundation/containers/growable_array_work.h"
#include "objects/kind.h"
#include "objects/kind_ops.h"
#include "objects/lock_guard.h"
#include "foundation/threads/native_lock.h"
#include "foundation/text/name_lookup.h"
#include "objects/object_check.h"
#include "objects/owner_thread.h"
#include "objects/report.h"
#include "ivrel_growable_array.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_identifier.h"
#include "ivrel_lock.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "platform/thread.h"

namespace {
class Lookup;
}

struct Collection {
    ObjectHeader header;
    // What a pass over the members of many collections reads of each (its
    // kind above, its slots and holes) lies in the record's first 64 bytes.
    Arr *array;        // slots of object pointers; item delete COL_DeleteArrayItem
    int32_t holes;     // slots taken out but not yet closed (see collection_removals.h)
    char *name;        // owned, may be absent
    char *nameFormat;  // owned printf format with one text argument, may be absent
    ivrel::OwnerThread owner;
    uint32_t flags;
    Lookup *lookup;  // owned search aids of a large collection, may be absent
    // Rises with every change of the slots but an append at the end (see
    // collection_cursor.h); read without the owner's attach, so atomic.
    std::atomic<uint64_t> changes;
    // The block the record was made in with its slot record (see
    // collection_made_in); none for a record allocated alone.
    ivrel::PartBlock *block;
    // The count of the record whose list this is, which follows every change
    // of the members (see collection_set_tally); none for most collections.
    std::atomic<std::atomic<int32_t> *> tally;
};

namespace {

// A collection made in a part block: the record, its slot record, then its
// first slots.
struct CollectionInBlock {
    Collection col;
    Arr array;
};

}  // namespace

// ---- names that collection searches may index -----------------------------------

namespace {

const char *collection_name(void *object)
{
    Collection *col = static_cast<Collection *>(object);
    // A collection without array answers its name compare with a report.
    return col->array ? col->name : nullptr;
}

// Zero until the kinds register, whatever the order of the files' start-up.
// Room for a few compares of every kernel kind.
constexpr int kMaxNameCompares = 64;
ivrel::NameCompare g_nameCompares[kMaxNameCompares];
std::atomic<int> g_nameCompareCount{0};
std::mutex g_nameCompareLock;
std::atomic<uint64_t> g_namesGeneration{0};

const ivrel::NameCompareRegistration kCollectionNames{
    {reinterpret_cast<ArrKeyCompareFunc>(reinterpret_cast<void (*)()>(&COL_CompareName)), OBJ_COLLECTION,
     &collection_name}};

}  // namespace

namespace ivrel {

void register_name_compare(const NameCompare &kind) noexcept
{
    std::lock_guard<std::mutex> guard(g_nameCompareLock);
    const int count = g_nameCompareCount.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i)
        if (g_nameCompares[i].compare == kind.compare)
            return;
    if (count == kMaxNameCompares) {
        // Registration runs while the library loads, before the error
        // facility, and nothing may go to the program's standard error: a
        // compare left out is searched without an index, only slower.
        return;
    }
    g_nameCompares[count] = kind;
    g_nameCompareCount.store(count + 1, std::memory_order_release);
}

const NameCompare *name_compare_of(ArrKeyCompareFunc compare) noexcept
{
    const int count = g_nameCompareCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        if (g_nameCompares[i].compare == compare)
            return &g_nameCompares[i];
    return nullptr;
}

namespace {

// Announcements without a type, and those of each kernel type code (the
// codes from OBJ_APPLATTR on; the others count as without a type).
constexpr uint32_t kFirstTyped = OBJ_APPLATTR;
constexpr uint32_t kTypedCount = 32;
std::atomic<uint64_t> g_untypedGeneration{0};
std::atomic<uint64_t> g_typedGeneration[kTypedCount];

bool typed(uint32_t objectType) { return objectType >= kFirstTyped && objectType - kFirstTyped < kTypedCount; }

}  // namespace

void names_changed() noexcept
{
    g_untypedGeneration.fetch_add(1, std::memory_order_acq_rel);
    g_namesGeneration.fetch_add(1, std::memory_order_acq_rel);
}

void names_changed(uint32_t objectType) noexcept
{
    if (!typed(objectType)) {
        names_changed();
        return;
    }
    g_typedGeneration[objectType - kFirstTyped].fetch_add(1, std::memory_order_acq_rel);
    g_namesGeneration.fetch_add(1, std::memory_order_acq_rel);
}

uint64_t names_generation() noexcept { return g_namesGeneration.load(std::memory_order_acquire); }

uint64_t names_generation(uint32_t objectType) noexcept
{
    if (!typed(objectType))
        return names_generation();
    // Both counts only grow: their sum changes whenever either does.
    return g_untypedGeneration.load(std::memory_order_acquire) +
           g_typedGeneration[objectType - kFirstTyped].load(std::memory_order_acquire);
}

}  // namespace ivrel

// ---- search aids of large collections ---------------------------------------------

namespace {

// Collections of at most this many slots are searched slot by slot: they
// never carry search aids.
constexpr int32_t kIndexAbove = 32;
// Slots taken from the middle before the members' positions are numbered
// anew (each one costs a shift of the gaps after it).
constexpr size_t kMaxGaps = 1024;

// The folding of strcasecompare: 'A'..'Z' and 0xC1..0xDA go 0x20 higher.
std::string folded(const char *text)
{
    std::string result(text);
    for (char &c : result) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u >= 0x41 && u <= 0x5A) || (u >= 0xC1 && u <= 0xDA))
            c = static_cast<char>(u + 0x20);
    }
    return result;
}

// What a slot taken out but not yet closed holds: never an element.
char g_holeMark;
void *const kHole = &g_holeMark;

// Slots walked so far to number them for the search aids or to close holes.
std::atomic<uint64_t> g_slotWalks{0};

void count_walk(int64_t slots) { g_slotWalks.fetch_add(static_cast<uint64_t>(slots), std::memory_order_relaxed); }

// Members entered into the search aids' member parts so far.
std::atomic<uint64_t> g_membersEntered{0};

// Where one object stands among the slots.
struct Occurrences {
    int64_t first;  // positions, see Lookup::base
    int64_t last;
    int32_t count;
};

// The search aids of one collection: which slots hold an object, and which
// slot first holds a name.  Each part is made by the first search that needs
// it and then kept up to date while slots are added at the end or taken out
// (one at a time); any other change of the slots drops it until the next
// search.  Positions only grow: slot i stands at position base + i plus the
// number of gaps before it, where a gap is the position of a slot taken from
// the middle since the members were last built.  So taking the first slot
// only moves the base, and taking one from the middle records a gap instead
// of renumbering the slots after it (a thread that gives up its objects in
// the order it took them would otherwise rebuild the aids once per object).
// Building and updating may throw std::bad_alloc: the caller then drops the
// part.
class Lookup {
public:
    int64_t base = 0;
    std::vector<int64_t> gaps;  // ascending, all above base

    bool membersReady = false;
    int32_t empties = 0;  // empty slots (their searches walk the slots)
    std::unordered_map<void *, Occurrences> members;

    bool namesReady = false;
    const ivrel::NameCompare *kind = nullptr;
    int32_t mode = 0;                                // STRCMP_EXACT or STRCMP_IGNORE_CASE
    uint64_t generation = 0;                         // of the names when they were read
    int64_t firstUnanswered = -1;                    // first slot the compare would report on
    std::unordered_map<std::string, int64_t> names;  // name -> first position

    void build_members(void *const *slots, int32_t count)
    {
        if (!gaps.empty()) {
            // The names were read with the gaps: their positions go too.
            gaps.clear();
            namesReady = false;
        }
        members.clear();
        membersReady = false;
        empties = 0;
        count_walk(count);
        members.reserve(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i)
            if (slots[i] != kHole)
                add_member(slots[i], base + i);
        membersReady = true;
    }

    void build_names(void *const *slots, int32_t count, const ivrel::NameCompare *nameKind, int32_t nameMode)
    {
        names.clear();
        namesReady = false;
        kind = nameKind;
        mode = nameMode;
        generation = ivrel::names_generation(kind->objectType);
        firstUnanswered = -1;
        count_walk(count);
        names.reserve(static_cast<size_t>(count));
        if (!membersReady)
            gaps.clear();
        size_t gap = 0;
        int64_t position = base;
        for (int32_t i = 0; i < count; ++i, ++position) {
            for (; gap < gaps.size() && gaps[gap] == position; ++gap)
                ++position;
            if (slots[i] != kHole)
                add_name(slots[i], position);
        }
        namesReady = true;
    }

    // The slot index of a position the aids gave.
    int32_t index_of(int64_t position) const
    {
        const auto before = std::lower_bound(gaps.begin(), gaps.end(), position) - gaps.begin();
        return static_cast<int32_t>(position - base - before);
    }

    // The slot at index was added as the last one.
    void appended(void *element, int32_t index)
    {
        const int64_t position = base + index + static_cast<int64_t>(gaps.size());
        if (membersReady)
            add_member(element, position);
        if (namesReady)
            add_name(element, position);
    }

    // The slot at index of count slots was taken out.
    void removed(void *element, int32_t index, int32_t count)
    {
        namesReady = false;
        if (!membersReady)
            return;
        if (count == 1) {
            // The last slot went: the member part goes with its room, and
            // is made again by the next search that needs it rather than
            // kept up by every slot added meanwhile (a collection emptied
            // and filled again, as the undo of many removals fills it,
            // need not be searched at all).
            drop_members();
            return;
        }
        const bool firstSlot = index == 0, lastSlot = index == count - 1;
        int64_t position;
        if (firstSlot) {
            // Gaps at the front are passed over; the base moves behind the slot.
            size_t front = 0;
            for (position = base; front < gaps.size() && gaps[front] == position; ++front)
                ++position;
            gaps.erase(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(front));
            base = position + 1;
            if (lastSlot)
                gaps.clear();  // nothing is left above the base
        } else if (lastSlot) {
            position = base + index + static_cast<int64_t>(gaps.size());
            // The gaps right below the slot taken off now lie above the last
            // slot: they go, so that every gap lies below the last slot (the
            // position of an appended slot counts on it).
            for (int64_t below = position - 1; !gaps.empty() && gaps.back() == below; --below)
                gaps.pop_back();
        } else {
            if (gaps.size() >= kMaxGaps)
                close_gaps();
            // The first j with gaps[j] - j above base + index: j gaps stand
            // before the slot.
            size_t low = 0, high = gaps.size();
            while (low < high) {
                const size_t middle = (low + high) / 2;
                if (gaps[middle] - static_cast<int64_t>(middle) > base + index)
                    high = middle;
                else
                    low = middle + 1;
            }
            position = base + index + static_cast<int64_t>(low);
            gaps.insert(gaps.begin() + static_cast<std::ptrdiff_t>(low), position);
        }
        forget_occurrence(element, position);
    }

    // The slot at the position was left as a hole: the other slots keep
    // their positions.
    void punched(void *element, int64_t position)
    {
        namesReady = false;
        if (membersReady)
            forget_occurrence(element, position);
    }

    void drop_members()
    {
        std::unordered_map<void *, Occurrences>().swap(members);
        membersReady = false;
        empties = 0;
        gaps.clear();
        base = 0;
    }

    void reordered()
    {
        membersReady = false;
        namesReady = false;
        gaps.clear();
    }

private:
    void forget_occurrence(void *element, int64_t position)
    {
        if (!element) {
            --empties;
            return;
        }
        auto it = members.find(element);
        if (it == members.end()) {
            membersReady = false;
            return;
        }
        Occurrences &at = it->second;
        if (at.count == 1) {
            members.erase(it);
        } else if (at.count == 2 && (position == at.first || position == at.last)) {
            at.first = at.last = position == at.first ? at.last : at.first;
            at.count = 1;
        } else {
            membersReady = false;  // the occurrence in between is not known
        }
    }

    // Numbers the members' positions without gaps again (the names are not
    // ready while gaps are taken).
    void close_gaps()
    {
        count_walk(static_cast<int64_t>(members.size()));
        for (auto &[element, at] : members) {
            at.first = base + index_of(at.first);
            at.last = base + index_of(at.last);
        }
        gaps.clear();
    }

    void add_member(void *element, int64_t position)
    {
        if (!element) {
            ++empties;
            return;
        }
        g_membersEntered.fetch_add(1, std::memory_order_relaxed);
        auto [it, added] = members.try_emplace(element, Occurrences{position, position, 1});
        if (!added) {
            it->second.last = position;
            ++it->second.count;
        }
    }

    void add_name(void *element, int64_t position)
    {
        const char *name = element && getObjType(element) == kind->objectType ? kind->name(element) : nullptr;
        if (!name) {
            if (firstUnanswered < 0)
                firstUnanswered = position;
            return;
        }
        if (mode == STRCMP_IGNORE_CASE)
            names.try_emplace(folded(name), position);
        else
            names.try_emplace(name, position);
    }
};

}  // namespace

namespace {

constexpr uint32_t kNeverAttach = 0x2;  // the thread registry's own lists
constexpr uint32_t kLeavesHoles = 0x4;  // removals by object leave holes
constexpr uint32_t kSharedName = 0x8;   // the name is the maker's text: never freed
constexpr const char *kMissing = "Collection";
constexpr const char *kAttachedName = "attached";

struct CollectionKind {
    using Record = Collection;
    using Operations = ivrel::Operations<COL_Copy, COL_Delete, COL_Print, COL_IncreaseRef>;
    static constexpr uint32_t type = OBJ_COLLECTION;
    static constexpr const char *shortWord = "COL";
    static constexpr const char *missing = kMissing;

    static void teardown(Collection *col) noexcept;
    static ivrel::PartBlock *block_of(Collection *col) noexcept { return col->block; }
};
using Collections = ivrel::Kind<CollectionKind>;

void close_holes(Collection *col) noexcept;

void CollectionKind::teardown(Collection *col) noexcept
{
    close_holes(col);
    // A record's list goes only after the record has given it up; should it
    // go before, the tally loses its members first.
    if (std::atomic<int32_t> *tally = col->tally.exchange(nullptr, std::memory_order_acq_rel); tally && col->array)
        tally->fetch_sub(col->array->count, std::memory_order_acq_rel);
    if (col->array)
        ArrDestroy(col->array);
    // After the elements: giving them back may have searched the collection.
    delete col->lookup;
    free(col->nameFormat);
    if (!(col->flags & kSharedName))
        free(col->name);
}

constexpr ivrel::KindOps kCollectionOps{
    .type = OBJ_COLLECTION,
    // Reached through the kind of a collection: the field is read and set
    // as COL_GetUsedByThread and COL_SetUsedByThread do after their check.
    .owner = [](void *col) noexcept { return static_cast<Collection *>(col)->owner.get(); },
    .set_owner = [](void *col, uint32_t threadId) noexcept { static_cast<Collection *>(col)->owner.set(threadId); },
    .name = [](void *col) noexcept -> const char * { return COL_GetName(static_cast<Collection *>(col), TRUE); },
};

// The calling thread takes the collection before it uses it (the thread
// registry's own lists excepted).
void attach_for_use(Collection *col)
{
    if (col->flags & kNeverAttach)
        return;
    // The id asked once: the attach is given it.
    const uint32_t self = plat::thread_id();
    if (!col->owner.is(self))
        ivrel::attach_object_as(col, self);
}

// Type code, array and attach rule of the operations that work on the
// elements.  Reports and answers false when the collection is not usable.
// Unless the operation copes with them, the holes left by removals are
// closed first (after the attach: only the owner changes the slots).
bool usable(Collection *col, bool attach, bool keepHoles, int32_t line)
{
    if (!ivrel::check_object(col, OBJ_COLLECTION, kMissing, "expected: COL, input: %d", __FILE__, line))
        return false;
    if (!col->array) {
        ivrel::report(AO_NO_ARRAY, __FILE__, line, col->name);
        return false;
    }
    if (attach)
        attach_for_use(col);
    if (!keepHoles)
        close_holes(col);
    return true;
}

#define COL_USE(col, failure)                                                                                          \
    do {                                                                                                               \
        if (!usable((col), true, false, __LINE__))                                                                     \
            return failure;                                                                                            \
    } while (0)

// The operations that append or remove by object: holes stay.
#define COL_USE_KEEPING_HOLES(col, failure)                                                                            \
    do {                                                                                                               \
        if (!usable((col), true, true, __LINE__))                                                                      \
            return failure;                                                                                            \
    } while (0)

#define COL_USE_NO_ATTACH(col, failure)                                                                                \
    do {                                                                                                               \
        if (!usable((col), false, true, __LINE__))                                                                     \
            return failure;                                                                                            \
    } while (0)

const ObjectHeader *header_of(const void *object) { return static_cast<const ObjectHeader *>(object); }

void **slots(Collection *col) { return col->array->items; }
int32_t count_of(Collection *col) { return col->array->count; }

// The members (count less holes) changed by `delta`: the tally learns of it
// before anything else happens, as a member given back may reach the
// tally's record.
void tally_change(Collection *col, int32_t delta)
{
    if (std::atomic<int32_t> *tally = col->tally.load(std::memory_order_acquire))
        tally->fetch_add(delta, std::memory_order_acq_rel);
}

// ---- keeping the search aids in step with the slots ----

// Runs a change of the search aids; when memory runs out they are dropped
// (the searches then walk the slots until they can be made again).
template <typename Change>
[[gnu::noinline]] void change_lookup(Collection *col, Change change) noexcept
{
    try {
        change(*col->lookup);
    } catch (...) {
        delete col->lookup;
        col->lookup = nullptr;
    }
}

// The same, asked inline: most collections carry no search aids.
template <typename Change>
inline void update_lookup(Collection *col, Change change) noexcept
{
    if (col->lookup)
        change_lookup(col, change);
}

// A change of the slots other than an append at the end: searches that keep
// their own aids over the slots learn of it by collection_changes.
void note_changed(Collection *col) noexcept { col->changes.fetch_add(1, std::memory_order_release); }

void note_appended(Collection *col, void *element)
{
    update_lookup(col, [&](Lookup &l) { l.appended(element, count_of(col) - 1); });
}

void note_removed(Collection *col, void *element, int32_t index, int32_t countBefore)
{
    note_changed(col);
    update_lookup(col, [&](Lookup &l) { l.removed(element, index, countBefore); });
}

void note_reordered(Collection *col)
{
    note_changed(col);
    update_lookup(col, [](Lookup &l) { l.reordered(); });
}

// Closes the holes: the slots that stay move together in their order, and
// the cursor stands where the removals one by one would have left it (on the
// slot after the last one taken out, or on the last slot).  Nothing is
// allocated; the search aids are made anew when next needed.
void close_holes(Collection *col) noexcept
{
    if (!col->holes || !col->array)
        return;
    Arr *array = col->array;
    const int32_t count = array->count, cursor = array->cursor;
    count_walk(count);
    const bool cursorOnHole = cursor >= 0 && cursor < count && array->items[cursor] == kHole;
    int32_t kept = 0, cursorAt = cursor >= count ? cursor - col->holes : 0;
    for (int32_t i = 0; i < count; ++i) {
        if (i == cursor)
            cursorAt = kept;
        if (array->items[i] != kHole)
            array->items[kept++] = array->items[i];
    }
    std::memset(array->items + kept, 0, static_cast<size_t>(count - kept) * sizeof(void *));
    array->count = kept;
    if (cursorOnHole && cursorAt == kept && kept >= 1)
        cursorAt = kept - 1;
    array->cursor = cursor < 0 ? cursor : cursorAt;
    col->holes = 0;
    note_reordered(col);
}

// The search aids with the member part ready; nullptr for a small
// collection, one with empty slots, or when memory runs out.
Lookup *member_lookup(Collection *col) noexcept
{
    const int32_t count = count_of(col);
    if (count <= kIndexAbove)
        return nullptr;
    if (!col->lookup && !(col->lookup = new (std::nothrow) Lookup))
        return nullptr;
    if (!col->lookup->membersReady)
        update_lookup(col, [&](Lookup &l) { l.build_members(slots(col), count); });
    Lookup *l = col->lookup;
    return l && l->membersReady && l->empties == 0 ? l : nullptr;
}

// The object to store for an adding operation: the object itself with a new
// reference (byRef), or its copy.  nullptr after a report when no copy can
// be made; the object has no copy operation (AO_NO_COPY_FUNCTION) or the copy
// failed (AO_EVENT).
void *take_for_storing(void *object, ivbool byRef)
{
    if (byRef) {
        increaseRef(object);
        return object;
    }
    ObjCopyFunc copy = header_of(object)->copy;
    if (!copy) {
        char text[64];
        snprintf(text, sizeof text, "object type %d", static_cast<int>(header_of(object)->ObjType));
        IVREL_REPORT(AO_NO_COPY_FUNCTION, text);
        return nullptr;
    }
    void *duplicate = copy(object);
    if (!duplicate)
        IVREL_EVENT();
    return duplicate;
}

// Appends (or inserts at the cursor) the object or its copy.
bool store(Collection *col, void *object, ivbool byRef, bool insert)
{
    void *stored = take_for_storing(object, byRef);
    if (!stored)
        return false;
    void *placed =
        insert ? ArrInsert(col->array, stored, ARR_MODE_BYREF) : ArrAppend(col->array, stored, ARR_MODE_BYREF);
    if (!placed) {
        IVREL_REPORT(AO_ARRAY_ERROR, col->name);
        releaseRef(stored);
        return false;
    }
    tally_change(col, 1);
    // Both leave the cursor on the new slot.
    if (col->array->cursor == count_of(col) - 1)
        note_appended(col, stored);
    else
        note_reordered(col);
    return true;
}

// Membership scan: moves the cursor from 0 upwards comparing pointers and
// stops at the end or at the first empty slot.
bool scan_for(Collection *col, void *object)
{
    const int32_t count = count_of(col);
    if (Lookup *l = member_lookup(col)) {
        // Without empty slots the scan ends at the first occurrence or on
        // the last slot.
        auto it = l->members.find(object);
        if (it == l->members.end()) {
            ArrMoveAbsolute(col->array, count - 1);
            return false;
        }
        ArrMoveAbsolute(col->array, l->index_of(it->second.first));
        return true;
    }
    int32_t i = 0;
    bool found = false;
    for (; i < count; ++i) {
        void *element = slots(col)[i];
        if (!element)
            break;
        if (element == object) {
            found = true;
            break;
        }
    }
    if (count > 0)
        ArrMoveAbsolute(col->array, i < count ? i : count - 1);
    return found;
}

bool add_unless_member(Collection *col, void *object, ivbool byRef)
{
    if (scan_for(col, object))
        return true;
    return store(col, object, byRef, false);
}

// Adds every non-empty entry of the list (unless a member already, when
// asked); each entry is fetched with a reference that is given back after.
bool add_list(Collection *col, ObjectList *list, ivbool byRef, bool unlessMember)
{
    const int32_t count = ObjectListGetCount(list);
    for (int32_t i = 0; i < count; ++i) {
        void *object = ObjectListGet(list, i);
        if (!object)
            continue;
        const bool ok = unlessMember ? add_unless_member(col, object, byRef) : store(col, object, byRef, false);
        releaseRef(object);
        if (!ok)
            return false;
    }
    return true;
}

// The element with a reference added for the caller.
void *with_reference(void *element)
{
    increaseRef(element);
    return element;
}

// The index rules of ArrLoop: a first index outside the collection becomes 0,
// a last index not above the first or beyond the collection the last index.
void loop_range(int32_t count, int32_t &first, int32_t &last)
{
    if (first < 0 || first >= count)
        first = 0;
    if (last <= first || last >= count)
        last = count - 1;
}

// Deletes the slot at the cursor: an element gives back its reference, an
// empty slot is just taken out.
void drop_current(Collection *col)
{
    Arr *array = col->array;
    if (array->cursor < 0 || array->cursor >= array->count || (array->flags & ARR_FLAG_DESTROYING))
        return;
    // As ArrDelete does, but the search aids learn of the change before the
    // element's reference goes (giving it back may reach this collection).
    const int32_t index = array->cursor, countBefore = array->count;
    void *element = array->items[index];
    ArrRemove(array);
    tally_change(col, -1);
    note_removed(col, element, index, countBefore);
    if (element)
        COL_DeleteArrayItem(element);
}

// Takes the element out of the slot at index, leaving a hole, and gives back
// its reference; the cursor stands on the hole.  The holes are closed when
// they have become as many as the slots that stay, so that each removal
// costs the same on average whatever the size.
void punch_hole(Collection *col, int32_t index, int64_t position)
{
    Arr *array = col->array;
    void *element = array->items[index];
    array->items[index] = kHole;
    array->cursor = index;
    ++col->holes;
    tally_change(col, -1);
    note_changed(col);
    update_lookup(col, [&](Lookup &lookup) { lookup.punched(element, position); });
    if (col->holes >= array->count - col->holes)
        close_holes(col);
    COL_DeleteArrayItem(element);
}

// Walks from the last slot down to 0, dropping the empty slots met on the
// way and the slots holding the object (all of them, or only the first met).
bool remove_backwards(Collection *col, void *object, bool all)
{
    Lookup *l = all ? nullptr : member_lookup(col);
    if (l) {
        // Without empty slots the walk meets only the last occurrence, or
        // ends on the first slot.
        auto it = l->members.find(object);
        if (it == l->members.end()) {
            ArrMoveAbsolute(col->array, 0);
            return false;
        }
        const int32_t index = l->index_of(it->second.last);
        // The last slot is taken off the end (an object given up right after
        // it was taken, the common case), any other leaves a hole.
        if ((col->flags & kLeavesHoles) && index < count_of(col) - 1) {
            punch_hole(col, index, it->second.last);
            return true;
        }
        ArrMoveAbsolute(col->array, index);
        drop_current(col);
        return true;
    }
    close_holes(col);
    bool removed = false;
    for (int32_t i = count_of(col) - 1; i >= 0; --i) {
        ArrMoveAbsolute(col->array, i);
        void *element = slots(col)[i];
        if (!element) {
            drop_current(col);
        } else if (element == object) {
            drop_current(col);
            removed = true;
            if (!all)
                break;
        }
    }
    return removed;
}

// ArrFind by a registered name compare through the name index, where the
// index gives what ArrFind's walk from the first slot would: the array has
// no compare callback (ArrFind would sort it) and is not searched binary,
// the key is a plain name (exact or ignoring case), and every slot before
// the hit answers the compare without a report.  The hit is confirmed by the
// compare itself.  False when ArrFind must search; else the element found,
// or nullptr, with the cursor moved as ArrFind moves it.
bool find_by_name(Collection *col, void *key, ArrKeyCompareFunc compare, void *extra, void *&found)
{
    Arr *array = col->array;
    const int32_t count = array->count;
    const int32_t nameMode = static_cast<int32_t>(reinterpret_cast<intptr_t>(extra));
    if (count <= kIndexAbove || array->compare || !key || !compare)
        return false;
    if ((array->flags & ARR_FLAG_SORTED) && count > 8)
        return false;  // ArrFind's binary search
    if (nameMode != STRCMP_EXACT && nameMode != STRCMP_IGNORE_CASE)
        return false;
    const char *name = static_cast<const char *>(key);
    if (strcmp(name, "*") == 0)
        return false;  // matches a nameless collection
    const ivrel::NameCompare *kind = ivrel::name_compare_of(compare);
    if (!kind)
        return false;
    if (!col->lookup && !(col->lookup = new (std::nothrow) Lookup))
        return false;
    Lookup *l = col->lookup;
    if (!l->namesReady || l->kind != kind || l->mode != nameMode ||
        l->generation != ivrel::names_generation(kind->objectType))
        update_lookup(col, [&](Lookup &lookup) { lookup.build_names(slots(col), count, kind, nameMode); });
    l = col->lookup;
    if (!l || !l->namesReady)
        return false;
    int64_t hit = -1;
    try {
        auto it = nameMode == STRCMP_IGNORE_CASE ? l->names.find(folded(name)) : l->names.find(name);
        if (it != l->names.end())
            hit = it->second;
    } catch (...) {
        return false;
    }
    if (l->firstUnanswered >= 0 && (hit < 0 || l->firstUnanswered < hit))
        return false;
    if (hit < 0) {
        found = nullptr;
        return true;
    }
    const int32_t index = l->index_of(hit);
    void *element = slots(col)[index];
    if (compare(element, key, extra) != 0) {
        // A name changed unannounced: the walk decides.
        l->namesReady = false;
        return false;
    }
    found = ArrMoveAbsolute(array, index);
    return true;
}

// A name format is used only when it holds at most one text conversion
// ("%s" with optional flags, width and precision) besides "%%": a fixed
// heading is printed as it stands.
bool valid_name_format(const char *format)
{
    int conversions = 0;
    for (const char *p = format; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        while (*p && strchr("-+ #0", *p))
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9')
                ++p;
        }
        if (*p != 's')
            return false;
        ++conversions;
    }
    return conversions <= 1;
}

// A collection that is the same instance as the object: the same pointer,
// or two instances with equal ids whose elements are one or share a name.
// Without the instance kind there are no instances to compare.
bool same_instance(void *element, void *object)
{
    if (element == object)
        return true;
    if (getObjType(element) != OBJ_INSTELEM || getObjType(object) != OBJ_INSTELEM)
        return false;
    const ivrel::KindOps *instances = ivrel::kind_ops(OBJ_INSTELEM);
    if (!instances || !instances->id || !instances->element)
        return false;
    const T_LONGLONG idA = instances->id(object);
    const T_LONGLONG idB = instances->id(element);
    if (idA.low != idB.low || idA.high != idB.high)
        return false;
    void *elemA = instances->element(object);
    void *elemB = instances->element(element);
    bool same = elemA == elemB;
    if (!same && elemA && elemB) {
        const ivrel::KindOps *elements = ivrel::kind_ops(OBJ_APPLELEM);
        if (elements && elements->name && elements->compare_name)
            same = elements->compare_name(elemB, elements->name(elemA), 0) == 0;
    }
    releaseRef(elemA);
    releaseRef(elemB);
    return same;
}

}  // namespace

IVREL_REGISTER_KIND(kCollectionOps)

namespace {

// An empty collection of that name with its slot array, owned by no thread
// yet; none after the report when memory runs out.
Collection *make_collection(const char *name) noexcept
{
    Collection *col = Collections::create();
    if (!col) {
        IVREL_REPORT(AO_NO_MEMORY, kMissing);
        IVREL_EVENT();
        return nullptr;
    }
    if (name && !(col->name = strclone(name))) {
        IVREL_EVENT();
        Collections::destroy(col);
        return nullptr;
    }
    col->array = ArrCreate(sizeof(void *));
    if (!col->array) {
        IVREL_EVENT();
        Collections::destroy(col);
        return nullptr;
    }
    ArrSet(col->array, ARR_OPT_ITEMDELETE, reinterpret_cast<intptr_t>(&COL_DeleteArrayItem));
    return col;
}

}  // namespace

extern "C" IVREL_API Collection *COL_Create(const char *name) noexcept
{
    Collection *col = make_collection(name);
    if (!col)
        return nullptr;
    if (name && strcmp(name, kAttachedName) == 0)
        col->owner.set(plat::thread_id());
    else
        AttachObject(col);
    return col;
}

extern "C" IVREL_API ivbool COL_Delete(Collection *col) noexcept
{
    IVREL_CHECK_KIND(Collections, col, FALSE);
    return Collections::release(col);
}

// Not noexcept: the thread's end unwinds through this frame.
extern "C" IVREL_API void COL_DeleteThread(void *col)
{
    COL_Delete(static_cast<Collection *>(col));
    EndThread();
}

extern "C" IVREL_API ivbool COL_IncreaseRef(Collection *col) noexcept
{
    IVREL_CHECK_KIND(Collections, col, FALSE);
    Collections::increase(col);
    return TRUE;
}

extern "C" IVREL_API ivbool COL_DeleteArrayItem(void *element) noexcept
{
    if (!element) {
        IVREL_REPORT(AO_NO_OBJECT, "toDelete");
        return TRUE;
    }
    ObjDeleteFunc del = header_of(element)->deleteObj;
    if (del && !del(element))
        IVREL_EVENT();
    return TRUE;  // the element is never freed by the array
}

extern "C" IVREL_API ivbool COL_CopyArrayElement(void *element, void *targetArray) noexcept
{
    if (!element) {
        IVREL_REPORT(AO_NO_OBJECT, "unknown");
        return FALSE;
    }
    void *duplicate = take_for_storing(element, FALSE);
    if (!duplicate)
        return FALSE;
    if (!ArrAppend(static_cast<Arr *>(targetArray), duplicate, ARR_MODE_BYREF)) {
        IVREL_REPORT(AO_ARRAY_ERROR, "COL_CopyArrayElement");
        releaseRef(duplicate);
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API Collection *COL_Copy(Collection *col) noexcept
{
    COL_USE(col, nullptr);
    Collection *copy = COL_Create(nullptr);
    if (!copy) {
        IVREL_EVENT();
        return nullptr;
    }
    if (col->name && !(copy->name = strclone(col->name)))
        IVREL_EVENT();
    const int32_t count = count_of(col);
    for (int32_t i = 0; i < count; ++i) {
        if (!COL_CopyArrayElement(slots(col)[i], copy->array)) {
            IVREL_EVENT();
            break;  // what was copied so far is kept
        }
    }
    return copy;
}

extern "C" IVREL_API ivbool COL_Print(Collection *col) noexcept
{
    if (!col || getObjType(col) != OBJ_COLLECTION) {
        IVREL_Debug(col ? "COL_Print: Wrong Object Type.\n" : "COL_Print: No Object.\n", 0);
        IVREL_CHECK_OBJ(col, OBJ_COLLECTION, kMissing, "COL", FALSE);
    }
    if (!col->array) {
        IVREL_Debug("COL_Print: No Value List.\n", 0);
        IVREL_REPORT(AO_NO_ARRAY, col->name);
        return FALSE;
    }
    attach_for_use(col);
    close_holes(col);
    if (col->nameFormat && valid_name_format(col->nameFormat))
        IVREL_Debug(col->nameFormat, 0, col->name ? col->name : "");
    else if (col->name)
        IVREL_Debug("COL: %s\n", 0, col->name);
    const int32_t count = count_of(col);
    if (count == 0) {
        IVREL_Debug("COL_Print: Empty Value List.\n", 0);
        return FALSE;
    }
    for (int32_t i = 0; i < count; ++i) {
        void *element = slots(col)[i];
        if (element && header_of(element)->print)
            header_of(element)->print(element);
    }
    return TRUE;
}

extern "C" IVREL_API int32_t COL_GetCount(Collection *col) noexcept
{
    if (!col)
        return 0;
    COL_USE_NO_ATTACH(col, 0);
    return count_of(col) - col->holes;
}

extern "C" IVREL_API char *COL_GetName(Collection *col, ivbool share) noexcept
{
    IVREL_CHECK_OBJ(col, OBJ_COLLECTION, kMissing, "COL", nullptr);
    if (!col->name)
        return nullptr;
    return share ? col->name : strclone(col->name);
}

extern "C" IVREL_API ivbool COL_SetName(Collection *col, const char *name) noexcept
{
    COL_USE(col, FALSE);
    ivrel::names_changed();
    if (!(col->flags & kSharedName))
        free(col->name);
    col->flags &= ~kSharedName;
    col->name = nullptr;
    if (!name)
        return FALSE;
    if (!(col->name = strclone(name))) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API ivbool COL_SetNameFormat(Collection *col, const char *format) noexcept
{
    COL_USE(col, FALSE);
    free(col->nameFormat);
    if (!(col->nameFormat = strclone(format ? format : ""))) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API int32_t COL_CompareName(Collection *col, const char *key, int32_t mode) noexcept
{
    if (!ivrel::check_object(col, OBJ_COLLECTION, kMissing, "Expected: COL, input: %d", __FILE__, __LINE__))
        return STRCMP_NO_COMPARISON;
    COL_USE(col, STRCMP_NO_COMPARISON);
    if (!col->name) {
        if (!key || strcmp(key, "*") == 0)
            return 0;
        IVREL_REPORT(AO_NO_NAME, kMissing);
        return STRCMP_NO_COMPARISON;
    }
    return StringCompare(col->name, key, mode);
}

extern "C" IVREL_API uint32_t COL_GetUsedByThread(Collection *col) noexcept
{
    IVREL_CHECK_OBJ(col, OBJ_COLLECTION, kMissing, "COL", 0);
    return col->owner.get();
}

extern "C" IVREL_API ivbool COL_SetUsedByThread(Collection *col, uint32_t threadId) noexcept
{
    IVREL_CHECK_OBJ(col, OBJ_COLLECTION, kMissing, "COL", FALSE);
    col->owner.set(threadId);
    return TRUE;
}

extern "C" IVREL_API ivbool COL_SetAttachFlag(Collection *col) noexcept
{
    IVREL_CHECK_OBJ(col, OBJ_COLLECTION, kMissing, "COL", FALSE);
    col->flags |= kNeverAttach;
    return TRUE;
}

extern "C" IVREL_API ivbool COL_SetBlocksize(Collection *col, int32_t blockSize) noexcept
{
    COL_USE(col, FALSE);
    ArrSet(col->array, ARR_OPT_BLOCKSIZE, blockSize);
    return TRUE;
}

extern "C" IVREL_API ivbool COL_SetCompare(Collection *col, ArrCompareFunc compare) noexcept
{
    COL_USE(col, FALSE);
    ArrSet(col->array, ARR_OPT_COMPARE, reinterpret_cast<intptr_t>(compare));
    return TRUE;
}

extern "C" IVREL_API ivbool COL_SetKeyChanged(Collection *col) noexcept
{
    COL_USE(col, FALSE);
    ArrSet(col->array, ARR_OPT_SORTED, 0);
    // Aids that keep the members by their keys learn of it here.
    note_changed(col);
    return TRUE;
}

extern "C" IVREL_API ivbool COL_Sort(Collection *col, ArrCompareFunc compare) noexcept
{
    COL_USE(col, FALSE);
    if (compare)
        ArrSet(col->array, ARR_OPT_COMPARE, reinterpret_cast<intptr_t>(compare));
    if (!ArrGet(col->array, ARR_OPT_SORTED))
        note_reordered(col);
    ArrSort(col->array);
    return TRUE;
}

extern "C" IVREL_API ivbool COL_AppendObject(Collection *col, void *object, ivbool byRef) noexcept
{
    COL_USE_KEEPING_HOLES(col, FALSE);
    return !object || store(col, object, byRef, false);
}

extern "C" IVREL_API ivbool COL_AddObject(Collection *col, void *object, ivbool byRef) noexcept
{
    COL_USE(col, FALSE);
    return !object || add_unless_member(col, object, byRef);
}

extern "C" IVREL_API ivbool COL_InsertObject(Collection *col, void *object, ivbool byRef) noexcept
{
    COL_USE(col, FALSE);
    return !object || store(col, object, byRef, true);
}

extern "C" IVREL_API ivbool COL_ModifyObject(Collection *col, void *object, ivbool byRef) noexcept
{
    COL_USE(col, FALSE);
    void **slot = reinterpret_cast<void **>(ArrGet(col->array, ARR_OPT_CURRENTSLOT));
    if (count_of(col) == 0 || !slot) {
        IVREL_REPORT(AO_ARRAY_ERROR, col->name);
        return FALSE;
    }
    void *stored = nullptr;
    if (object && !(stored = take_for_storing(object, byRef)))
        return FALSE;
    void *old = *slot;
    *slot = stored;
    note_reordered(col);
    releaseRef(old);
    return TRUE;
}

extern "C" IVREL_API ivbool COL_AppendObjectList(Collection *col, ObjectList *list, ivbool byRef) noexcept
{
    COL_USE_KEEPING_HOLES(col, FALSE);
    return add_list(col, list, byRef, false);
}

extern "C" IVREL_API ivbool COL_AddObjectList(Collection *col, ObjectList *list, ivbool byRef) noexcept
{
    COL_USE(col, FALSE);
    return add_list(col, list, byRef, true);
}

extern "C" IVREL_API ivbool COL_InsertObjectList(Collection *col, ObjectList *list) noexcept
{
    COL_USE(col, FALSE);
    if (!list)
        return FALSE;
    for (int32_t i = 0; i < list->count; ++i) {
        void *object = list->objects[i];
        if (object && !store(col, object, TRUE, true))
            return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API ivbool COL_DeleteObject(Collection *col) noexcept
{
    COL_USE(col, FALSE);
    drop_current(col);
    return TRUE;
}

extern "C" IVREL_API ivbool COL_DeleteAllObjects(Collection *col) noexcept
{
    COL_USE(col, FALSE);
    if (count_of(col) == 0)
        return TRUE;
    // The members stay alive through this list until the collection no longer
    // refers to any of them.
    ObjectList *members = COL_GetObjectList(col, 0, 0);
    note_reordered(col);
    if (!members) {
        while (count_of(col) > 0) {
            ArrMoveToTop(col->array);
            drop_current(col);
        }
        return TRUE;
    }
    // All slots are taken out at once (closing the gap at the front slot by
    // slot would move every later slot each time), then the collection's
    // references are given back in slot order.
    Arr *array = col->array;
    memset(array->items, 0, static_cast<size_t>(array->count) * sizeof(void *));
    tally_change(col, -array->count);
    array->count = 0;
    array->cursor = 0;
    for (int32_t i = 0; i < members->count; ++i) {
        if (members->objects[i])
            COL_DeleteArrayItem(members->objects[i]);
    }
    ObjectListDelete(members);
    return TRUE;
}

extern "C" IVREL_API ivbool COL_RemoveObject(Collection *col, void *object) noexcept
{
    COL_USE_KEEPING_HOLES(col, FALSE);
    if (!object) {
        IVREL_REPORT(AO_NO_OBJECT, "anyObj");
        return FALSE;
    }
    return remove_backwards(col, object, false);
}

extern "C" IVREL_API ivbool COL_RemoveAllObjects(Collection *col, void *object) noexcept
{
    COL_USE_NO_ATTACH(col, FALSE);
    if (!object) {
        IVREL_REPORT(AO_NO_OBJECT, "anyObj");
        return FALSE;
    }
    attach_for_use(col);
    close_holes(col);
    return remove_backwards(col, object, true);
}

extern "C" IVREL_API ivbool COL_ObjectIn(Collection *col, void *object) noexcept
{
    COL_USE(col, FALSE);
    return scan_for(col, object);
}

extern "C" IVREL_API ivbool COL_InstanceIn(Collection *col, void *object) noexcept
{
    COL_USE(col, FALSE);
    const int32_t count = count_of(col);
    for (int32_t i = 0; i < count; ++i) {
        void *element = slots(col)[i];
        if (!element)
            break;
        if (same_instance(element, object))
            return TRUE;
    }
    return FALSE;
}

extern "C" IVREL_API void *COL_GetObject(Collection *col, ivbool byRef) noexcept
{
    COL_USE(col, nullptr);
    if (count_of(col) == 0)
        return nullptr;
    void *element = reinterpret_cast<void *>(ArrGet(col->array, ARR_OPT_CURRENT));
    if (!element)
        return nullptr;
    return byRef ? with_reference(element) : take_for_storing(element, FALSE);
}

extern "C" IVREL_API void *COL_MoveAbsolute(Collection *col, int32_t index) noexcept
{
    COL_USE(col, nullptr);
    return with_reference(ArrMoveAbsolute(col->array, index));
}

extern "C" IVREL_API void *COL_MoveRelative(Collection *col, int32_t step) noexcept
{
    COL_USE(col, nullptr);
    return with_reference(ArrMoveRelative(col->array, step));
}

extern "C" IVREL_API void *COL_MoveToTop(Collection *col) noexcept
{
    COL_USE(col, nullptr);
    return with_reference(ArrMoveToTop(col->array));
}

extern "C" IVREL_API void *COL_MoveToBottom(Collection *col) noexcept
{
    COL_USE(col, nullptr);
    return with_reference(ArrMoveToBottom(col->array));
}

extern "C" IVREL_API ivbool COL_Loop(Collection *col, ArrLoopFunc callback, void *argument, int32_t first,
                                     int32_t last) noexcept
{
    COL_USE(col, FALSE);
    ArrLoop(col->array, callback, argument, first, last);
    return TRUE;
}

extern "C" IVREL_API ObjectList *COL_GetObjectList(Collection *col, int32_t first, int32_t last) noexcept
{
    COL_USE(col, nullptr);
    const int32_t count = count_of(col);
    if (count == 0) {
        ObjectList *empty = ivrel::object_list_with_room(0);
        if (!empty)
            IVREL_REPORT(AO_NO_MEMORY, "COL_GetObjectList");
        return empty;
    }
    loop_range(count, first, last);
    ObjectList *list = ivrel::object_list_with_room(last - first + 1);
    if (!list) {
        IVREL_REPORT(AO_NO_MEMORY, "COL_GetObjectList");
        return nullptr;
    }
    for (int32_t i = first; i <= last; ++i)
        list->objects[i - first] = with_reference(slots(col)[i]);
    return list;
}

extern "C" IVREL_API void *COL_FindObjects(Collection *col, void *key, ArrKeyCompareFunc compare, void *extra,
                                           int32_t mode) noexcept
{
    COL_USE(col, nullptr);
    if (mode == 1) {
        void *found = nullptr;
        if (find_by_name(col, key, compare, extra, found))
            return with_reference(found);
        Arr *array = col->array;
        // ArrFind sorts an unsorted array that has a compare callback.
        if (array->compare && !(array->flags & ARR_FLAG_SORTED))
            note_reordered(col);
        return with_reference(ArrFind(array, key, compare, extra));
    }
    const int32_t count = count_of(col);
    if (count == 0) {
        IVREL_REPORT(AO_NO_VALUES_ARRAY, col->name);
        return nullptr;
    }
    if (key && !compare) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "COL_FindObjects");
        return nullptr;
    }
    Collection *found = COL_Create("findObject");
    if (!found) {
        IVREL_EVENT();
        return nullptr;
    }
    int32_t matches = 0;
    for (int32_t i = 0; i < count && (mode <= 0 || matches < mode); ++i) {
        void *element = slots(col)[i];
        if (!element || (key && compare(element, key, extra) != 0))
            continue;  // an empty slot holds nothing to match
        if (!store(found, element, TRUE, false))
            break;
        ++matches;
    }
    if (matches == 0) {
        COL_Delete(found);
        return nullptr;
    }
    return found;
}

int32_t ivrel::collection_cursor(Collection *col) noexcept
{
    if (getObjType(col) != OBJ_COLLECTION || !col->array)
        return -1;
    close_holes(col);
    const Arr *array = col->array;
    return array->cursor >= 0 && array->cursor < array->count ? array->cursor : -1;
}

void ivrel::collection_leaves_holes(Collection *col) noexcept
{
    if (getObjType(col) == OBJ_COLLECTION)
        col->flags |= kLeavesHoles;
}

bool ivrel::collection_remove_object(Collection *col, void *object) noexcept
{
    // What COL_RemoveObject does for the last slot of a collection that is
    // never attached and has no holes: its search meets that slot first, and
    // the slot is taken off the end as drop_current takes it (the cursor on
    // the slot before, or on 0 when none is left; the search aids learn of
    // the removal before the reference goes).
    if (object && ivrel::kind_of(col) == OBJ_COLLECTION && col->array && (col->flags & kNeverAttach) &&
        col->holes == 0) {
        Arr *array = col->array;
        if (array->count > 0 && array->items[array->count - 1] == object && !(array->flags & ARR_FLAG_DESTROYING)) {
            const int32_t index = array->count - 1;
            array->items[index] = nullptr;
            array->count = index;
            array->cursor = index >= 1 ? index - 1 : index;
            tally_change(col, -1);
            note_removed(col, object, index, index + 1);
            COL_DeleteArrayItem(object);
            return true;
        }
    }
    return COL_RemoveObject(col, object) != FALSE;
}

bool ivrel::collection_append_member(Collection *col, void *object) noexcept
{
    // What COL_AppendObject (by reference) does for a collection that is
    // never attached, while its slots have room at the end and an append
    // leaves their order mark as it is (not marked sorted, or empty).
    if (object && ivrel::kind_of(col) == OBJ_COLLECTION && col->array && (col->flags & kNeverAttach)) {
        Arr *array = col->array;
        const bool room = array->capacity != 0 && uint64_t(array->front) + uint32_t(array->count) < array->capacity;
        if (room && (!(array->flags & ARR_FLAG_SORTED) || array->count == 0)) {
            increaseRef(object);
            array->items[array->count] = object;
            array->cursor = array->count;
            array->count++;
            tally_change(col, 1);
            note_appended(col, object);
            return true;
        }
    }
    return COL_AppendObject(col, object, TRUE) != FALSE;
}

int32_t ivrel::collection_slots(Collection *col) noexcept
{
    return getObjType(col) == OBJ_COLLECTION && col->array ? col->array->count : 0;
}

uint64_t ivrel::collection_changes(Collection *col) noexcept
{
    return getObjType(col) == OBJ_COLLECTION ? col->changes.load(std::memory_order_acquire) : 0;
}

void ivrel::collection_reserve(Collection *col, int32_t slots) noexcept
{
    if (getObjType(col) != OBJ_COLLECTION || !col->array || slots < 1)
        return;
    ArrSet(col->array, ARR_OPT_BLOCKSIZE, slots);
}

void ivrel::collection_sort_first(Collection *col, int32_t count) noexcept
{
    if (getObjType(col) != OBJ_COLLECTION || !col->array || count < 2)
        return;
    close_holes(col);
    if (ArrGet(col->array, ARR_OPT_SORTED))
        return;
    note_reordered(col);
    ivrel::arr_sort_first(col->array, count);
}

bool ivrel::collection_append_run(Collection *col, void *const *objects, int32_t count,
                                  ArrCompareFunc ascendingUnder) noexcept
{
    if (count < 1)
        return true;
    if (getObjType(col) != OBJ_COLLECTION || !col->array)
        return false;
    attach_for_use(col);
    Arr *array = col->array;
    const int32_t first = count_of(col);
    if (!ivrel::arr_append_run(array, objects, count, ascendingUnder))
        return false;
    tally_change(col, count);
    for (int32_t i = 0; i < count; ++i)
        increaseRef(objects[i]);
    update_lookup(col, [&](Lookup &l) {
        for (int32_t i = 0; i < count; ++i)
            l.appended(objects[i], first + i);
    });
    return true;
}

bool ivrel::collection_sorted(Collection *col) noexcept
{
    return getObjType(col) == OBJ_COLLECTION && col->array && ArrGet(col->array, ARR_OPT_SORTED) != 0;
}

void *const *ivrel::collection_members(Collection *col, int32_t &count, bool closeHoles) noexcept
{
    count = 0;
    if (getObjType(col) != OBJ_COLLECTION || !col->array)
        return nullptr;
    if (closeHoles)
        close_holes(col);
    else if (col->holes > 0)
        return nullptr;
    count = count_of(col);
    return slots(col);
}

namespace {

// A collection whose members a brief take may read: one that attaches, in
// multi-threaded mode.
bool briefly_takeable(Collection *col) noexcept
{
    return ivrel::kind_of(col) == OBJ_COLLECTION && col->array && !(col->flags & kNeverAttach) && isMultithreaded();
}

// The member at an index that free_at allowed, with a reference for the
// caller and the cursor on it, as ArrMoveAbsolute moves there; none while
// the slots are being destroyed.
void *member_at(Collection *col, int32_t index) noexcept
{
    Arr *array = col->array;
    if (array->flags & ARR_FLAG_DESTROYING)
        return nullptr;
    array->cursor = index;
    return with_reference(array->items[index]);
}

// Whether the member at `index` may be read by a brief take as the
// collection stands: it has no owner and no holes, and the index is in range
// (for a shared collection, AttachLock held).
bool free_at(Collection *col, int32_t index) noexcept
{
    return col->owner.get() == 0 && col->holes <= 0 && index >= 0 && index < count_of(col);
}

}  // namespace

void *ivrel::collection_member_if_free(Collection *col, int32_t index, bool &done) noexcept
{
    done = false;
    if (!briefly_takeable(col))
        return nullptr;
    const uint32_t self = plat::thread_id();
    Collection *released = nullptr;
    void *member = nullptr;
    {
        // An attach sets the owner under this lock, and an owner gives the
        // collection up under it after its last change: while it is held and
        // the collection has no owner, the caller is its only user.
        ivrel::NativeLockGuard attach(AttachLock);
        if (!free_at(col, index) || !ivrel::may_take_briefly(self, &released))
            return nullptr;
        member = member_at(col, index);
    }
    done = true;
    ivrel::end_brief_take(self, released);
    return member;
}

void *ivrel::collection_member_unshared(Collection *col, int32_t index, bool &done) noexcept
{
    done = false;
    if (!briefly_takeable(col) || !free_at(col, index) || !ivrel::brief_take_changes_nothing())
        return nullptr;
    const uint32_t self = plat::thread_id();
    void *member = member_at(col, index);
    done = true;
    ivrel::end_brief_take(self, nullptr);
    return member;
}

Collection *ivrel::collection_made_with(const char *name, void *const *members, int32_t count, bool adopt) noexcept
{
    Collection *col = make_collection(name);
    if (!col)
        return nullptr;
    if (count > 0)
        ArrSet(col->array, ARR_OPT_BLOCKSIZE, count);
    for (int32_t i = 0; i < count; ++i) {
        void *member = members[i];
        if (!member)
            continue;
        if (!adopt)
            increaseRef(member);
        if (!ArrAppend(col->array, member, ARR_MODE_BYREF)) {
            IVREL_REPORT(AO_ARRAY_ERROR, col->name);
            if (adopt) {
                // The destruction gives back one reference of each member
                // held: those stay the caller's.
                for (int32_t j = 0; j < i; ++j)
                    increaseRef(members[j]);
            } else {
                releaseRef(member);
            }
            Collections::destroy(col);
            return nullptr;
        }
        note_appended(col, member);
    }
    return col;
}

size_t ivrel::collection_block_size(int32_t slots) noexcept
{
    return sizeof(CollectionInBlock) + static_cast<size_t>(slots > 0 ? slots : 0) * sizeof(void *);
}

size_t ivrel::collection_block_alignment() noexcept { return alignof(CollectionInBlock); }

Collection *ivrel::collection_made_in(PartBlock *block, size_t offset, const char *name, void *const *members,
                                      int32_t count) noexcept
{
    auto *place = static_cast<CollectionInBlock *>(part_place(block, offset));
    Collection *col = Collections::create_at(&place->col);
    col->block = block;
    col->name = const_cast<char *>(name);
    if (name)
        col->flags |= kSharedName;
    auto **slots = reinterpret_cast<void **>(place + 1);
    arr_make_in(&place->array, sizeof(void *), count > 0 ? slots : nullptr,
                static_cast<uint32_t>(count > 0 ? count : 0));
    Arr *array = &place->array;
    col->array = array;
    array->itemDelete = &COL_DeleteArrayItem;
    // The members appended in their order, the absent ones passed over, as
    // appends one by one leave the slots: the cursor on the last, and the
    // order no longer known to be sorted once a second member follows (the
    // array has no compare).  A new record has no search aids to tell.
    int32_t taken = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (members[i])
            slots[taken++] = members[i];
    }
    if (taken < count)
        std::memset(slots + taken, 0, static_cast<size_t>(count - taken) * sizeof(void *));
    array->count = taken;
    array->cursor = taken > 0 ? taken - 1 : 0;
    if (taken > 1)
        array->flags &= ~ARR_FLAG_SORTED;
    return col;
}

void ivrel::collection_prefetch(const Collection *col, bool record) noexcept
{
    if (!col)
        return;
    if (record) {
        __builtin_prefetch(col);
        __builtin_prefetch(&col->holes);
    } else if (col->array) {
        __builtin_prefetch(col->array);
    }
}

void ivrel::collection_set_tally(Collection *col, std::atomic<int32_t> *tally) noexcept
{
    if (!col || getObjType(col) != OBJ_COLLECTION || !col->array)
        return;
    if (std::atomic<int32_t> *old = col->tally.exchange(tally, std::memory_order_acq_rel))
        old->fetch_sub(count_of(col) - col->holes, std::memory_order_acq_rel);
    if (tally)
        tally->fetch_add(count_of(col) - col->holes, std::memory_order_acq_rel);
}

uint32_t ivrel::collection_owner(const Collection *col) noexcept { return col ? col->owner.get() : 0; }

uint64_t ivrel::collection_slot_walks() noexcept { return g_slotWalks.load(std::memory_order_relaxed); }

uint64_t ivrel::collection_members_entered() noexcept { return g_membersEntered.load(std::memory_order_relaxed); }
