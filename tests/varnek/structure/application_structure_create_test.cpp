// The application structure as a session makes it over a store: one
// wrapper per element, per relation direction and per enumeration, found
// again through the roads from kernel objects; the environment element of an
// empty store, written at once (and refused by a store opened read-only);
// the virtual elements of a model with measurements; the tear-down at the
// count of the wrappers it keeps.
#include <algorithm>
#include <map>
#include <set>

#include "ivrel_appl_attr.h"
#include "ivrel_asamc.h"
#include "ivrel_env_instances.h"
#include "ivrel_service.h"
#include "ivrel_string_list.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_enum_def.h"
#include "ivrel_env_lookup.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_selection_state.h"
#include "ivrel_string.h"
#include "structure_fixture.h"
#include "varnek_transaction.h"

namespace application_structure_create_test {

namespace {

using namespace structuretest;

// A model with measurements but without submatrix and local-column elements.
constexpr const char *kMeasurementsOnly = R"(
element Environment base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element Test base AoTest id 5 table TEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element SubTest base AoSubTest id 6 table SUBTEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference parent_test to Test base parent_test inverse children range 1 1
element Measurement base AoMeasurement id 7 table MEASUREMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference test to SubTest base test inverse children range 1 1
element MeasurementQuantity base AoMeasurementQuantity id 8 table MEA_QUANTITY
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute datatype type enum base datatype enum datatype_enum
  reference measurement to Measurement base measurement inverse measurement_quantities range 1 1
)";

// Elements without any reference between them.
constexpr const char *kNoRelations = R"(
element Environment base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element Test base AoTest id 5 table TEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50
)";

// odsqlite-init wants one element at least: the empty store is made of a
// store of one element whose element is then deleted through the store.
constexpr const char *kOneElement = R"(
element Environment base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
)";

// Adds two things to the store fixture: a store without any element, which odsqlite-init cannot
// make itself, and a short way to a session's structure. Both kinds of test below start from a
// store file on disk; a session is then opened over it and the wrappers it made are compared with
// the kernel's own lists.
class StructureCreate : public StructureStore {
protected:
    // A store made by odsqlite-init whose one element is then deleted
    // through the kernel and the SQLite driver.
    void make_empty_store()
    {
        // The ASSERT macros used here leave this helper only, not the test that calls it. A failed
        // step therefore marks the test as failed, but the test still runs on over a store that
        // may not be empty.
        make_store(kOneElement);
        AsamC *root = AC_Create(store_->catalog("NOSECURITYACTIVE = YES\n").c_str());
        ASSERT_NE(root, nullptr);
        Service *service = AC_GetService(root, "Store", TRUE);
        ASSERT_TRUE(service && SRV_Connect(service));
        StringList *names = SRV_ListEnvironments(service, "*");
        ASSERT_TRUE(names && names->count > 0);
        // The name is read out of the list, so the list can be given back only after this call.
        ASSERT_TRUE(SRV_OpenEnvironment(service, names->stream[0], "w"));
        StringListDelete(names);
        Environment *environment = SRV_GetEnvironment(service);
        ObjectList *elements = ENV_ListApplElems(environment);
        ASSERT_TRUE(elements && elements->count == 1);
        // In spite of its name this call is the deletion. It works on the one element the count
        // check before it has made sure of, so objects[0] exists.
        ASSERT_TRUE(ENV_PutApplElem(environment, static_cast<ApplElem *>(elements->objects[0]), 1));
        ObjectListDelete(elements);
        // Everything is given back from the inside out: the environment, then the opened
        // environment of the service, the connection, the service and the root. The tests open the
        // same store file again through a catalog of their own.
        ENV_Delete(environment);
        SRV_CloseEnvironment(service);
        SRV_Disconnect(service);
        releaseRef(service);
        AC_Delete(root);
    }

    // Hands out the session's own pointer without counting a reference, so callers must not delete
    // it and may use it only while the session lives. AoSession_GetApplicationStructure is the way
    // to a counted one. A null session gives null.
    ApplicationStructure *structure_of(AoSession *session) { return session ? session->structure : nullptr; }
};

// The base ids of the element objects, in collection order.
std::vector<int32_t> base_ids(ApplicationStructure *structure)
{
    // Repeated ids are kept, so a base element that was wrapped twice shows up twice in the
    // result.
    std::vector<int32_t> ids;
    for (auto *element : members<ApplicationElement>(structure->elements))
        ids.push_back(AE_GetBeId(element->element));
    return ids;
}

// Walks the kernel's lists and asks the structure for the wrapper of each entry, then compares the
// totals. The lookups show that nothing is missing, the totals that nothing is left over.
TEST_F(StructureCreate, QuickStartModelHasOneWrapperPerElementRelationDirectionAndEnumeration)
{
    make_store(quick_start_model(), quick_start_instances());
    AoSession *session = open();
    ASSERT_NE(session, nullptr);
    ApplicationStructure *structure = structure_of(session);
    ASSERT_NE(structure, nullptr);
    Environment *environment = ApplicationStructure_GetEnvironment(structure);
    // The getter returns a reference of its own, given back with ENV_Delete at the end, while
    // session->env is the session's pointer and is not released here.
    ASSERT_EQ(environment, session->env);

    // Elements: the store's ten, no virtual one (the model has both).
    ObjectList *kernels = ENV_ListApplElems(environment);
    ASSERT_NE(kernels, nullptr);
    auto elements = members<ApplicationElement>(structure->elements);
    // An ASSERT and not an EXPECT, because the loop below indexes the wrappers with the kernel
    // list's positions and would run past the end if there were fewer.
    ASSERT_EQ(static_cast<int32_t>(elements.size()), kernels->count);
    EXPECT_EQ(kernels->count, 10);
    for (int32_t i = 0; i < kernels->count; ++i) {
        auto *kernel = static_cast<ApplElem *>(kernels->objects[i]);
        // The wrappers stand in the order of the kernel list: entry i of one belongs to entry i of
        // the other.
        EXPECT_EQ(elements[static_cast<size_t>(i)]->element, kernel);
        EXPECT_EQ(elements[static_cast<size_t>(i)]->structure, structure);
        ApplicationElement *found = ApplicationStructure_GetElementByIvrelApplElem(structure, kernel);
        EXPECT_EQ(found, elements[static_cast<size_t>(i)]);
        ApplicationElement_Delete(found);
    }

    // Relations: each kernel reference with a target has its object; one
    // without inverse reference has its inverse object directly behind it.
    auto relations = members<ApplicationRelation>(structure->relations);
    // Sums up the objects found per kernel reference. Two references that are each other's inverse
    // add 1 + 1, a reference without an inverse adds 2 at once, so either way a relation counts
    // with both its directions.
    size_t expected = 0;
    for (int32_t i = 0; i < kernels->count; ++i) {
        ObjectList *refs = AE_ListReferences(static_cast<ApplElem *>(kernels->objects[i]));
        // The list may be null for an element without references; the condition then skips the
        // loop.
        for (int32_t r = 0; refs && r < refs->count; ++r) {
            auto *ref = static_cast<ApplRef *>(refs->objects[r]);
            ObjectList *objects = ApplicationStructure_GetRelationsByIvrelApplRef(structure, ref);
            ASSERT_NE(objects, nullptr);
            ApplRef *inverseRef = AR_GetInvReference(ref);
            // One object when the inverse is a kernel reference itself, since that one has its own
            // object and is met under its own element. Two when there is none: the forward object
            // and the inverse made for it. The name is printed on a failure to tell which
            // reference it was.
            ASSERT_EQ(objects->count, inverseRef ? 1 : 2) << AR_GetName(ref, TRUE);
            auto *forward = static_cast<ApplicationRelation *>(objects->objects[0]);
            EXPECT_FALSE(ApplicationRelation_IsInverse(forward));
            EXPECT_EQ(forward->structure, structure);
            if (objects->count == 2) {
                auto *inverse = static_cast<ApplicationRelation *>(objects->objects[1]);
                EXPECT_TRUE(ApplicationRelation_IsInverse(inverse));
                // Looks for the forward object's place in the whole collection. It must be found
                // before at + 1 may be formed, and at + 1 must not be the end before it is read.
                auto at = std::find(relations.begin(), relations.end(), forward);
                ASSERT_NE(at, relations.end());
                ASSERT_NE(at + 1, relations.end());
                EXPECT_EQ(*(at + 1), inverse);
                ApplicationRelation *linked = ApplicationRelation_GetInverse(forward);
                EXPECT_EQ(linked, inverse);
                ApplicationRelation_Delete(linked);
                // The inverse object turns the two elements round.
                ApplicationElement *source = ApplicationRelation_GetElem1_I(forward);
                ApplicationElement *target = ApplicationRelation_GetElem2_I(forward);
                ApplicationElement *inverseSource = ApplicationRelation_GetElem1_I(inverse);
                ApplicationElement *inverseTarget = ApplicationRelation_GetElem2_I(inverse);
                EXPECT_EQ(source, inverseTarget);
                EXPECT_EQ(target, inverseSource);
                // The reference was listed under this kernel element, so the forward object must
                // start there.
                EXPECT_EQ(source->element, static_cast<ApplElem *>(kernels->objects[i]));
                // Each of the four getters gave a counted reference, also where two of them
                // returned the same object, so four are given back.
                for (auto *e : {source, target, inverseSource, inverseTarget})
                    ApplicationElement_Delete(e);
            }
            if (inverseRef)
                AR_Delete(inverseRef);
            expected += static_cast<size_t>(objects->count);
            ObjectListDelete(objects);
        }
        ObjectListDelete(refs);
    }
    // Equal sums mean that the collection holds no relation object which no kernel reference leads
    // to.
    EXPECT_EQ(relations.size(), expected);
    // Keeps the test from passing on a model that yields few or no relations, where the loops
    // above would check next to nothing.
    EXPECT_GT(expected, 9u);

    // Enumerations: the environment's, each found again by its kernel object.
    ObjectList *enumerations = ENV_ListEnumDefs(environment);
    ASSERT_NE(enumerations, nullptr);
    ASSERT_GT(enumerations->count, 0);
    EXPECT_EQ(count_of(structure->enumerations), enumerations->count);
    for (int32_t i = 0; i < enumerations->count; ++i) {
        // Clears the code left by earlier calls. AO_UNKNOWN_ERROR is what ERR_GetLast answers when
        // nothing was kept since, so the check below speaks of this lookup alone.
        ERR_Reset();
        auto *kernel = static_cast<EnumDef *>(enumerations->objects[i]);
        EnumerationDefinition *found = ApplicationStructure_GetEnumerationDefinitionByIvrelEnumDef(structure, kernel);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->enumeration, kernel);
        EXPECT_EQ(found->structure, structure);
        EXPECT_EQ(ERR_GetLast(), AO_UNKNOWN_ERROR);  // no warning: it was wrapped at creation
        EnumerationDefinition_Delete(found);
    }
    ObjectListDelete(enumerations);

    // The structure's count: the session's reference and one per wrapper.
    EXPECT_EQ(references(structure),
              1 + static_cast<int32_t>(elements.size() + relations.size()) + count_of(structure->enumerations));
    ObjectListDelete(kernels);
    ENV_Delete(environment);
}

TEST_F(StructureCreate, RelationsOfAnElementAreThoseItIsTheSourceOf)
{
    make_store(quick_start_model(), quick_start_instances());
    AoSession *session = open();
    ASSERT_NE(session, nullptr);
    ApplicationStructure *structure = structure_of(session);
    for (auto *element : members<ApplicationElement>(structure->elements)) {
        // An element that is the source of no relation must still get a list, an empty one, and
        // not null.
        ObjectList *own = ApplicationStructure_GetRelationOfElement(structure, element);
        ASSERT_NE(own, nullptr);
        size_t expected = 0;
        // Works out the answer the slow way, by asking every relation object for its source.
        // Inverse objects take part too: they count for the element their forward relation points
        // to.
        for (auto *relation : members<ApplicationRelation>(structure->relations)) {
            ApplicationElement *source = ApplicationRelation_GetElem1_I(relation);
            expected += source == element ? 1 : 0;
            ApplicationElement_Delete(source);
        }
        EXPECT_EQ(static_cast<size_t>(own->count), expected);
        // The number alone would also fit a list of the wrong relations, so the source of each
        // entry is checked as well.
        for (int32_t i = 0; i < own->count; ++i) {
            ApplicationElement *source =
                ApplicationRelation_GetElem1_I(static_cast<ApplicationRelation *>(own->objects[i]));
            EXPECT_EQ(source, element);
            ApplicationElement_Delete(source);
        }
        ObjectListDelete(own);
    }
    ERR_Reset();
    EXPECT_EQ(ApplicationStructure_GetRelationOfElement(structure, nullptr), nullptr);
    // The full report is read here and not just the last code, because the parameter text tells
    // which argument was refused.
    EXPECT_EQ(last_report().code, AO_WRONG_ARGUMENTS);
    EXPECT_EQ(last_report().parameter, "No application elements");
}

// One model and what is expected of it. The name becomes the end of the test's name, so GoogleTest
// wants it unique and made of letters, digits or underscores; an empty list of ids means that no
// virtual element may appear.
struct VirtualCase {
    const char *name;
    const char *model;
    std::vector<int32_t> added;  // base ids of the virtual elements made
};

// The fixture already derives from testing::Test through its base, so only the parameter interface
// is mixed in. TestWithParam would bring in a second testing::Test.
class StructureVirtualElements : public StructureCreate, public testing::WithParamInterface<VirtualCase> {};

TEST_P(StructureVirtualElements, AreMadeOnlyForAModelWithMeasurementsThatLacksThem)
{
    const VirtualCase &c = GetParam();
    make_store(c.model);
    AoSession *session = open();
    ASSERT_NE(session, nullptr);
    ApplicationStructure *structure = structure_of(session);
    ObjectList *kernels = ENV_ListApplElems(session->env);
    ASSERT_NE(kernels, nullptr);
    std::vector<int32_t> ids = base_ids(structure);
    ASSERT_EQ(static_cast<int32_t>(ids.size()), kernels->count);  // every element wrapped, virtual ones too
    // A multiset and not a set, so that an element made twice is counted as 2 and fails, where a
    // set would hide it.
    std::multiset<int32_t> all(ids.begin(), ids.end());
    // Both ids are checked for every model, so a virtual element that should not be there fails
    // too. MeasurementsOnly expects 1 and 1, NoMeasurement 0 and 0.
    for (int32_t id : {38, 39}) {
        const bool wanted = std::find(c.added.begin(), c.added.end(), id) != c.added.end();
        EXPECT_EQ(all.count(id), wanted ? 1u : 0u) << id;
    }
    ObjectListDelete(kernels);
}

// The last argument names each run after its case instead of its index, as in
// Models/StructureVirtualElements.<test>/NoMeasurement, so a failure shows the model at once.
INSTANTIATE_TEST_SUITE_P(Models, StructureVirtualElements,
                         testing::Values(VirtualCase{"MeasurementsOnly", kMeasurementsOnly, {38, 39}},
                                         VirtualCase{"NoMeasurement", kNoRelations, {}}),
                         [](const auto &info) { return std::string(info.param.name); });

// The counterpart to the cases above: measurements are present, but so are both elements. One of
// each id and ten elements in all show that none was doubled or added.
TEST_F(StructureCreate, QuickStartModelGetsNoVirtualElement)
{
    make_store(quick_start_model());
    AoSession *session = open();
    ASSERT_NE(session, nullptr);
    std::vector<int32_t> ids = base_ids(structure_of(session));
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 38), 1);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 39), 1);
    EXPECT_EQ(ids.size(), 10u);
}

TEST_F(StructureCreate, EmptyStoreGetsItsEnvironmentElementAndInstanceWrittenAtOnce)
{
    make_empty_store();
    // The store must be open for writing, since making the session over an empty store writes to
    // it.
    AoSession *session = open("IGNORE_SECURITY = yes\nOPENMODE = w\n");
    ASSERT_NE(session, nullptr) << last_report().parameter;
    ApplicationStructure *structure = structure_of(session);
    auto elements = members<ApplicationElement>(structure->elements);
    ASSERT_EQ(elements.size(), 1u);
    ApplElem *kernel = elements[0]->element;
    EXPECT_EQ(AE_GetBeId(kernel), 1);
    // The element has no name of its own to take from a model; it is called as the environment is.
    EXPECT_STREQ(AE_GetName(kernel, TRUE), ENV_GetName(session->env, TRUE));
    ApplAttr *id = AE_GetApplAttrByName(kernel, "Id", STRCMP_EXACT);
    // The attribute comes as a counted reference, given back below. The made element has a DT_LONG
    // id, while the models written out in this test declare theirs as longlong.
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(AA_GetDataType(id), DT_LONG);
    releaseRef(id);
    // Nothing waits for a commit: the session has no transaction.
    EXPECT_EQ(session->log, nullptr);

    // A second service over the same store finds both stored, and makes
    // nothing more.
    AoSession *again = open("IGNORE_SECURITY = yes\nOPENMODE = w\n");
    ASSERT_NE(again, nullptr);
    auto stored = members<ApplicationElement>(structure_of(again)->elements);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(AE_GetBeId(stored[0]->element), 1);
    ObjectList *instances = AE_ListAllInstElems(stored[0]->element);
    ASSERT_NE(instances, nullptr);
    // Exactly one: the first session wrote it, and the second took it as it was instead of adding
    // its own.
    ASSERT_EQ(instances->count, 1);
    auto *instance = static_cast<InstElem *>(instances->objects[0]);
    EXPECT_EQ(IE_GetIdLow(instance), 1u);
    EXPECT_STREQ(IE_GetName(instance), "Store");
    ObjectListDelete(instances);
}

TEST_F(StructureCreate, EmptyStoreOpenedReadOnlyRefusesTheSessionAndStaysUnchanged)
{
    make_empty_store();
    // Taken after the store was emptied, so the comparison at the end covers the refused opening
    // and nothing else. Comparing bytes also catches a write that would leave the model looking
    // the same.
    const std::string before = file_bytes(store_->store);
    ERR_Reset();
    EXPECT_EQ(open("IGNORE_SECURITY = yes\nOPENMODE = r\n"), nullptr);
    // The store's refusal of the environment element is the cause reported.
    const Report report = last_report();
    EXPECT_EQ(report.code, AO_ACCESS_DENIED);
    EXPECT_EQ(report.parameter, "Store " + store_->store.string() + " is open read-only");
    EXPECT_EQ(file_bytes(store_->store), before);
}

TEST_F(StructureCreate, EmptyStoreIsNotTouchedForAUserWhoCannotLogIn)
{
    make_empty_store();
    const std::string before = file_bytes(store_->store);
    // The catalog does not switch security off, so the login counts, and it allows writing. An
    // unchanged file is thus owed to the refused login and not to a read-only store, which is the
    // case of the test before.
    EXPECT_EQ(open("OPENMODE = w\n", "USER=alice,PASSWORD=wonderland"), nullptr);
    EXPECT_EQ(file_bytes(store_->store), before);
}

TEST_F(StructureCreate, IsTornDownWhenItsCountFallsToTheWrappersItKeeps)
{
    make_store(quick_start_model());
    AoSession *session = open();
    ASSERT_NE(session, nullptr);
    // Unlike structure_of this takes a reference for the test, which keeps the structure alive
    // after the session has ended.
    ApplicationStructure *structure = AoSession_GetApplicationStructure(session);
    ASSERT_NE(structure, nullptr);
    // Every wrapper the structure keeps holds a reference on it in turn. The count can therefore
    // never fall to zero by itself while they are kept, and this number is the mark at which
    // nobody outside is left.
    const int32_t cached =
        count_of(structure->elements) + count_of(structure->relations) + count_of(structure->enumerations);
    ASSERT_GT(cached, 20);
    auto elements = members<ApplicationElement>(structure->elements);
    auto relations = members<ApplicationRelation>(structure->relations);
    ApplicationElement *element = elements.front();
    ApplicationRelation *relation = relations.front();
    // These two must outlive the structure, because their structure fields are read after the
    // tear-down.
    ApplicationElement_IncreaseRef(element);
    ApplicationRelation_IncreaseRef(relation);

    // The session lets its reference go: ours and the wrappers' are left.
    sessions_.clear();
    end_session(session);
    EXPECT_EQ(references(structure), cached + 1);
    EXPECT_EQ(element->structure, structure);
    // Gives two steps to watch. With 30 wrappers the count goes from 31 to 32, the first delete
    // brings it to 31 and changes nothing, the second to 30 and the structure goes. Its pointer
    // must not be used after that.
    ApplicationStructure_IncreaseRef(structure);
    EXPECT_TRUE(ApplicationStructure_Delete(structure));
    EXPECT_EQ(element->structure, structure);  // cached + 1 left: still alive
    EXPECT_TRUE(ApplicationStructure_Delete(structure));
    // Torn down at the cached count: the wrappers we hold are unbound.
    EXPECT_EQ(element->structure, nullptr);
    EXPECT_EQ(relation->structure, nullptr);
    // Last uses of the two wrappers: unbound from the structure, they are held by the test's own
    // references.
    ApplicationRelation_Delete(relation);
    ApplicationElement_Delete(element);
}

TEST_F(StructureCreate, GettersOfTheStructure)
{
    make_store(quick_start_model());
    AoSession *session = open("IGNORE_SECURITY = yes\nVARNEK_USE_INSTANCE_POOL = Yes\n");
    ASSERT_NE(session, nullptr);
    ApplicationStructure *structure = structure_of(session);
    EXPECT_TRUE(ApplicationStructure_GetInfoUsePool(structure));
    AoSession *back = ApplicationStructure_GetSession(structure);
    EXPECT_EQ(back, session);
    // Gives back the reference the getter counted; the session itself stays open and is used again
    // below.
    AoSession_Delete(back);
    Environment *environment = ApplicationStructure_GetEnvironment(structure);
    EXPECT_EQ(environment, session->env);
    ENV_Delete(environment);

    // A second session over the same store without the pool entry: the setting belongs to the
    // session's structure, not to the store.
    AoSession *other = open();
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(ApplicationStructure_GetInfoUsePool(structure_of(other)));

    ERR_Reset();
    EXPECT_FALSE(ApplicationStructure_GetInfoUsePool(nullptr));
    EXPECT_EQ(ERR_GetLast(), AO_NO_OBJECT);
    // The cast is deliberate. The getter looks at the kind of object it is given, so a session
    // passed as a structure is refused with its own code, different from the one for null.
    EXPECT_EQ(ApplicationStructure_GetSession(reinterpret_cast<ApplicationStructure *>(session)), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_WRONG_OBJECT);
}

TEST_F(StructureCreate, RoadsFromKernelObjects)
{
    make_store(kNoRelations);
    AoSession *session = open();
    ASSERT_NE(session, nullptr);
    ApplicationStructure *structure = structure_of(session);
    EXPECT_EQ(count_of(structure->relations), 0);

    // No relation object at all: an empty list, and no report.
    ApplRef *loose = AR_Create("loose", "Test");
    ERR_Reset();
    // Finding nothing is a normal answer here, unlike the element lookup below, which returns null
    // and reports AO_NOT_FOUND. The empty list still belongs to the caller.
    ObjectList *none = ApplicationStructure_GetRelationsByIvrelApplRef(structure, loose);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->count, 0);
    EXPECT_EQ(ERR_GetLast(), AO_UNKNOWN_ERROR);
    ObjectListDelete(none);
    AR_Delete(loose);

    // An element of no structure: warning AO_NOT_FOUND.
    ApplElem *stranger = AE_Create("Stranger", nullptr);
    EXPECT_EQ(ApplicationStructure_GetElementByIvrelApplElem(structure, stranger), nullptr);
    EXPECT_EQ(last_report().code, AO_NOT_FOUND);
    EXPECT_EQ(last_report().parameter, "Application element");
    releaseRef(stranger);

    // An enumeration that came into the environment afterwards is wrapped
    // on its first lookup, after a warning when others are kept already,
    // and is the same object from then on.
    const bool others = structure->enumerations != nullptr;
    EnumDef *late = ED_Create("late_enum");
    ASSERT_TRUE(ENV_AddEnumDef(session->env, late));
    ERR_Reset();
    EnumerationDefinition *first = ApplicationStructure_GetEnumerationDefinitionByIvrelEnumDef(structure, late);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ERR_GetLast(), others ? AO_NOT_FOUND : AO_UNKNOWN_ERROR);
    ERR_Reset();
    EnumerationDefinition *second = ApplicationStructure_GetEnumerationDefinitionByIvrelEnumDef(structure, late);
    EXPECT_EQ(second, first);
    EXPECT_EQ(ERR_GetLast(), AO_UNKNOWN_ERROR);
    EXPECT_EQ(first->structure, structure);
    // Both lookups returned the same object but counted a reference each, so it is given back
    // twice. The kernel enumeration is released separately, for the reference from ED_Create.
    EnumerationDefinition_Delete(first);
    EnumerationDefinition_Delete(second);
    ED_Delete(late);
}

TEST_F(StructureCreate, EnumerationCopyWhileItsNameIsListedGivesNone)
{
    make_store(quick_start_model());
    AoSession *session = open("IGNORE_SECURITY = yes\nOPENMODE = w\n");
    ASSERT_NE(session, nullptr);
    ApplicationStructure *structure = structure_of(session);
    auto enumerations = members<EnumerationDefinition>(structure->enumerations);
    ASSERT_FALSE(enumerations.empty());
    const int32_t kept = count_of(structure->enumerations);

    ERR_Reset();
    // The name is listed now as well, yet the missing transaction is what gets reported: it is
    // checked before the name.
    EXPECT_EQ(EnumerationDefinition_Copy(enumerations[0]), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_TRANSACTION_NOT_ACTIVE);

    ASSERT_TRUE(AoSession_StartTransaction(session));
    ERR_Reset();
    EXPECT_EQ(EnumerationDefinition_Copy(enumerations[0]), nullptr);  // the name is listed
    EXPECT_EQ(ERR_GetLast(), AO_DUPLICATE_NAME);
    // A refused copy leaves no wrapper behind in the structure.
    EXPECT_EQ(count_of(structure->enumerations), kept);

    // An enumeration no longer listed is copied into the structure.
    char *name = ED_GetName(enumerations[0]->enumeration, FALSE);
    // Removal ends the listing, not the object: the wrapper holds a reference on its kernel
    // enumeration, which is why it can still be copied and compared below.
    ASSERT_TRUE(ENV_RemoveEnumDef(session->env, name));
    EnumerationDefinition *copy = EnumerationDefinition_Copy(enumerations[0]);
    ASSERT_NE(copy, nullptr);
    // The copy has a kernel enumeration of its own with the same name and number of items, not a
    // second wrapper around the old one.
    EXPECT_NE(copy->enumeration, enumerations[0]->enumeration);
    EXPECT_STREQ(ED_GetName(copy->enumeration, TRUE), name);
    EXPECT_EQ(ED_GetCount(copy->enumeration), ED_GetCount(enumerations[0]->enumeration));
    EXPECT_EQ(copy->structure, structure);
    // One more than before, as the wrapper of the removed enumeration stays in the collection
    // beside the new one.
    EXPECT_EQ(count_of(structure->enumerations), kept + 1);
    EnumerationDefinition *found =
        ApplicationStructure_GetEnumerationDefinitionByIvrelEnumDef(structure, copy->enumeration);
    EXPECT_EQ(found, copy);
    EnumerationDefinition_Delete(found);
    EnumerationDefinition_Delete(copy);
    free(name);
    // Ends the transaction without a commit, after the test has given back its own references on
    // the copy.
    AoSession_AbortTransaction(session);
}

}  // namespace

}  // namespace application_structure_create_test
