// The application structure as one value, on stores made by odsqlite-init
// and opened as a client opens them: what each kind of user sees (no group,
// a superuser, a user whose group may read only part of the model), the
// environment element by ODS version, the password never, ids as 64-bit,
// relation records only between the elements handed out.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_object_list.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "session_fixture.h"
#include "varnek_ods_records.h"

namespace structure_value_test {

namespace {

using namespace sessiontest;
using ivtest::TraceCapture;

// The users' model, with a test element that bob's group (10, staff) may
// read but for its "remark" attribute, and a secret element only the
// admins (11) may read; references between them and to the environment.
constexpr const char *kValueModel = R"(
element Environment base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element User base AoUser id 2 table USERS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute password type string base password length 64
element Group base AoUserGroup id 3 table GROUPS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute superuser type short base superuser_flag
  reference users to User base users inverse groups range 0 -1
element Test base AoTest id 5 table TEST security 5
  attribute id type long base id column ID
  attribute name type string base name length 50
  attribute remark type string length 20
  reference secret to Secret
  reference home to Environment
  acl 10 1
  acl 11 1 attribute remark
element Secret base AoAny id 6 table SECRET security 1
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference test to Test
  acl 11 1
)";

constexpr const char *kPlainModel = R"(
element Environment base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element Test base AoTest id 5 table TEST
  attribute id type long base id column ID
  attribute name type string base name length 50
)";

// The value in plain terms.
struct Seen {
    std::map<std::string, std::vector<std::string>> attributes;  // element -> attribute names
    std::map<std::string, int32_t> types;                        // "element.attribute" -> data type
    std::set<std::string> relations;                             // "element.relation->target"
    std::map<int64_t, std::string> ids;                          // aid -> element
    bool relationsPresent = false;
    bool consistent = true;  // every relation between elements of the value
};

int64_t id_of(const T_LONGLONG &id) { return static_cast<int64_t>((uint64_t(id.high) << 32) | id.low); }

Seen seen(const ApplicationStructureValue *value)
{
    Seen out;
    const ApplElemSequence *elements = value->applElems;
    for (int32_t i = 0; elements && i < elements->count; ++i) {
        const ApplElemRecord &e = elements->sequence[i];
        const std::string name = e.aeName ? e.aeName : "(none)";
        out.ids[id_of(e.aid)] = name;
        std::vector<std::string> &names = out.attributes[name];
        for (int32_t k = 0; e.attributes && k < e.attributes->count; ++k) {
            const ApplAttrRecord &a = e.attributes->sequence[k];
            names.emplace_back(a.aaName ? a.aaName : "(none)");
            out.types[name + "." + names.back()] = a.dType;
        }
    }
    out.relationsPresent = value->applRels != nullptr;
    for (int32_t i = 0; value->applRels && i < value->applRels->count; ++i) {
        const ApplRelRecord &r = value->applRels->sequence[i];
        const auto from = out.ids.find(id_of(r.elem1));
        const auto to = out.ids.find(id_of(r.elem2));
        if (from == out.ids.end() || to == out.ids.end()) {
            out.consistent = false;
            continue;
        }
        out.relations.insert(from->second + "." + (r.arName ? r.arName : "(none)") + "->" + to->second);
    }
    return out;
}

bool has(const std::vector<std::string> &names, const char *name)
{
    for (const std::string &n : names) {
        if (n == name)
            return true;
    }
    return false;
}

class StructureValue : public testing::Test {
protected:
    void TearDown() override
    {
        for (AoSession *session : sessions_)
            end_session(session);
        for (AoFactory *factory : factories_)
            AoFactory_Delete(factory);
    }

    void make_store(const char *model, const char *instances = kInstances)
    {
        store_ = std::make_unique<StoreFixture>(model, instances);
    }

    // A session through a catalog of its own with the lines given
    // (`threads`: the kernel may run multi-threaded).
    AoSession *open(const std::string &lines, const std::string &auth, bool threads = false)
    {
        AoFactory *factory = store_->factory(store_->catalog(lines, threads));
        if (!factory)
            return nullptr;
        factories_.push_back(factory);
        AoSession *session = AoFactory_NewSession(factory, auth.c_str());
        if (session)
            sessions_.push_back(session);
        return session;
    }

    // RelationsAndReportsAreTheKernelsOneByOne, with the kernel in single-
    // or multi-threaded mode.
    void expect_relations_and_reports_of_the_kernel(bool threads);
    // InverseFoundByAKeyWithAnAt..., with one side of E1's "prev" renamed.
    void expect_inverse_found_by_a_key_with_an_at(bool renameAttribute, const char *newName, const char *inverseName);

    std::unique_ptr<StoreFixture> store_;
    std::vector<AoFactory *> factories_;
    std::vector<AoSession *> sessions_;
};

TEST_F(StructureValue, EachUserSeesWhatHeMayRead)
{
    make_store(kValueModel);
    struct Case {
        const char *name;
        const char *lines;
        const char *auth;
        bool restricted;  // bob's group: the secret element and the remark are not his
        bool environment;
    };
    const std::vector<Case> cases{
        {"security ignored", "IGNORE_SECURITY = yes\n", "USER=alice", false, false},
        {"security ignored, 4.09", "IGNORE_SECURITY = yes\nODSVERSION = 4.09\n", "USER=alice", false, true},
        {"a superuser", "", "USER=root,PASSWORD=toor", false, false},
        {"a staff member", "", "USER=bob,PASSWORD=hunter2", true, false},
        {"a staff member, 4.09", "ODSVERSION = 4.09\n", "USER=bob,PASSWORD=hunter2", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AoSession *session = open(c.lines, c.auth);
        ASSERT_NE(session, nullptr);
        ApplicationStructureValue *value = AoSession_GetApplicationStructureValue(session);
        ASSERT_NE(value, nullptr);
        const Seen s = seen(value);
        ApplicationStructureValueDelete(value);

        EXPECT_TRUE(s.consistent) << "a relation names an element the value does not hold";
        EXPECT_EQ(s.attributes.count("Environment"), c.environment ? 1u : 0u);
        EXPECT_EQ(s.attributes.count("Secret"), c.restricted ? 0u : 1u);
        ASSERT_EQ(s.attributes.count("Test"), 1u);
        ASSERT_EQ(s.attributes.count("User"), 1u);

        // The password is nobody's; the reference attributes are relations.
        EXPECT_EQ(s.attributes.at("User"), (std::vector<std::string>{"id", "name"}));
        const std::vector<std::string> &test = s.attributes.at("Test");
        EXPECT_TRUE(has(test, "id") && has(test, "name"));
        EXPECT_EQ(has(test, "remark"), !c.restricted);
        EXPECT_FALSE(has(test, "secret") || has(test, "home"));
        // A 32-bit id is handed out as 64-bit.
        EXPECT_EQ(s.types.at("Test.id"), DT_LONGLONG);
        EXPECT_EQ(s.types.at("Test.name"), DT_STRING);

        EXPECT_TRUE(s.relations.count("Group.users->User"));
        EXPECT_EQ(s.relations.count("Test.secret->Secret"), c.restricted ? 0u : 1u);
        EXPECT_EQ(s.relations.count("Secret.test->Test"), c.restricted ? 0u : 1u);
        EXPECT_EQ(s.relations.count("Test.home->Environment"), c.environment ? 1u : 0u);
    }
}

// The element records carry the kernel's ids and names; the relation
// records the names of the relation, its inverse and their base relations.
TEST_F(StructureValue, RecordsCarryIdsNamesAndInverses)
{
    make_store(kValueModel);
    AoSession *session = open("IGNORE_SECURITY = yes\n", "USER=alice");
    ASSERT_NE(session, nullptr);
    ApplicationStructureValue *value = AoSession_GetApplicationStructureValue(session);
    ASSERT_NE(value, nullptr);
    ASSERT_NE(value->applElems, nullptr);
    bool foundGroup = false;
    for (int32_t i = 0; i < value->applElems->count; ++i) {
        const ApplElemRecord &e = value->applElems->sequence[i];
        ApplElem *kernel = ENV_GetApplElemByName(session->env, e.aeName);
        ASSERT_NE(kernel, nullptr) << e.aeName;
        EXPECT_EQ(id_of(e.aid), AE_GetId(kernel));
        EXPECT_STREQ(e.beName, AE_GetBaseElemName(kernel, TRUE));
        releaseRef(kernel);
        if (std::string(e.aeName) == "Group") {
            foundGroup = true;
            ASSERT_NE(e.attributes, nullptr);
            ASSERT_EQ(e.attributes->count, 3);
            EXPECT_STREQ(e.attributes->sequence[2].aaName, "superuser");
            EXPECT_STREQ(e.attributes->sequence[2].baName, "superuser_flag");
            EXPECT_EQ(e.attributes->sequence[2].dType, DT_SHORT);
            EXPECT_EQ(e.attributes->sequence[1].length, 50);
        }
    }
    EXPECT_TRUE(foundGroup);
    ASSERT_NE(value->applRels, nullptr);
    bool foundUsers = false;
    for (int32_t i = 0; i < value->applRels->count; ++i) {
        const ApplRelRecord &r = value->applRels->sequence[i];
        ASSERT_TRUE(r.arName && r.invName && r.brName && r.invBrName);
        if (std::string(r.arName) == "users") {
            foundUsers = true;
            EXPECT_STREQ(r.invName, "groups");
            EXPECT_STREQ(r.brName, "users");
            EXPECT_STREQ(r.invBrName, "groups");
            EXPECT_EQ(r.arRelationType, ODS_INFO);
            EXPECT_EQ(r.arRelationRange.min, 0);
            EXPECT_EQ(r.arRelationRange.max, -1);
        }
    }
    EXPECT_TRUE(foundUsers);
    ApplicationStructureValueDelete(value);
}

TEST_F(StructureValue, ModelWithoutReferencesHasNoRelationSequence)
{
    make_store(kPlainModel, "instances Environment\n  row 1 name=plain\n");
    AoSession *session = open("IGNORE_SECURITY = yes\nODSVERSION = 4.09\n", "USER=alice");
    ASSERT_NE(session, nullptr);
    ApplicationStructureValue *value = AoSession_GetApplicationStructureValue(session);
    ASSERT_NE(value, nullptr);
    const Seen s = seen(value);
    EXPECT_FALSE(s.relationsPresent);
    EXPECT_EQ(s.attributes.size(), 2u);
    EXPECT_EQ(s.types.at("Test.id"), DT_LONGLONG);
    ApplicationStructureValueDelete(value);
}

// A model whose references meet every way the kernel finds an inverse: by
// a name that a reference back carries (the store's pairs, one of them a
// reference of an element to itself, one with two references back), by a
// name the kernel's pairing of base relations gave that names nothing at
// the target (the chain of "prev" references over eight base types), and
// without a name; one element only the admins may read.
constexpr const char *kInverseModel = R"(
element Environment base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element User base AoUser id 2 table USERS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute password type string base password length 64
element Group base AoUserGroup id 3 table GROUPS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute superuser type short base superuser_flag
  reference users to User base users inverse groups range 0 -1
element E0 base AoTest id 10 security 1
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference prev to Environment
  acl 10 1
element E1 base AoSubTest id 11 security 1
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference prev to E0
  acl 10 1
element E2 base AoUnitUnderTest id 12 security 1
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference prev to E1
  acl 10 1
element E3 base AoTestSequence id 13 security 1
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference prev to E2
  acl 10 1
element E4 base AoUnitUnderTestPart id 14 security 1
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference prev to E3
  acl 10 1
element E5 base AoTestEquipmentPart id 15 security 1
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference prev to E4
  acl 10 1
element E6 base AoTestEquipment id 16 security 1
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference prev to E5
  acl 10 1
element E7 base AoAny id 17 security 1
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference prev to E6
  acl 10 1
element P base AoAny id 20 security 1
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference next to Q inverse back
  reference self to P inverse selfback
  acl 10 1
element Q base AoAny id 21 security 1
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference peer to P inverse peers range 0 1
  reference loose to P
  acl 10 1
element S base AoAny id 22 security 1
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference watch to P inverse watchers
  acl 11 1
)";

constexpr const char *kInverseInstances = R"(
instances Environment
  row 1 name=inverses
instances User
  row 1 name=alice password=4cecaff2b30bbe75ce7322109164cfb5
  row 2 name=bob password=hunter2
instances Group
  row 10 name=staff superuser=0
  row 11 name=admins superuser=1
  link users 10 1
  link users 10 2
)";

// A relation record in plain terms.
struct Relation {
    int64_t from = 0, to = 0;
    std::string name, inverse, base, inverseBase;
    int32_t type = 0;
    int32_t range[4] = {};

    bool operator==(const Relation &o) const
    {
        return from == o.from && to == o.to && name == o.name && inverse == o.inverse && base == o.base &&
               inverseBase == o.inverseBase && type == o.type && std::equal(range, range + 4, o.range);
    }
};

std::ostream &operator<<(std::ostream &out, const Relation &r)
{
    return out << r.from << "." << r.name << "->" << r.to << " inverse '" << r.inverse << "' base '" << r.base << "'/'"
               << r.inverseBase << "' type " << r.type << " [" << r.range[0] << ":" << r.range[1] << "] [" << r.range[2]
               << ":" << r.range[3] << "]";
}

std::string text(const char *t) { return t ? t : "(none)"; }

std::vector<Relation> relations_of(const ApplicationStructureValue *value)
{
    std::vector<Relation> out;
    for (int32_t i = 0; value->applRels && i < value->applRels->count; ++i) {
        const ApplRelRecord &r = value->applRels->sequence[i];
        out.push_back(
            Relation{id_of(r.elem1),
                     id_of(r.elem2),
                     text(r.arName),
                     text(r.invName),
                     text(r.brName),
                     text(r.invBrName),
                     r.arRelationType,
                     {r.arRelationRange.min, r.arRelationRange.max, r.invRelationRange.min, r.invRelationRange.max}});
    }
    return out;
}

// The name of a reference's record: its relation name, else its attribute's.
std::string record_name(ApplRef *reference)
{
    if (const char *name = AR_GetName(reference, TRUE))
        return name;
    ApplAttr *attribute = AR_GetApplAttr(reference);
    const std::string name = text(attribute ? AA_GetName(attribute, TRUE) : nullptr);
    releaseRef(attribute);
    return name;
}

// The relation records as the kernel's own routines give them, one by one:
// each reference of an element of the value (`listed`) to an element of the
// value, its inverse asked of AR_GetInvReference.
std::vector<Relation> relations_by_kernel(Environment *environment, const std::set<int64_t> &listed)
{
    std::vector<std::pair<ApplRef *, std::pair<int64_t, int64_t>>> references;
    ObjectList *elements = ENV_ListApplElems(environment);
    for (int32_t i = 0; elements && i < elements->count; ++i) {
        auto *element = static_cast<ApplElem *>(elements->objects[i]);
        if (!listed.count(AE_GetId(element)))
            continue;
        ObjectList *attributes = AE_ListAttributes(element);
        for (int32_t k = 0; attributes && k < attributes->count; ++k) {
            ApplRef *reference = AA_GetReference(static_cast<ApplAttr *>(attributes->objects[k]));
            ApplElem *target = reference ? AR_GetTargetApplElem(reference) : nullptr;
            if (target && listed.count(AE_GetId(target)))
                references.push_back({reference, {AE_GetId(element), AE_GetId(target)}});
            else
                releaseRef(reference);
            releaseRef(target);
        }
        ObjectListDelete(attributes);
    }
    ObjectListDelete(elements);
    std::vector<Relation> out;
    for (auto &[reference, ids] : references) {
        Relation r;
        r.from = ids.first;
        r.to = ids.second;
        r.type = AR_GetRelationType(reference);
        const RelationRange *range = AR_GetRelationRange(reference);
        r.range[0] = range ? static_cast<int16_t>(range->minimum) : 0;
        r.range[1] = range ? static_cast<int16_t>(range->maximum) : 0;
        range = AR_GetInvRelationRange(reference);
        r.range[2] = range ? static_cast<int16_t>(range->minimum) : 0;
        r.range[3] = range ? static_cast<int16_t>(range->maximum) : 0;
        const char *base = AR_GetBaseRefName(reference);
        ApplRef *inverse = AR_GetInvReference(reference);
        r.name = record_name(reference);
        r.inverse = inverse ? record_name(inverse) : "";
        r.base = base ? base : "";
        const char *inverseBase = inverse ? AR_GetBaseRefName(inverse) : nullptr;
        r.inverseBase = inverseBase ? inverseBase : "";
        releaseRef(inverse);
        releaseRef(reference);
        out.push_back(r);
    }
    return out;
}

// The attributes of the model made virtual (finding an inverse may make one
// side of a pair so), as "element.attribute".
std::set<std::string> virtual_attributes(Environment *environment)
{
    std::set<std::string> found;
    ObjectList *elements = ENV_ListApplElems(environment);
    for (int32_t i = 0; elements && i < elements->count; ++i) {
        auto *element = static_cast<ApplElem *>(elements->objects[i]);
        ObjectList *attributes = AE_ListAttributes(element);
        for (int32_t k = 0; attributes && k < attributes->count; ++k) {
            auto *attribute = static_cast<ApplAttr *>(attributes->objects[k]);
            if (AA_IsVirtual(attribute))
                found.insert(text(AE_GetName(element, TRUE)) + "." + text(AA_GetName(attribute, TRUE)));
        }
        ObjectListDelete(attributes);
    }
    ObjectListDelete(elements);
    return found;
}

// The AO_NOT_FOUND reports echoed to the trace, in order: the reporting
// place (file and line) and the parameter of each.
std::vector<std::string> misses(const TraceCapture &trace)
{
    static const std::regex echo(
        R"(Message: ., AO_NOT_FOUND \(\d+\), file: (\S+) +rev: .*? line: (\d+) parameter: ([^\n]*))");
    std::vector<std::string> found;
    for (const std::string &call : trace.calls()) {
        std::smatch m;
        if (std::regex_search(call, m, echo))
            found.push_back(m[1].str() + ":" + m[2].str() + " " + m[3].str());
    }
    return found;
}

// What one side of a comparison gives: the relation records, the reports
// of a missed inverse echoed to the trace and the last report's code; for
// the value, the ids of the elements it lists.
struct Side {
    std::vector<Relation> relations;
    std::vector<std::string> misses;
    uint32_t last = 0;
    std::set<int64_t> listed;
};

// Starts a traced run: a report of another code ends the run of a code,
// whose reports past ten the facility would leave out.
void start_run()
{
    ERR_SetLogErrors(3);
    ERR_Put(AO_NO_VALUE, __FILE__, "", __LINE__, "run");
    ERR_Reset();
}

// The session's structure value; no relations after a failure.
Side value_side(AoSession *session)
{
    Side side;
    TraceCapture trace;
    start_run();
    ApplicationStructureValue *value = AoSession_GetApplicationStructureValue(session);
    side.last = ERR_GetLast();
    ERR_SetLogErrors(0);
    if (!value) {
        ADD_FAILURE() << "no value";
        return side;
    }
    for (const auto &[id, name] : seen(value).ids)
        side.listed.insert(id);
    side.relations = relations_of(value);
    ApplicationStructureValueDelete(value);
    side.misses = misses(trace);
    return side;
}

// The kernel's routines asked one reference at a time over the elements
// listed.
Side kernel_side(Environment *environment, const std::set<int64_t> &listed)
{
    Side side;
    TraceCapture trace;
    start_run();
    side.relations = relations_by_kernel(environment, listed);
    side.last = ERR_GetLast();
    ERR_SetLogErrors(0);
    side.misses = misses(trace);
    return side;
}

// Every relation record, and every report of an inverse the target lacks,
// is what the kernel's routines give when asked one reference at a time, in
// the same order: for each kind of user, and again on a second value (the
// kernel's search may have made one side of a pair virtual the first time).
// The two are read from two stores of the same model.  In single-threaded
// mode the value reads the elements where the pool holds them; in
// multi-threaded mode it lists them and attaches them to its thread (a case
// of its own: the kernel stays multi-threaded for the rest of its process).
void StructureValue::expect_relations_and_reports_of_the_kernel(bool threads)
{
    make_store(kInverseModel, kInverseInstances);
    StoreFixture peer(kInverseModel, kInverseInstances);
    struct Case {
        const char *name;
        const char *lines;
        const char *auth;
    };
    const std::vector<Case> cases{
        {"security ignored, 4.09", "IGNORE_SECURITY = yes\nODSVERSION = 4.09\n", "USER=alice"},
        {"security ignored", "IGNORE_SECURITY = yes\n", "USER=alice"},
        {"a staff member", "", "USER=bob,PASSWORD=hunter2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AoSession *session = open(c.lines, c.auth, threads);
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(isMultithreaded() != FALSE, threads);
        AoFactory *factory = peer.factory(peer.catalog(c.lines, threads));
        ASSERT_NE(factory, nullptr);
        factories_.push_back(factory);
        AoSession *other = AoFactory_NewSession(factory, c.auth);
        ASSERT_NE(other, nullptr);
        sessions_.push_back(other);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            const Side byValue = value_side(session);
            const Side byKernel = kernel_side(other->env, byValue.listed);
            EXPECT_EQ(byValue.relations, byKernel.relations);
            EXPECT_EQ(byValue.misses, byKernel.misses);
            EXPECT_EQ(byValue.last, byKernel.last);
            const std::set<std::string> madeVirtual = virtual_attributes(other->env);
            EXPECT_EQ(virtual_attributes(session->env), madeVirtual);
            EXPECT_FALSE(madeVirtual.empty());
            // The model meets the ways it is made for.
            size_t named = 0;
            for (const Relation &r : byKernel.relations)
                named += !r.inverse.empty();
            EXPECT_GT(named, 4u);
            EXPECT_LT(named, byKernel.relations.size());
            EXPECT_FALSE(byKernel.misses.empty());
            EXPECT_LT(byKernel.misses.size(), 10u);
        }
    }
}

TEST_F(StructureValue, RelationsAndReportsAreTheKernelsOneByOne) { expect_relations_and_reports_of_the_kernel(false); }

class StructureValueThreads : public StructureValue {};

TEST_F(StructureValueThreads, RelationsAndReportsAreTheKernelsOneByOne)
{
    expect_relations_and_reports_of_the_kernel(true);
}

// An inverse sought by a key with an '@' ("E2@prev", the inverse name E2's
// "prev" seeks, which named nothing at E1 before) is the kernel's, one side
// of E1's "prev" renamed for each case: its attribute to the whole key (the
// attribute's comparison compares it whole), or its relation name to the
// part before the '@' (the reference's comparison compares that part, which
// the whole name must match).  `renameAttribute`: the attribute renamed to
// `newName`, else the reference; `inverseName`: the name the relation record
// then gives E2's "prev" inverse, "" for none (the miss is then reported).
void StructureValue::expect_inverse_found_by_a_key_with_an_at(bool renameAttribute, const char *newName,
                                                              const char *inverseName)
{
    make_store(kInverseModel, kInverseInstances);
    StoreFixture peer(kInverseModel, kInverseInstances);
    const char *lines = "IGNORE_SECURITY = yes\n";
    AoSession *session = open(lines, "USER=alice");
    ASSERT_NE(session, nullptr);
    AoFactory *factory = peer.factory(peer.catalog(lines));
    ASSERT_NE(factory, nullptr);
    factories_.push_back(factory);
    AoSession *other = AoFactory_NewSession(factory, "USER=alice");
    ASSERT_NE(other, nullptr);
    sessions_.push_back(other);
    for (Environment *environment : {session->env, other->env}) {
        ApplElem *e1 = ENV_GetApplElemByName(environment, "E1");
        ApplElem *e2 = ENV_GetApplElemByName(environment, "E2");
        ASSERT_TRUE(e1 && e2);
        ApplRef *sought = AE_GetApplRefByName(e2, "prev", STRCMP_EXACT);
        ApplRef *renamed = AE_GetApplRefByName(e1, "prev", STRCMP_EXACT);
        ASSERT_TRUE(sought && renamed);
        ASSERT_STREQ(AR_GetInvName(sought), "E2@prev");
        if (renameAttribute) {
            ApplAttr *attribute = AR_GetApplAttr(renamed);
            ASSERT_TRUE(AA_SetName(attribute, newName));
            releaseRef(attribute);
        } else {
            ASSERT_TRUE(AR_SetName(renamed, newName));
        }
        releaseRef(renamed);
        releaseRef(sought);
        releaseRef(e2);
        releaseRef(e1);
    }
    const Side byValue = value_side(session);
    const Side byKernel = kernel_side(other->env, byValue.listed);
    EXPECT_EQ(byValue.relations, byKernel.relations);
    EXPECT_EQ(byValue.misses, byKernel.misses);
    EXPECT_EQ(virtual_attributes(session->env), virtual_attributes(other->env));
    // E2's "prev" has its inverse, E1's "prev", and no miss when found.
    const auto found = std::find_if(byKernel.relations.begin(), byKernel.relations.end(),
                                    [](const Relation &r) { return r.from == 12 && r.to == 11 && r.name == "prev"; });
    ASSERT_NE(found, byKernel.relations.end());
    EXPECT_EQ(found->inverse, inverseName);
    const bool missed = std::any_of(byKernel.misses.begin(), byKernel.misses.end(),
                                    [](const std::string &miss) { return miss.find("E2@prev") != std::string::npos; });
    EXPECT_EQ(missed, *inverseName == '\0');
    EXPECT_FALSE(byKernel.misses.empty());
}

TEST_F(StructureValue, InverseFoundByAKeyWithAnAtIsTheKernelsAttributeRenamed)
{
    expect_inverse_found_by_a_key_with_an_at(true, "E2@prev", "prev");
}

TEST_F(StructureValue, InverseFoundByAKeyWithAnAtIsTheKernelsReferenceRenamed)
{
    expect_inverse_found_by_a_key_with_an_at(false, "E2", "E2");
}

TEST_F(StructureValue, InverseNotFoundByAKeyWithAnAtIsTheKernelsReferenceRenamedLonger)
{
    expect_inverse_found_by_a_key_with_an_at(false, "E2x", "");
}

TEST_F(StructureValue, ArgumentCheckAndFailedLogin)
{
    make_store(kValueModel);
    ERR_Reset();
    EXPECT_EQ(AoSession_GetApplicationStructureValue(nullptr), nullptr);
    EXPECT_EQ(last_report().code, AO_NO_OBJECT);
    EXPECT_EQ(last_report().parameter, "AoSession");

    // A session whose user cannot log in gets nothing, rather than a model
    // read without his group.
    AoSession *session = open("", "USER=bob,PASSWORD=hunter2");
    ASSERT_NE(session, nullptr);
    free(session->password);
    session->password = strdup("wrong");
    ERR_Reset();
    EXPECT_EQ(AoSession_GetApplicationStructureValue(session), nullptr);
    EXPECT_TRUE(ERR_isOccured());
}

}  // namespace

}  // namespace structure_value_test
