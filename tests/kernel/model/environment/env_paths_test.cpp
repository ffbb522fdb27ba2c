// Reference chains between an environment's elements, with and without join
// definitions, the widening of a collection by connected elements, and the
// measurement group that a thread attaches and detaches as one.  Small
// models built through the kernel's own create routines and linked
// reference by reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_env.h"
#include "ivrel_env_link.h"
#include "ivrel_env_lookup.h"
#include "ivrel_env_paths.h"
#include "ivrel_error.h"
#include "ivrel_join_def.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_service.h"
#include "ivrel_thread.h"
#include "support/test_support.h"
#include "support/thread_test_support.h"

namespace env_paths_test {

namespace {

using namespace ivtest;

// Application elements of one environment, linked by references that the
// model makes: each reference is an attribute of its holder, targets the
// other element and enters both elements' lists.
class PathModel {
public:
    PathModel() : env_(ENV_Create("env", nullptr)) {}
    ~PathModel()
    {
        for (ApplRef *r : refs_)
            releaseRef(r);
        releaseRef(env_);
        for (auto &[id, base] : bases_)
            releaseRef(base);
        releaseRef(baseRef_);
    }
    PathModel(const PathModel &) = delete;
    PathModel &operator=(const PathModel &) = delete;

    // A new element of the base id (0: without base element), with a plain
    // attribute as every stored element has.
    ApplElem *element(const char *name, int32_t baseId = 0)
    {
        ApplElem *e = AE_Create(name, baseId ? base(baseId) : nullptr);
        ApplAttr *id = AA_Create("Id", nullptr);
        AA_SetDataType(id, DT_LONGLONG);
        AE_AddAttribute(e, id, TRUE);
        releaseRef(id);
        EXPECT_TRUE(ENV_AddApplElem(env_, e));
        releaseRef(e);
        return e;
    }
    // A reference named name of from to to; based: it has a base reference.
    ApplRef *link(ApplElem *from, const char *name, ApplElem *to, bool based = false)
    {
        ApplRef *r = AR_Create(name, AE_GetName(to, TRUE));
        refs_.push_back(r);
        if (based) {
            if (!baseRef_)
                baseRef_ = BR_Create("base");
            AR_SetBaseRef(r, baseRef_);
        }
        ApplAttr *attr = AA_Create(name, nullptr);
        AA_SetDataType(attr, DT_LONG);
        AA_SetReference(attr, r);
        AE_AddAttribute(from, attr, TRUE);
        releaseRef(attr);
        EXPECT_TRUE(AR_SetTargetApplElem(r, to));
        AR_UpdateApplElems(r, to, from);
        return r;
    }
    Environment *env() const { return env_; }

private:
    BaseElem *base(int32_t id)
    {
        BaseElem *&b = bases_[id];
        if (!b) {
            b = BE_Create(("Base" + std::to_string(id)).c_str());
            BE_SetId(b, id);
        }
        return b;
    }

    Environment *env_;
    std::map<int32_t, BaseElem *> bases_;
    BaseRef *baseRef_ = nullptr;
    std::vector<ApplRef *> refs_;
};

void set_virtual(ApplRef *r, bool flag)
{
    ApplAttr *attr = AR_GetApplAttr(r);
    AA_SetVirtual(attr, flag);
    releaseRef(attr);
}

bool is_virtual(ApplRef *r)
{
    ApplAttr *attr = AR_GetApplAttr(r);
    const bool result = AA_IsVirtual(attr);
    releaseRef(attr);
    return result;
}

// The entries of the list (given back here), in order.
template <typename T = void>
std::vector<T *> entries(ObjectList *list)
{
    std::vector<T *> out;
    for (int32_t i = 0; list && i < list->count; ++i)
        out.push_back(static_cast<T *>(list->objects[i]));
    ObjectListDelete(list);
    return out;
}

std::vector<ApplRef *> chain(Environment *env, ApplElem *a, ApplElem *b)
{
    return entries<ApplRef>(ENV_ListRefsBetweenApplElems(env, a, b));
}

// The names of the listed elements, "-" for an empty entry; the list is
// given back.
std::vector<std::string> names(ObjectList *list)
{
    std::vector<std::string> out;
    for (void *e : entries(list)) {
        if (!e)
            out.emplace_back("-");
        else if (getObjType(e) != OBJ_APPLELEM)
            out.emplace_back("<other>");
        else
            out.emplace_back(AE_GetName(static_cast<ApplElem *>(e), TRUE));
    }
    return out;
}

std::vector<std::string> names(Collection *col) { return names(COL_GetObjectList(col, 0, -1)); }

using EnvPathsTest = KernelTest;

// A reference held by either end is the chain, whichever end is asked
// first; a chain never mixes in an element of its own.
TEST_F(EnvPathsTest, DirectReferenceIsTheChainEitherWay)
{
    PathModel m;
    ApplElem *a = m.element("a"), *b = m.element("b"), *c = m.element("c");
    ApplRef *ab = m.link(a, "ab", b);
    ApplRef *cb = m.link(c, "cb", b);
    EXPECT_EQ(chain(m.env(), a, b), std::vector<ApplRef *>{ab});
    EXPECT_EQ(chain(m.env(), b, a), std::vector<ApplRef *>{ab});
    EXPECT_EQ(chain(m.env(), b, c), std::vector<ApplRef *>{cb});
    EXPECT_EQ(chain(m.env(), a, c), (std::vector<ApplRef *>{ab, cb}));
    EXPECT_EQ(ERR_GetLast(), ERR_NO_LAST_CODE);
}

// Which reference wins when several join two elements.
TEST_F(EnvPathsTest, PreferredReferenceAmongSeveral)
{
    struct Case {
        const char *name;
        // Builds the model between a and b; answers the expected chain.
        std::function<std::vector<ApplRef *>(PathModel &, ApplElem *, ApplElem *)> build;
    };
    const Case cases[] = {
        {"one with a base reference before one without",
         [](PathModel &m, ApplElem *a, ApplElem *b) {
             m.link(a, "plain", b);
             return std::vector<ApplRef *>{m.link(a, "based", b, true)};
         }},
        {"the other end's with a base reference before this end's without",
         [](PathModel &m, ApplElem *a, ApplElem *b) {
             m.link(a, "plain", b);
             return std::vector<ApplRef *>{m.link(b, "based", a, true)};
         }},
        {"this end's first among equals",
         [](PathModel &m, ApplElem *a, ApplElem *b) {
             ApplRef *first = m.link(a, "first", b);
             m.link(b, "back", a);
             return std::vector<ApplRef *>{first};
         }},
        {"a virtual attribute is passed over",
         [](PathModel &m, ApplElem *a, ApplElem *b) {
             set_virtual(m.link(a, "hidden", b, true), true);
             return std::vector<ApplRef *>{m.link(a, "shown", b)};
         }},
        {"a direct reference without base before a chain with base references",
         [](PathModel &m, ApplElem *a, ApplElem *b) {
             ApplElem *x = m.element("x");
             m.link(a, "ax", x, true);
             m.link(x, "xb", b, true);
             return std::vector<ApplRef *>{m.link(b, "ba", a)};
         }},
        {"a chain with base references before one without",
         [](PathModel &m, ApplElem *a, ApplElem *b) {
             ApplElem *x = m.element("x"), *y = m.element("y");
             m.link(a, "ax", x);
             m.link(x, "xb", b);
             ApplRef *ay = m.link(a, "ay", y, true);
             return std::vector<ApplRef *>{ay, m.link(y, "yb", b, true)};
         }},
        {"only virtual references: no chain",
         [](PathModel &m, ApplElem *a, ApplElem *b) {
             set_virtual(m.link(a, "hidden", b), true);
             return std::vector<ApplRef *>{};
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PathModel m;
        ApplElem *a = m.element("a"), *b = m.element("b");
        const std::vector<ApplRef *> expected = c.build(m, a, b);
        EXPECT_EQ(chain(m.env(), a, b), expected);
    }
}

// a references m and m references b: from a the chain runs a-m-b; from b
// it is the chain found from a's side turned round, kept because the second
// search is no shorter.
TEST_F(EnvPathsTest, ChainThroughAMiddleElementBothWays)
{
    PathModel m;
    ApplElem *a = m.element("a"), *mid = m.element("m"), *b = m.element("b");
    ApplRef *am = m.link(a, "am", mid);
    ApplRef *mb = m.link(mid, "mb", b);
    EXPECT_EQ(chain(m.env(), a, b), (std::vector<ApplRef *>{am, mb}));
    EXPECT_EQ(chain(m.env(), b, a), (std::vector<ApplRef *>{mb, am}));
}

// The search from a's side takes a's references first and finds the long
// way; the search from b's side finds a shorter chain, which is returned
// ordered from a's side.
TEST_F(EnvPathsTest, ShorterChainFromTheOtherSideWins)
{
    PathModel m;
    ApplElem *a = m.element("a"), *b = m.element("b");
    ApplElem *x = m.element("x"), *y = m.element("y"), *z = m.element("z");
    m.link(a, "ax", x);
    m.link(x, "xy", y);
    m.link(y, "yb", b);
    ApplRef *bz = m.link(b, "bz", z);
    ApplRef *za = m.link(z, "za", a);
    EXPECT_EQ(chain(m.env(), a, b), (std::vector<ApplRef *>{za, bz}));
}

// A model linked by the environment, with the virtual inverse references
// it adds, gives the same chains: the inverses are never followed.
TEST_F(EnvPathsTest, ModelLinkedByTheEnvironmentWithItsInverses)
{
    PathModel m;
    ApplElem *a = m.element("a"), *mid = m.element("m"), *b = m.element("b");
    auto named = [](ApplElem *from, const char *name, const char *target) {
        ApplRef *r = AR_Create(name, target);
        ApplAttr *attr = AA_Create(name, nullptr);
        AA_SetDataType(attr, DT_LONG);
        AA_SetReference(attr, r);
        AE_AddAttribute(from, attr, TRUE);
        releaseRef(attr);
        return r;
    };
    ApplRef *am = named(a, "am", "m");
    ApplRef *mb = named(mid, "mb", "b");
    ASSERT_TRUE(ENV_LinkApplElems(m.env()));
    ASSERT_TRUE(ENV_CreateInverseReference(m.env()));
    ApplRef *inverse = AE_GetApplRefByRefToElem(b, mid);
    ASSERT_NE(inverse, nullptr);
    EXPECT_TRUE(is_virtual(inverse));
    releaseRef(inverse);
    EXPECT_EQ(chain(m.env(), a, b), (std::vector<ApplRef *>{am, mb}));
    EXPECT_EQ(chain(m.env(), b, a), (std::vector<ApplRef *>{mb, am}));
    releaseRef(am);
    releaseRef(mb);
}

// No chain passes through the environment element; cycles end; a layered
// model with a million ways that all miss b is searched once per element.
TEST_F(EnvPathsTest, SearchesNeverEnterTheEnvironmentElementNorAnElementTwice)
{
    {
        PathModel m;
        ApplElem *a = m.element("a"), *b = m.element("b"), *root = m.element("root", 1);
        m.link(a, "ar", root);
        m.link(root, "rb", b);
        EXPECT_TRUE(chain(m.env(), a, b).empty());
        ApplElem *x = m.element("x");
        ApplRef *ax = m.link(a, "ax", x);
        ApplRef *xb = m.link(x, "xb", b);
        EXPECT_EQ(chain(m.env(), a, b), (std::vector<ApplRef *>{ax, xb}));
    }
    {
        PathModel m;
        ApplElem *a = m.element("a"), *b = m.element("b");
        ApplElem *x = m.element("x"), *y = m.element("y");
        m.link(a, "ax", x);
        m.link(x, "xy", y);
        m.link(y, "yx", x);
        m.link(y, "ya", a);
        EXPECT_TRUE(chain(m.env(), a, b).empty());
        EXPECT_TRUE(chain(m.env(), b, a).empty());
    }
    {
        PathModel m;
        ApplElem *a = m.element("a"), *b = m.element("b");
        std::vector<ApplElem *> previous{a};
        for (int layer = 0; layer < 20; ++layer) {
            std::vector<ApplElem *> current;
            for (int i = 0; i < 2; ++i)
                current.push_back(m.element(("l" + std::to_string(layer) + "_" + std::to_string(i)).c_str()));
            for (ApplElem *from : previous)
                for (ApplElem *to : current)
                    m.link(from, AE_GetName(to, TRUE), to);
            previous = current;
        }
        EXPECT_TRUE(chain(m.env(), a, b).empty());
        ApplRef *last = m.link(previous[1], "tob", b);
        const std::vector<ApplRef *> found = chain(m.env(), a, b);
        ASSERT_EQ(found.size(), 21u);
        EXPECT_EQ(found.back(), last);
    }
}

TEST_F(EnvPathsTest, MissingOrWrongArguments)
{
    PathModel m;
    ApplElem *a = m.element("a");
    Service *service = SRV_Create("svc", nullptr);
    auto *notEnv = reinterpret_cast<Environment *>(service);
    JoinDefSequence none{0, nullptr};
    const FailingCall calls[] = {
        failing_call(
            "no end", [&] { return ENV_ListRefsBetweenApplElems(m.env(), a, nullptr); },
            static_cast<ObjectList *>(nullptr), ERR_NO_LAST_CODE, ""),
        failing_call(
            "not an element",
            [&] { return ENV_ListRefsBetweenApplElems(m.env(), reinterpret_cast<ApplElem *>(service), a); },
            static_cast<ObjectList *>(nullptr), AO_WRONG_OBJECT, "expected: AE, input: 1018"),
        failing_call(
            "no environment", [&] { return ENV_ListRefsBetweenApplElems(nullptr, a, a); },
            static_cast<ObjectList *>(nullptr), AO_NO_OBJECT, "Environment"),
        failing_call(
            "no join definitions", [&] { return ENV_ListRefsBetweenApplElemsUseJoinDef(m.env(), a, a, nullptr); },
            static_cast<ObjectList *>(nullptr), ERR_NO_LAST_CODE, ""),
        failing_call(
            "empty join definitions", [&] { return ENV_ListRefsBetweenApplElemsUseJoinDef(m.env(), a, a, &none); },
            static_cast<ObjectList *>(nullptr), ERR_NO_LAST_CODE, ""),
        failing_call(
            "join: wrong environment", [&] { return ENV_ListRefsBetweenApplElemsUseJoinDef(notEnv, a, a, &none); },
            static_cast<ObjectList *>(nullptr), AO_WRONG_OBJECT, "expected: ENV, input: 1018"),
        failing_call(
            "group: wrong environment", [&] { return ENV_ListLocalColumnApplElems(notEnv); },
            static_cast<ObjectList *>(nullptr), AO_WRONG_OBJECT, "expected: ENV, input: 1018"),
    };
    expect_failing_calls(calls);
    for (const auto &call : std::vector<std::function<void()>>{
             [&] { ENV_AttachConnected(notEnv, nullptr); },
             [&] { ENV_AttachLocalColumnApplElems(notEnv, nullptr); },
             [&] { ENV_DetachLocalColumnApplElems(notEnv, nullptr); },
         }) {
        ERR_Reset();
        call();
        EXPECT_EQ(last_report(), (Reported{AO_WRONG_OBJECT, "expected: ENV, input: 1018"}));
    }
    ERR_Reset();
    ENV_AttachConnected(m.env(), nullptr);
    EXPECT_EQ(ERR_GetLast(), ERR_NO_LAST_CODE);
    releaseRef(service);
}

// ---- join definitions ----

// Owns the records of a join definition sequence.
class Joins {
public:
    void add(ApplElem *from, ApplElem *to, const char *name = nullptr)
    {
        ids_.push_back(std::make_unique<T_LONGLONG>(T_LONGLONG{static_cast<uint32_t>(AE_GetId(from)), 0}));
        T_LONGLONG *fromId = ids_.back().get();
        ids_.push_back(std::make_unique<T_LONGLONG>(T_LONGLONG{static_cast<uint32_t>(AE_GetId(to)), 0}));
        defs_.push_back(JoinDef{fromId, ids_.back().get(), const_cast<char *>(name), 0});
    }
    const JoinDefSequence *get()
    {
        sequence_ = JoinDefSequence{static_cast<int32_t>(defs_.size()), defs_.data()};
        return &sequence_;
    }

private:
    std::vector<std::unique_ptr<T_LONGLONG>> ids_;
    std::vector<JoinDef> defs_;
    JoinDefSequence sequence_{};
};

std::vector<ApplRef *> joined(Environment *env, ApplElem *a, ApplElem *b, Joins &joins)
{
    return entries<ApplRef>(ENV_ListRefsBetweenApplElemsUseJoinDef(env, a, b, joins.get()));
}

// Definitions a to m and m to b, none a to b: the chain follows them, also
// when a holds a direct reference to b that no definition names.
TEST_F(EnvPathsTest, JoinDefinitionsLeadThroughAMiddleElement)
{
    PathModel m;
    ApplElem *a = m.element("a"), *mid = m.element("m"), *b = m.element("b"), *other = m.element("o");
    m.link(a, "ab", b);
    m.link(a, "ao", other);
    ApplRef *am = m.link(a, "am", mid);
    ApplRef *mb = m.link(mid, "mb", b);
    Joins joins;
    joins.add(a, other);
    joins.add(mid, b);
    joins.add(a, mid);
    EXPECT_EQ(joined(m.env(), a, mid, joins), std::vector<ApplRef *>{am});
    EXPECT_EQ(joined(m.env(), a, b, joins), (std::vector<ApplRef *>{am, mb}));
    EXPECT_TRUE(joined(m.env(), b, a, joins).empty());
}

// A named definition picks the reference of that name, from the other end
// through its inverse; a virtual reference is replaced by its inverse.
TEST_F(EnvPathsTest, JoinDefinitionsByNameAndVirtualReferences)
{
    PathModel m;
    ApplElem *a = m.element("a"), *b = m.element("b"), *c = m.element("c");
    m.link(a, "first", b);
    ApplRef *second = m.link(a, "second", b);
    ApplRef *back = m.link(b, "back", a);
    ApplRef *hidden = m.link(a, "hidden", c);
    ApplRef *seen = m.link(c, "seen", a);
    set_virtual(hidden, true);
    ASSERT_FALSE(is_virtual(seen));

    ApplRef *inverse = AR_GetInvReference(back);
    ASSERT_NE(inverse, nullptr);
    releaseRef(inverse);
    struct Case {
        const char *name;
        ApplElem *to;
        const char *refName;
        std::vector<ApplRef *> expected;
    };
    const Case cases[] = {
        {"named", b, "second", {second}},
        {"named at the other end", b, "back", {inverse}},
        {"virtual", c, nullptr, {seen}},
        {"no such name", b, "none", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Joins joins;
        joins.add(a, c.to, c.refName);
        EXPECT_EQ(joined(m.env(), a, c.to, joins), c.expected);
    }
}

// ---- measurement group and connected elements ----

// Measurement (3), quantity (4), submatrix (38), local column (39) and unit
// (13) with what hangs on them, and a test (2) outside.
struct MeasurementModel {
    MeasurementModel()
    {
        test = m.element("Test", 2);
        unit = m.element("Unit", 13);
        localColumn = m.element("LocalColumn", 39);
        submatrix = m.element("SubMatrix", 38);
        quantity = m.element("Quantity", 4);
        measurement = m.element("Measurement", 3);
        extra = m.element("Extra");
        m.link(measurement, "test", test);
        m.link(quantity, "measurement", measurement);
        m.link(submatrix, "measurement", measurement);
        m.link(localColumn, "submatrix", submatrix);
        m.link(localColumn, "quantity", quantity);
        m.link(quantity, "unit", unit);
    }
    PathModel m;
    ApplElem *test, *unit, *localColumn, *submatrix, *quantity, *measurement, *extra;
};

// The group lists the elements of its base ids in their order, each
// followed by what is connected to it, once each, then an empty entry.  It
// is built once: an element added later does not join it.
TEST_F(EnvPathsTest, MeasurementGroupIsBuiltOnceAndEndsInAnEmptyEntry)
{
    MeasurementModel mm;
    // The quantity's successors (its unit) come before the elements that
    // reference it (the local column).
    const std::vector<std::string> expected = {"Measurement", "Test",        "Quantity", "SubMatrix",
                                               "Unit",        "LocalColumn", "-"};
    ERR_Reset();
    EXPECT_EQ(names(ENV_ListLocalColumnApplElems(mm.m.env())), expected);
    EXPECT_EQ(ERR_GetLast(), ERR_NO_LAST_CODE);
    ApplElem *later = mm.m.element("Later", 4);
    mm.m.link(later, "measurement", mm.measurement);
    EXPECT_EQ(names(ENV_ListLocalColumnApplElems(mm.m.env())), expected);

    // An environment without any of those elements has a group of the empty
    // entry alone.
    PathModel empty;
    EXPECT_EQ(names(ENV_ListLocalColumnApplElems(empty.env())), std::vector<std::string>{"-"});
}

// A copy of the environment does not share the group: it builds its own
// from its own elements.
TEST_F(EnvPathsTest, CopyBuildsItsOwnGroup)
{
    MeasurementModel mm;
    const std::vector<void *> group = entries(ENV_ListLocalColumnApplElems(mm.m.env()));
    Environment *copy = ENV_Copy(mm.m.env());
    ASSERT_NE(copy, nullptr);
    const std::vector<void *> copied = entries(ENV_ListLocalColumnApplElems(copy));
    ASSERT_GE(copied.size(), 2u);
    EXPECT_EQ(copied.back(), nullptr);
    for (void *e : copied) {
        if (!e)
            continue;
        EXPECT_EQ(std::find(group.begin(), group.end(), e), group.end())
            << AE_GetName(static_cast<ApplElem *>(e), TRUE);
        ApplElem *pooled = ENV_GetApplElemByName(copy, AE_GetName(static_cast<ApplElem *>(e), TRUE));
        EXPECT_EQ(pooled, e);
        releaseRef(pooled);
    }
    releaseRef(copy);
}

// A collection of one submatrix gains the whole group; two elements gain
// the elements of the chain between them; other members stay as they are.
TEST_F(EnvPathsTest, AttachConnectedWidensTheCollection)
{
    {
        MeasurementModel mm;
        Collection *col = COL_Create("query");
        COL_AppendObject(col, mm.submatrix, TRUE);
        ENV_AttachConnected(mm.m.env(), col);
        EXPECT_EQ(names(col),
                  (std::vector<std::string>{"SubMatrix", "Measurement", "Test", "Quantity", "Unit", "LocalColumn"}));
        COL_Delete(col);
    }
    {
        PathModel m;
        ApplElem *a = m.element("a"), *mid = m.element("m"), *b = m.element("b"), *far = m.element("far");
        ApplElem *c = m.element("c"), *d = m.element("d");
        m.link(a, "am", mid);
        m.link(mid, "mb", b);
        m.link(mid, "mfar", far);
        m.link(c, "cd", d);
        Collection *col = COL_Create("query");
        Collection *member = COL_Create("member");
        COL_AppendObject(col, a, TRUE);
        COL_AppendObject(col, member, TRUE);
        COL_AppendObject(col, b, TRUE);
        ENV_AttachConnected(m.env(), col);
        // m joins a and b; far is connected to m, which was not a member at
        // first but is one after the chains; c and d stay out.
        EXPECT_EQ(names(col), (std::vector<std::string>{"a", "<other>", "b", "m", "far"}));
        COL_Delete(col);
        COL_Delete(member);
    }
}

// ---- attaching and detaching (multi-threaded mode) ----

class EnvPathsThreaded : public KernelTest {
protected:
    void TearDown() override { ThreadDetach(); }
    const uint32_t self = plat::thread_id();
    threadtest::MultiThreaded multi;
};

// Elements are attached to the creating thread: set them free.
void set_free(const std::vector<ApplElem *> &elements)
{
    for (ApplElem *e : elements)
        DetachObject(e);
}

std::vector<ApplElem *> group_members(Environment *env)
{
    std::vector<ApplElem *> out;
    for (ApplElem *e : entries<ApplElem>(ENV_ListLocalColumnApplElems(env)))
        if (e)
            out.push_back(e);
    return out;
}

// An attach and detach pair leaves nothing attached and the group's last
// entry empty; without a group a detach still gives up the extra object.
TEST_F(EnvPathsThreaded, AttachAndDetachTakeTheGroupAndTheExtraObjectTogether)
{
    MeasurementModel mm;
    std::vector<ApplElem *> all = {mm.test,     mm.unit,        mm.localColumn, mm.submatrix,
                                   mm.quantity, mm.measurement, mm.extra};
    Environment *env = mm.m.env();

    AttachObject(mm.extra);
    ENV_DetachLocalColumnApplElems(env, mm.extra);
    EXPECT_EQ(AE_GetUsedByThread(mm.extra), 0u);

    set_free(all);
    ENV_AttachLocalColumnApplElems(env, mm.extra);
    const std::vector<ApplElem *> group = group_members(env);
    ASSERT_EQ(group.size(), 6u);
    for (ApplElem *e : all)
        EXPECT_EQ(AE_GetUsedByThread(e), self) << AE_GetName(e, TRUE);
    ObjectList *copy = ENV_ListLocalColumnApplElems(env);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->objects[copy->count - 1], nullptr);
    ObjectListDelete(copy);

    ENV_DetachLocalColumnApplElems(env, mm.extra);
    for (ApplElem *e : all)
        EXPECT_EQ(AE_GetUsedByThread(e), 0u) << AE_GetName(e, TRUE);
    EXPECT_EQ(names(ENV_ListLocalColumnApplElems(env)).back(), "-");
}

// Uses of the group on two threads: the extra object of one call never
// rides along with the other thread's call.  The second thread waits for
// the group while the first holds it; when the first gives the group up
// with its own extra object, the second still takes its own.
TEST_F(EnvPathsThreaded, EachCallAttachesItsOwnExtraObject)
{
    MeasurementModel mm;
    ApplElem *other = mm.m.element("Other");
    Environment *env = mm.m.env();
    set_free({mm.test, mm.unit, mm.localColumn, mm.submatrix, mm.quantity, mm.measurement, mm.extra, other});
    ENV_AttachLocalColumnApplElems(env, mm.extra);
    ASSERT_EQ(AE_GetUsedByThread(mm.measurement), self);

    std::atomic<uint32_t> otherThread{0};
    std::atomic<bool> attached{false};
    std::atomic<uint32_t> extraOwner{0}, otherOwner{0}, groupOwner{0};
    std::thread second([&] {
        ThreadStart();
        otherThread = plat::thread_id();
        ENV_AttachLocalColumnApplElems(env, other);
        attached = true;
        extraOwner = AE_GetUsedByThread(mm.extra);
        otherOwner = AE_GetUsedByThread(other);
        groupOwner = AE_GetUsedByThread(mm.measurement);
        ENV_DetachLocalColumnApplElems(env, other);
        ThreadEnd();
    });
    // The second thread waits for the group.
    ASSERT_TRUE(threadtest::eventually(
        [&] { return otherThread.load() != 0 && ThreadGetState(otherThread.load()) == THREAD_STATE_WAITING; }));
    EXPECT_FALSE(attached.load());
    EXPECT_EQ(AE_GetUsedByThread(other), 0u);
    ENV_DetachLocalColumnApplElems(env, mm.extra);
    second.join();
    EXPECT_TRUE(attached.load());
    EXPECT_EQ(otherOwner.load(), otherThread.load());
    EXPECT_EQ(groupOwner.load(), otherThread.load());
    EXPECT_EQ(extraOwner.load(), 0u);
    EXPECT_EQ(AE_GetUsedByThread(other), 0u);
    EXPECT_EQ(AE_GetUsedByThread(mm.measurement), 0u);
}

}  // namespace

}  // namespace env_paths_test
