// Running out of memory in enumeration definitions and the root's base-model
// pools, one allocation at a time: each call runs with its first, second,
// ... allocation failing until it runs with none failing.  A call either
// does all it should or fails with a report and leaves the enumeration (or
// the pool) as it was; everything a step got is given back, so that the
// sanitizer build's leak check sees no leak.
#include "allocation_walk.h"

#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_enum_def.h"
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_object_list.h"
#include "ivrel_string_list.h"
#include "ivrel_thread.h"
#include "platform/env.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace alloc_failure_enum_def_test {

namespace {

using namespace ivtest::alloc_walk;

// The items as "name=value" in list order.
std::vector<std::string> items_of(EnumDef *e)
{
    // When the names can't be listed, the result is an empty vector, which differs from every
    // expected list here, so the comparison fails instead of the helper crashing. Each value is
    // looked up by its name, so the text shows both the order and the pairing.
    std::vector<std::string> items;
    StringList *names = ED_ListItemNames(e);
    for (int32_t i = 0; names && i < names->count; ++i)
        items.push_back(std::string(names->stream[i]) + "=" + std::to_string(ED_GetItem(e, names->stream[i])));
    StringListDelete(names);
    return items;
}

using Items = std::vector<std::string>;

// The values 1, 3 and 5 leave gaps, so a new or changed value can land between existing items and
// the tests can see where it is placed.
class EnumDefAllocationFailure : public ivtest::KernelTest {
protected:
    // A fresh enumeration of the items 1, 3 and 5.
    static EnumDef *three_items()
    {
        EnumDef *e = ED_Create("numbers");
        ED_AddItemValue(e, "one", 1);
        ED_AddItemValue(e, "three", 3);
        ED_AddItemValue(e, "five", 5);
        return e;
    }
    // Must match what three_items() builds, because the tests compare against it to show that a
    // failed call changed nothing.
    const Items before_{"one=1", "three=3", "five=5"};
};

TEST_F(EnumDefAllocationFailure, CreateAndCopy)
{
    // Made before the walk, so no injected failure touches it; all rounds copy the same source.
    EnumDef *source = three_items();
    // An index set by hand lets the copy be checked for more than name and items.
    ED_SetIndex(source, 7);
    walk([&](int64_t n) {
        EnumDef *made = with_failure_at(n, [] { return ED_Create("made"); });
        if (made)
            EXPECT_EQ(ivtest::take(ED_GetName(made, FALSE)), "made");
        else
            expect_reported();
        // Also reached with null, after a creation that failed.
        ED_Delete(made);

        EnumDef *copy = with_failure_at(n, [&] { return ED_Copy(source); });
        if (!copy) {
            expect_reported();
            // Leaves only the lambda, so this round ends and the walk goes on; the source is still
            // deleted after it.
            return;
        }
        EXPECT_EQ(ivtest::take(ED_GetName(copy, FALSE)), "numbers");
        EXPECT_EQ(ED_GetIndex(copy), 7);
        EXPECT_EQ(items_of(copy), before_);
        ED_Delete(copy);
    });
    ED_Delete(source);
}

// Each change on a fresh enumeration: done whole, or refused with a report
// and nothing changed.
TEST_F(EnumDefAllocationFailure, ChangesOfItemsAndName)
{
    struct Change {
        const char *what;
        std::function<ivbool(EnumDef *)> call;
        Items after;
    };
    // The expected lists are in ascending order of value, not of insertion: raising "one" from 1
    // to 4 moves it behind "three=3", and "two=2" goes between 1 and 3. AddItem is given no value
    // and takes 6, one above the highest.
    const Change changes[] = {
        {"AddItem", [](EnumDef *e) { return ED_AddItem(e, "six"); }, {"one=1", "three=3", "five=5", "six=6"}},
        {"AddItemValue",
         [](EnumDef *e) { return ED_AddItemValue(e, "two", 2); },
         {"one=1", "two=2", "three=3", "five=5"}},
        {"SetValue", [](EnumDef *e) { return ED_SetValue(e, "one", 4); }, {"three=3", "one=4", "five=5"}},
        {"RenameItem", [](EnumDef *e) { return ED_RenameItem(e, "three", "drei"); }, {"one=1", "drei=3", "five=5"}},
        {"RemoveItem", [](EnumDef *e) { return ED_RemoveItem(e, "three"); }, {"one=1", "five=5"}},
        {"SetName", [](EnumDef *e) { return ED_SetName(e, "renamed"); }, {"one=1", "three=3", "five=5"}},
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.what);
        walk([&](int64_t n) {
            // Built anew in each round, outside the failing call, since a change that succeeded
            // would alter the starting point of the next round.
            EnumDef *e = three_items();
            const ivbool done = with_failure_at(n, [&] { return change.call(e); });
            if (done) {
                EXPECT_EQ(items_of(e), change.after);
            } else {
                expect_reported();
                EXPECT_EQ(items_of(e), before_);
                // The items alone would not show a rename that failed halfway.
                EXPECT_EQ(ivtest::take(ED_GetName(e, FALSE)), "numbers");
            }
            ED_Delete(e);
        });
    }
}

TEST_F(EnumDefAllocationFailure, Readers)
{
    // One enumeration serves all rounds, because these calls only read it.
    EnumDef *e = three_items();
    walk([&](int64_t n) {
        StringList *names = with_failure_at(n, [&] { return ED_ListItemNames(e); });
        if (names) {
            ASSERT_EQ(names->count, 3);
            EXPECT_STREQ(names->stream[2], "five");
        } else {
            expect_reported();
        }
        StringListDelete(names);
        char *name = with_failure_at(n, [&] { return ED_GetItemName(e, 3); });
        if (name)
            EXPECT_STREQ(name, "three");
        else
            expect_reported();
        // The name is the caller's own string and is released with free, unlike the list above.
        std::free(name);
        // No failure branch here: looking up a value by name has to answer 5 whichever allocation
        // is set to fail.
        EXPECT_EQ(with_failure_at(n, [&] { return ED_GetItem(e, "five"); }), 5);
    });
    ED_Delete(e);
}

class RootPoolAllocationFailure : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first; then the registry paths are pointed into the temporary
        // directory, so the test works on files of its own.
        KernelTest::SetUp();
        plat::env_set("BASE_MODEL_URL", nullptr);
        plat::env_set("IVREL_REGISTRY_USER", (dir_ / "user-registry").c_str());
        plat::env_set("IVREL_REGISTRY_MACHINE", (dir_ / "machine-registry").c_str());
    }

    ivtest::TempDir dir_{"alloc-failure-base-model"};
    // Constructed before SetUp changes these variables, and destroyed before dir_, as members go
    // in reverse order.
    ivtest::SavedEnv env_{"BASE_MODEL_URL", "IVREL_REGISTRY_USER", "IVREL_REGISTRY_MACHINE"};
};

TEST_F(RootPoolAllocationFailure, AddAndFind)
{
    // Both objects are shared by all rounds and outlive each root they are added to.
    EnumDef *e = ED_Create("enum");
    BaseElem *b = BE_Create("AoTest");
    BE_SetId(b, 36);
    walk([&](int64_t n) {
        // A new root per round starts with pools that lack these two objects, so each add is a
        // first add.
        AsamC *root = AC_Create(nullptr);
        ASSERT_NE(root, nullptr);
        if (with_failure_at(n, [&] { return AC_AddEnumDef(root, e); })) {
            EnumDef *found = with_failure_at(n, [&] { return AC_GetEnumDefByName(root, "enum"); });
            if (found)
                EXPECT_EQ(found, e);
            else
                expect_reported();
            // Gives back the reference the lookup returned; the enumeration itself lives on for
            // the next round.
            ED_Delete(found);
        } else {
            expect_reported();
        }
        if (with_failure_at(n, [&] { return AC_AddBaseElem(root, b); })) {
            // The pattern "ao*" and later the name "aotest" both have to find "AoTest", so
            // matching ignores case.
            ObjectList *list = with_failure_at(n, [&] { return AC_ListBaseElemsByName(root, "ao*", 2); });
            if (list) {
                ASSERT_EQ(list->count, 1);
                EXPECT_EQ(list->objects[0], b);
            } else {
                expect_reported();
            }
            ObjectListDelete(list);
            BaseElem *found = with_failure_at(n, [&] { return AC_GetBaseElemByName(root, "aotest"); });
            if (found)
                EXPECT_EQ(found, b);
            else
                expect_reported();
            BE_Delete(found);
        } else {
            expect_reported();
        }
        AC_Delete(root);
    });
    BE_Delete(b);
    ED_Delete(e);
}

}  // namespace

}  // namespace alloc_failure_enum_def_test
