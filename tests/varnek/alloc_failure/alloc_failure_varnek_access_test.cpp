// Running out of memory while ApplElemAccess answers a query (conditions,
// a sort order, rows split between the result and the rest iterators) and
// reads rights: each call either gives its whole answer or none after a
// report, and everything a step got is given back (the sanitizer build's
// leak check sees no leak).
#include "kernel/alloc_failure/allocation_walk.h"

#include "model/application/appl_elem.h"
#include "ivrel_access_control.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_base_model.h"
#include "ivrel_env.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_generic.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_keycode.h"
#include "ivrel_selection.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence.h"
#include "ivrel_user_group.h"
#include "support/test_support.h"
#include "internal/appl_elem_access.h"
#include "internal/result_iterator.h"
#include "varnek_appl_elem_access.h"
#include "varnek_elem_result_set_ext_seq_iterator.h"
#include "varnek_name_iterator.h"
#include "varnek_query_records.h"
#include "varnek_ts_value.h"
#include "varnek/access/access_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace alloc_failure_varnek_access_test {

namespace {

using namespace ivtest::alloc_walk;

T_LONGLONG id_of(uint64_t id) { return T_LONGLONG{static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32)}; }

class VarnekAccessAllocation : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        cached_ = GetInstanceCache();
        SetInstanceCache(TRUE);
        ids_ = BA_Create("id");
        names_ = BA_Create("name");
        environment_ = ENV_Create("Env", nullptr);
        ASSERT_NE(environment_, nullptr);
        element_ = AE_Create("Test", nullptr);
        for (auto [name, base, type] : {std::tuple{"Id", ids_, DT_LONGLONG}, std::tuple{"Name", names_, DT_STRING},
                                        std::tuple{"Size", static_cast<BaseAttr *>(nullptr), DT_LONG}}) {
            ApplAttr *a = AA_Create(name, base);
            AA_SetDataType(a, type);
            AE_AddAttribute(element_, a, TRUE);
            releaseRef(a);
        }
        ASSERT_TRUE(ENV_AddApplElem(environment_, element_));
        // No driver: the pool holds every instance there is.
        element_->flags |= ivrel::kAeAllLoaded | ivrel::kAeLoaded;
        const int32_t sizePosition = AE_GetApplAttrPosByName(element_, "Size", 0);
        for (auto [id, name] : {std::pair<uint64_t, const char *>{1, "one"}, {2, "two"}, {3, "three"}}) {
            InstElem *instance = AE_CreateInstElem(element_);
            ASSERT_NE(instance, nullptr);
            IE_SetId(instance, id_of(id));
            IE_SetName(instance, name);
            const int32_t size = static_cast<int32_t>(id) * 10;
            InstAttr *attribute = IE_GetInstAttrByPos(instance, sizePosition);
            ASSERT_NE(attribute, nullptr);
            ASSERT_TRUE(IA_SetValue(attribute, &size));
            releaseRef(attribute);
            IE_SetStored(instance, TRUE);
            ASSERT_TRUE(AE_AddInstElem(element_, instance, TRUE));
            releaseRef(instance);
        }
        DetachObject(element_);
        DetachObject(environment_);
    }
    void TearDown() override
    {
        releaseRef(element_);
        ENV_Delete(environment_);
        releaseRef(names_);
        releaseRef(ids_);
        SetInstanceCache(cached_);
    }

    ivbool cached_ = FALSE;
    BaseAttr *ids_ = nullptr;
    BaseAttr *names_ = nullptr;
    Environment *environment_ = nullptr;
    ApplElem *element_ = nullptr;
};

// Gives back a result with its rest iterators; the number of rows it holds
// (values directly and through the first column's iterator).
int32_t rows_and_free(ElemResultSetSequence *result)
{
    int32_t rows = -1;
    if (!result)
        return rows;
    AttrResultSetSequence &columns = result->sequence[0].attrValues;
    for (int32_t k = 0; k < columns.count; ++k) {
        AttrResultSet &set = columns.sequence[k];
        if (k == 0) {
            TS_ValueSeq *values = NameValueSeqUnitId_GetValue(set.attrValues);
            TS_UnionSeq *u = values ? TS_ValueSeq_GetUnion(values) : nullptr;
            rows = (u ? TS_UnionSeq_GetLength(u) : 0) + (set.rest ? NameValueUnitIdIterator_GetCount(set.rest) : 0);
            if (u)
                TS_UnionSeq_Delete(u);
            if (values)
                TS_ValueSeq_Delete(values);
        }
        if (set.rest)
            NameValueUnitIdIterator_Delete(set.rest);
        set.rest = nullptr;
    }
    ElemResultSetSequenceDelete(result);
    return rows;
}

TEST_F(VarnekAccessAllocation, QueryAndRights)
{
    walk([&](int64_t n) {
        const int32_t elementId = AE_GetId(element_);
        T_LONGLONG aid = id_of(static_cast<uint32_t>(elementId));
        char name[] = "Name", size[] = "Size";
        AIDName selected[2] = {{&aid, name}, {&aid, size}};
        AIDNameUnitId items[2] = {{&selected[0], nullptr}, {&selected[1], nullptr}};
        AIDNameUnitIdSequence anu{2, items};
        const int32_t limit = 15;
        TS_Value *value = TS_Value_CreateComplete(DT_LONG, 1, &limit, 15);
        ASSERT_NE(value, nullptr);
        AIDName conditionName{&aid, size};
        AIDNameValueUnitId conditionAttr{&conditionName, nullptr, value};
        SelValue condition{&conditionAttr, SEL_GT, value};
        SelValueSequence conditions{1, &condition};
        SelOrder order{&selected[1], 1};
        SelOrderSequence orders{1, &order};
        QueryStructure query{&anu, &conditions, nullptr, nullptr, nullptr, &orders};

        ApplElemAccess *access = nullptr;
        ElemResultSetSequence *result = nullptr;
        ACLSequence *rights = nullptr;
        const bool done = with_failure_at(n, [&] {
            return (access = ApplElemAccess_Create(environment_)) &&
                   (result = ApplElemAccess_GetInstances(access, &query, 1)) &&
                   (rights = ApplElemAccess_GetElementRights(access, &aid));
        });
        if (!done) {
            expect_reported();
        } else {
            EXPECT_EQ(rights->count, 0);
        }
        // A result is whole, or there is none.
        if (result) {
            EXPECT_EQ(rows_and_free(result), 2);
        }
        if (rights)
            ACLSequenceDelete(rights);
        if (access)
            ApplElemAccess_Delete(access);
        TS_Value_Delete(value);
    });
}

// The rows of a portion (the first column's values); the portion is given
// back.  -1 for none.
int32_t portion_rows(ElemResultSetExtSequence *portion)
{
    if (!portion)
        return -1;
    int32_t rows = -1;
    if (portion->count > 0 && portion->sequence[0].values && portion->sequence[0].values->count > 0) {
        auto *column = static_cast<NameValueSeqUnitId *>(portion->sequence[0].values->objects[0]);
        TS_ValueSeq *values = NameValueSeqUnitId_GetValue(column);
        TS_UnionSeq *u = values ? TS_ValueSeq_GetUnion(values) : nullptr;
        rows = u ? TS_UnionSeq_GetLength(u) : 0;
        if (u)
            TS_UnionSeq_Delete(u);
        if (values)
            TS_ValueSeq_Delete(values);
    }
    ElemResultSetExtSequenceDelete(portion);
    return rows;
}

// An extended query (a condition, a sort order, one row directly) and the walk of its rest iterator: each call gives
// its whole answer or none after a report, and a failed portion leaves the position where it was.
TEST_F(VarnekAccessAllocation, ExtendedQueryAndItsIterator)
{
    walk([&](int64_t n) {
        T_LONGLONG aid = id_of(static_cast<uint32_t>(AE_GetId(element_)));
        char name[] = "Name", size[] = "Size";
        AIDName selected[2] = {{&aid, name}, {&aid, size}};
        SelAIDNameUnitId items[2] = {{&selected[0], nullptr, 0}, {&selected[1], nullptr, 0}};
        SelAIDNameUnitIdSequence anu{2, items};
        const int32_t limit = 5;
        TS_Value *value = TS_Value_CreateComplete(DT_LONG, 1, &limit, 15);
        ASSERT_NE(value, nullptr);
        AIDNameUnitId conditionAttr{&selected[1], nullptr};
        SelValueExt condition{&conditionAttr, SEL_GT, value};
        SelItem item{};
        item.kind = SEL_VALUE_TYPE;
        item.u.value = &condition;
        SelItemSequence conditions{1, &item};
        SelOrder order{&selected[1], 1};
        SelOrderSequence orders{1, &order};
        QueryStructureExt query{&anu, &conditions, nullptr, &orders, nullptr};

        ApplElemAccess *access = nullptr;
        ResultSetExtSequence *result = nullptr;
        const bool done = with_failure_at(n, [&] {
            return (access = ApplElemAccess_Create(environment_)) &&
                   (result = ApplElemAccess_GetInstancesExt(access, &query, 1));
        });
        if (!done)
            expect_reported();
        if (result) {
            ResultSetExt &set = result->sequence[0];
            EXPECT_EQ(portion_rows(set.firstElems), 1);
            set.firstElems = nullptr;
            ASSERT_NE(set.restElems, nullptr);
            ElemResultSetExtSeqIterator *it = set.restElems;
            EXPECT_EQ(ElemResultSetExtSeqIterator_GetCount(it), 3);
            ElemResultSetExtSequence *rest =
                with_failure_at(n, [&] { return ElemResultSetExtSeqIterator_NextN(it, 5); });
            if (!rest) {
                expect_reported();
                rest = ElemResultSetExtSeqIterator_NextN(it, 5);  // the position was kept
            }
            EXPECT_EQ(portion_rows(rest), 2);
            EXPECT_TRUE(ElemResultSetExtSeqIterator_Reset(it));
            ElemResultSetExtSequence *empty =
                with_failure_at(n, [&] { return ElemResultSetExtSeqIterator_GetEmptyResult(it); });
            if (empty)
                EXPECT_EQ(portion_rows(empty), 0);
            else
                expect_reported();
            EXPECT_TRUE(ElemResultSetExtSeqIterator_Destroy(it));
            ResultSetExtSequenceDelete(result);
        }
        if (access)
            ApplElemAccess_Delete(access);
        TS_Value_Delete(value);
    });
}

// ---- a query under a user group, rights per instance -----------------------------

// The kernel's evaluation of a query under a group that may read instances
// 1 and 3 of an element with rights per instance, by the listing (word 1)
// and by the kernel's evaluation of the selection (word 4): each run gives
// the columns of exactly the two readable rows, or fails after a report;
// never columns with a row missing.
TEST_F(VarnekAccessAllocation, QueryUnderAGroupWithRightsPerInstance)
{
    AE_SetSecurityLevel(element_, 2);
    UserGroup *group = UG_Create(1);
    ASSERT_TRUE(group && UG_Add(group, 10, 0));
    for (uint64_t id : {1, 2, 3}) {
        InstElem *instance = AE_GetInstElemById(element_, id_of(id));
        ASSERT_NE(instance, nullptr);
        AccessControlList *list = ACL_Create();
        ACL_AppendEntry(
            list, AccessControlListEntryCreate(0, 0, 0, KeycodeGet(id == 2 ? 11 : 10, 0, int32_t(ACL_RIGHT_READ))));
        IE_SetAccessControlList(instance, list);
        ACL_Delete(list);
        releaseRef(instance);
    }
    ApplAttr *name = AE_GetApplAttrByName(element_, "Name", 0);
    ApplAttr *size = AE_GetApplAttrByName(element_, "Size", 0);
    ASSERT_TRUE(name && size);
    for (const uint32_t word : {1u, 4u}) {
        SCOPED_TRACE(word);
        ASSERT_TRUE(AE_SetDriverSelection(element_, word));
        walk([&](int64_t n) {
            const int32_t limit = 5;
            Generic *value = GEN_Create(DT_LONG, &limit, nullptr);
            Selection *selection = SEL_Create("walk under a group");
            ASSERT_TRUE(value && selection && SEL_AppendSelectedAttr(selection, name) &&
                        SEL_AppendSelectedAttr(selection, size) &&
                        SEL_AppendItem(selection, "Size", SELCOND_GT, value));
            const bool done = with_failure_at(n, [&] {
                return AE_SetUserGroupObject(element_, group) && AE_SetSelection(element_, selection) &&
                       AE_LoadAttrValueList(element_);
            });
            if (!done) {
                expect_reported();
            } else {
                ASSERT_EQ(SEL_GetSelectAttrValueCount(selection), 2);
                for (int32_t c = 0; c < 2; ++c)
                    EXPECT_EQ(SEQ_GetCount(SEL_GetSelectAttrValue(selection, c)->values), 2) << c;
                const auto *sizes =
                    static_cast<const int32_t *>(SEQ_GetValue(SEL_GetSelectAttrValue(selection, 1)->values));
                ASSERT_NE(sizes, nullptr);
                EXPECT_EQ(sizes[0] + sizes[1], 40) << "the rows of instances 1 and 3";
            }
            AE_SetSelection(element_, nullptr);
            AE_SetUserGroupObject(element_, nullptr);
            SEL_Delete(selection);
            releaseRef(value);
        });
    }
    releaseRef(size);
    releaseRef(name);
    UG_Delete(group);
}

// ---- the SQLite store's value lists under a user group ---------------------------

// A store made by odsqlite-init whose element Test keeps a list per instance:
// alice's group may read tests 1 to 3 of 5 (sizes 10 to 50).
class VarnekAccessStoreAllocation : public accesstest::AccessStore {
protected:
    static constexpr int32_t kTest = 5;
    // The driver words under which the walks run: the store fills the value
    // lists in SQL (0x80), or the kernel builds them from the element's
    // listing, which the store filters (0x4).
    static constexpr const char *kWords[] = {"DRIVER_SELECTION = 0x2894\n", "DRIVER_SELECTION = 0x2814\n"};
};

// The names of a result's rows, sorted; the result is given back.
std::vector<std::string> names_of(ElemResultSetSequence *result)
{
    const std::vector<accesstest::ResultColumn> columns = accesstest::columns_of(result);
    const accesstest::ResultColumn *names = accesstest::column(columns, "name");
    if (!names)
        return {"(no column name)"};
    std::vector<std::string> rows = names->values;
    rows.insert(rows.end(), names->rest.begin(), names->rest.end());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Queries in a session of alice, answered in the store's SQL and in the
// kernel's listing: names and sizes of tests above 15 (each row checked by
// its own list: beta and gamma are the group's, delta and epsilon match but
// are not), and the names of steps (each checked by its test's list: s3's
// test is not the group's).  Each run answers exactly the rows the group may
// read, or fails after a report; a failed run leaves nothing that makes a
// later one answer otherwise.
TEST_F(VarnekAccessStoreAllocation, QueryUnderAGroupAnswersTheGroupsRowsOrFails)
{
    constexpr int32_t kStep = 6;
    struct Case {
        const char *what;
        int32_t element;
        bool bySize;
        std::vector<std::string> readable;
    };
    const Case cases[] = {
        {"own lists", kTest, true, {"beta", "gamma"}},
        {"the father's lists", kStep, false, {"s1", "s2"}},
    };
    for (const char *word : kWords) {
        ApplElemAccess *access = open(true, word);
        ASSERT_NE(access, nullptr);
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << word << c.what);
            accesstest::Query q;
            q.select(c.element, "name");
            if (c.bySize)
                q.select(c.element, "size").where(c.element, "size", SEL_GT, 15);
            const QueryStructure *query = q.get();
            // Once without failures: what the store and the driver keep
            // between queries is made before the walk.
            ASSERT_EQ(names_of(ApplElemAccess_GetInstances(access, query, 0)), c.readable)
                << accesstest::last_report().parameter;
            walk([&](int64_t n) {
                // Every run loads what it checks: the tests and steps the
                // store holds leave the pools.
                for (const int32_t id : {kTest, kStep}) {
                    ApplElem *element = ENV_GetApplElemById(access->environment, id);
                    EXPECT_TRUE(element && AE_ReLoadInstances(element, FALSE));
                    releaseRef(element);
                }
                ElemResultSetSequence *result =
                    with_failure_at(n, [&] { return ApplElemAccess_GetInstances(access, query, 0); });
                if (!result) {
                    expect_reported();
                    return;
                }
                EXPECT_EQ(names_of(result), c.readable);
            });
            EXPECT_EQ(names_of(ApplElemAccess_GetInstances(access, query, 0)), c.readable)
                << accesstest::last_report().parameter;
        }
    }
}

// A count through the store's value lists under the group (an aggregate the
// kernel does not evaluate): the three tests the group may read, or a failure
// after a report.
TEST_F(VarnekAccessStoreAllocation, CountUnderAGroupCountsTheGroupsRowsOrFails)
{
    ApplElemAccess *access = open(true, kWords[0]);
    ASSERT_NE(access, nullptr);
    T_LONGLONG aid = accesstest::id_of(kTest);
    char size[] = "size";
    AIDName attribute{&aid, size};
    SelAIDNameUnitId counted{&attribute, nullptr, 1};
    SelAIDNameUnitIdSequence anu{1, &counted};
    QueryStructureExt query{&anu, nullptr, nullptr, nullptr, nullptr};
    // The count of the answer's one column and row; -1 for none.
    const auto count_of = [](ResultSetExtSequence *result) {
        int32_t count = -1;
        ElemResultSetExtSequence *first = result && result->count == 1 ? result->sequence[0].firstElems : nullptr;
        if (first && first->count == 1 && first->sequence[0].values && first->sequence[0].values->count == 1) {
            auto *column = static_cast<NameValueSeqUnitId *>(first->sequence[0].values->objects[0]);
            TS_ValueSeq *values = NameValueSeqUnitId_GetValue(column);
            TS_UnionSeq *u = values ? TS_ValueSeq_GetUnion(values) : nullptr;
            if (u && TS_UnionSeq_GetDataType(u) == DT_LONG && TS_UnionSeq_GetLength(u) == 1)
                count = TS_UnionSeq_GetLong(u)[0];
            if (u)
                TS_UnionSeq_Delete(u);
            if (values)
                TS_ValueSeq_Delete(values);
        }
        if (result)
            ResultSetExtSequenceDelete(result);
        return count;
    };
    ASSERT_EQ(count_of(ApplElemAccess_GetInstancesExt(access, &query, 0)), 3) << accesstest::last_report().parameter;
    walk([&](int64_t n) {
        ResultSetExtSequence *result =
            with_failure_at(n, [&] { return ApplElemAccess_GetInstancesExt(access, &query, 0); });
        if (!result) {
            expect_reported();
            return;
        }
        EXPECT_EQ(count_of(result), 3);
    });
}

}  // namespace

}  // namespace alloc_failure_varnek_access_test
