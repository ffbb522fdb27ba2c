// The kind mechanism: records, counting, the threshold with references that
// the record's own members hold back to it, exactly one destruction under
// concurrent releases, and the hand-off to the delete thread.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "objects/kind.h"
#include "objects/owner_thread.h"
#include "support/thread_test_support.h"

namespace kind_test {

namespace {

using threadtest::eventually;
using threadtest::Gate;
using threadtest::Probe;

// ---- records that are and are not kind records ----------------------------------

struct Plain {
    ObjectHeader header;
    int32_t value;
};
struct WithAtomics {
    ObjectHeader header;
    ivrel::OwnerThread owner;
    std::atomic<int32_t> hits;
};
struct WithGenericHeader {
    GenericObjectHeader header;
    double value;
};
struct HeaderSecond {
    int32_t value;
    ObjectHeader header;
};
struct Polymorphic {
    ObjectHeader header;
    virtual ~Polymorphic() = default;
};
struct Extended : Plain {
    int32_t more;  // fields in the base and here: not standard layout
};
struct NoHeader {
    int32_t value;
};

static_assert(ivrel::KindRecord<Plain>);
static_assert(ivrel::KindRecord<WithAtomics>);
static_assert(ivrel::KindRecord<WithGenericHeader>);
static_assert(!ivrel::KindRecord<HeaderSecond>);
static_assert(!ivrel::KindRecord<Polymorphic>);
static_assert(!ivrel::KindRecord<Extended>);
static_assert(!ivrel::KindRecord<NoHeader>);

// ---- a kind whose members hold references back to it --------------------------------

// Each member holds one reference to its owner: the owner is destroyed when
// only its members still refer to it, and its teardown lets the members go,
// which give their references back while it is being destroyed.
struct Owner {
    ObjectHeader header;
    int32_t members;
    std::atomic<int32_t> *destructions;
    std::atomic<uint32_t> destroyer;
    std::atomic<int32_t> hits;  // a field of its own, value-initialised
};

ivbool owner_delete(Owner *owner) noexcept;
ivbool owner_increase(Owner *owner) noexcept;

struct OwnerKind {
    using Record = Owner;
    using Operations = ivrel::Operations<nullptr, owner_delete, nullptr, owner_increase>;
    static constexpr uint32_t type = OBJ_ENVIRONMENT;
    static constexpr const char *shortWord = "ENV";
    static constexpr const char *missing = "Environment";
    static int32_t internal_references(Owner *owner) noexcept { return owner->members; }
    static void teardown(Owner *owner) noexcept;
};
using Owners = ivrel::Kind<OwnerKind>;

ivbool owner_delete(Owner *owner) noexcept
{
    IVREL_CHECK_KIND(Owners, owner, FALSE);
    return Owners::release(owner);
}

ivbool owner_increase(Owner *owner) noexcept
{
    IVREL_CHECK_KIND(Owners, owner, FALSE);
    Owners::increase(owner);
    return TRUE;
}

void OwnerKind::teardown(Owner *owner) noexcept
{
    EXPECT_TRUE(Owners::being_destroyed(owner));
    owner->destructions->fetch_add(1);
    for (int32_t i = 0; i < owner->members; ++i)
        releaseRef(owner);  // a member lets go: no effect any more
}

Owner *make_owner(int32_t members, std::atomic<int32_t> *destructions)
{
    Owner *owner = Owners::create();
    owner->destructions = destructions;
    for (int32_t i = 0; i < members; ++i) {
        increaseRef(owner);
        owner->members++;
    }
    return owner;
}

using KindTest = ivtest::KernelTest;

TEST_F(KindTest, CreatedRecordHasOneReferenceAndTheKindsOperations)
{
    std::atomic<int32_t> destructions{0};
    Owner *owner = Owners::create();
    ASSERT_NE(owner, nullptr);
    owner->destructions = &destructions;
    EXPECT_EQ(getObjType(owner), static_cast<uint32_t>(OBJ_ENVIRONMENT));
    EXPECT_EQ(Owners::count(owner), 1);
    EXPECT_EQ(owner->members, 0);
    EXPECT_EQ(owner->hits.fetch_add(1), 0);
    EXPECT_EQ(owner->header.copy, nullptr);
    EXPECT_EQ(owner->header.print, nullptr);
    increaseRef(owner);  // through the header
    EXPECT_EQ(Owners::count(owner), 2);
    EXPECT_TRUE(releaseRef(owner));
    EXPECT_TRUE(releaseRef(owner));
    EXPECT_EQ(destructions.load(), 1);
}

TEST_F(KindTest, TypedRoutinesCheckWithTheKindsWords)
{
    Plain wrong{{OBJ_COLLECTION, nullptr, nullptr, nullptr, nullptr, 1}, 0};
    EXPECT_FALSE(owner_delete(nullptr));
    EXPECT_EQ(ivtest::last_report(), (ivtest::Reported{AO_NO_OBJECT, "Environment"}));
    EXPECT_FALSE(owner_increase(reinterpret_cast<Owner *>(&wrong)));
    EXPECT_EQ(ivtest::last_report(), (ivtest::Reported{AO_WRONG_OBJECT, "expected: ENV, input: 1008"}));
    EXPECT_EQ(wrong.header.refCount, 1);
}

TEST_F(KindTest, BackReferencesSetTheThresholdOfDestruction)
{
    std::atomic<int32_t> destructions{0};
    Owner *owner = make_owner(2, &destructions);
    increaseRef(owner);
    EXPECT_EQ(owner->header.refCount, 4);
    EXPECT_TRUE(releaseRef(owner));
    EXPECT_EQ(destructions.load(), 0);
    EXPECT_EQ(owner->header.refCount, 3);
    EXPECT_TRUE(releaseRef(owner));  // only the two members are left
    EXPECT_EQ(destructions.load(), 1);
}

// The threshold is judged as "no more references than the members hold": a
// release that finds the count at or below it destroys the object, even when
// the count passed the threshold without meeting it (a member counted before
// it took its reference).
TEST_F(KindTest, CountAtOrBelowTheThresholdDestroys)
{
    std::atomic<int32_t> destructions{0};
    Owner *owner = make_owner(0, &destructions);
    owner->members = 2;  // counted, but no reference taken yet
    increaseRef(owner);
    EXPECT_TRUE(releaseRef(owner));
    EXPECT_EQ(destructions.load(), 1);
}

TEST_F(KindTest, ThreadsCountingOneObjectDestroyItExactlyOnce)
{
    std::atomic<int32_t> destructions{0};
    Owner *owner = make_owner(0, &destructions);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([owner] {
            for (int i = 0; i < 5000; ++i) {
                increaseRef(owner);
                releaseRef(owner);
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(owner->header.refCount, 1);
    EXPECT_EQ(destructions.load(), 0);
    releaseRef(owner);
    EXPECT_EQ(destructions.load(), 1);
}

// Several threads give back the last references at the same moment: exactly
// one of them destroys the object, once.
TEST_F(KindTest, ThreadsReleasingTheLastReferencesTogetherDestroyOnce)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 500;
    std::atomic<int32_t> destructions[kRounds] = {};
    Owner *owners[kRounds];
    for (int round = 0; round < kRounds; ++round) {
        owners[round] = make_owner(round % 3, &destructions[round]);
        for (int t = 1; t < kThreads; ++t)
            increaseRef(owners[round]);
    }
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                start.arrive_and_wait();
                releaseRef(owners[round]);
            }
        });
    for (std::thread &t : threads)
        t.join();
    for (int round = 0; round < kRounds; ++round)
        ASSERT_EQ(destructions[round].load(), 1) << round;
}

// ---- records made together in one part block -------------------------------------------

struct Part {
    ObjectHeader header;
    int32_t value;
    std::atomic<int32_t> *destructions;
    ivrel::PartBlock *block;
};

ivbool part_delete(Part *part) noexcept;
ivbool part_increase(Part *part) noexcept;

struct PartKind {
    using Record = Part;
    using Operations = ivrel::Operations<nullptr, part_delete, nullptr, part_increase>;
    static constexpr uint32_t type = OBJ_DRIVER;
    static constexpr const char *shortWord = "DRV";
    static constexpr const char *missing = "Driver";
    static ivrel::PartBlock *block_of(Part *part) noexcept { return part->block; }
    static void teardown(Part *part) noexcept { part->destructions->fetch_add(1); }
};
using Parts = ivrel::Kind<PartKind>;

ivbool part_delete(Part *part) noexcept { return Parts::release(part); }

ivbool part_increase(Part *part) noexcept
{
    Parts::increase(part);
    return TRUE;
}

// A block of `count` parts (count <= 4), each value-initialised with one
// reference and its value set to its place.
ivrel::PartBlock *make_parts(Part **parts, int32_t count, std::atomic<int32_t> *destructions)
{
    size_t offsets[4];
    size_t used = 0;
    for (int32_t i = 0; i < count; ++i) {
        offsets[i] = ivrel::part_offset<Part>(used);
        used = offsets[i] + sizeof(Part);
    }
    ivrel::PartBlock *block = ivrel::make_part_block(used, count);
    if (!block)
        return nullptr;
    for (int32_t i = 0; i < count; ++i) {
        parts[i] = Parts::create_at(ivrel::part_place(block, offsets[i]));
        parts[i]->block = block;
        parts[i]->destructions = destructions;
    }
    return block;
}

// Each part lives as long as its references, whatever order the parts go
// in: the block's count of live parts falls with each destruction and the
// block is freed with the last (the sanitizer presets catch a part read
// after its block went).
TEST_F(KindTest, PartsOfABlockLiveByTheirOwnCounts)
{
    const std::vector<std::vector<int>> orders = {{0, 1, 2}, {2, 1, 0}, {1, 2, 0}};
    for (const std::vector<int> &order : orders) {
        SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
        std::atomic<int32_t> destructions{0};
        Part *parts[3];
        ivrel::PartBlock *block = make_parts(parts, 3, &destructions);
        ASSERT_NE(block, nullptr);
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(getObjType(parts[i]), static_cast<uint32_t>(OBJ_DRIVER));
            EXPECT_EQ(Parts::count(parts[i]), 1);
            EXPECT_EQ(parts[i]->value, 0);
            parts[i]->value = i + 1;
        }
        EXPECT_EQ(block->live.load(), 3);
        // A second reference keeps the first part to go alive a while.
        increaseRef(parts[order[0]]);
        releaseRef(parts[order[0]]);
        EXPECT_EQ(destructions.load(), 0);
        for (int step = 0; step < 2; ++step) {
            releaseRef(parts[order[step]]);
            EXPECT_EQ(destructions.load(), step + 1);
            EXPECT_EQ(block->live.load(), 2 - step);
            // The parts still held are whole.
            for (int later = step + 1; later < 3; ++later)
                EXPECT_EQ(parts[order[later]]->value, order[later] + 1);
        }
        releaseRef(parts[order[2]]);
        EXPECT_EQ(destructions.load(), 3);
    }
}

// Parts of one block given up on several threads at once: each destroyed
// once, the block freed once (the thread sanitizer preset checks the count).
TEST_F(KindTest, PartsOfABlockGoneOnSeveralThreadsFreeItOnce)
{
    constexpr int kRounds = 200;
    constexpr int kParts = 4;
    std::atomic<int32_t> destructions{0};
    for (int round = 0; round < kRounds; ++round) {
        Part *parts[kParts];
        ASSERT_NE(make_parts(parts, kParts, &destructions), nullptr);
        std::barrier start(kParts);
        std::vector<std::thread> threads;
        for (int t = 0; t < kParts; ++t)
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                releaseRef(parts[t]);
            });
        for (std::thread &t : threads)
            t.join();
    }
    EXPECT_EQ(destructions.load(), kRounds * kParts);
}

// ---- a kind whose destruction goes to the delete thread -----------------------------

struct Column {
    ObjectHeader header;
    std::atomic<uint32_t> *destroyer;
    std::atomic<uint32_t> *preparer;
};

ivbool column_delete(Column *column) noexcept;
ivbool column_increase(Column *column) noexcept;

// (A type code without ownership rules: the delete thread only counts it.)
struct ColumnKind {
    using Record = Column;
    using Operations = ivrel::Operations<nullptr, column_delete, nullptr, column_increase>;
    static constexpr uint32_t type = OBJ_VIEW;
    static constexpr const char *shortWord = "VI";
    static constexpr const char *missing = "View";
    static constexpr bool deferred = true;
    static void prepare(Column *column) noexcept { column->preparer->store(plat::thread_id()); }
    static void teardown(Column *column) noexcept { column->destroyer->store(plat::thread_id()); }
};
using Columns = ivrel::Kind<ColumnKind>;

ivbool column_delete(Column *column) noexcept { return Columns::release(column); }

ivbool column_increase(Column *column) noexcept
{
    Columns::increase(column);
    return TRUE;
}

class DeferredKind : public ivtest::KernelTest {
protected:
    void TearDown() override
    {
        SetMultithreaded(FALSE);
        ivrel::stop_delete_thread();
        ivrel::drop_delete_queue();
        ThreadDetach();
    }

    // Starts the delete thread and keeps it inside its first cycle until the
    // gate opens.
    void hold_delete_thread()
    {
        holder.holdOnDestroy = &gate;
        ASSERT_TRUE(releaseRefThread(&holder));
        ASSERT_TRUE(eventually([&] { return holder.inDestroy.load(); }));
    }

    Column *make()
    {
        Column *column = Columns::create();
        column->destroyer = &destroyer;
        column->preparer = &preparer;
        return column;
    }

    const uint32_t self = plat::thread_id();
    std::atomic<uint32_t> destroyer{0};
    std::atomic<uint32_t> preparer{0};
    // Outlive the delete thread, which TearDown stops.
    Probe holder;
    Gate gate;
};

TEST_F(DeferredKind, SingleThreadedTheLastReleaseDestroysAtOnce)
{
    releaseRef(make());
    EXPECT_EQ(destroyer.load(), self);
    EXPECT_EQ(preparer.load(), self);
    EXPECT_EQ(GetDeleteThreadId(), 0u);
}

// The last release on another thread than the running delete thread queues
// the object with its reference; the delete thread gives that back and
// destroys it.
TEST_F(DeferredKind, LastReleaseOnAnotherThreadGoesToTheDeleteThread)
{
    threadtest::MultiThreaded multi;
    hold_delete_thread();

    Column *column = make();
    releaseRef(column);
    EXPECT_EQ(GetNumberOfObjectsToDelete(), 1);
    EXPECT_EQ(Columns::count(column), 2);  // the queue's and the handed-over reference
    EXPECT_EQ(destroyer.load(), 0u);

    gate.open();
    ASSERT_TRUE(eventually([&] { return destroyer.load() != 0; }));
    EXPECT_EQ(destroyer.load(), GetDeleteThreadId());
    EXPECT_EQ(preparer.load(), GetDeleteThreadId());
    EXPECT_TRUE(eventually([] { return GetNumberOfObjectsToDelete() == 0; }));
}

// A kind that is not deferred is destroyed where its last reference goes.
TEST_F(DeferredKind, OtherKindsAreDestroyedWhereTheLastReferenceGoes)
{
    threadtest::MultiThreaded multi;
    hold_delete_thread();
    std::atomic<int32_t> destructions{0};
    releaseRef(make_owner(0, &destructions));
    EXPECT_EQ(destructions.load(), 1);
    EXPECT_EQ(GetNumberOfObjectsToDelete(), 0);
    gate.open();
}

}  // namespace

}  // namespace kind_test
