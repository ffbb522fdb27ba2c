// Linking an environment's application model as a storage driver builds it:
// elements on the shipped base model, references that name their targets by
// element name, base-element name or id.  Linked targets, element lists,
// fathers, levels and paths; top-level sub-tests; the relation check's
// lines; missing inverses; the virtual submatrix and local-column elements;
// a copied environment linked anew.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "model/application/appl_elem.h"
#include "instances/inst_attr.h"
#include "instances/inst_elem.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_elem_tree.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_enum_def.h"
#include "ivrel_env.h"
#include "ivrel_env_link.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_service.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "platform/env.h"
#include "platform/thread.h"
#include "support/test_support.h"
#include "support/thread_test_support.h"

namespace env_link_test {

namespace {

using namespace ivtest;

constexpr int32_t kFather = 0, kInfoTo = 2;

// The reports made while it lives, echoed to the trace with the trace lines
// of the calls.
class Echo {
public:
    Echo() { ERR_SetLogErrors(3); }
    ~Echo() { ERR_SetLogErrors(0); }

    // The parameters of the reports of that code's name, in order.
    std::vector<std::string> parameters(const std::string &name) const
    {
        static const std::regex echo(
            R"(Message: ., (\w+) \(\d+\), file: \S+ +rev: .*? line: \d+(?: parameter: ([^\n]*))?)");
        std::vector<std::string> found;
        for (const std::string &call : trace_.calls()) {
            std::smatch m;
            if (std::regex_search(call, m, echo) && m[1] == name)
                found.push_back(m[2]);
        }
        return found;
    }

    // The trace calls that begin with the text.
    std::vector<std::string> lines(const std::string &prefix) const
    {
        std::vector<std::string> found;
        for (const std::string &call : trace_.calls())
            if (call.rfind(prefix, 0) == 0)
                found.push_back(call);
        return found;
    }

private:
    TraceCapture trace_;
};

// The object of a getter that hands out a reference, the reference given
// back at once (the model keeps the object).
template <typename T>
T *peek(T *object)
{
    releaseRef(object);
    return object;
}

std::vector<std::string> names_of(ObjectList *list)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < ObjectListGetCount(list); ++i) {
        auto *element = static_cast<ApplElem *>(list->objects[i]);
        names.push_back(AE_GetName(element, TRUE));
    }
    ObjectListDelete(list);
    return names;
}

std::vector<std::string> attribute_names(ApplElem *element)
{
    std::vector<std::string> names;
    ObjectList *list = AE_ListAttributes(element);
    for (int32_t i = 0; i < ObjectListGetCount(list); ++i)
        names.push_back(AA_GetName(static_cast<ApplAttr *>(list->objects[i]), TRUE));
    ObjectListDelete(list);
    return names;
}

// A service on the shipped base model and an environment of it, which the
// test fills as a driver would.
class LinkTest : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        const std::string catalog = ivtest::shipped_model_catalog(dir_);
        root_ = AC_Create(catalog.c_str());
        ASSERT_NE(root_, nullptr);
        service_ = SRV_Create("svc", root_);
        ASSERT_NE(service_, nullptr);
        env_ = ENV_Create("Provisional", service_);
        ASSERT_NE(env_, nullptr);
        ERR_Reset();
    }
    void TearDown() override
    {
        releaseRef(env_);
        releaseRef(service_);
        releaseRef(root_);
    }

    BaseElem *base(const char *name) { return peek(AC_GetBaseElemByName(root_, name)); }

    // A new element of the base element added to the environment, with its
    // attributes derived from "id" and "name"; the environment keeps it.
    ApplElem *element(const char *name, const char *baseName, Environment *env = nullptr)
    {
        BaseElem *b = base(baseName);
        ApplElem *e = AE_Create(name, b);
        for (const char *derived : {"id", "name"}) {
            BaseAttr *baseAttr = BE_GetBaseAttrByName(b, derived, 1);
            ApplAttr *attr = AA_Create(derived[0] == 'i' ? "Id" : "Name", baseAttr);
            releaseRef(baseAttr);
            AE_AddAttribute(e, attr, TRUE);
            releaseRef(attr);
        }
        EXPECT_TRUE(ENV_AddApplElem(env ? env : env_, e));
        releaseRef(e);
        return e;
    }

    // A reference attribute of the element named by the relation, to the
    // target name, with the inverse name (none: nullptr).
    ApplRef *reference(ApplElem *e, const char *name, const char *targetName, DataType type = DT_LONG,
                       const char *invName = nullptr)
    {
        ApplRef *r = AR_Create(name, targetName);
        if (invName)
            AR_SetInvName(r, invName);
        ApplAttr *attr = AA_Create(name, nullptr);
        AA_SetDataType(attr, type);
        AA_SetReference(attr, r);
        AE_AddAttribute(e, attr, TRUE);
        releaseRef(attr);
        releaseRef(r);
        return r;
    }

    ApplElem *target(ApplRef *r) { return peek(AR_GetAvailableTargetApplElem(r)); }

    TempDir dir_{"ivrel-link"};
    SavedEnv saved_{"IVREL_REGISTRY_USER", "IVREL_REGISTRY_MACHINE"};
    AsamC *root_ = nullptr;
    Service *service_ = nullptr;
    Environment *env_ = nullptr;
};

int32_t count_of(ObjectList *list)
{
    const int32_t n = ObjectListGetCount(list);
    ObjectListDelete(list);
    return n;
}

// The element's predecessors, successors and referencing objects together.
int32_t connected_count(ApplElem *element)
{
    Collection *connected = AE_GetConnected(element);
    const int32_t n = COL_GetCount(connected);
    releaseRef(connected);
    return n;
}

// A test with a sub-test, a measurement and a quantity: every reference gets
// its target and the element lists make the tree that fathers, levels and
// paths read.  Linking again changes nothing.
TEST_F(LinkTest, LinkedModelMakesTheTreeAndRelinkingChangesNothing)
{
    element("Plant", "AoEnvironment");
    ApplElem *project = element("Project", "AoTest");
    ApplElem *campaign = element("Campaign", "AoSubTest");
    ApplElem *run = element("Run", "AoMeasurement");
    ApplElem *channel = element("Channel", "AoMeasurementQuantity");
    ApplRef *toProject = reference(campaign, "project", "Project");
    ApplRef *toCampaign = reference(run, "campaign", "Campaign");
    ApplRef *toRun = reference(channel, "run", "Run");

    ASSERT_TRUE(ENV_LinkApplElems(env_));
    EXPECT_EQ(target(toProject), project);
    EXPECT_EQ(target(toCampaign), campaign);
    EXPECT_EQ(target(toRun), run);
    for (ApplRef *r : {toProject, toCampaign, toRun})
        EXPECT_EQ(AR_GetRelationship(r), kFather);
    EXPECT_EQ(peek(AE_GetFather(channel)), run);
    EXPECT_EQ(peek(AE_GetFather(run)), campaign);
    EXPECT_EQ(peek(AE_GetFather(campaign)), project);
    EXPECT_EQ(AE_GetLevel(channel), AE_GetLevel(project) + 3);
    EXPECT_EQ(take(AE_GetAsamPath(channel)), "/[Plant]/[Project]/[Campaign]/[Run]/[Channel]");
    EXPECT_EQ(names_of(AE_ListChildren(campaign)), std::vector<std::string>{"Run"});

    const auto counts = [&] {
        std::vector<int32_t> n;
        for (ApplElem *e : {project, campaign, run, channel})
            n.insert(n.end(), {count_of(AE_ListSuccessors(e)), count_of(AE_ListPredecessors(e))});
        Collection *pool = ENV_GetPool(env_);
        n.push_back(COL_GetCount(pool));
        releaseRef(pool);
        return n;
    };
    const std::vector<int32_t> before = counts();
    const int32_t referencing = connected_count(project);
    ASSERT_TRUE(ENV_LinkApplElems(env_));
    EXPECT_EQ(counts(), before);
    EXPECT_EQ(connected_count(project), referencing);
    EXPECT_EQ(target(toRun), run);
}

// A target name is the element of the lowest pool position whose name is
// that name, or whose base element's name is it in any case: an element
// named exactly so further down the pool loses to an earlier element of
// that base element.  A target given by id is named by the element of that
// id first.
TEST_F(LinkTest, TargetIsTheFirstElementByNameOrCaseBlindBaseName)
{
    element("Plant", "AoEnvironment");
    ApplElem *meter = element("Meter", "AoUnit");
    ApplElem *second = element("Second", "AoUnit");
    ApplElem *named = element("AOUNIT", "AoQuantity");
    ApplElem *volt = element("Volt", "AoUnit");
    ApplElem *quantity = element("Quantity", "AoQuantity");
    ApplElem *holder = element("Holder", "AoAny");
    struct Case {
        const char *target;
        ApplElem *expected;
    };
    const Case cases[] = {
        {"aounit", meter},     {"AOUNIT", meter},      {"Volt", volt},        {"Second", second},
        {"AoQuantity", named}, {"Quantity", quantity}, {"aoquantity", named},
    };
    std::vector<ApplRef *> refs;
    for (const Case &c : cases)
        refs.push_back(reference(holder, ("to_" + std::to_string(refs.size())).c_str(), c.target));
    ApplRef *byId = AR_Create("by_id", nullptr);
    AR_SetTargetId(byId, AE_GetId(volt));
    ApplAttr *attr = AA_Create("by_id", nullptr);
    AA_SetDataType(attr, DT_LONG);
    AA_SetReference(attr, byId);
    AE_AddAttribute(holder, attr, TRUE);
    releaseRef(attr);

    ASSERT_TRUE(ENV_LinkApplElems(env_));
    for (size_t i = 0; i < refs.size(); ++i) {
        SCOPED_TRACE(cases[i].target);
        EXPECT_EQ(target(refs[i]), cases[i].expected);
    }
    EXPECT_EQ(target(byId), volt);
    EXPECT_STREQ(AR_GetTargetApplElemName(byId, TRUE), "Volt");
    releaseRef(byId);
}

// An element rebased while linking (an AoTest element whose one id names
// another test becomes a sub-test) is found by its new base name only.
TEST_F(LinkTest, ElementRebasedWhileLinkingIsFoundByItsNewBaseName)
{
    element("Plant", "AoEnvironment");
    ApplElem *mid = element("Mid", "AoTest");
    ApplElem *top = element("Top", "AoTest");
    ApplElem *run = element("Run", "AoMeasurement");
    ApplRef *up = reference(mid, "parent_test", "Top");
    ApplRef *toTest = reference(run, "the_test", "aotest");
    ApplRef *toSubTest = reference(run, "the_sub_test", "AoSubTest");

    ASSERT_TRUE(ENV_LinkApplElems(env_));
    EXPECT_EQ(target(up), top);
    EXPECT_EQ(AE_GetBeId(mid), 2);
    EXPECT_EQ(target(toTest), top);
    EXPECT_EQ(target(toSubTest), mid);
}

// Without any test, the sub-tests that refer to no test or sub-test become
// tests; each lookup that misses is a warning.  A model with a test keeps
// its sub-tests.
TEST_F(LinkTest, TopLevelSubTestsBecomeTestsWhenThereIsNoTest)
{
    element("Plant", "AoEnvironment");
    ApplElem *series = element("Series", "AoSubTest");
    ApplElem *stage = element("Stage", "AoSubTest");
    ApplElem *run = element("Run", "AoMeasurement");
    reference(stage, "parent", "Series");
    reference(run, "stage", "Stage");

    Echo echo;
    EXPECT_TRUE(ENV_LinkApplElems(env_));
    EXPECT_EQ(AE_GetBeId(series), 36);
    EXPECT_EQ(AE_GetBeId(stage), 2);
    EXPECT_EQ(AE_GetBeId(run), 3);
    // The lookups before the loop; linking reports more of its own.
    std::vector<std::string> misses = echo.parameters("AO_NOT_FOUND");
    misses.resize(3);
    EXPECT_EQ(misses, (std::vector<std::string>{"Reference from Series to application element of type 2",
                                                "Reference from Series to application element of type 36",
                                                "Reference from Stage to application element of type 2"}));
    EXPECT_EQ(peek(AE_GetFather(stage)), series);

    Environment *other = ENV_Create("Other", service_);
    element("Project", "AoTest", other);
    ApplElem *loose = element("Loose", "AoSubTest", other);
    EXPECT_TRUE(ENV_LinkApplElems(other));
    EXPECT_EQ(AE_GetBeId(loose), 2);
    releaseRef(other);
}

// A target no element bears is reported once per run and stays unresolved;
// the rest is linked and the link answers true.
TEST_F(LinkTest, MissingTargetWarnsOncePerRun)
{
    element("Plant", "AoEnvironment");
    ApplElem *run = element("Run", "AoMeasurement");
    ApplElem *channel = element("Channel", "AoMeasurementQuantity");
    ApplRef *lost = reference(channel, "lost", "Nowhere");
    ApplRef *toRun = reference(channel, "run", "Run");
    ApplRef *byId = AR_Create("by_id", nullptr);
    AR_SetTargetId(byId, 999999);
    ApplAttr *attr = AA_Create("by_id", nullptr);
    AA_SetDataType(attr, DT_LONG);
    AA_SetReference(attr, byId);
    AE_AddAttribute(channel, attr, TRUE);
    releaseRef(attr);

    Echo echo;
    for (int runs = 1; runs <= 2; ++runs) {
        EXPECT_TRUE(ENV_LinkApplElems(env_));
        std::vector<std::string> expected;
        for (int i = 0; i < runs; ++i)
            expected.insert(expected.end(), {"Nowhere", "Id 999999"});
        EXPECT_EQ(echo.parameters("AO_NO_TARGET_FOUND"), expected);
    }
    EXPECT_EQ(target(lost), nullptr);
    EXPECT_EQ(target(byId), nullptr);
    EXPECT_EQ(target(toRun), run);
    releaseRef(byId);
}

// The link answers for every reference: one that cannot be entered (it
// entered the lists before and lost its target since) makes it false even
// when later references link well, and the enumerations are loaded all the
// same.
TEST_F(LinkTest, OneFailedReferenceFailsTheLinkButNotTheRest)
{
    element("Plant", "AoEnvironment");
    ApplElem *run = element("Run", "AoMeasurement");
    ApplElem *channel = element("Channel", "AoMeasurementQuantity");
    ApplRef *early = reference(run, "unit_ref", "Channel");
    ASSERT_TRUE(ENV_LinkApplElems(env_));
    ASSERT_TRUE(AR_SetTargetApplElem(early, nullptr));

    ApplElem *column = element("Column", "AoLocalColumn");
    BaseAttr *sequence = BE_GetBaseAttrByName(base("AoLocalColumn"), "sequence_representation", 1);
    ApplAttr *rep = AA_Create("SeqRep", sequence);
    releaseRef(sequence);
    AE_AddAttribute(column, rep, TRUE);
    releaseRef(rep);
    ApplRef *late = reference(column, "measurement_quantity", "Channel");
    EXPECT_EQ(ENV_GetEnumDefCount(env_), 0);

    EXPECT_FALSE(ENV_LinkApplElems(env_));
    EXPECT_EQ(target(early), channel);
    EXPECT_EQ(target(late), channel);
    EnumDef *listed = ENV_GetEnumDefByNumber(env_, 0);
    ASSERT_NE(listed, nullptr);
    EXPECT_STREQ(ED_GetName(listed, TRUE), "seq_rep_enum");
    releaseRef(listed);
}

// An environment without a pool links nothing and answers false; bad
// environments are refused by every routine.
TEST_F(LinkTest, BadEnvironmentsAndNoPool)
{
    EXPECT_FALSE(ENV_LinkApplElems(env_));
    EXPECT_TRUE(ENV_LoadEnumDef(env_));
    EXPECT_TRUE(ENV_CreateInverseReference(env_));
    Collection *other = COL_Create("other");
    const std::string wrongE = "Expected: ENV, input: " + std::to_string(OBJ_COLLECTION);
    const std::string wrong = "expected: ENV, input: " + std::to_string(OBJ_COLLECTION);
    auto *bad = reinterpret_cast<Environment *>(other);
    const FailingCall calls[] = {
        failing_call(
            "link", [] { return ENV_LinkApplElems(nullptr); }, FALSE, AO_NO_OBJECT, "Environment"),
        failing_call(
            "link", [&] { return ENV_LinkApplElems(bad); }, FALSE, AO_WRONG_OBJECT, wrongE.c_str()),
        failing_call(
            "enums", [&] { return ENV_LoadEnumDef(bad); }, FALSE, AO_WRONG_OBJECT, wrongE.c_str()),
        failing_call(
            "check", [&] { return ENV_CheckRelations(bad); }, FALSE, AO_WRONG_OBJECT, wrongE.c_str()),
        failing_call(
            "inverse", [&] { return ENV_CreateInverseReference(bad); }, FALSE, AO_WRONG_OBJECT, wrong.c_str()),
        failing_call(
            "virtual", [&] { return ENV_CreateVirtualApplElem(bad, 38); }, FALSE, AO_WRONG_OBJECT, wrong.c_str()),
        failing_call(
            "virtual", [] { return ENV_CreateVirtualApplElem(nullptr, 38); }, FALSE, AO_NO_OBJECT, "Environment"),
    };
    expect_failing_calls(calls);
    releaseRef(other);
}

// The relation check writes its lines from debug level 10 only: a 1:1 pair
// naming each other gives the wrong-range line once for each side, and
// references without inverse name, without target, or whose inverse is a
// plain attribute or missing, give their lines.
TEST_F(LinkTest, CheckRelationsWritesItsLinesFromLevelTen)
{
    element("Plant", "AoEnvironment");
    ApplElem *left = element("Left", "AoAny");
    ApplElem *right = element("Right", "AoAny");
    reference(left, "to_right", "Right", DT_LONG, "to_left");
    reference(right, "to_left", "Left", DT_LONG, "to_right");
    reference(left, "no_inverse", "Right");
    reference(left, "lost", "Nowhere", DT_LONG, "back");
    ApplRef *plain = reference(right, "plain", "Left", DT_LONG);
    ApplRef *gone = reference(right, "gone", "Left", DT_LONG);
    ASSERT_TRUE(ENV_LinkApplElems(env_));
    AR_SetInvName(plain, "Name");
    AR_SetInvName(gone, "nothing");

    Echo echo;
    ERR_Reset();  // opening the trace file is reported
    {
        DebugLevel quiet(9);
        EXPECT_FALSE(ENV_CheckRelations(env_));
    }
    EXPECT_TRUE(echo.lines("ENV_CheckRelations").empty());
    DebugLevel level(10);
    EXPECT_FALSE(ENV_CheckRelations(env_));
    const std::vector<std::string> expected = {
        "ENV_CheckRelations: wrong relation range for reference to_right at element Left and inverse reference "
        "to_left at element Right\n",
        "ENV_CheckRelations: missing inverse reference name for no_inverse of element Left\n",
        "ENV_CheckRelations: missing target application element Nowhere for relation lost of element Left\n",
        "ENV_CheckRelations: wrong relation range for reference to_left at element Right and inverse reference "
        "to_right at element Left\n",
        "ENV_CheckRelations: inverse reference Name not refernce at element Left for plain of element Right\n",
        "ENV_CheckRelations: inverse reference nothing not found at element Left for gone of element Right\n",
        "ENV_CheckRelations ready.\n",
    };
    EXPECT_EQ(echo.lines("ENV_CheckRelations"), expected);
    EXPECT_FALSE(ERR_isOccured()) << last_report();
}

// A reference without inverse gets one at its target: a virtual attribute
// carrying a reference back, found as the inverse from then on; a second run
// creates nothing more.
TEST_F(LinkTest, MissingInverseIsCreatedOnce)
{
    element("Plant", "AoEnvironment");
    ApplElem *left = element("Left", "AoAny");
    ApplElem *right = element("Right", "AoAny");
    ApplRef *r = reference(left, "to_right", "Right");
    ASSERT_TRUE(ENV_LinkApplElems(env_));
    EXPECT_EQ(AR_GetInvReference(r), nullptr);

    EXPECT_TRUE(ENV_CreateInverseReference(env_));
    ApplRef *inverse = AR_GetInvReference(r);
    ASSERT_NE(inverse, nullptr);
    EXPECT_EQ(target(inverse), left);
    ApplAttr *attr = AR_GetApplAttr(inverse);
    EXPECT_TRUE(AA_IsVirtual(attr));
    EXPECT_EQ(peek(AA_GetApplElem(attr)), right);
    releaseRef(attr);
    releaseRef(inverse);
    const std::vector<std::string> attrs = attribute_names(right);
    EXPECT_TRUE(ENV_CreateInverseReference(env_));
    EXPECT_EQ(attribute_names(right), attrs);
    EXPECT_EQ(attribute_names(left), (std::vector<std::string>{"Id", "Name", "to_right"}));
}

// Each instance loaded at the target of a new inverse gets an instance
// attribute for the inverse's attribute, behind the attributes it has; the
// instances of the source get none, and a second run adds nothing.
TEST_F(LinkTest, NewInverseGivesTheTargetsInstancesAnAttribute)
{
    element("Plant", "AoEnvironment");
    ApplElem *left = element("Left", "AoAny");
    ApplElem *right = element("Right", "AoAny");
    ApplRef *r = reference(left, "to_right", "Right");
    ASSERT_TRUE(ENV_LinkApplElems(env_));

    // Loaded instances as the loader pools them: two at the target, the
    // first with an attribute of its own, one at the source.
    auto pooled = [](ApplElem *e) {
        if (!e->pool) {
            ivrel::set_list(e, e->pool, COL_Create(AE_GetName(e, TRUE)));
            DetachObject(e->pool);
        }
        InstElem *instance = IE_Create(e);
        EXPECT_TRUE(COL_AppendObject(e->pool, instance, TRUE));
        return instance;
    };
    InstElem *first = pooled(right);
    InstElem *second = pooled(right);
    InstElem *source = pooled(left);
    InstAttr *own = IA_Create("Comment", nullptr);
    ASSERT_TRUE(IE_AddAttribute(first, own, TRUE));
    releaseRef(own);

    auto attributes = [](InstElem *instance) {
        std::vector<InstAttr *> found;
        for (int32_t i = 0;
             ivrel::instance_attributes(instance) && i < COL_GetCount(ivrel::instance_attributes(instance)); ++i)
            found.push_back(static_cast<InstAttr *>(peek(COL_MoveAbsolute(ivrel::instance_attributes(instance), i))));
        return found;
    };
    ASSERT_TRUE(ENV_CreateInverseReference(env_));
    ApplRef *inverse = AR_GetInvReference(r);
    ASSERT_NE(inverse, nullptr);
    ApplAttr *bound = peek(AR_GetApplAttr(inverse));
    releaseRef(inverse);
    for (InstElem *instance : {first, second}) {
        const std::vector<InstAttr *> got = attributes(instance);
        ASSERT_EQ(got.size(), instance == first ? 2u : 1u);
        InstAttr *added = got.back();
        EXPECT_EQ(added->applAttr, bound);
        EXPECT_EQ(added->dataType, AA_GetDataType(bound));
        EXPECT_EQ(added->owner, instance);
    }
    EXPECT_TRUE(attributes(source).empty());
    EXPECT_FALSE(ERR_isError(ERR_GetLast())) << last_report();  // the base-reference warning only

    EXPECT_TRUE(ENV_CreateInverseReference(env_));
    EXPECT_EQ(attributes(first).size(), 2u);
    EXPECT_EQ(attributes(second).size(), 1u);
    // The pools keep the instances; the environment's end takes them along.
    for (InstElem *instance : {first, second, source})
        releaseRef(instance);
}

// The virtual local column of a model without submatrices and measurement
// quantities has its two reference attributes without references; the
// virtual submatrix refers to the first measurement, and a local column made
// after it to the submatrix, which linking makes its father.
TEST_F(LinkTest, VirtualElementsWithAndWithoutTargets)
{
    element("Plant", "AoEnvironment");
    Environment *bare = ENV_Create("Bare", service_);
    element("Plant", "AoEnvironment", bare);
    ASSERT_TRUE(ENV_CreateVirtualApplElem(bare, 39));
    ApplElem *column = peek(ENV_GetApplElemByName(bare, "LocalColumn"));
    ASSERT_NE(column, nullptr);
    EXPECT_TRUE(AE_IsVirtual(column));
    EXPECT_EQ(AE_GetBeId(column), 39);
    EXPECT_EQ(attribute_names(column),
              (std::vector<std::string>{"ColumnId", "ColumnName", "SubMatrix", "MeasurementQuantity", "IndepFlag",
                                        "SequenceRep", "GlobalFlag", "GenerationParameters", "ColumnValues",
                                        "ColumnValueFlags"}));
    for (const char *name : {"SubMatrix", "MeasurementQuantity"}) {
        ApplAttr *attr = AE_GetApplAttrByName(column, name, 0);
        EXPECT_EQ(AA_GetReference(attr), nullptr) << name;
        EXPECT_EQ(AA_GetDataType(attr), DT_LONG) << name;
        releaseRef(attr);
    }
    ApplAttr *values = AE_GetApplAttrByName(column, "ColumnValues", 0);
    EXPECT_EQ(AA_GetDataType(values), DT_UNKNOWN);
    releaseRef(values);
    releaseRef(bare);

    ApplElem *run = element("Run", "AoMeasurement");
    ApplElem *channel = element("Channel", "AoMeasurementQuantity");
    ASSERT_TRUE(ENV_CreateVirtualApplElem(env_, 38));
    ApplElem *matrix = peek(ENV_GetApplElemByName(env_, "SubMatrix"));
    ASSERT_NE(matrix, nullptr);
    EXPECT_EQ(attribute_names(matrix),
              (std::vector<std::string>{"SubMatrixId", "SubMatrixName", "SubMatrixNoRows", "Measurement"}));
    ASSERT_TRUE(ENV_CreateVirtualApplElem(env_, 39));
    ApplElem *local = peek(ENV_GetApplElemByName(env_, "LocalColumn"));
    ASSERT_NE(local, nullptr);
    ApplRef *toRun = peek(AE_GetApplRefByName(matrix, "Measurement", 0));
    ApplRef *toMatrix = peek(AE_GetApplRefByName(local, "SubMatrix", 0));
    ApplRef *toChannel = peek(AE_GetApplRefByName(local, "MeasurementQuantity", 0));
    ASSERT_NE(toRun, nullptr);
    ASSERT_NE(toMatrix, nullptr);
    ASSERT_NE(toChannel, nullptr);
    EXPECT_STREQ(AR_GetBaseRefName(toRun), "measurement");
    EXPECT_STREQ(AR_GetBaseRefName(toMatrix), "submatrix");
    EXPECT_STREQ(AR_GetBaseRefName(toChannel), "measurement_quantity");

    ASSERT_TRUE(ENV_LinkApplElems(env_));
    EXPECT_EQ(target(toRun), run);
    EXPECT_EQ(target(toMatrix), matrix);
    EXPECT_EQ(target(toChannel), channel);
    EXPECT_EQ(AR_GetRelationship(toChannel), kInfoTo);
    EXPECT_EQ(peek(AE_GetFather(local)), matrix);
    EXPECT_EQ(peek(AE_GetFather(matrix)), run);
}

// Base ids other than 38 and 39 give false without a report, and so does a
// model without the base element.
TEST_F(LinkTest, VirtualElementOfOtherBaseIdOrWithoutBaseElement)
{
    element("Plant", "AoEnvironment");
    for (int32_t id : {40, 3, 0, -1}) {
        ERR_Reset();
        EXPECT_FALSE(ENV_CreateVirtualApplElem(env_, id)) << id;
        EXPECT_FALSE(ERR_isOccured()) << id;
    }
    Collection *pool = ENV_GetPool(env_);
    EXPECT_EQ(COL_GetCount(pool), 1);
    releaseRef(pool);

    Environment *alone = ENV_Create("Alone", nullptr);
    EXPECT_FALSE(ENV_CreateVirtualApplElem(alone, 38));
    EXPECT_EQ(ENV_GetPool(alone), nullptr);
    releaseRef(alone);
}

// A copied environment is linked anew: the copies' references lead to the
// copies, and the copied tree stands on its own.
TEST_F(LinkTest, CopiedEnvironmentIsLinked)
{
    element("Plant", "AoEnvironment");
    element("Project", "AoTest");
    ApplElem *campaign = element("Campaign", "AoSubTest");
    reference(campaign, "project", "Project");
    ApplElem *run = element("Run", "AoMeasurement");
    reference(run, "campaign", "Campaign");
    ASSERT_TRUE(ENV_LinkApplElems(env_));

    Environment *copy = ENV_Copy(env_);
    ASSERT_NE(copy, nullptr);
    ApplElem *copiedRun = peek(ENV_GetApplElemByName(copy, "Run"));
    ApplElem *copiedCampaign = peek(ENV_GetApplElemByName(copy, "Campaign"));
    ASSERT_NE(copiedRun, nullptr);
    ASSERT_NE(copiedRun, run);
    ApplRef *copiedRef = peek(AE_GetApplRefByName(copiedRun, "campaign", 0));
    EXPECT_EQ(target(copiedRef), copiedCampaign);
    EXPECT_EQ(peek(AE_GetFather(copiedRun)), copiedCampaign);
    EXPECT_EQ(take(AE_GetAsamPath(copiedRun)), "/[Plant]/[Project]/[Campaign]/[Run]");
    EXPECT_EQ(peek(AE_GetFather(run)), campaign);
    releaseRef(copy);
}

// A model of thirty thousand elements, each referring to the last one by
// name: linking finds each target without going through the pool (a walk
// of the pool for every reference would compare about 4.5 * 10^8 names).
TEST_F(LinkTest, LargeModelLinksWithoutScanningThePool)
{
    constexpr int kCount = 30000;
    element("Plant", "AoEnvironment");
    std::vector<ApplRef *> refs;
    for (int i = 0; i < kCount; ++i) {
        ApplElem *e = element(("Unit" + std::to_string(i)).c_str(), "AoUnit");
        refs.push_back(reference(e, "to_last", "Last"));
    }
    ApplElem *last = element("Last", "AoPhysicalDimension");
    ASSERT_TRUE(ENV_LinkApplElems(env_));
    EXPECT_EQ(target(refs.front()), last);
    EXPECT_EQ(target(refs.back()), last);
}

// ---- multi-threaded mode ----

class LinkThreaded : public LinkTest {
protected:
    void TearDown() override
    {
        ThreadDetach();
        LinkTest::TearDown();
    }
    threadtest::MultiThreaded multi;
};

// The link takes the elements' attribute lists for its whole run and gives
// them up at its end: a list the thread did not hold before is free after
// the link, one it held stays its own; a second link nests in a first.
TEST_F(LinkThreaded, ListsTakenForTheLinkAreGivenUpAtItsEnd)
{
    element("Plant", "AoEnvironment");
    ApplElem *held = element("Held", "AoUnit");
    std::vector<ApplElem *> units;
    for (int i = 0; i < 20; ++i) {
        ApplElem *e = element(("Unit" + std::to_string(i)).c_str(), "AoUnit");
        reference(e, "to_held", "Held");
        units.push_back(e);
    }
    const uint32_t self = plat::thread_id();
    for (ApplElem *e : units)
        ASSERT_EQ(COL_GetUsedByThread(e->attributes), 0u);
    AttachObject(held->attributes);
    ASSERT_TRUE(ENV_LinkApplElems(env_));
    EXPECT_NE(peek(AE_GetApplRefByRefToElemWithName(units.back(), held, "to_held")), nullptr);
    EXPECT_EQ(COL_GetUsedByThread(held->attributes), self);
    for (ApplElem *e : units)
        EXPECT_EQ(COL_GetUsedByThread(e->attributes), 0u) << AE_GetName(e, TRUE);
    // Linking again, with the first attribute list held as by an outer caller.
    AttachObject(units.front()->attributes);
    ASSERT_TRUE(ENV_LinkApplElems(env_));
    EXPECT_EQ(COL_GetUsedByThread(units.front()->attributes), self);
    for (size_t i = 1; i < units.size(); ++i)
        EXPECT_EQ(COL_GetUsedByThread(units[i]->attributes), 0u) << AE_GetName(units[i], TRUE);
}

}  // namespace

}  // namespace env_link_test
