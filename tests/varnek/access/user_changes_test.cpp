// Users, user groups and their membership under security: a normal user
// changes none of them through any route (values, relations from either
// side, bulk calls, creation, removal), while a superuser does, and so does a
// user whose group an access list grants the change; reading them and the
// user's own password change stay.
#include <functional>

#include "access_fixture.h"
#include "internal/appl_elem_access.h"
#include "ivrel_access_control.h"
#include "ivrel_stream.h"
#include "ivrel_user_group.h"
#include "varnek_application_element.h"
#include "varnek_application_relation.h"
#include "varnek_application_structure.h"
#include "varnek_instance_element.h"

namespace user_changes_test {

namespace {

using namespace accesstest;

// These two are application element ids, passed as aid. The next line holds instance ids within
// those elements, so a plain 3 later on is the user with instance id 3, not the Group element.
constexpr int32_t kUser = 2;
constexpr int32_t kGroup = 3;
constexpr uint64_t kAlice = 1, kStaff = 10, kAdmins = 11;
// The mode set_related passes to SetRelInst. It adds to the related instances and keeps those
// already there: staff with alice plus 3 reads back as alice and 3.
constexpr int32_t kInsert = 0;
const std::string kWrite = "OPENMODE = w\n";

// Relates one instance to another from the side the caller names, so the same membership can be
// tried from the group or from the user. The id list belongs to this function and is freed
// whatever the call answers.
bool set_related(ApplElemAccess *access, int32_t aid, uint64_t iid, const char *relName, uint64_t other)
{
    T_LONGLONG a = id_of(static_cast<uint64_t>(aid)), i = id_of(iid);
    ElemId elem{&a, &i};
    LongLongStream *ids = LongLongStreamCreate(1);
    ids->stream[0] = id_of(other);
    const bool done = ApplElemAccess_SetRelInst(access, &elem, relName, ids, kInsert);
    LongLongStreamDelete(ids);
    return done;
}

// The element and instance objects of a session (references the test's).
ApplicationElement *element(AoSession *session, const char *name)
{
    // The structure is needed only for the lookup and is given back before returning. The element
    // returned is the caller's to delete, and is null when the structure or the name is not found.
    ApplicationStructure *structure = AoSession_GetApplicationStructure(session);
    ApplicationElement *e = structure ? ApplicationStructure_GetElementByName(structure, name) : nullptr;
    if (structure)
        ApplicationStructure_Delete(structure);
    return e;
}
// Goes through element() and releases that element once the instance is found. The caller deletes
// the result, which is null if either lookup fails.
InstanceElement *instance(AoSession *session, const char *elementName, uint64_t id)
{
    ApplicationElement *e = element(session, elementName);
    const T_LONGLONG iid = id_of(id);
    InstanceElement *found = e ? ApplicationElement_GetInstanceById(e, &iid) : nullptr;
    if (e)
        ApplicationElement_Delete(e);
    return found;
}

// Takes over the value: it is deleted here even when the instance is not found, so callers pass a
// freshly made one and must not use it afterwards. False means either a missing instance or a
// refused change; the error report tells them apart.
bool set_value(AoSession *session, const char *elementName, uint64_t id, const char *name, TS_Value *value)
{
    InstanceElement *target = instance(session, elementName, id);
    NameValueUnit *record = NameValueUnit_Create();
    NameValueUnit_SetName(record, name);
    NameValueUnit_SetValue(record, value);
    TS_Value_Delete(value);
    const bool done = target && InstanceElement_SetValue(target, record);
    NameValueUnit_Delete(record);
    if (target)
        InstanceElement_Delete(target);
    return done;
}

// alice joins admins through InstanceElement_CreateRelation.
bool relate(AoSession *session)
{
    InstanceElement *admins = instance(session, "Group", kAdmins);
    InstanceElement *alice = instance(session, "User", kAlice);
    ApplicationElement *group = element(session, "Group");
    ApplicationRelation *relation = group ? ApplicationElement_GetRelationByBaseName(group, "users") : nullptr;
    // The relation was looked up on Group by its base name, so the group instance comes first and
    // the user second. The chain stops at the first null, and the releases below run either way.
    const bool done = admins && alice && relation && InstanceElement_CreateRelation(admins, relation, alice);
    if (relation)
        ApplicationRelation_Delete(relation);
    if (group)
        ApplicationElement_Delete(group);
    if (alice)
        InstanceElement_Delete(alice);
    if (admins)
        InstanceElement_Delete(admins);
    return done;
}

// staff's superuser flag set to 1 through ApplElemAccess_UpdateInstances.
bool update_flag(ApplElemAccess *access)
{
    // Builds two parallel columns of length 1, where the same position in both belongs to one row:
    // the id column picks instance 10 and the flag column carries its new value.
    TS_UnionSeq *ids = TS_UnionSeq_Create();
    TS_UnionSeq *flags = TS_UnionSeq_Create();
    const T_LONGLONG staff = id_of(kStaff);
    const int16_t one = 1;
    bool made = TS_UnionSeq_SetDataType(ids, DT_LONGLONG) && TS_UnionSeq_CreateArray(ids, 1) &&
                TS_UnionSeq_SetArrayElement(ids, 0, &staff) && TS_UnionSeq_SetDataType(flags, DT_SHORT) &&
                TS_UnionSeq_CreateArray(flags, 1) && TS_UnionSeq_SetArrayElement(flags, 0, &one);
    TS_ValueSeq *idValues = TS_ValueSeq_Create();
    TS_ValueSeq *flagValues = TS_ValueSeq_Create();
    TS_ValueSeq_SetUnion(idValues, ids);
    TS_ValueSeq_SetUnion(flagValues, flags);
    TS_UnionSeq_Delete(ids);
    TS_UnionSeq_Delete(flags);
    T_LONGLONG aid = id_of(kGroup), unit = id_of(0);
    // Writable arrays rather than literals, because AIDName is filled here with plain char
    // pointers. They must outlive the update call, as the column structures only point at them.
    char idName[] = "id", flagName[] = "superuser";
    AIDName idAttr{&aid, idName}, flagAttr{&aid, flagName};
    AIDNameValueSeqUnitId columns[] = {{&idAttr, &unit, idValues}, {&flagAttr, &unit, flagValues}};
    AIDNameValueSeqUnitIdSequence val{2, columns};
    // The update is skipped if a column could not be built, so a half-filled one is never sent.
    // The sequences are deleted in both cases.
    made = made && ApplElemAccess_UpdateInstances(access, &val);
    TS_ValueSeq_Delete(idValues);
    TS_ValueSeq_Delete(flagValues);
    return made;
}

bool delete_group(ApplElemAccess *access)
{
    const T_LONGLONG aid = id_of(kGroup);
    LongLongStream *ids = LongLongStreamCreate(1);
    ids->stream[0] = id_of(kAdmins);
    const bool done = ApplElemAccess_DeleteInstances(access, &aid, ids);
    LongLongStreamDelete(ids);
    return done;
}

bool remove_user(AoSession *session)
{
    ApplicationElement *users = element(session, "User");
    const T_LONGLONG alice = id_of(kAlice);
    const bool done = users && ApplicationElement_RemoveInstance(users, &alice, FALSE);
    if (users)
        ApplicationElement_Delete(users);
    return done;
}

bool create_group(AoSession *session)
{
    ApplicationElement *groups = element(session, "Group");
    InstanceElement *made = groups ? ApplicationElement_CreateInstance(groups, "mine") : nullptr;
    if (made)
        InstanceElement_Delete(made);
    if (groups)
        ApplicationElement_Delete(groups);
    // Only asks whether an instance was returned. Its reference was already given up above, so the
    // pointer must not be followed here.
    return made != nullptr;
}

class UserChanges : public AccessStore {
protected:
    // The ids related to {aid, iid} through the relation, read as root.
    std::vector<uint64_t> related(ApplElemAccess *access, int32_t aid, uint64_t iid, const char *relName)
    {
        T_LONGLONG a = id_of(static_cast<uint64_t>(aid)), i = id_of(iid);
        ElemId elem{&a, &i};
        // A null answer yields an empty vector, so a failed read looks the same as no related
        // instances. The answer is whatever the access passed in may read.
        LongLongStream *ids = ApplElemAccess_GetRelInst(access, &elem, relName);
        std::vector<uint64_t> out;
        // Joins the two halves of each id, for example high 0 and low 10 give 10. The cast comes
        // before the shift because shifting by 32 needs a 64-bit operand.
        for (int32_t k = 0; ids && k < ids->count; ++k)
            out.push_back((static_cast<uint64_t>(ids->stream[k].high) << 32) | ids->stream[k].low);
        LongLongStreamDelete(ids);
        return out;
    }
};

// One way to attempt a change. The change function gets both session and access, since some routes
// work on objects and others on ids, and returns true only if the change was accepted.
struct Route {
    const char *what;
    std::function<bool(AoSession *, ApplElemAccess *)> change;
};

const std::vector<Route> &routes()
{
    // Built once, on the first call. Each lambda makes its own arguments when run, so a route can
    // be run again without leftovers from an earlier run.
    static const std::vector<Route> all = {
        {"SetRelInst from the group",
         [](AoSession *, ApplElemAccess *a) { return set_related(a, kGroup, kAdmins, "users", kAlice); }},
        {"SetRelInst from the user",
         [](AoSession *, ApplElemAccess *a) { return set_related(a, kUser, kAlice, "groups", kAdmins); }},
        {"CreateRelation", [](AoSession *s, ApplElemAccess *) { return relate(s); }},
        {"SetValue of the superuser flag",
         [](AoSession *s, ApplElemAccess *) {
             const int16_t one = 1;
             return set_value(s, "Group", kStaff, "superuser", TS_Value_CreateComplete(DT_SHORT, 1, &one, 15));
         }},
        {"SetValue of a user's name",
         [](AoSession *s, ApplElemAccess *) {
             return set_value(s, "User", kAlice, "name", TS_Value_CreateComplete(DT_STRING, 1, "root", 15));
         }},
        {"UpdateInstances", [](AoSession *, ApplElemAccess *a) { return update_flag(a); }},
        {"DeleteInstances", [](AoSession *, ApplElemAccess *a) { return delete_group(a); }},
        {"RemoveInstance", [](AoSession *s, ApplElemAccess *) { return remove_user(s); }},
        {"CreateInstance", [](AoSession *s, ApplElemAccess *) { return create_group(s); }},
    };
    return all;
}

// alice, of staff, changes no user and no group by any route: each is
// refused naming the rule, the commit writes nothing, and her next login
// still has staff alone.
TEST_F(UserChanges, ANormalUserChangesNoUserAndNoGroup)
{
    ApplElemAccess *alice = open(true, kWrite);
    ASSERT_NE(alice, nullptr);
    AoSession *session = alice->session;
    for (const Route &route : routes()) {
        SCOPED_TRACE(route.what);
        // Each route gets its own transaction, so a refusal cannot come from a missing one.
        ASSERT_TRUE(AoSession_StartTransaction(session));
        // Clears the report of the previous route; otherwise its text could satisfy the check
        // below.
        ERR_Reset();
        EXPECT_FALSE(route.change(session, alice));
        // A false result alone would also come from a helper that found no instance, so the text
        // must show that the rule itself refused.
        EXPECT_NE(last_report().parameter.find("users and user groups are changed by a superuser"), std::string::npos)
            << std::hex << last_report().code << " " << last_report().parameter;
        // Commits instead of aborting, so a change that slipped in despite the refusal would reach
        // the store and show up in root's reads below.
        EXPECT_TRUE(AoSession_CommitTransaction(session)) << last_report().parameter;
    }
    // Reading stays.
    EXPECT_EQ(related(alice, kGroup, kStaff, "users"), std::vector<uint64_t>{kAlice});
    // Her own password she still changes.
    ASSERT_TRUE(AoSession_StartTransaction(session));
    EXPECT_TRUE(AoSession_SetPassword(session, "alice", "wonderland", "rabbit-hole")) << last_report().parameter;
    EXPECT_TRUE(AoSession_CommitTransaction(session)) << last_report().parameter;

    // A separate session, so the checks do not rest on what alice's own session holds.
    ApplElemAccess *root = open(false, kWrite);
    ASSERT_NE(root, nullptr);
    // User 3 alone shows that admins neither gained alice nor was deleted. The next two lines show
    // the same for alice's own membership, from both sides.
    EXPECT_EQ(related(root, kGroup, kAdmins, "users"), std::vector<uint64_t>{3});
    EXPECT_EQ(related(root, kGroup, kStaff, "users"), std::vector<uint64_t>{kAlice});
    EXPECT_EQ(related(root, kUser, kAlice, "groups"), std::vector<uint64_t>{kStaff});
}

// A superuser changes them; so does alice once lists on the user and group
// elements grant staff the change (membership changes both sides).
TEST_F(UserChanges, ASuperuserOrAGrantingListChangesThem)
{
    ApplElemAccess *root = open(false, kWrite);
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(AoSession_StartTransaction(root->session));
    EXPECT_TRUE(set_related(root, kGroup, kStaff, "users", 3)) << last_report().parameter;
    const T_LONGLONG group = id_of(kGroup), staff = id_of(kStaff);
    const T_LONGLONG user = id_of(kUser);
    // The loop variable hides the helper function element() inside the loop. The two rights are
    // combined into one mask and set in a single call per element.
    for (const T_LONGLONG *element : {&group, &user})
        EXPECT_TRUE(ApplElemAccess_SetElementRights(root, element, &staff, ACL_RIGHT_READ | ACL_RIGHT_UPDATE, 0))
            << last_report().parameter;
    // The lists must be committed before alice logs in below, because her session is to find them
    // in the store.
    EXPECT_TRUE(AoSession_CommitTransaction(root->session)) << last_report().parameter;
    EXPECT_EQ(related(root, kGroup, kStaff, "users"), (std::vector<uint64_t>{kAlice, 3}));

    ApplElemAccess *alice = open(true, kWrite);
    ASSERT_NE(alice, nullptr);
    ASSERT_TRUE(AoSession_StartTransaction(alice->session));
    EXPECT_TRUE(set_related(alice, kGroup, kAdmins, "users", kAlice)) << last_report().parameter;
    EXPECT_TRUE(AoSession_CommitTransaction(alice->session)) << last_report().parameter;
    // Root's session was opened before alice's change, so this also checks that her commit is
    // visible to a session already running. The vectors are compared in order: 3 was there first
    // and alice is added after it.
    EXPECT_EQ(related(root, kGroup, kAdmins, "users"), (std::vector<uint64_t>{3, kAlice}));
}

}  // namespace

}  // namespace user_changes_test
