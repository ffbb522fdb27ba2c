// Listing an element's instances through its selection state: the filters
// by a reference instance (forward, backward, to the element itself, without
// any relation), by the READ right of a user group, the empty listing told
// apart from a failure, and the listing of everything pooled.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "instance_fixture.h"
#include "model/application/appl_elem.h"
#include "instances/inst_elem.h"
#include "objects/report.h"
#include "ivrel_access_control.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asamc.h"
#include "ivrel_collection.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_error_codes.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_keycode.h"
#include "ivrel_object.h"
#include "ivrel_selection.h"
#include "ivrel_selection_state.h"
#include "ivrel_thread.h"
#include "ivrel_user_group.h"
#include "ivrel_value_compare.h"
#include "store_double.h"
#include "support/test_support.h"

namespace selection_listing_test {

namespace {

using namespace ivtest;

using Ids = std::set<int64_t>;

// The driver selection bit that has the kernel filter what the driver loads.
constexpr uint32_t kKernelFilters = 0x1;

class SelectionListing : public InstanceModel {
protected:
    void SetUp() override
    {
        InstanceModel::SetUp();
        StoreDouble::reset();
        plant_ = element("Plant");
        // Position 3, as the store fills it; each test gives it its reference.
        owner_ = attribute(element_, "Owner", nullptr, DT_LONGLONG);
        root_ = AC_Create(nullptr);  // keeps the list of loaded drivers
        driver_ = DRV_Create(StoreDouble::table());
        ASSERT_NE(driver_, nullptr);
        AE_SetDriver(element_, driver_);
        environment_ = ENV_Create("store", nullptr);
        element_->environment = environment_;  // the element's view of its environment only
        plants_[0] = make(10, "north", plant_);
        plants_[1] = make(20, "south", plant_);
        StoreDouble::rows = {{1, "a", 10, false}, {2, "b", 20, false}, {3, "c", 10, false}, {4, "d", 0, false}};
    }
    void TearDown() override
    {
        AE_SelectInstElemByRef(element_, nullptr);
        AE_SetUserGroupObject(element_, nullptr);
        AE_ResetSelectInstElem(element_);
        for (InstElem *plant : plants_)
            releaseRef(plant);
        for (ApplRef *reference : references_)
            releaseRef(reference);
        element_->environment = nullptr;
        releaseRef(environment_);
        AE_SetDriver(element_, nullptr);
        releaseRef(driver_);
        releaseRef(root_);
        StoreDouble::reset();
        InstanceModel::TearDown();
    }

    ApplRef *reference_to(ApplAttr *attribute, const char *relation, ApplElem *target)
    {
        ApplRef *reference = AR_Create(relation, AE_GetName(target, TRUE));
        AR_SetTargetApplElem(reference, target);
        EXPECT_TRUE(AA_SetReference(attribute, reference));
        references_.push_back(reference);
        return reference;
    }

    // Pools every stored row (a load with nothing selected), so that the
    // kernel's filters see more than what the driver admits.
    void pool_everything()
    {
        ASSERT_TRUE(AE_LoadInstances(element_, FALSE)) << last_report();
        ASSERT_EQ(COL_GetCount(element_->pool), static_cast<int32_t>(StoreDouble::rows.size()));
    }

    InstElem *pooled(int64_t id) { return AE_GetAvailableInstElemById(element_, make_id(id)); }

    // The ids of a list (deleted); -1 stands for no list at all.
    static Ids ids_of(ObjectList *list)
    {
        if (!list)
            return {-1};
        Ids ids;
        for (int32_t i = 0; i < list->count; ++i)
            ids.insert(id_of(static_cast<InstElem *>(list->objects[i])));
        ObjectListDelete(list);
        return ids;
    }

    Ids listed()
    {
        ERR_Reset();
        return ids_of(AE_ListInstElems(element_));
    }

    ApplElem *plant_ = nullptr;
    ApplAttr *owner_ = nullptr;
    AsamC *root_ = nullptr;
    Driver *driver_ = nullptr;
    Environment *environment_ = nullptr;
    InstElem *plants_[2] = {};

private:
    std::vector<ApplRef *> references_;
};

// Forward: this element's reference holds the reference instance's id.
// The kernel filters what the pool holds, also instances the driver did
// not give for this state; a select item filters the rest further.
TEST_F(SelectionListing, AForwardReferenceKeepsTheInstancesThatReferToTheInstance)
{
    reference_to(owner_, "owned_by", plant_);
    pool_everything();
    struct Case {
        const char *what;
        InstElem *reference;
        const char *relation;  // nullptr: none
        bool byValue;          // also Id > 1
        Ids expected;
    };
    const Case cases[] = {
        {"north", plants_[0], nullptr, false, {1, 3}},
        {"south", plants_[1], nullptr, false, {2}},
        {"north, by the relation name", plants_[0], "owned_by", false, {1, 3}},
        {"north, by the attribute name", plants_[0], "Owner", false, {1, 3}},
        {"north and a select item", plants_[0], nullptr, true, {3}},
    };
    Generic *one = nullptr;
    const int64_t number = 1;
    one = GEN_Create(DT_LONGLONG, &number, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(AE_SelectInstElemByRefWithRelName(element_, c.reference, c.relation)) << last_report();
        if (c.byValue) {
            ASSERT_TRUE(AE_SelectInstElem(element_, "Id", SELCOND_GT, one));
        }
        EXPECT_EQ(listed(), c.expected) << last_report();
        EXPECT_FALSE(ERR_isOccured()) << last_report();
        AE_ResetSelectInstElem(element_);
    }
    releaseRef(one);

    // A driver that filtered the load into an empty pool is trusted: what it
    // gives stands, whatever the pool held before does not.
    ASSERT_TRUE(AE_ReLoadInstances(element_, FALSE));
    ASSERT_EQ(COL_GetCount(element_->pool), 0);
    ASSERT_TRUE(AE_SelectInstElemByRef(element_, plants_[1]));
    EXPECT_EQ(listed(), (Ids{2}));
}

// Backward: the reference instance's own reference holds the ids of this
// element's instances; those found (loaded one by one where the pool does
// not hold them) are the result, each once.
TEST_F(SelectionListing, ABackwardReferenceListsTheInstancesTheReferenceInstanceHolds)
{
    ApplAttr *tests = attribute(plant_, "tests", nullptr, DS_LONGLONG);
    reference_to(tests, "plant_tests", element_);
    InstElem *plant = make(30, "west", plant_);
    InstAttr *held = IE_GetInstAttrByPos(plant, 3);
    const int64_t ids[] = {3, 5, 3, 0, 77};
    ASSERT_TRUE(IA_SetLength(held, 5));
    ASSERT_TRUE(IA_SetValue(held, ids));
    releaseRef(held);

    StoreDouble::rows = {{1, "a", 0, false}, {3, "c", 0, false}};
    pool_everything();
    StoreDouble::rows.push_back({5, "e", 0, false});  // stored later: not pooled yet
    AE_SetAllLoaded(element_, FALSE);
    ASSERT_TRUE(AE_SelectInstElemByRef(element_, plant));
    EXPECT_EQ(listed(), (Ids{3, 5})) << last_report();
    EXPECT_TRUE(AE_CheckInstElemById(element_, make_id(5))) << "loaded by its id";
    EXPECT_EQ(element_->selectByRefInstance, plant) << "the state is the caller's again";

    // By the relation name of the reference instance's element.
    ASSERT_TRUE(AE_SelectInstElemByRefWithRelName(element_, plant, "plant_tests"));
    EXPECT_EQ(listed(), (Ids{3, 5}));

    // A reference instance that holds no id gives no list.
    InstElem *empty = make(31, "east", plant_);
    ASSERT_TRUE(AE_SelectInstElemByRef(element_, empty));
    EXPECT_EQ(listed(), (Ids{-1}));
    EXPECT_EQ(last_report(), (Reported{AO_NO_INSTELEM, "Test"}));

    AE_SelectInstElemByRef(element_, nullptr);
    releaseRef(empty);
    releaseRef(plant);
}

// A reference instance of this element: the instances that refer to it and
// those it refers to, without itself.
TEST_F(SelectionListing, AReferenceToTheOwnElementGoesBothWays)
{
    reference_to(owner_, "parent", element_);
    StoreDouble::rows = {{1, "a", 2, false}, {2, "b", 3, false}, {3, "c", 0, false}, {4, "d", 2, false}};
    pool_everything();
    InstElem *middle = pooled(2);
    ASSERT_NE(middle, nullptr);
    ASSERT_TRUE(AE_SelectInstElemByRef(element_, middle));
    AE_SetDriverSelection(element_, kKernelFilters);
    EXPECT_EQ(listed(), (Ids{1, 3, 4})) << last_report();
    AE_SelectInstElemByRef(element_, nullptr);
    releaseRef(middle);
}

// A reference instance whose element is related to this one in neither
// direction: AO_NO_RELATION_FOUND and an empty list, not NULL.
TEST_F(SelectionListing, NoRelationEitherWayGivesAnEmptyList)
{
    pool_everything();
    ApplElem *other = element("Other");
    InstElem *stranger = make(40, "stranger", other);
    struct Case {
        const char *relation;
        const char *text;
    };
    const Case cases[] = {
        {nullptr, "No reference between Test and Other"},
        {"nowhere", "No reference between Test and Other with relation name nowhere"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(AE_SelectInstElemByRef(element_, stranger));
        if (c.relation)
            element_->selectByRefRelation = strdup(c.relation);  // as a model changed since it was resolved
        ERR_Reset();
        ObjectList *list = AE_ListInstElems(element_);
        ASSERT_NE(list, nullptr) << c.text;
        EXPECT_EQ(list->count, 0);
        EXPECT_EQ(last_report(), (Reported{AO_NO_RELATION_FOUND, c.text}));
        ObjectListDelete(list);
        AE_SelectInstElemByRef(element_, nullptr);
    }
    releaseRef(stranger);
}

// The READ right of the element's user group filters the listing where the
// element or a father keeps rights per instance; fathers without such
// security filter nothing.
class ListingRights : public SelectionListing {
protected:
    void SetUp() override
    {
        SelectionListing::SetUp();
        ASSERT_TRUE(KeycodeBegin());
        readKey_ = KeycodeGet(9301, 0, 1);
        group_ = UG_Create(0);
        ASSERT_TRUE(UG_Add(group_, 9301, 0));
    }
    void TearDown() override
    {
        AE_SetUserGroupObject(element_, nullptr);
        AE_SetSecurityLevel(element_, 0);
        AE_SetSecurityLevel(plant_, 0);
        UG_Delete(group_);
        KeycodeDelete();
        SelectionListing::TearDown();
    }

    // Gives the instance a list that grants READ to the group's key.
    void grant_read(InstElem *instance)
    {
        AccessControlList *list = ACL_Create();
        auto *entry = static_cast<AccessControlListEntry *>(std::calloc(1, sizeof(AccessControlListEntry)));
        entry->keycode = readKey_;
        ASSERT_TRUE(ACL_AppendEntry(list, entry));
        DetachObject(list);
        ASSERT_TRUE(IE_SetAccessControlList(instance, list));
        releaseRef(list);
    }

    int32_t readKey_ = 0;
    UserGroup *group_ = nullptr;
};

TEST_F(ListingRights, OnlyReadableInstancesAreListed)
{
    // The father of a test is the plant its owner reference names.
    AR_SetRelationship(reference_to(owner_, "owned_by", plant_), 0);
    for (InstElem *plant : plants_) {
        ASSERT_TRUE(AE_AddInstElem(plant_, plant, TRUE));
    }
    plant_->flags |= ivrel::kAeLoaded | ivrel::kAeAllLoaded;
    pool_everything();
    for (int64_t id : {1, 3}) {
        InstElem *instance = pooled(id);
        grant_read(instance);
        releaseRef(instance);
    }
    grant_read(plants_[1]);

    struct Case {
        const char *what;
        int32_t ownLevel, fatherLevel;
        uint32_t word;
        Ids expected;
    };
    const Case cases[] = {
        {"instance security on the element", 2, 0, kKernelFilters, {1, 3}},
        // The father instance decides; an instance without father is free.
        {"instance security on the father", 0, 2, kKernelFilters, {2, 4}},
        {"no instance security anywhere up", 0, 1, kKernelFilters, {1, 2, 3, 4}},
        {"the driver applied the rights, but to a pool that was not empty", 2, 0, 0x8 | kKernelFilters, {1, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(AE_SetSecurityLevel(element_, c.ownLevel));
        ASSERT_TRUE(AE_SetSecurityLevel(plant_, c.fatherLevel));
        AE_SetDriverSelection(element_, c.word);
        ASSERT_TRUE(AE_SetUserGroupObject(element_, group_));
        EXPECT_EQ(listed(), c.expected) << last_report();
        AE_SetUserGroupObject(element_, nullptr);
    }

    // A Selection evaluated over the pool is filtered too.
    ASSERT_TRUE(AE_SetSecurityLevel(element_, 2));
    ASSERT_TRUE(AE_SetSecurityLevel(plant_, 0));
    Selection *selection = SEL_Create("all");
    const int64_t zero = 0;
    Generic *value = GEN_Create(DT_LONGLONG, &zero, nullptr);
    ASSERT_TRUE(SEL_AppendItem(selection, "Id", SELCOND_GT, value));
    ASSERT_TRUE(AE_SetSelection(element_, selection));
    ASSERT_TRUE(AE_SetUserGroupObject(element_, group_));
    EXPECT_EQ(listed(), (Ids{1, 3})) << last_report();
    AE_ResetSelectInstElem(element_);
    releaseRef(value);
    releaseRef(selection);

    // Nothing readable: no list, and an empty listing as far as the caller
    // is concerned.
    UserGroup *stranger = UG_Create(0);
    ASSERT_TRUE(AE_SetUserGroupObject(element_, stranger));
    EXPECT_EQ(listed(), (Ids{-1}));
    EXPECT_EQ(last_report(), (Reported{AO_NO_INSTELEM, "Test"}));
    AE_SetUserGroupObject(element_, nullptr);
    UG_Delete(stranger);
}

// An empty listing is no failure: AO_NO_INSTELEM with the element's name,
// also after a pending report that only explains the emptiness; a pending
// failure stays the last code (the listing adds AO_EVENT to it).
TEST_F(SelectionListing, AnEmptyListingIsToldFromAFailure)
{
    StoreDouble::rows.clear();
    const struct {
        const char *what;
        uint32_t pending;  // 0: nothing pending
        uint32_t last;
    } cases[] = {
        {"nothing pending", 0, AO_NO_INSTELEM},
        {"access denied pending", AO_ACCESS_DENIED, AO_NO_INSTELEM},
        {"an event pending", AO_EVENT, AO_NO_INSTELEM},
        {"a failure pending", AO_NO_MEMORY, AO_NO_MEMORY},  // followed by AO_EVENT
    };
    for (const auto &c : cases) {
        ERR_Reset();
        if (c.pending)
            IVREL_REPORT(c.pending, "before");
        EXPECT_EQ(AE_ListInstElems(element_), nullptr) << c.what;
        EXPECT_EQ(ERR_GetLast(), c.last) << c.what;
        if (c.last == AO_NO_INSTELEM) {
            EXPECT_EQ(last_parameter(), "Test") << c.what;
        }
    }
    ERR_Reset();
    EXPECT_EQ(AE_ListAllInstElems(element_), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NO_INSTELEM, "Test"}));

    const FailingCall calls[] = {
        failing_call(
            "no element", [] { return AE_ListAllInstElems(nullptr); }, nullptr, AO_NO_OBJECT, "Application element"),
        failing_call(
            "another kind", [&] { return AE_ListAllInstElems(reinterpret_cast<ApplElem *>(plants_[0])); }, nullptr,
            AO_WRONG_OBJECT, "Expected: AE, input: 1014"),
    };
    expect_failing_calls(calls);
}

// Listing everything: the state is cleared for the load and comes back;
// every pooled instance is listed, also one waiting for delete, unfiltered.
TEST_F(SelectionListing, ListingEverythingIgnoresAndKeepsTheState)
{
    pool_everything();
    InstElem *dying = pooled(4);
    dying->flags |= ivrel::kIeWaitingForDelete;
    UserGroup *group = UG_Create(0);
    ASSERT_TRUE(AE_SetSecurityLevel(element_, 2));  // nothing readable for the group
    reference_to(owner_, "owned_by", plant_);
    ASSERT_TRUE(AE_SelectInstElemByRefWithRelName(element_, plants_[0], "owned_by"));
    ASSERT_TRUE(AE_SelectInstElemById(element_, make_id(2)));
    ASSERT_TRUE(AE_SetUserGroupObject(element_, group));
    AE_SetDriverSelection(element_, kKernelFilters);

    AE_SetAllLoaded(element_, FALSE);
    ERR_Reset();
    StoreDouble::gets = 0;
    bool stateSeen = true;
    StoreDouble::onGet = [&stateSeen](ApplElem *e) {
        stateSeen = e->selectItem.attrName || e->selection || e->userGroup || e->selectByRefInstance;
    };
    EXPECT_EQ(ids_of(AE_ListAllInstElems(element_)), (Ids{1, 2, 3, 4}));
    StoreDouble::onGet = nullptr;
    EXPECT_EQ(StoreDouble::gets, 1);
    EXPECT_FALSE(stateSeen) << "loaded with the state cleared";
    EXPECT_FALSE(ERR_isOccured()) << last_report();
    EXPECT_EQ(std::string(AE_GetSelectAttrName(element_, TRUE)), "Id");
    EXPECT_EQ(element_->selectByRefInstance, plants_[0]);
    EXPECT_STREQ(AE_GetSelectRelName(element_, TRUE), "Owner");
    EXPECT_EQ(element_->userGroup, group);

    dying->flags &= ~ivrel::kIeWaitingForDelete;
    releaseRef(dying);
    AE_SetUserGroupObject(element_, nullptr);
    AE_SetSecurityLevel(element_, 0);
    UG_Delete(group);
}

}  // namespace

}  // namespace selection_listing_test
