// The tree of application elements: fathers and children, levels with their
// markers, element paths and the lookup by path, the successor walk and the
// security of fathers, with cycles of fathers and names of any length; and
// the reader of path segments.  The models are small ones built through the
// kernel's own constructors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "model/application/appl_elem.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_elem_tree.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asam_path.h"
#include "ivrel_base_model.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_service.h"
#include "support/test_support.h"
#include "support/thread_test_support.h"

namespace appl_elem_tree_test {

namespace {

using namespace ivtest;

// The entries of an object list (given back) as pointers.
std::vector<void *> entries(ObjectList *list)
{
    std::vector<void *> found;
    for (int32_t i = 0; i < ObjectListGetCount(list); ++i)
        found.push_back(list->objects[i]);
    ObjectListDelete(list);
    return found;
}

std::optional<std::string> path_of(ApplElem *element) { return take(AE_GetAsamPath(element)); }

// A model built by the test: every object made is given back at the end,
// references and attributes first.  Fathers stay as the lookups set them:
// the sanitizer build's leak check sees that even a cycle of fathers goes.
class ApplElemTree : public KernelTest {
protected:
    void TearDown() override
    {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            releaseRef(*it);
        for (auto it = elements_.rbegin(); it != elements_.rend(); ++it)
            releaseRef(*it);
        for (auto it = bases_.rbegin(); it != bases_.rend(); ++it)
            releaseRef(*it);
    }

    BaseElem *base(int32_t id)
    {
        BaseElem *b = BE_Create(("be" + std::to_string(id)).c_str());
        BE_SetId(b, id);
        bases_.push_back(b);
        return b;
    }
    ApplElem *element(const char *name, BaseElem *b)
    {
        ApplElem *e = AE_Create(name, b);
        elements_.push_back(e);
        return e;
    }
    // A reference attribute of the element to the target with that
    // relationship (FATHER by default).
    void reference(ApplElem *e, ApplElem *target, int32_t relationship = 0)
    {
        ApplAttr *a = AA_Create(("to_" + std::string(AE_GetName(target, TRUE))).c_str(), nullptr);
        made_.push_back(a);
        ASSERT_TRUE(AE_AddAttribute(e, a, TRUE));
        ApplRef *r = AR_Create("rel", AE_GetName(target, TRUE));
        made_.push_back(r);
        AR_SetRelationship(r, relationship);
        AR_SetTargetApplElem(r, target);
        AA_SetReference(a, r);
    }
    // Both ends of a link, as the linking of a model enters them: the lists
    // of two elements hold each other.
    static void link(ApplElem *from, ApplElem *to)
    {
        EXPECT_TRUE(AE_AddSuccessor(from, to));
        EXPECT_TRUE(AE_AddPredecessor(to, from));
    }
    // Held meanwhile, so that neither end goes while the other still names it.
    static void unlink(ApplElem *from, ApplElem *to)
    {
        AE_IncreaseRef(from);
        AE_IncreaseRef(to);
        AE_RemoveSuccessor(from, to);
        AE_RemovePredecessor(to, from);
        releaseRef(to);
        releaseRef(from);
    }
    // A child under the father: its FATHER reference and the link, the
    // successor through AE_AddChild.
    ApplElem *child(const char *name, BaseElem *b, ApplElem *father)
    {
        ApplElem *e = element(name, b);
        reference(e, father);
        EXPECT_TRUE(AE_AddChild(father, e));
        EXPECT_TRUE(AE_AddPredecessor(e, father));
        return e;
    }

    std::vector<ApplElem *> elements_;

private:
    std::vector<void *> made_, bases_;
};

// The first lookup of a father, in multi-threaded mode, while another
// thread takes and gives back references of the child, whose every release
// counts the father among the child's own references: the lookup publishes
// the father to that count, never writes it under a reader (the thread
// sanitizer's run sees every access), and the child stands once among its
// father's referencing objects.
TEST_F(ApplElemTree, FatherLookedUpWhileAnotherThreadReleasesTheChild)
{
    threadtest::MultiThreaded multi;
    ApplElem *env = element("Env", base(1));
    ApplElem *c = child("C", base(2), env);
    ThreadDetach();
    std::atomic<bool> looked{false};
    std::atomic<int> releases{0};
    std::thread releaser([&] {
        while (!looked.load() || releases.load() < 100) {
            AE_IncreaseRef(c);
            releaseRef(c);
            releases.fetch_add(1);
        }
    });
    ApplElem *father = nullptr;
    std::thread looker([&] {
        ThreadStart();
        while (releases.load() < 100)
            std::this_thread::yield();
        father = AE_GetFather(c);
        looked.store(true);
        ThreadDetach();
        ThreadEnd();
    });
    looker.join();
    releaser.join();
    EXPECT_EQ(father, env);
    releaseRef(father);
    const std::vector<void *> referencing = entries(COL_GetObjectList(env->references, 0, -1));
    EXPECT_EQ(std::count(referencing.begin(), referencing.end(), c), 1);
}

// Env / Project / Run: fathers, levels, children, paths and the lookups by
// path from the top, including a miss that names the segment.
TEST_F(ApplElemTree, ThreeLevelsGiveFathersLevelsPathsAndLookups)
{
    ApplElem *env = element("Env", base(1));
    ApplElem *project = child("Project", base(2), env);
    ApplElem *run = child("Run", base(3), project);
    ApplElem *other = element("Other", base(3));
    reference(other, run, 2);  // an INFO reference makes no child
    link(project, other);

    EXPECT_EQ(AE_GetFather(env), nullptr);
    ApplElem *father = AE_GetFather(run);
    EXPECT_EQ(father, project);
    releaseRef(father);

    const struct {
        ApplElem *e;
        int32_t level;
        const char *path;
    } cases[] = {{env, 0, "/[Env]"}, {project, 1, "/[Env]/[Project]"}, {run, 2, "/[Env]/[Project]/[Run]"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(AE_GetName(c.e, TRUE));
        EXPECT_EQ(AE_GetLevel(c.e), c.level);
        EXPECT_EQ(path_of(c.e), c.path);
    }
    EXPECT_EQ(entries(AE_ListChildren(project)), (std::vector<void *>{run}));
    EXPECT_EQ(entries(AE_ListChildren(run)), std::vector<void *>{});

    const struct {
        const char *path;
        ApplElem *found;
        uint32_t code;
        const char *parameter;
    } lookups[] = {
        {"/[Project]", project, 0, nullptr},
        {"/[Project]/[Run]", run, 0, nullptr},
        {"[Project]/[Other]", other, 0, nullptr},
        {"/[Project]/[Nope]", nullptr, AO_NOT_FOUND, "Application element: Nope"},
        {"/[project]", nullptr, AO_NOT_FOUND, "Application element: project"},
        {"/[Project]/[Run]/[Deeper]", nullptr, AO_NOT_FOUND, "Application element: Deeper"},
        {"Project", nullptr, AO_SYNTAX_ERROR_IN_ASAMPATH, "No application name terminator ']' in Project"},
    };
    for (const auto &l : lookups) {
        SCOPED_TRACE(l.path);
        ERR_Reset();
        ApplElem *found = AE_GetApplElemByAsamPath(env, l.path);
        EXPECT_EQ(found, l.found);
        releaseRef(found);
        EXPECT_EQ(ERR_isOccured() != FALSE, l.code != 0);
        if (l.code && l.code != AO_EVENT) {
            EXPECT_EQ(ERR_GetLast(), l.code);
            if (l.parameter) {
                EXPECT_EQ(last_parameter(), l.parameter);
            }
        }
    }
}

// The markers: an element of base id 0, one without base element, one
// without father and one whose only FATHER reference points at itself.
TEST_F(ApplElemTree, LevelsOutsideTheTree)
{
    ApplElem *self = element("Self", base(2));
    reference(self, self);
    const struct {
        ApplElem *e;
        int32_t level;
    } cases[] = {{element("Zero", base(0)), 1},
                 {element("NoBase", nullptr), AE_LEVEL_NO_BASE_ELEM},
                 {element("Orphan", base(2)), AE_LEVEL_NO_FATHER},
                 {self, AE_LEVEL_NO_FATHER}};
    for (const auto &c : cases) {
        SCOPED_TRACE(AE_GetName(c.e, TRUE));
        EXPECT_EQ(AE_GetLevel(c.e), c.level);
    }
    EXPECT_EQ(AE_GetFather(self), nullptr);
    EXPECT_EQ(AE_GetLevel(nullptr), 0);
}

// An element of an environment without father stands below the
// environment's root element in its path.
TEST_F(ApplElemTree, FatherlessElementStandsBelowTheRootElement)
{
    Service *service = SRV_Create("svc", nullptr);
    Environment *environment = ENV_Create("envname", service);
    ApplElem *root = element("Root", base(1));
    ApplElem *loose = element("Loose", base(2));
    ASSERT_TRUE(ENV_AddApplElem(environment, root));
    ASSERT_TRUE(ENV_AddApplElem(environment, loose));
    EXPECT_EQ(path_of(loose), "/[Root]/[Loose]");
    EXPECT_EQ(AE_GetLevel(loose), AE_LEVEL_NO_FATHER);
    EXPECT_TRUE(ENV_Delete(environment));
    releaseRef(service);
}

// Two elements whose FATHER references point at each other: every walk up
// the fathers ends and reports the cycle.
TEST_F(ApplElemTree, FatherCycleEndsEveryWalk)
{
    BaseElem *b = base(2);
    ApplElem *a = element("A", b);
    ApplElem *c = element("C", b);
    reference(a, c);
    reference(c, a);

    EXPECT_GE(AE_GetLevel(a), AE_LEVEL_CYCLE);
    EXPECT_GE(AE_GetLevel(c), AE_LEVEL_CYCLE);
    ERR_Reset();
    EXPECT_EQ(path_of(a), "/[C]/[A]");
    EXPECT_TRUE(ERR_isOccured()) << "the cycle is reported";
    ERR_Reset();
    EXPECT_EQ(AE_HaveSecurityOnParent(a), FALSE);
    EXPECT_TRUE(ERR_isOccured()) << "the cycle is reported";
    EXPECT_EQ(AE_HaveSecurityOnParent(c), FALSE) << "answered for the whole cycle";
    ERR_Reset();
    EXPECT_EQ(entries(AE_ListSecurtiyParents(a)), (std::vector<void *>{a, c}));
    EXPECT_TRUE(ERR_isOccured()) << "the cycle is reported";
}

// A name longer than any fixed segment: the path and the lookup keep it
// whole.
TEST_F(ApplElemTree, LongNamesStayWhole)
{
    const std::string longName(150, 'n');
    ApplElem *env = element("Env", base(1));
    ApplElem *deep = child(longName.c_str(), base(2), env);
    EXPECT_EQ(path_of(deep), "/[Env]/[" + longName + "]");
    ApplElem *found = AE_GetApplElemByAsamPath(env, ("/[" + longName + "]").c_str());
    EXPECT_EQ(found, deep);
    releaseRef(found);
}

// The security of fathers is kept until the model changes; the list of
// security parents goes up to the first element with security, over any
// number of elements.
TEST_F(ApplElemTree, SecurityOfFathers)
{
    ApplElem *env = element("Env", base(1));
    ApplElem *project = child("Project", base(2), env);
    ApplElem *run = child("Run", base(3), project);
    AE_SetSecurityLevel(project, 1);
    AE_SetSecurityLevel(run, 4);
    EXPECT_EQ(AE_HaveSecurityOnParent(run), TRUE);
    EXPECT_EQ(AE_HaveSecurityOnParent(run), TRUE) << "the answer kept";
    AE_SetSecurityLevel(project, 0);
    EXPECT_EQ(AE_HaveSecurityOnParent(run), FALSE) << "a change above is seen at the next call";
    AE_SetSecurityLevel(project, 1);
    EXPECT_EQ(AE_HaveSecurityOnParent(run), TRUE);
    EXPECT_EQ(AE_HaveSecurityOnParent(env), FALSE);

    // A chain longer than a fixed list of 256 entries, with security only at
    // the top.
    BaseElem *b = base(4);
    AE_SetSecurityLevel(env, 2);
    ApplElem *below = env;
    for (int i = 0; i < 300; ++i)
        below = child(("c" + std::to_string(i)).c_str(), b, below);
    for (ApplElem *e : elements_)
        releaseRef(AE_GetFather(e));
    std::vector<void *> parents = entries(AE_ListSecurtiyParents(below));
    ASSERT_EQ(parents.size(), 301u);
    EXPECT_EQ(parents.front(), below);
    EXPECT_EQ(parents.back(), env);
    EXPECT_EQ(AE_GetLevel(below), 300);
}

ivbool record(ApplElem *element, void *argument)
{
    static_cast<std::vector<std::string> *>(argument)->push_back(AE_GetName(element, TRUE));
    return TRUE;
}

// Depth first, each element before its successors; an element reached along
// two paths twice; a cycle of successors is not entered again.
TEST_F(ApplElemTree, TraverseWalksDepthFirstAndEndsOnCycles)
{
    BaseElem *b = base(2);
    ApplElem *top = element("T", b);
    ApplElem *left = element("L", b);
    ApplElem *right = element("R", b);
    ApplElem *shared = element("S", b);
    link(top, left);
    link(top, right);
    link(left, shared);
    link(right, shared);
    std::vector<std::string> visited;
    EXPECT_EQ(AE_TraverseTree(top, record, &visited), TRUE);
    EXPECT_EQ(visited, (std::vector<std::string>{"T", "L", "S", "R", "S"}));

    link(shared, top);
    visited.clear();
    ERR_Reset();
    EXPECT_EQ(AE_TraverseTree(top, record, &visited), TRUE);
    EXPECT_EQ(visited, (std::vector<std::string>{"T", "L", "S", "R", "S"}));
    EXPECT_TRUE(ERR_isOccured()) << "the cycle is reported";
    unlink(shared, top);
}

// A child made from a base element reached from the element's own.
TEST_F(ApplElemTree, CreateChildFindsTheBaseElement)
{
    BaseElem *b = base(2);
    ApplElem *top = element("T", b);
    ApplElem *made = AE_CreateChild(top, "Made", 2);
    ASSERT_NE(made, nullptr);
    elements_.push_back(made);
    EXPECT_EQ(AE_GetBeId(made), 2);
    EXPECT_EQ(entries(AE_ListSuccessors(top)), (std::vector<void *>{made}));

    EXPECT_EQ(AE_CreateChild(top, "None", 77), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NO_BASEELEM, "Base element with id 77"}));
}

// ---- the segment reader ----------------------------------------------------------------

TEST(AsamGetInstDesc, SplitsSegments)
{
    const struct {
        const char *path;
        const char *element, *instance, *version, *rest;
        const char *warning;  // last syntax warning, nullptr: none
    } cases[] = {
        {"/[E]n;1/[F]m", "E", "n", "1", "[F]m", nullptr},
        {"/[Env]/[Project]", "Env", "", nullptr, "[Project]", nullptr},
        {"[Run]", "Run", "", nullptr, nullptr, nullptr},
        {"/[a\\[b\\]]x\\/y;v\\;w", "a[b]", "x/y", "v;w", nullptr, nullptr},
        {"/[a\\/[b]i", "a/[b", "i", nullptr, nullptr, nullptr},
        {"/E]n", nullptr, nullptr, nullptr, nullptr, "No application name terminator ']' in E]n"},
        {"/[E", "E", nullptr, nullptr, nullptr, "No instance at [E"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        ERR_Reset();
        std::string text = c.path;
        char *element = reinterpret_cast<char *>(1), *instance = element, *version = element;
        const char *rest = AsamGetInstDesc(text.data(), &element, &instance, &version);
        auto same = [](const char *got, const char *expected) {
            return got == expected || (got && expected && std::strcmp(got, expected) == 0);
        };
        EXPECT_TRUE(same(element, c.element)) << (element ? element : "<null>");
        EXPECT_TRUE(same(instance, c.instance)) << (instance ? instance : "<null>");
        EXPECT_TRUE(same(version, c.version)) << (version ? version : "<null>");
        EXPECT_TRUE(same(rest, c.rest)) << (rest ? rest : "<null>");
        if (c.warning)
            EXPECT_EQ(last_report(), (Reported{AO_SYNTAX_ERROR_IN_ASAMPATH, c.warning}));
        else
            EXPECT_FALSE(ERR_isOccured());
    }
    EXPECT_EQ(AsamGetInstDesc(nullptr, nullptr, nullptr, nullptr), nullptr);
}

}  // namespace

}  // namespace appl_elem_tree_test
