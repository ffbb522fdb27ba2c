// Running out of memory while instances are made, pooled, found, removed and
// given virtual ids, and while an element's selection state is saved and
// restored: each call either does its work or fails with a report, the pool
// and its search aids stay usable, and everything a step got is given back
// (the sanitizer build's leak check sees no leak).
#include "allocation_walk.h"

#include "model/application/appl_elem.h"
#include "instances/inst_elem.h"
#include "ivrel_access_control.h"
#include "ivrel_access_keys.h"
#include "ivrel_env.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_selection_state.h"
#include "ivrel_thread.h"
#include "ivrel_user_group.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace alloc_failure_instance_pool_test {

namespace {

using namespace ivtest::alloc_walk;

T_LONGLONG id_of(int64_t id)
{
    return T_LONGLONG{static_cast<uint32_t>(id), static_cast<uint32_t>(static_cast<uint64_t>(id) >> 32)};
}

class InstancePoolAllocationFailure : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        ids_ = BA_Create("id");
        names_ = BA_Create("name");
    }
    void TearDown() override
    {
        releaseRef(names_);
        releaseRef(ids_);
    }

    // An element with the attributes Id and Name.
    ApplElem *element()
    {
        ApplElem *e = AE_Create("Test", nullptr);
        for (auto [name, base, type] : {std::tuple{"Id", ids_, DT_LONGLONG}, std::tuple{"Name", names_, DT_STRING}}) {
            ApplAttr *a = AA_Create(name, base);
            AA_SetDataType(a, type);
            AE_AddAttribute(e, a, TRUE);
            releaseRef(a);
        }
        DetachObject(e);
        return e;
    }

    BaseAttr *ids_ = nullptr;
    BaseAttr *names_ = nullptr;
};

// Instances made and pooled beyond the size at which the pool is searched
// with its aids, looked up, removed; then the element goes with its pool.
TEST_F(InstancePoolAllocationFailure, MakeAddFindAndRemove)
{
    walk([&](int64_t n) {
        ApplElem *e = element();
        e->flags |= ivrel::kAeAllLoaded | ivrel::kAeLoaded;
        std::vector<InstElem *> pooled;
        for (int64_t id : {7,  3,  40, 1,  12, 5,  9,  2,  30, 22, 8,  17, 33, 4,  28, 11, 6,  19,
                           25, 14, 10, 13, 15, 16, 18, 20, 21, 23, 24, 26, 27, 29, 31, 32, 34, 35}) {
            InstElem *instance = with_failure_at(n, [&] { return AE_CreateInstElem(e); });
            if (!instance) {
                expect_reported();
                continue;
            }
            IE_SetId(instance, id_of(id));
            if (with_failure_at(n, [&] { return AE_AddInstElem(e, instance, TRUE); })) {
                pooled.push_back(instance);  // the test's reference, given back at the end
            } else {
                expect_reported();
                releaseRef(instance);
            }
        }
        for (InstElem *instance : pooled) {
            InstElem *found = with_failure_at(n, [&] { return AE_GetInstElemById(e, IE_GetId(instance)); });
            EXPECT_EQ(found, instance);
            releaseRef(found);
            EXPECT_TRUE(with_failure_at(n, [&] { return AE_CheckInstElemById(e, IE_GetId(instance)); }));
        }
        InstElem *first = with_failure_at(n, [&] { return AE_GetInstElem(e, 0); });
        releaseRef(first);
        InstElem *fresh = with_failure_at(n, [&] { return AE_NewInstElem(e, "fresh"); });
        if (!fresh)
            expect_reported();
        releaseRef(fresh);
        if (!pooled.empty()) {
            EXPECT_TRUE(with_failure_at(n, [&] { return AE_RemoveInstElem(e, pooled.front()); }));
            EXPECT_FALSE(AE_CheckInstElemById(e, IE_GetId(pooled.front())));
        }
        for (InstElem *instance : pooled)
            releaseRef(instance);
        releaseRef(e);
    });
}

// A driver's stored instances made from rows: each is made whole with its
// id and values, or not at all after a report, its attributes made at their
// first use or not at all after a report, and none outlives its release
// (the element's count comes back).
TEST_F(InstancePoolAllocationFailure, StoredInstancesFromRows)
{
    walk([&](int64_t n) {
        ApplElem *e = element();
        const int32_t before = static_cast<ObjectHeader *>(static_cast<void *>(e))->refCount;
        const char *names[] = {"first", "a second name longer than any short text"};
        for (int64_t id : {4, 5}) {
            const int64_t value = id;
            const void *values[] = {&value, names[id - 4]};
            InstElem *instance = with_failure_at(n, [&] { return AE_CreateStoredInstElem(e, id_of(id), values, 2); });
            if (!instance) {
                expect_reported();
                continue;
            }
            EXPECT_EQ(IE_GetId(instance).low, static_cast<uint32_t>(id));
            // The attributes are made on first use: one that fails leaves the
            // values for the next.
            const char *name = with_failure_at(n, [&] { return IE_GetName(instance); });
            if (!name) {
                expect_reported();
                name = IE_GetName(instance);
            }
            EXPECT_STREQ(name, names[id - 4]);
            EXPECT_TRUE(IE_IsStored(instance));
            releaseRef(instance);
        }
        EXPECT_EQ(static_cast<ObjectHeader *>(static_cast<void *>(e))->refCount, before);
        releaseRef(e);
    });
}

// A call that needs the attributes of an instance still keeping its stored
// row and cannot make them fails after the report: a copy is made with all
// the values or not at all, a new id reaches the id attribute or the id
// stays as it was, and an inserted attribute replaces the one of its name.
TEST_F(InstancePoolAllocationFailure, StoredRowCallsThatNeedTheAttributes)
{
    struct Case {
        const char *what;
        std::function<bool(InstElem *, InstAttr *)> call;  // true: it did its work
        std::function<bool(InstElem *)> whole;             // what a call that succeeded leaves
    };
    auto id_value = [](InstElem *instance) {
        InstAttr *attribute = IE_GetInstAttrByPos(instance, 0);
        const int64_t value = attribute ? *static_cast<const int64_t *>(IA_GetValue(attribute)) : 0;
        releaseRef(attribute);
        return value;
    };
    const Case cases[] = {
        {"copy",
         [](InstElem *i, InstAttr *) {
             InstElem *copy = IE_Copy(i);
             if (copy) {
                 EXPECT_EQ(COL_GetCount(ivrel::attributes_as_made(copy)), 2) << "a copy without the values";
             }
             releaseRef(copy);
             return copy != nullptr;
         },
         [](InstElem *) { return true; }},
        {"new id", [](InstElem *i, InstAttr *) { return IE_SetId(i, id_of(8)) != FALSE; },
         [&](InstElem *i) { return id_value(i) == 8 && IE_GetId(i).low == 8; }},
        {"insert", [](InstElem *i, InstAttr *other) { return IE_InsertAttribute(i, other, TRUE) != FALSE; },
         [](InstElem *i) {
             return COL_GetCount(ivrel::attributes_as_made(i)) == 2 && std::string(IE_GetName(i)) == "other";
         }},
        {"values viewed",
         [](InstElem *i, InstAttr *) {
             const int32_t positions[] = {1};
             InstAttrValueView views[1] = {};
             const bool viewed = IE_ViewAttrValues(i, positions, 1, views) != FALSE;
             if (viewed) {
                 EXPECT_STREQ(static_cast<const char *>(views[0].value), "row");
             }
             return viewed;
         },
         [](InstElem *) { return true; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        walk([&](int64_t n) {
            ApplElem *e = element();
            const void *values[] = {nullptr, "row"};
            InstElem *instance = AE_CreateStoredInstElem(e, id_of(4), values, 2);
            ApplAttr *names = AE_GetApplAttrByPos(e, 1);
            InstAttr *other = IA_Create(nullptr, names);
            releaseRef(names);
            ASSERT_TRUE(instance && other && IA_SetValue(other, "other"));
            if (with_failure_at(n, [&] { return c.call(instance, other); })) {
                EXPECT_TRUE(c.whole(instance));
            } else {
                expect_reported();
            }
            ERR_Reset();
            EXPECT_EQ(IE_GetId(instance).low, id_value(instance)) << "the id and its attribute agree";
            releaseRef(other);
            releaseRef(instance);
            releaseRef(e);
        });
    }
}

// A load's instances pooled in one call: those before a failing add stay
// pooled with their flags set, the rest are not, nothing is lost or held
// twice; also into a pool that was empty when the load began, where they
// go in together (more of them than the pool's first slots hold, so that
// its room grows).
TEST_F(InstancePoolAllocationFailure, ManyInstancesPooledInOneCall)
{
    for (const bool emptied : {false, true})
        walk([&](int64_t n) {
            ApplElem *e = element();
            e->flags |= ivrel::kAeAllLoaded | ivrel::kAeLoaded | (emptied ? ivrel::kAePoolWasEmpty : 0u);
            std::vector<int64_t> ids{9, 3, 6};
            for (int64_t id = 10; emptied && id < 50; ++id)
                ids.push_back(id);
            std::vector<InstElem *> made;
            for (int64_t id : ids) {
                const int64_t value = id;
                const void *values[] = {&value};
                InstElem *instance = AE_CreateStoredInstElem(e, id_of(id), values, 1);
                ASSERT_NE(instance, nullptr);
                made.push_back(instance);
            }
            std::vector<uint8_t> added(made.size(), 7);
            const ivbool ok = with_failure_at(
                n, [&] { return AE_AddInstElemsReq(e, made.data(), static_cast<int32_t>(made.size()), added.data()); });
            if (!ok)
                expect_reported();
            // The instances pooled are a leading run of the list.
            size_t run = 0;
            while (run < made.size() && added[run] == 1)
                ++run;
            EXPECT_EQ(run == made.size(), ok != FALSE);
            for (size_t i = 0; i < made.size(); ++i) {
                EXPECT_EQ(added[i], i < run ? 1 : 0) << i;
                EXPECT_EQ(AE_InstElemInPool(e, made[i]) != FALSE, i < run) << i;
            }
            for (InstElem *instance : made)
                releaseRef(instance);
            releaseRef(e);
        });
}

// Virtual ids kept in the element's table, and a selection state saved and
// restored.
TEST_F(InstancePoolAllocationFailure, VirtualIdsAndSavedSelection)
{
    walk([&](int64_t n) {
        ApplElem *e = element();
        for (const char *name : {"a", "b", "a"}) {
            const T_LONGLONG id = with_failure_at(n, [&] { return AE_GetVirtualIeId(e, id_of(5), name); });
            if (id.low == 0 && id.high == 0)
                expect_reported();
        }
        if (with_failure_at(n, [&] { return AE_SelectInstElemById(e, id_of(42)); })) {
            SavedSelect *saved = with_failure_at(n, [&] { return AE_SaveSelect(e); });
            if (!saved)
                expect_reported();
            AE_ResetSelectInstElem(e);
            if (saved && !with_failure_at(n, [&] { return AE_RestoreSelect(e, saved); }))
                expect_reported();
        } else {
            expect_reported();
        }
        releaseRef(e);
    });
}

// The driver's add on an element with instance security reads the
// environment's keys: an instance they may not read is never pooled, also
// when the keys cannot be had; then lookups of pooled instances by name, by
// the instance itself and of available ones.
TEST_F(InstancePoolAllocationFailure, DriverAddsAndLookupsByNameAndInstance)
{
    walk([&](int64_t n) {
        Environment *environment = ENV_Create("store", nullptr);
        AccessKeyList *keys = AccessKeyListCreate(1);
        const AccessKey reader{7, 1};
        AccessKeyListAddElement(keys, &reader);
        ASSERT_TRUE(ENV_SetAccessKeyList(environment, keys));
        ApplElem *e = element();
        e->flags |= ivrel::kAeAllLoaded | ivrel::kAeLoaded;
        e->environment = environment;  // the element's view of its environment only
        AE_SetSecurityLevel(e, 2);
        std::vector<InstElem *> pooled;
        for (auto [id, keycode] : {std::pair{2, 9}, std::pair{1, 7}}) {
            InstElem *instance = AE_CreateInstElem(e);
            ASSERT_NE(instance, nullptr);
            IE_SetId(instance, id_of(id));
            IE_SetName(instance, id == 1 ? "Readable" : "Hidden");
            AccessControlList *list = ACL_Create();
            auto *entry = static_cast<AccessControlListEntry *>(std::calloc(1, sizeof(AccessControlListEntry)));
            entry->keycode = keycode;
            ACL_AppendEntry(list, entry);
            DetachObject(list);
            IE_SetAccessControlList(instance, list);
            releaseRef(list);
            uint8_t added = 2;
            const ivbool ok = with_failure_at(n, [&] { return AE_AddInstElemReq(e, instance, TRUE, &added); });
            if (!ok) {
                expect_reported();
                EXPECT_EQ(added, 0);
            }
            if (keycode != 7) {
                EXPECT_EQ(added, 0) << "no READ right: never admitted";
            }
            EXPECT_EQ(AE_CheckInstElemById(e, id_of(id)) != FALSE, ok && added == 1);
            if (ok && added == 1)
                pooled.push_back(instance);
            else
                releaseRef(instance);
        }
        for (InstElem *instance : pooled) {
            for (int32_t mode : {0, 1, 2}) {
                InstElem *found =
                    with_failure_at(n, [&] { return AE_GetInstElemByName(e, mode == 2 ? "Read*" : "Readable", mode); });
                EXPECT_EQ(found, instance) << "mode " << mode;
                releaseRef(found);
            }
            EXPECT_TRUE(with_failure_at(n, [&] { return AE_InstElemInPool(e, instance); }));
            InstElem *available = with_failure_at(n, [&] { return AE_GetAvailableInstElemById(e, id_of(1)); });
            EXPECT_EQ(available, instance);
            releaseRef(available);
            releaseRef(instance);
        }
        e->environment = nullptr;
        releaseRef(e);
        releaseRef(environment);
    });
}

// A reload keeps the instances that are not stored: when the new pool
// cannot take them the element keeps its old pool, nothing lost.
TEST_F(InstancePoolAllocationFailure, ReloadKeepsWhatIsNotStored)
{
    walk([&](int64_t n) {
        ApplElem *e = element();
        std::vector<InstElem *> stored;
        for (int64_t id : {3, 1, 2}) {
            InstElem *instance = AE_CreateInstElem(e);
            ASSERT_NE(instance, nullptr);
            IE_SetId(instance, id_of(id));
            ASSERT_TRUE(AE_AddInstElem(e, instance, TRUE));
            stored.push_back(instance);
        }
        InstElem *fresh = AE_CreateInstElem(e);
        ASSERT_NE(fresh, nullptr);
        IE_SetName(fresh, "fresh");
        IE_SetNew(fresh, TRUE);
        ASSERT_TRUE(AE_AddInstElem(e, fresh, TRUE));
        const ivbool reloaded = with_failure_at(n, [&] { return AE_ReLoadInstances(e, FALSE); });
        if (!reloaded)
            expect_reported();
        ASSERT_NE(e->pool, nullptr);
        EXPECT_TRUE(COL_ObjectIn(e->pool, fresh)) << "the unstored instance stays pooled";
        EXPECT_EQ(COL_GetCount(e->pool), reloaded ? 1 : 4);
        EXPECT_EQ(AE_InstElemInPool(e, stored.front()) != FALSE, !reloaded);
        releaseRef(fresh);
        for (InstElem *instance : stored)
            releaseRef(instance);
        releaseRef(e);
    });
}

// A lookup that loads on a miss saves the element's selection state, clears
// it for its own load and puts it back: a state that cannot be saved is
// left as it is.
TEST_F(InstancePoolAllocationFailure, LookupsThatLoadKeepTheSelectionState)
{
    walk([&](int64_t n) {
        ApplElem *e = element();
        UserGroup *group = UG_Create(1);
        ASSERT_TRUE(AE_SetUserGroupObject(e, group));
        ASSERT_TRUE(AE_SelectInstElemById(e, id_of(42)));
        const void *value = e->selectItem.value;
        auto unchanged = [&](const char *after) {
            EXPECT_EQ(e->userGroup, group) << after;
            EXPECT_STREQ(AE_GetSelectAttrName(e, TRUE), "Id") << after;
            EXPECT_EQ(e->selectItem.value, value) << after;
        };
        InstElem *byId = with_failure_at(n, [&] { return AE_GetInstElemById(e, id_of(9)); });
        EXPECT_EQ(byId, nullptr);
        unchanged("after the lookup by id");
        InstElem *byName = with_failure_at(n, [&] { return AE_GetInstElemByName(e, "missing", 0); });
        EXPECT_EQ(byName, nullptr);
        unchanged("after the lookup by name");
        AE_ResetSelectInstElem(e);
        AE_SetUserGroupObject(e, nullptr);
        releaseRef(group);
        releaseRef(e);
    });
}

}  // namespace

}  // namespace alloc_failure_instance_pool_test
