// The indexes on the path that opens an environment: the pool searched by
// element id, the enumeration list searched by name, and the check that an
// element is pooled already.  Each answers as the scan it replaces would:
// the first match in list order, after ids and names changed and members
// left or joined, with the reports the scan makes on the way.  The lists
// hold more members than the size from which the indexes serve.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "ivrel_appl_elem.h"
#include "ivrel_collection.h"
#include "ivrel_enum_def.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_service.h"
#include "ivrel_thread.h"
#include "support/test_support.h"

namespace open_path_index_test {

namespace {

using namespace ivtest;

using OpenPathIndexTest = KernelTest;

constexpr int kMembers = 40;  // above the size from which the lists are indexed

// An environment with kMembers elements e00.. of ids 100.. and as many
// enumeration definitions d00.., in that order.
class IndexedModel {
public:
    IndexedModel()
    {
        service = SRV_Create("svc", nullptr);
        environment = ENV_Create("env", service);
        for (int i = 0; i < kMembers; ++i) {
            add_element(name("e", i), 100 + i);
            add_enum(name("d", i));
        }
    }
    ~IndexedModel()
    {
        for (ApplElem *element : elements)
            releaseRef(element);
        for (EnumDef *definition : enums)
            releaseRef(definition);
        releaseRef(environment);
        releaseRef(service);
    }
    IndexedModel(const IndexedModel &) = delete;
    IndexedModel &operator=(const IndexedModel &) = delete;

    static std::string name(const char *prefix, int i)
    {
        char text[16];
        snprintf(text, sizeof text, "%s%02d", prefix, i);
        return text;
    }

    ApplElem *add_element(const std::string &elementName, int32_t id)
    {
        ApplElem *element = AE_Create(elementName.c_str(), nullptr);
        AE_SetId(element, id);
        EXPECT_TRUE(ENV_AddApplElem(environment, element));
        elements.push_back(element);
        return element;
    }

    EnumDef *add_enum(const std::string &enumName)
    {
        EnumDef *definition = ED_Create(enumName.empty() ? nullptr : enumName.c_str());
        ENV_AddEnumDef(environment, definition);
        enums.push_back(definition);
        return definition;
    }

    // The element of the id, its reference given back; nullptr on a miss.
    ApplElem *by_id(int32_t id)
    {
        ApplElem *element = ENV_GetApplElemById(environment, id);
        if (element)
            releaseRef(element);
        return element;
    }

    EnumDef *by_name(const char *enumName)
    {
        EnumDef *definition = ENV_GetEnumDef(environment, enumName);
        if (definition)
            releaseRef(definition);
        return definition;
    }

    int32_t pool_count()
    {
        Collection *pool = ENV_GetPool(environment);
        const int32_t count = pool ? COL_GetCount(pool) : -1;
        releaseRef(pool);
        return count;
    }

    Service *service;
    Environment *environment;
    std::vector<ApplElem *> elements;
    std::vector<EnumDef *> enums;
};

// The first pooled element of an id answers, before and after ids change:
// an element that gives up an id leaves it to the next one of that id, the
// id it takes is found at once, and a miss reports as the scan does.
TEST_F(OpenPathIndexTest, ElementsByIdFollowChangedIdsInPoolOrder)
{
    IndexedModel model;
    ApplElem *later = model.add_element("late", 105);  // a second element of id 105, behind e05
    struct Row {
        int32_t id;
        ApplElem *expected;
    };
    for (const Row &row : {Row{105, model.elements[5]}, Row{100, model.elements[0]}, Row{139, model.elements[39]}}) {
        EXPECT_EQ(model.by_id(row.id), row.expected) << row.id;
    }

    AE_SetId(model.elements[5], 900);
    EXPECT_EQ(model.by_id(105), later);
    EXPECT_EQ(model.by_id(900), model.elements[5]);
    AE_SetId(model.elements[30], 105);  // now in front of the later one again
    EXPECT_EQ(model.by_id(105), model.elements[30]);

    ERR_Reset();
    EXPECT_EQ(model.by_id(7), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NOT_FOUND, "Application element with Id 7"}));
}

// Elements that leave the pool are not found any more, and the next one of
// their id is; elements that join, also through the pool handed out, are
// found at once.
TEST_F(OpenPathIndexTest, ElementsByIdFollowRemovalsAndAdditions)
{
    IndexedModel model;
    ApplElem *later = model.add_element("late", 110);
    EXPECT_EQ(model.by_id(110), model.elements[10]);

    EXPECT_TRUE(ENV_RemoveApplElem(model.environment, model.elements[10]));
    EXPECT_EQ(model.by_id(110), later);
    EXPECT_EQ(model.by_id(111), model.elements[11]);  // positions behind the removed one moved
    EXPECT_TRUE(ENV_RemoveApplElem(model.environment, later));
    EXPECT_EQ(model.by_id(110), nullptr);

    ApplElem *joined = model.add_element("joined", 500);
    EXPECT_EQ(model.by_id(500), joined);

    Collection *pool = ENV_GetPool(model.environment);
    ApplElem *direct = AE_Create("direct", nullptr);
    AE_SetId(direct, 600);
    EXPECT_TRUE(COL_AppendObject(pool, direct, TRUE));
    EXPECT_EQ(model.by_id(600), direct);
    COL_RemoveObject(pool, direct);
    EXPECT_EQ(model.by_id(600), nullptr);

    // One member out of the middle and another one in at the end: as many
    // members as before.
    ApplElem *swapped = AE_Create("swapped", nullptr);
    AE_SetId(swapped, 777);
    EXPECT_TRUE(COL_RemoveObject(pool, model.elements[15]));
    EXPECT_TRUE(COL_AppendObject(pool, swapped, TRUE));
    EXPECT_EQ(model.by_id(777), swapped);
    EXPECT_EQ(model.by_id(116), model.elements[16]);
    COL_RemoveObject(pool, swapped);
    releaseRef(swapped);
    releaseRef(pool);
    releaseRef(direct);
}

// An object of another kind in the pool is asked for its id by the scan,
// which reports it; the index answers with the same report for the
// searches that pass it, and none for those that end before it.
TEST_F(OpenPathIndexTest, ElementsByIdReportAsTheScanOnObjectsOfAnotherKind)
{
    IndexedModel model;
    Collection *pool = ENV_GetPool(model.environment);
    Collection *stranger = COL_Create("stranger");
    ERR_Reset();
    AE_GetId(reinterpret_cast<ApplElem *>(stranger));
    const Reported scanReport = last_report();
    ASSERT_NE(scanReport.code, ERR_NO_LAST_CODE);

    ApplElem *behind = AE_Create("behind", nullptr);
    AE_SetId(behind, 700);
    ASSERT_TRUE(COL_AppendObject(pool, stranger, TRUE));
    ASSERT_TRUE(COL_AppendObject(pool, behind, TRUE));

    ERR_Reset();
    EXPECT_EQ(model.by_id(120), model.elements[20]);
    EXPECT_EQ(ERR_GetLast(), ERR_NO_LAST_CODE);
    ERR_Reset();
    EXPECT_EQ(model.by_id(700), behind);
    EXPECT_EQ(last_report(), scanReport);

    COL_RemoveObject(pool, behind);
    COL_RemoveObject(pool, stranger);
    releaseRef(pool);
    releaseRef(behind);
    releaseRef(stranger);
}

// The first listed definition of a name answers; renames, removals and
// additions are followed, also when a rename makes two definitions of one
// name.
TEST_F(OpenPathIndexTest, EnumerationsByNameFollowRenamesRemovalsAndAdditions)
{
    IndexedModel model;
    EXPECT_EQ(model.by_name("d07"), model.enums[7]);

    ASSERT_TRUE(ED_SetName(model.enums[7], "renamed"));
    EXPECT_EQ(model.by_name("d07"), nullptr);  // the service has no root to look in
    EXPECT_EQ(model.by_name("renamed"), model.enums[7]);

    ASSERT_TRUE(ED_SetName(model.enums[20], "d03"));
    EXPECT_EQ(model.by_name("d03"), model.enums[3]);
    ASSERT_TRUE(ED_SetName(model.enums[3], "other"));
    EXPECT_EQ(model.by_name("d03"), model.enums[20]);

    EXPECT_TRUE(ENV_RemoveEnumDef(model.environment, "d03"));
    EXPECT_EQ(model.by_name("d03"), nullptr);
    EXPECT_EQ(model.by_name("d21"), model.enums[21]);

    EnumDef *added = model.add_enum("added");
    EXPECT_EQ(model.by_name("added"), added);

    // Adding checks the name through the same search.
    EnumDef *twin = ED_Create("d30");
    ERR_Reset();
    EXPECT_FALSE(ENV_AddEnumDef(model.environment, twin));
    EXPECT_EQ(last_report(), (Reported{AO_DUPLICATE_NAME, "Enumeration definition with name d30"}));
    releaseRef(twin);
    EXPECT_EQ(ENV_GetEnumDefCount(model.environment), kMembers);
}

// A definition without a name is asked for it by the scan, which reports;
// the index reports the same for the searches that pass it.
TEST_F(OpenPathIndexTest, EnumerationsByNameReportAsTheScanOnNamelessDefinitions)
{
    IndexedModel model;
    EnumDef *nameless = model.add_enum("");
    EnumDef *behind = model.add_enum("behind");
    ERR_Reset();
    ED_GetName(nameless, TRUE);
    const Reported scanReport = last_report();
    ASSERT_NE(scanReport.code, ERR_NO_LAST_CODE);

    ERR_Reset();
    EXPECT_EQ(model.by_name("d12"), model.enums[12]);
    EXPECT_EQ(ERR_GetLast(), ERR_NO_LAST_CODE);
    ERR_Reset();
    EXPECT_EQ(model.by_name("behind"), behind);
    EXPECT_EQ(last_report(), scanReport);
}

// An element pooled already is not pooled again: the call reports the
// duplicate and succeeds; once it left, it joins again at the end.
TEST_F(OpenPathIndexTest, AnElementIsPooledOnce)
{
    IndexedModel model;
    ApplElem *element = model.elements[25];
    ERR_Reset();
    EXPECT_TRUE(ENV_AddApplElem(model.environment, element));
    EXPECT_EQ(last_report(), (Reported{AO_DUPLICATE_NAME, "Application element with name e25"}));
    EXPECT_EQ(model.pool_count(), kMembers);

    EXPECT_TRUE(ENV_RemoveApplElem(model.environment, element));
    EXPECT_EQ(model.pool_count(), kMembers - 1);
    ERR_Reset();
    EXPECT_TRUE(ENV_AddApplElem(model.environment, element));
    EXPECT_EQ(ERR_GetLast(), ERR_NO_LAST_CODE);
    EXPECT_EQ(model.pool_count(), kMembers);
    EXPECT_EQ(model.by_id(125), element);
}

}  // namespace

namespace {

// Threads that search one environment at once, while its indexes are made
// anew after changed ids and names, all find what they look for.
TEST_F(OpenPathIndexTest, ConcurrentLookupsShareTheIndexes)
{
    IndexedModel model;
    constexpr int kThreads = 4;
    constexpr int kRounds = 50;
    int wrong[kThreads] = {};
    auto search = [&](int t) {
        for (int round = 0; round < kRounds; ++round) {
            const int i = (t * 7 + round) % kMembers;
            wrong[t] += model.by_id(100 + i) != model.elements[static_cast<size_t>(i)];
            wrong[t] += model.by_name(IndexedModel::name("d", i).c_str()) != model.enums[static_cast<size_t>(i)];
        }
        ThreadDetach();
    };
    for (int pass = 0; pass < 3; ++pass) {
        AE_SetId(model.elements[0], 100);  // both indexes are made anew by the first search
        ED_SetName(model.enums[0], "d00");
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back(search, t);
        for (std::thread &thread : threads)
            thread.join();
    }
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace

}  // namespace open_path_index_test
