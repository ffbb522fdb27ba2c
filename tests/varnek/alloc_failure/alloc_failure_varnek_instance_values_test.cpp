// Running out of memory while the API library creates instances from
// columns of values, sets and reads their values and removes them, one
// allocation at a time: each call does its work or fails with a report,
// a failed creation leaves no instance in the pool, and everything a step
// got is given back (the sanitizer build's leak check sees no leak).
#include "kernel/alloc_failure/allocation_walk.h"

#include "model/application/appl_elem.h"
#include "internal/application_element.h"
#include "internal/instance_element.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_base_model.h"
#include "ivrel_env.h"
#include "ivrel_collection.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_stream.h"
#include "ivrel_string_list.h"
#include "ivrel_value_compare.h"
#include "support/test_support.h"
#include "varnek_application_element.h"
#include "varnek_application_structure.h"
#include "varnek_instance_element.h"
#include "varnek_name_value.h"
#include "varnek_transaction.h"
#include "varnek_ts_union_seq.h"
#include "varnek_ts_value.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <tuple>

namespace alloc_failure_varnek_instance_values_test {

namespace {

using namespace ivtest::alloc_walk;

// Fixture with an element of three attributes, Id, Name and Count, and one stored instance with id
// 5. SetUp builds the kernel objects without injected failures, and each walk step then puts its
// own structure, session and columns on top. A step has to leave the pool as it found it, because
// the next step uses the same element.
class VarnekValuesAllocation : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        // The cache setting outlives this fixture, so the old value is read before it is switched
        // on and TearDown puts it back.
        KernelTest::SetUp();
        cached_ = GetInstanceCache();
        SetInstanceCache(TRUE);
        ids_ = BA_Create("id");
        names_ = BA_Create("name");
        environment_ = ENV_Create("Env", nullptr);
        ASSERT_NE(environment_, nullptr);
        element_ = AE_Create("Test", nullptr);
        // The cast gives the null the type BaseAttr *. A bare nullptr would make the third tuple a
        // different type from the first two, and the braced list could not be deduced. Count is
        // thus an attribute without a base attribute.
        for (auto [name, base, type] : {std::tuple{"Id", ids_, DT_LONGLONG}, std::tuple{"Name", names_, DT_STRING},
                                        std::tuple{"Count", static_cast<BaseAttr *>(nullptr), DT_LONG}}) {
            ApplAttr *a = AA_Create(name, base);
            AA_SetDataType(a, type);
            AE_AddAttribute(element_, a, TRUE);
            // The element holds the attribute after the add, so the creation reference can go.
            releaseRef(a);
        }
        ASSERT_TRUE(ENV_AddApplElem(environment_, element_));
        // Marks the element as completely loaded, as there is no driver that could load anything
        // for it.
        element_->flags |= ivrel::kAeAllLoaded | ivrel::kAeLoaded;
        // One stored instance to remove (new ones get no id without a
        // driver).
        InstElem *stored = AE_CreateInstElem(element_);
        ASSERT_NE(stored, nullptr);
        // The low word comes first, so {5, 0} is id 5. The test removes the instance by the same
        // pair.
        IE_SetId(stored, T_LONGLONG{5, 0});
        IE_SetName(stored, "stored");
        IE_SetStored(stored, TRUE);
        ASSERT_TRUE(AE_AddInstElem(element_, stored, TRUE));
        releaseRef(stored);
        DetachObject(element_);
        DetachObject(environment_);
    }
    void TearDown() override
    {
        // Gives back in the reverse order of SetUp: element, environment, then the base attributes
        // that the element's attributes were made from.
        releaseRef(element_);
        ENV_Delete(environment_);
        releaseRef(names_);
        releaseRef(ids_);
        SetInstanceCache(cached_);
    }

    // Two columns: the names "a" and "b", the counts 1 and 2.
    static NameValueSeqUnitStream *input()
    {
        // The caller owns the stream and deletes it with NameValueSeqUnitStreamDelete. Read across
        // the columns, row 0 is "a" with count 1 and row 1 is "b" with count 2.
        NameValueSeqUnitStream *stream = NameValueSeqUnitStreamCreate(2);
        const char *names[] = {"a", "b"};
        TS_UnionSeq *texts = TS_UnionSeq_Create();
        TS_UnionSeq_SetDataType(texts, DT_STRING);
        TS_UnionSeq_CreateArray(texts, 2);
        for (int32_t i = 0; i < 2; ++i)
            TS_UnionSeq_SetArrayElement(texts, i, names[i]);
        TS_UnionSeq_MakeValue(texts);
        // This array goes to the union with SetArray below and is not freed here, so it has to
        // come from malloc and not from the stack. The text column is instead filled element by
        // element in an array of the union.
        auto *counts = static_cast<int32_t *>(std::malloc(2 * sizeof(int32_t)));
        counts[0] = 1;
        counts[1] = 2;
        TS_UnionSeq *numbers = TS_UnionSeq_Create();
        TS_UnionSeq_SetDataType(numbers, DT_LONG);
        TS_UnionSeq_SetArray(numbers, counts, 2);
        int32_t i = 0;
        for (auto [name, seq] : {std::pair{"Name", texts}, std::pair{"Count", numbers}}) {
            TS_ValueSeq *value = TS_ValueSeq_Create();
            TS_ValueSeq_SetUnion(value, seq);
            // Once the value has the union, the loop gives up its own hold, and it does the same
            // with the value once the record has it. Afterwards both are reached through the
            // stream alone.
            TS_UnionSeq_Delete(seq);
            NameValueSeqUnit *r = NameValueSeqUnit_Create();
            NameValueSeqUnit_SetName(r, name);
            NameValueSeqUnit_SetValue(r, value);
            TS_ValueSeq_Delete(value);
            stream->stream[i++] = r;
        }
        return stream;
    }

    int32_t pool_count()
    {
        // AE_GetPool hands out a reference, which is released after counting. An element without a
        // pool counts as 0.
        Collection *pool = AE_GetPool(element_);
        const int32_t count = pool ? COL_GetCount(pool) : 0;
        if (pool)
            releaseRef(pool);
        return count;
    }

    ivbool cached_ = FALSE;
    BaseAttr *ids_ = nullptr;
    BaseAttr *names_ = nullptr;
    Environment *environment_ = nullptr;
    ApplElem *element_ = nullptr;
};

TEST_F(VarnekValuesAllocation, CreateSetReadAndRemove)
{
    // Everything before with_failure_at runs without an injected failure, so the asserts there
    // check the preparation and n counts only the allocations of the calls under test.
    walk([&](int64_t n) {
        // A session record of the structure, never given back to 0.
        AoSession session{};
        session.header.ObjType = OBJ_API_AOSESSION;
        // The record lives on the stack. The high count keeps the library's releases from reaching
        // zero and trying to free it.
        session.header.refCount = 1000;
        session.flags = kSessionLoggedIn;
        ApplicationStructure *structure = ApplicationStructure_Create(environment_);
        ASSERT_NE(structure, nullptr);
        structure->session = &session;
        ApplicationElement *element = ApplicationStructure_GetElementByIvrelApplElem(structure, element_);
        ASSERT_NE(element, nullptr);
        // The transaction has to be open before the calls under test: its log is read after a
        // failed creation, and the abort at the end needs it.
        ASSERT_TRUE(AoSession_StartTransaction_I(&session));
        NameValueSeqUnitStream *columns = input();
        ObjectList *made = nullptr;
        NameValueUnit *read = nullptr;
        ObjectList *all = nullptr;
        StringList *patterns = StringListCreate(1);
        patterns->stream[0] = strdup("*");
        const int32_t seven = 7;
        NameValueUnit *change = NameValueUnit_Create();
        // The change sets Count to 7, which differs from both input values, so reading 7 back
        // shows that the setter worked and not the creation.
        NameValueUnit_SetName(change, "Count");
        TS_Value *value = TS_Value_CreateComplete(DT_LONG, 1, &seven, 15);
        NameValueUnit_SetValue(change, value);
        TS_Value_Delete(value);
        // The results are captured by reference. After a failure the pointers of the steps already
        // done are set and the later ones are still null, which the checks and the cleanup rely
        // on.
        const bool done = with_failure_at(n, [&] {
            if (!(made = ApplicationElement_CreateInstances(element, columns)))
                return false;
            auto *first = static_cast<InstanceElement *>(made->objects[0]);
            const T_LONGLONG stored{5, 0};
            // The chain stops at the first call that gives a failure value. The removal comes last
            // and takes the stored instance, not one of the new ones.
            return InstanceElement_SetValue(first, change) && (read = InstanceElement_GetValue(first, "Count")) &&
                   (all = InstanceElement_GetValueSeq(first, patterns)) &&
                   ApplicationElement_RemoveInstance(element, &stored, TRUE);
        });
        if (!done) {
            expect_reported();
            // With made still null the creation itself failed, so the log must be empty and the
            // pool must hold just the stored instance. If a later call failed, the new instances
            // may still be there until the abort.
            if (!made) {
                EXPECT_EQ(session.log->count, 0);
                EXPECT_EQ(pool_count(), 1) << "no new instance left behind";
            }
        } else {
            // A value that cannot be read leaves the record without union,
            // or (nothing reported before it in the call) with an empty
            // union of the type and the flag 0.
            if (read->value->u && read->value->flag != 0) {
                EXPECT_EQ(read->value->u->value.longVal, 7);
            }
            // The pattern "*" matches all three attributes: Id, Name and Count.
            EXPECT_EQ(all->count, 3);
        }
        // After an early failure both lists can still be null here.
        ObjectListDelete(made);
        ObjectListDelete(all);
        if (read)
            NameValueUnit_Delete(read);
        NameValueUnit_Delete(change);
        StringListDelete(patterns);
        NameValueSeqUnitStreamDelete(columns);
        // Undoes what this step created, so that the next one starts again from a single instance.
        AoSession_AbortTransaction(&session);
        ApplicationElement_Delete(element);
        // The link to the stack record is cut first, so that deleting the structure finds no
        // session to act on.
        structure->session = nullptr;
        ApplicationStructure_Delete(structure);
        EXPECT_EQ(pool_count(), 1) << "the abort leaves the stored instance alone";
    });
}

}  // namespace

}  // namespace alloc_failure_varnek_instance_values_test
