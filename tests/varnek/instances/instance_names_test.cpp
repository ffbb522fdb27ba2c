// The names of an element's instances (ApplicationElement_ListInstances)
// in every state of the session: read from the store without pooling an
// instance when nothing is pooled, through the pool when something is
// (loaded, new or renamed and not committed), and under a user group that
// may read only some rows.  Each listing is checked against the
// instances the same pattern gives (ApplicationElement_GetInstances, which
// always lists through the pool) and against the names expected, in order.
#include "values_fixture.h"

#include <sqlite3.h>

#include <functional>

#include "ivrel_collection.h"
#include "ivrel_instance_pool.h"
#include "varnek_instance_element_iterator.h"

namespace instance_names_test {

namespace {

using namespace valuestest;

using Names = std::vector<std::string>;

// The test rows: names with wildcards and brackets, two that differ only in
// case, an id above 2^32 (listed last: the store and the pool order by id).
std::string with_rows(std::string instances)
{
    const std::string rows =
        "instances Test\n"
        "  row 1 name=first length=1.5 count=7 day=20240101 tags=1,2,3\n"
        "  row 2 name=second count=8\n"
        "  row 3 name=star* count=9\n";
    return instances.replace(instances.find(rows), rows.size(),
                             "instances Test\n"
                             "  row 1 name=first\n"
                             "  row 2 name=second\n"
                             "  row 3 name=star*\n"
                             "  row 4294967297 name=First\n"
                             "  row 5 name=a?c\n"
                             "  row 6 name=abc\n"
                             "  row 7 name=x[1]\n");
}

// The test element with rights per instance: alice's group (10) may do
// everything with the element and its names.
std::string secured(std::string model)
{
    const std::string test = "element Test base AoTest id 5 table TEST";
    return model.replace(model.find(test), test.size(), test + " security 3\n  acl 10 31\n  acl 10 31 attribute name");
}

class InstanceNames : public ValuesStore {
protected:
    explicit InstanceNames(const std::string &model = kModel)
        : ValuesStore(model.c_str(), with_rows(kInstances).c_str())
    {
    }

    static Names names(NameIterator *it)
    {
        Names out;
        const int32_t n = NameIterator_GetCount(it);
        for (int32_t i = 0; i < n; ++i)
            out.push_back(taken(NameIterator_NextOne(it)));
        return out;
    }

    // The names of the instances the pattern gives through the pool.
    static Names pooled_names(ApplicationElement *e, const char *pattern)
    {
        InstanceElementIterator *it = ApplicationElement_GetInstances(e, pattern);
        EXPECT_NE(it, nullptr) << pattern;
        Names out;
        while (InstanceElement *next = it ? InstanceElementIterator_NextOne(it) : nullptr) {
            out.push_back(taken(InstanceElement_GetName(next)));
            InstanceElement_Delete(next);
        }
        if (it)
            InstanceElementIterator_Delete(it);
        return out;
    }

    // The number of instances the kernel element pools.
    static int32_t kernel_pooled(ApplicationElement *e)
    {
        Collection *pool = AE_GetPool(e->element);
        const int32_t count = pool ? COL_GetCount(pool) : 0;
        if (pool)
            releaseRef(pool);
        return count;
    }

    struct Case {
        const char *what;
        const char *pattern;
        std::function<void(AoSession *, ApplicationElement *)> prepare;  // none: a fresh session
        Names expected;                                                  // in the listing's order
        bool stated = true;                                              // false: as the pool lists them
    };

    // Each case in a session of its own: the names listed, none pooled for
    // them when nothing was pooled before, and the same names through the
    // pool.
    void check(const std::vector<Case> &cases)
    {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", pattern " + c.pattern);
            AoSession *session = open();
            ApplicationElement *test = element(session, "Test");
            ASSERT_NE(test, nullptr);
            if (c.prepare)
                c.prepare(session, test);
            const int32_t before = kernel_pooled(test);
            ERR_Reset();
            NameIterator *it = ApplicationElement_ListInstances(test, c.pattern);
            ASSERT_NE(it, nullptr) << last_report().parameter;
            const Names listed = names(it);
            NameIterator_Delete(it);
            if (c.stated) {
                EXPECT_EQ(listed, c.expected);
            }
            // An empty answer is the pool's (its reports stand).
            if (before == 0 && !listed.empty()) {
                EXPECT_EQ(kernel_pooled(test), 0) << "the names need no instance";
            }
            EXPECT_EQ(pooled_names(test, c.pattern), listed);
            // Through the pool now that it holds them.
            it = ApplicationElement_ListInstances(test, c.pattern);
            EXPECT_EQ(names(it), listed);
            NameIterator_Delete(it);
            if (c.prepare) {
                EXPECT_TRUE(AoSession_AbortTransaction(session)) << last_report().parameter;
            }
            ApplicationElement_Delete(test);
        }
    }
};

T_LONGLONG id_of(uint64_t id) { return T_LONGLONG{static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32)}; }

TEST_F(InstanceNames, ListedAsThePoolListsThemInEveryState)
{
    // Fresh, in id order; with instances pooled before, those first.
    const Names all{"first", "second", "star*", "a?c", "abc", "x[1]", "First"};
    // "second" renamed in an open transaction, not committed.
    const auto rename_second = [](AoSession *session, ApplicationElement *test) {
        ASSERT_TRUE(AoSession_StartTransaction(session));
        InstanceElement *second = ApplicationElement_GetInstanceByName(test, "second");
        ASSERT_NE(second, nullptr);
        EXPECT_TRUE(InstanceElement_SetName(second, "renamed")) << last_report().parameter;
        InstanceElement_Delete(second);
    };
    const std::vector<Case> cases = {
        {"fresh session", "*", nullptr, all},
        {"question mark, any case", "?irst", nullptr, {"first", "First"}},
        {"star", "*i*", nullptr, {"first", "First"}},
        {"question mark", "a?c", nullptr, {"a?c", "abc"}},
        {"star in a name", "star*", nullptr, {"star*"}},
        {"brackets literal", "x[1]", nullptr, {"x[1]"}},
        {"case", "FIRST", nullptr, {}},
        {"no match", "zzz*", nullptr, {}},
        {"pool partly loaded",
         "*",
         [](AoSession *session, ApplicationElement *test) {
             ASSERT_TRUE(AoSession_StartTransaction(session));
             const T_LONGLONG id = id_of(4294967297ull);
             InstanceElement *high = ApplicationElement_GetInstanceById(test, &id);
             ASSERT_NE(high, nullptr);
             InstanceElement_Delete(high);
         },
         {"First", "first", "second", "star*", "a?c", "abc", "x[1]"}},
        {"renamed, not committed", "*", rename_second, {"renamed", "first", "star*", "a?c", "abc", "x[1]", "First"}},
        {"renamed, matched by its new name", "ren*", rename_second, {"renamed"}},
        {"new instance",
         "*",
         [](AoSession *session, ApplicationElement *test) {
             ASSERT_TRUE(AoSession_StartTransaction(session));
             InstanceElement *made = ApplicationElement_CreateInstance(test, "newer");
             ASSERT_NE(made, nullptr) << last_report().parameter;
             InstanceElement_Delete(made);
         },
         {"newer", "first", "second", "star*", "a?c", "abc", "x[1]", "First"}},
        // The removal takes the instance out of the pool, and a listing
        // finds it in the store until the commit: as the pool lists it.
        {"removed, not committed",
         "*",
         [](AoSession *session, ApplicationElement *test) {
             ASSERT_TRUE(AoSession_StartTransaction(session));
             const T_LONGLONG id = id_of(6);
             EXPECT_TRUE(ApplicationElement_RemoveInstance(test, &id, FALSE)) << last_report().parameter;
         },
         {},
         false},
    };
    check(cases);
}

// Alice's group may read rows 1, 3 and 4294967297 only (row 2 it may
// change but not read).
class SecuredInstanceNames : public InstanceNames {
protected:
    SecuredInstanceNames() : InstanceNames(secured(kModel)) {}
    void SetUp() override
    {
        InstanceNames::SetUp();
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(store_.store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db,
                               "INSERT INTO SVCACLI (AID, IID, USERGROUPID, RIGHTS) VALUES (5, 1, 10, 1), "
                               "(5, 3, 10, 31), (5, 4294967297, 10, 1), (5, 2, 10, 2)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
};

TEST_F(SecuredInstanceNames, RowsTheGroupMayNotReadAreLeftOut)
{
    const std::vector<Case> cases = {
        {"fresh session", "*", nullptr, {"first", "star*", "First"}},
        {"pattern", "*i*", nullptr, {"first", "First"}},
        {"none readable", "sec*", nullptr, {}},
        {"pool partly loaded",
         "*",
         [](AoSession *session, ApplicationElement *test) {
             ASSERT_TRUE(AoSession_StartTransaction(session));
             InstanceElement *star = ApplicationElement_GetInstanceByName(test, "star*");
             ASSERT_NE(star, nullptr) << last_report().parameter;
             InstanceElement_Delete(star);
         },
         {"star*", "first", "First"}},
    };
    check(cases);
}

}  // namespace

}  // namespace instance_names_test
