// Linking loaded instances: reference attributes get their target instances
// and both instances their relation lists, for one attribute against a list
// of candidates (IE_LinkInstance) and for a whole pool in both directions
// (AE_LinkInstElems, also through a load with linking); the targets of a
// reference attribute resolved from its ids, set, checked and removed, and
// the life of an attribute registered with its targets.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "instance_fixture.h"
#include "model/application/appl_elem.h"
#include "instances/inst_attr.h"
#include "instances/inst_elem.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asamc.h"
#include "ivrel_collection.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_error_codes.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr_target.h"
#include "ivrel_instance_linking.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_sequence.h"
#include "support/test_support.h"

namespace instance_linking_test {

namespace {

using namespace ivtest;

// A storage driver double that keeps instances made by the test per
// element and pools those that the element's select item admits: none, an
// in-set condition (8) or an equal condition (1, a lookup by id) on an
// attribute holding a DT_LONG or DT_LONGLONG id.  It counts the element loads and keeps the size of each in-set.
struct LinkStore {
    static inline std::map<ApplElem *, std::vector<InstElem *>> stored;
    static inline std::map<ApplElem *, int> loads;
    static inline std::map<ApplElem *, std::vector<int32_t>> setSizes;

    static void reset()
    {
        for (auto &[element, instances] : stored) {
            for (InstElem *instance : instances)
                releaseRef(instance);
        }
        stored.clear();
        loads.clear();
        setSizes.clear();
    }

    static uint64_t id_value(InstAttr *attribute)
    {
        const void *value = IA_GetValue(attribute);
        if (!value)
            return 0;
        if (IA_GetDataType(attribute) == DT_LONG)
            return *static_cast<const uint32_t *>(value);
        return static_cast<uint64_t>(*static_cast<const int64_t *>(value));
    }

    static bool admitted(ApplElem *element, InstElem *instance)
    {
        const ElemSelectItem &item = element->selectItem;
        if (!item.attrName)
            return true;
        InstAttr *attribute = IE_GetInstAttrByName(instance, item.attrName, 0);
        const uint64_t id = attribute ? id_value(attribute) : 0;
        releaseRef(attribute);
        if (item.condition == 1 && item.value && getObjType(item.value) == OBJ_GENERIC) {
            auto *value = static_cast<Generic *>(item.value);
            const void *wanted = GEN_GetValue(value);
            return attribute && wanted &&
                   (GEN_GetDataType(value) == DT_LONG ? *static_cast<const uint32_t *>(wanted)
                                                      : *static_cast<const uint64_t *>(wanted)) == id;
        }
        if (item.condition != 8 || !item.value || getObjType(item.value) != OBJ_SEQUENCE || !attribute)
            return false;
        auto *set = static_cast<Sequence *>(item.value);
        for (int32_t i = 0; i < SEQ_GetCount(set); ++i) {
            const void *member = SEQ_GetElement(set, i);
            const uint64_t wanted = SEQ_GetDataType(set) == DT_LONG ? *static_cast<const uint32_t *>(member)
                                                                    : *static_cast<const uint64_t *>(member);
            if (wanted == id)
                return true;
        }
        return false;
    }

    static ivbool get_object(Environment *, void *object)
    {
        if (getObjType(object) != OBJ_APPLELEM)
            return TRUE;
        auto *element = static_cast<ApplElem *>(object);
        ++loads[element];
        const ElemSelectItem &item = element->selectItem;
        if (item.condition == 8 && item.value)
            setSizes[element].push_back(SEQ_GetCount(static_cast<Sequence *>(item.value)));
        for (InstElem *instance : stored[element]) {
            if (admitted(element, instance) && !AE_InstElemInPool(element, instance) &&
                !AE_AddInstElem(element, instance, TRUE))
                return FALSE;
        }
        return TRUE;
    }

    static const DriverTable *table()
    {
        static const DriverTable driverTable{"link store",           {},      nullptr, nullptr,
                                             &LinkStore::get_object, nullptr, nullptr, nullptr};
        return &driverTable;
    }
};

// Plants (Id, Name, Value) and the element "Test" (Id, Name, Value) whose
// instances refer to plants through reference attributes added per test.
class InstanceLinkingTest : public InstanceModel {
protected:
    void SetUp() override
    {
        InstanceModel::SetUp();
        LinkStore::reset();
        root_ = AC_Create(nullptr);  // keeps the list of loaded drivers
        driver_ = DRV_Create(LinkStore::table());
        ASSERT_NE(driver_, nullptr);
        environment_ = ENV_Create("store", nullptr);
        plants_ = element("Plant");
        for (ApplElem *e : {element_, plants_}) {
            AE_SetDriver(e, driver_);
            e->environment = environment_;  // the element's view of its environment only
        }
    }
    void TearDown() override
    {
        for (ApplRef *reference : references_)
            releaseRef(reference);
        LinkStore::reset();
        for (ApplElem *e : {element_, plants_}) {
            AE_SetDriver(e, nullptr);
            e->environment = nullptr;
        }
        releaseRef(environment_);
        releaseRef(driver_);
        releaseRef(root_);
        InstanceModel::TearDown();
    }

    // A reference attribute of the element to the target element (which
    // then holds the reference among the objects that refer to it).
    int32_t refer(ApplElem *from, const char *name, DataType type, ApplElem *to, int32_t relationship)
    {
        ApplAttr *a = attribute(from, name, nullptr, type);
        ApplRef *reference = AR_Create(name, AE_GetName(to, TRUE));
        references_.push_back(reference);
        EXPECT_TRUE(AR_SetTargetApplElem(reference, to));
        EXPECT_TRUE(AR_SetRelationship(reference, relationship));
        EXPECT_TRUE(AA_SetReference(a, reference));
        return AE_GetApplAttrCount(from) - 1;
    }

    // An instance kept by the store double (the double holds the reference).
    InstElem *store(int64_t id, const char *name, ApplElem *e)
    {
        InstElem *instance = make(id, name, e);
        IE_SetStored(instance, TRUE);
        LinkStore::stored[e].push_back(instance);
        return instance;
    }

    static void set_ids(InstElem *instance, int32_t position, const std::vector<int64_t> &ids)
    {
        InstAttr *attribute = IE_GetInstAttrByPos(instance, position);
        ASSERT_NE(attribute, nullptr);
        ASSERT_TRUE(IA_SetLength(attribute, static_cast<int32_t>(ids.size())));
        ASSERT_TRUE(IA_SetValue(attribute, ids.data()));
        releaseRef(attribute);
    }

    // Ids of a DT_LONG, DS_LONG or DS_LONGLONG attribute, in its own width.
    static void set_any_ids(InstElem *instance, int32_t position, DataType type, const std::vector<int64_t> &ids)
    {
        if (type == DT_LONG) {
            InstanceModel::set_value(instance, position, ids[0]);
            return;
        }
        if (type != DS_LONG) {
            set_ids(instance, position, ids);
            return;
        }
        const std::vector<int32_t> narrow(ids.begin(), ids.end());
        InstAttr *attribute = IE_GetInstAttrByPos(instance, position);
        ASSERT_NE(attribute, nullptr);
        ASSERT_TRUE(IA_SetLength(attribute, static_cast<int32_t>(narrow.size())));
        ASSERT_TRUE(IA_SetValue(attribute, narrow.data()));
        releaseRef(attribute);
    }

    static void set_text(InstElem *instance, int32_t position, const char *text)
    {
        InstAttr *attribute = IE_GetInstAttrByPos(instance, position);
        ASSERT_NE(attribute, nullptr);
        ASSERT_TRUE(IA_SetValue(attribute, text));
        releaseRef(attribute);
    }

    // The ids of the target (one instance or a collection) of the attribute.
    static std::vector<int64_t> target_ids(InstElem *instance, int32_t position)
    {
        std::vector<int64_t> ids;
        InstAttr *attribute = IE_GetInstAttrByPos(instance, position);
        void *target = attribute ? attribute->target : nullptr;
        if (target && getObjType(target) == OBJ_COLLECTION) {
            auto *members = static_cast<Collection *>(target);
            for (int32_t i = 0; i < COL_GetCount(members); ++i) {
                auto *member = static_cast<InstElem *>(COL_MoveAbsolute(members, i));
                ids.push_back(id_of(member));
                releaseRef(member);
            }
        } else if (target) {
            ids.push_back(id_of(static_cast<InstElem *>(target)));
        }
        releaseRef(attribute);
        return ids;
    }

    // The stored ids of a sequence attribute.
    static std::vector<int64_t> stored_ids(InstElem *instance, int32_t position)
    {
        InstAttr *attribute = IE_GetInstAttrByPos(instance, position);
        std::vector<int64_t> ids;
        const auto *values = static_cast<const int64_t *>(IA_GetValue(attribute));
        for (int32_t i = 0; values && i < IA_GetLength(attribute); ++i)
            ids.push_back(values[i]);
        releaseRef(attribute);
        return ids;
    }

    // The ids of the members of one of the instance's relation collections.
    static std::vector<int64_t> related(Collection *collection)
    {
        std::vector<int64_t> ids;
        for (int32_t i = 0; collection && i < COL_GetCount(collection); ++i) {
            void *member = COL_MoveAbsolute(collection, i);
            if (getObjType(member) == OBJ_INSTELEM)
                ids.push_back(id_of(static_cast<InstElem *>(member)));
            releaseRef(member);
        }
        return ids;
    }

    // Whether the attribute of the instance is among the target's
    // back-references.
    static bool registered(InstElem *target, InstElem *instance, int32_t position)
    {
        InstAttr *attribute = IE_GetInstAttrByPos(instance, position);
        const bool in = target->references && COL_ObjectIn(target->references, attribute);
        releaseRef(attribute);
        return in;
    }

    // Takes out every relation between the two instances, both ways (each
    // held meanwhile: with one side gone the other is no longer counted as
    // its own).
    static void unlink(InstElem *first, InstElem *second)
    {
        increaseRef(first);
        increaseRef(second);
        for (auto [x, y] : {std::pair{first, second}, std::pair{second, first}}) {
            IE_RemovePredecessor(x, y);
            IE_RemoveSuccessor(x, y);
            IE_RemoveReference(x, y);
        }
        releaseRef(second);
        releaseRef(first);
    }

    static ObjectList *list_of(std::initializer_list<InstElem *> instances)
    {
        ObjectList *list = ObjectListCreate(static_cast<int32_t>(instances.size()));
        int32_t i = 0;
        for (InstElem *instance : instances)
            ObjectListSet(list, instance, i++);
        return list;
    }

    // A new collection "mine" of the instances in that order, each place
    // with a reference of its own.
    static Collection *collection_of(std::initializer_list<InstElem *> instances)
    {
        Collection *members = COL_Create("mine");
        for (InstElem *instance : instances)
            COL_AppendObject(members, instance, TRUE);
        return members;
    }

    // The instance "a" (id 1) of the element with a sequence reference
    // "Tags" and a single reference "Plant" to the plants, and the plants
    // "north" (id 10) and "south" (id 20); the test gives back the
    // instances and attributes.
    struct TaggedPlants {
        int32_t tags, plant;
        InstElem *north, *south, *instance;
        InstAttr *sequence, *single;
    };
    TaggedPlants tagged_plants()
    {
        TaggedPlants made{};
        made.tags = refer(element_, "Tags", DS_LONGLONG, plants_, 2);
        made.plant = refer(element_, "Plant", DT_LONG, plants_, 0);
        made.north = make(10, "north", plants_);
        made.south = make(20, "south", plants_);
        made.instance = make(1, "a");
        made.sequence = IE_GetInstAttrByPos(made.instance, made.tags);
        made.single = IE_GetInstAttrByPos(made.instance, made.plant);
        return made;
    }

    AsamC *root_ = nullptr;
    Driver *driver_ = nullptr;
    Environment *environment_ = nullptr;
    ApplElem *plants_ = nullptr;

private:
    std::vector<ApplRef *> references_;
};

// A load with linking resolves a father reference: the targets are fetched
// with one in-set selection of the distinct ids, and each link is written on
// both sides.
TEST_F(InstanceLinkingTest, ALoadWithLinkingFetchesTheTargetsOnceAndLinksBothSides)
{
    const int32_t plant = refer(element_, "Plant", DT_LONGLONG, plants_, 0);
    InstElem *north = store(10, "north", plants_);
    InstElem *south = store(20, "south", plants_);
    store(30, "west", plants_);
    InstElem *tests[] = {store(1, "a", element_), store(2, "b", element_), store(3, "c", element_),
                         store(4, "d", element_)};
    const int64_t plantOf[] = {10, 10, 20, 0};
    for (int i = 0; i < 4; ++i)
        InstanceModel::set_value(tests[i], plant, plantOf[i]);

    ASSERT_TRUE(AE_LoadInstances(element_, TRUE)) << last_report();

    EXPECT_EQ(LinkStore::loads[plants_], 1);
    EXPECT_EQ(LinkStore::setSizes[plants_], std::vector<int32_t>{2});
    EXPECT_TRUE(AE_IsLinked(element_));
    EXPECT_EQ(element_->flags & ivrel::kAeLinking, 0u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const std::vector<int64_t> expected = plantOf[i] ? std::vector<int64_t>{plantOf[i]} : std::vector<int64_t>{};
        EXPECT_EQ(target_ids(tests[i], plant), expected);
        EXPECT_EQ(related(tests[i]->predecessors), expected);
        EXPECT_TRUE(IE_IsLinked(tests[i]));  // no other element refers to them
    }
    EXPECT_EQ(related(north->successors), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(related(south->successors), std::vector<int64_t>{3});
    EXPECT_TRUE(registered(north, tests[0], plant));
    EXPECT_TRUE(registered(north, tests[1], plant));

    // Linked: a second load with linking does nothing more.
    EXPECT_TRUE(AE_LoadInstances(element_, TRUE));
    EXPECT_EQ(LinkStore::loads[plants_], 1);
    EXPECT_EQ(related(north->successors), (std::vector<int64_t>{1, 2}));
}

// The backward direction: linking the plants lists the instances of the
// elements that refer to them with one in-set selection of the plants' ids
// and links those; every plant not linked before ends linked.
TEST_F(InstanceLinkingTest, LinkingTheTargetsListsTheReferringInstances)
{
    const int32_t plant = refer(element_, "Plant", DT_LONGLONG, plants_, 0);
    InstElem *north = store(10, "north", plants_);
    InstElem *south = store(20, "south", plants_);
    InstElem *a = store(1, "a", element_);
    InstElem *b = store(2, "b", element_);
    store(3, "c", element_);  // refers to no plant
    InstanceModel::set_value(a, plant, 10);
    InstanceModel::set_value(b, plant, 10);

    ASSERT_TRUE(AE_LoadInstances(plants_, TRUE)) << last_report();

    EXPECT_EQ(LinkStore::setSizes[element_], std::vector<int32_t>{2});
    EXPECT_EQ(target_ids(a, plant), std::vector<int64_t>{10});
    EXPECT_EQ(target_ids(b, plant), std::vector<int64_t>{10});
    EXPECT_EQ(related(north->successors), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(related(a->predecessors), std::vector<int64_t>{10});
    EXPECT_TRUE(IE_IsLinked(north));
    EXPECT_TRUE(IE_IsLinked(south));
    EXPECT_EQ(south->successors, nullptr);
}

// A sequence of ids links every id that has an instance and keeps every
// stored id, also those without instance; each target registers the
// attribute.  An N:M link (info to) puts the targets among the instance's
// successors and the instance among the targets' back-references.
TEST_F(InstanceLinkingTest, ASequenceOfIdsLinksEveryTargetAndKeepsItsIds)
{
    const int32_t tags = refer(element_, "Tags", DS_LONGLONG, plants_, 2);
    InstElem *north = store(10, "north", plants_);
    InstElem *south = store(20, "south", plants_);
    plants_->flags |= ivrel::kAeAllLoaded;  // the sequence is linked against the listing
    ASSERT_TRUE(AE_AddInstElem(plants_, north, TRUE));
    ASSERT_TRUE(AE_AddInstElem(plants_, south, TRUE));
    InstElem *a = store(1, "a", element_);
    set_ids(a, tags, {20, 99, 10, 20});

    ASSERT_TRUE(AE_LoadInstances(element_, TRUE)) << last_report();

    EXPECT_EQ(stored_ids(a, tags), (std::vector<int64_t>{20, 99, 10, 20}));
    EXPECT_EQ(target_ids(a, tags), (std::vector<int64_t>{20, 10, 20}));
    EXPECT_EQ(related(a->successors), (std::vector<int64_t>{20, 10}));
    EXPECT_EQ(related(north->references), std::vector<int64_t>{1});
    EXPECT_EQ(related(south->references), std::vector<int64_t>{1});
    EXPECT_TRUE(registered(north, a, tags));
    EXPECT_TRUE(registered(south, a, tags));

    // The target collection lacks the instance of 99: the attribute has no
    // usable target, and a new pass links it again without writing any
    // relation twice.
    InstAttr *attribute = IE_GetInstAttrByPos(a, tags);
    EXPECT_EQ(IA_GetAvailableTargetInstElem(attribute), nullptr);
    releaseRef(attribute);
    ObjectList *candidates = list_of({north, south});
    EXPECT_TRUE(IE_LinkInstance(a, tags, 2, candidates));
    ObjectListDelete(candidates);
    EXPECT_EQ(related(a->successors), (std::vector<int64_t>{20, 10}));
    EXPECT_EQ(related(north->references), std::vector<int64_t>{1});
    EXPECT_EQ(stored_ids(a, tags), (std::vector<int64_t>{20, 99, 10, 20}));
}

// IE_LinkInstance writes each relationship's two sides as the table of
// relationships says.
TEST_F(InstanceLinkingTest, EachRelationshipWritesItsTwoSides)
{
    struct Case {
        int32_t relationship;
        // Which collection of the instance and of the target holds the other.
        Collection *InstElem::*own;
        Collection *InstElem::*targets;
    };
    const Case cases[] = {
        {0, &InstElem::predecessors, &InstElem::successors},
        {1, &InstElem::successors, &InstElem::predecessors},
        {2, &InstElem::successors, &InstElem::references},
        {3, &InstElem::references, &InstElem::successors},
    };
    const int32_t plant = refer(element_, "Plant", DT_LONG, plants_, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.relationship);
        InstElem *target = make(10, "north", plants_);
        InstElem *other = make(11, "south", plants_);
        InstElem *instance = make(1, "a");
        InstanceModel::set_value(instance, plant, 10);
        ObjectList *candidates = list_of({other, target});

        ASSERT_TRUE(IE_LinkInstance(instance, plant, c.relationship, candidates)) << last_report();
        EXPECT_EQ(related(instance->*c.own), std::vector<int64_t>{10});
        EXPECT_EQ(related(target->*c.targets), std::vector<int64_t>{1});
        EXPECT_EQ(target_ids(instance, plant), std::vector<int64_t>{10});
        EXPECT_TRUE(registered(target, instance, plant));
        EXPECT_EQ(other->references, nullptr);

        ObjectListDelete(candidates);
        // The teardown of the instance lets go of the target again.
        InstAttr *attribute = IE_GetInstAttrByPos(instance, plant);
        EXPECT_TRUE(IA_SetTarget(attribute, nullptr));
        releaseRef(attribute);
        unlink(instance, target);
        for (InstElem *i : {instance, target, other})
            releaseRef(i);
    }
}

// What IE_LinkInstance answers when there is nothing, or nothing right, to
// link.
TEST_F(InstanceLinkingTest, LinkingOneAttributeReportsWhatItCannotLink)
{
    const int32_t plant = refer(element_, "Plant", DT_LONGLONG, plants_, 0);
    InstElem *north = make(10, "north", plants_);
    ObjectList *candidates = list_of({north});
    struct Case {
        const char *what;
        int64_t plantId;
        int32_t position, relationship;
        bool linked, result;
        uint32_t code;  // 0: no report
        const char *parameter;
        std::vector<int64_t> targets;
    };
    const Case cases[] = {
        {"a value of 0 names nothing", 0, plant, 0, false, true, 0, "", {}},
        {"an id no candidate has", 77, plant, 0, false, false, AO_NO_REFERENCE_FOUND, "Test pos 3 value 77", {}},
        {"a linked instance is left alone", 10, plant, 0, true, true, 0, "", {}},
        {"no attribute at the position", 10, 40, 0, false, false, AO_NO_ATTROBJ, "Test", {}},
        {"an unknown relationship still sets the target",
         10,
         plant,
         5,
         false,
         true,
         AO_INVALID_RELATION,
         "from Test to Plant",
         {10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InstElem *instance = make(1, "a");
        InstanceModel::set_value(instance, plant, c.plantId);
        if (c.linked)
            instance->flags |= ivrel::kIeLinked;
        ERR_Reset();
        EXPECT_EQ(IE_LinkInstance(instance, c.position, c.relationship, candidates) != FALSE, c.result);
        if (c.code) {
            EXPECT_EQ(last_report(), (Reported{c.code, c.parameter}));
        } else {
            EXPECT_FALSE(ERR_isOccured()) << last_report();
        }
        EXPECT_EQ(target_ids(instance, plant), c.targets);
        EXPECT_EQ(instance->predecessors, nullptr);
        InstAttr *attribute = IE_GetInstAttrByPos(instance, plant);
        IA_SetTarget(attribute, nullptr);
        releaseRef(attribute);
        releaseRef(instance);
    }
    ObjectListDelete(candidates);
    releaseRef(north);
}

// An element already linked, being linked, without pool or without
// attributes is left alone.
TEST_F(InstanceLinkingTest, ElementsWithNothingToLinkAreLeftAlone)
{
    refer(element_, "Plant", DT_LONGLONG, plants_, 0);
    InstElem *a = store(1, "a", element_);
    InstanceModel::set_value(a, 3, 10);
    store(10, "north", plants_);
    ApplElem *bare = AE_Create("Bare", nullptr);

    struct Case {
        const char *what;
        ApplElem *element;
        uint32_t flags;
        bool pool;
    };
    const Case cases[] = {
        {"linked", element_, ivrel::kAeLinked, true},
        {"being linked", element_, ivrel::kAeLinking, true},
        {"without pool", element_, 0, false},
        {"without attributes", bare, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AE_ReLoadInstances(element_, FALSE);
        if (c.pool) {
            ASSERT_TRUE(AE_AddInstElem(c.element, a, TRUE));
        }
        const uint32_t before = c.element->flags;
        c.element->flags |= c.flags;
        EXPECT_TRUE(AE_LinkInstElems(c.element));
        EXPECT_EQ(LinkStore::loads[plants_], 0);
        EXPECT_EQ(target_ids(a, 3), std::vector<int64_t>{});
        c.element->flags = before;
        if (Collection *pool = c.element->pool) {
            ivrel::set_list(c.element, c.element->pool, nullptr);
            releaseRef(pool);
        }
    }
    releaseRef(bare);
}

// A reference by name is linked only against a target element that is all
// loaded; an unknown relationship links nothing for its attribute.
TEST_F(InstanceLinkingTest, WhatAPassLinksDependsOnTheReferenceAndItsTarget)
{
    struct Case {
        const char *what;
        DataType type;
        int32_t relationship;
        bool targetAllLoaded;
        bool linked;
        uint32_t code;
    };
    const Case cases[] = {
        {"by id", DT_LONG, 0, false, true, 0},
        {"by name, target not all loaded", DT_STRING, 0, false, false, 0},
        {"by name, target all loaded", DT_STRING, 1, true, true, 0},
        {"unknown relationship", DT_LONG, 7, false, false, AO_INVALID_RELATION},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ApplElem *from = element(("From" + std::to_string(n++)).c_str());
        AE_SetDriver(from, driver_);
        from->environment = environment_;
        const int32_t position = refer(from, "Plant", c.type, plants_, c.relationship);
        InstElem *north = store(10, "north", plants_);
        InstElem *instance = store(1, "a", from);
        if (c.type == DT_STRING)
            set_text(instance, position, "north");
        else
            InstanceModel::set_value(instance, position, 10);
        if (c.targetAllLoaded) {
            plants_->flags |= ivrel::kAeAllLoaded | ivrel::kAeLoaded;
            ASSERT_TRUE(AE_AddInstElem(plants_, north, TRUE));
        }
        ERR_Reset();
        EXPECT_TRUE(AE_LoadInstances(from, TRUE)) << last_report();
        if (c.code) {
            EXPECT_EQ(ERR_GetLast(), c.code);
        }
        EXPECT_EQ(target_ids(instance, position), c.linked ? std::vector<int64_t>{10} : std::vector<int64_t>{});
        EXPECT_EQ(related(north->predecessors).size() + related(north->successors).size(), c.linked ? 1u : 0u);

        InstAttr *attribute = IE_GetInstAttrByPos(instance, position);
        IA_SetTarget(attribute, nullptr);
        releaseRef(attribute);
        unlink(instance, north);
        plants_->flags &= ~(ivrel::kAeAllLoaded | ivrel::kAeLoaded);
        AE_ReLoadInstances(plants_, FALSE);
        AE_ReLoadInstances(from, FALSE);
        AE_SetDriver(from, nullptr);
        from->environment = nullptr;
        LinkStore::reset();
    }
}

// A pass whose listing finds no target fails: each instance reports the
// reference it cannot resolve, and a relationship the linker does not know
// is reported whether or not targets were found; no instance ends linked.
TEST_F(InstanceLinkingTest, APassWithoutTargetsReportsWhatItCannotLink)
{
    struct Case {
        int32_t relationship;
        const char *report;  // stands once in the echoed reports
    };
    const Case cases[] = {
        {0, "parameter: Test pos 3 value 77"},
        {7, "parameter: from Test to Plant"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.relationship);
        const int32_t position = refer(element_, "Plant", DT_LONG, plants_, c.relationship);
        ASSERT_EQ(position, 3);
        store(10, "north", plants_);
        InstElem *a = make(1, "a");
        InstanceModel::set_value(a, position, 77);
        ASSERT_TRUE(AE_AddInstElem(element_, a, TRUE));
        {
            TraceCapture trace;
            ERR_SetLogErrors(3);  // every report echoed to the trace
            EXPECT_FALSE(AE_LinkInstElems(element_));
            ERR_SetLogErrors(0);
            EXPECT_EQ(trace.count(c.report), 1) << trace.text();
        }
        EXPECT_EQ(LinkStore::setSizes[plants_], std::vector<int32_t>{1});
        EXPECT_TRUE(AE_IsLinked(element_));
        EXPECT_FALSE(IE_IsLinked(a));
        EXPECT_EQ(target_ids(a, position), std::vector<int64_t>{});

        AE_RemoveInstElem(element_, a);
        releaseRef(a);
        AE_ReLoadInstances(plants_, FALSE);
        AE_SetLinked(element_, FALSE);
        ApplAttr *added = AE_GetApplAttrByPos(element_, position);
        AE_RemoveAttribute(element_, added);
        releaseRef(added);
        LinkStore::reset();
    }
}

// A large pool is linked with one in-set selection per reference and one
// lookup per instance: every instance finds its own target.
TEST_F(InstanceLinkingTest, ALargePoolIsLinkedWithOneListingPerReference)
{
    const int32_t plant = refer(element_, "Plant", DT_LONG, plants_, 0);
    constexpr int kPlants = 300, kTests = 3000;
    for (int i = 1; i <= kPlants; ++i)
        store(100000 + i, "p", plants_);
    std::vector<InstElem *> tests;
    for (int i = 1; i <= kTests; ++i) {
        tests.push_back(store(i, "t", element_));
        InstanceModel::set_value(tests.back(), plant, 100000 + 1 + (i * 7) % kPlants);
    }

    ASSERT_TRUE(AE_LoadInstances(element_, TRUE)) << last_report();

    EXPECT_EQ(LinkStore::loads[plants_], 1);
    EXPECT_EQ(LinkStore::setSizes[plants_], std::vector<int32_t>{kPlants});
    for (int i = 1; i <= kTests; ++i) {
        const std::vector<int64_t> expected{100000 + 1 + (i * 7) % kPlants};
        ASSERT_EQ(target_ids(tests[static_cast<size_t>(i - 1)], plant), expected) << i;
    }
}

// IA_SetTarget writes the ids of its target; IA_GetAvailableTargetInstElem
// takes only a target that stands for every id.
TEST_F(InstanceLinkingTest, SettingATargetWritesItsIds)
{
    const int32_t tags = refer(element_, "Tags", DS_LONGLONG, plants_, 2);
    const int32_t plant = refer(element_, "Plant", DT_LONG, plants_, 0);
    // A reference whose target element is nowhere to be found.
    ApplAttr *looseAttribute = attribute(element_, "Loose", nullptr, DT_LONG);
    const int32_t loose = AE_GetApplAttrCount(element_) - 1;
    ApplRef *nowhere = AR_Create("Loose", "Nowhere");
    ASSERT_TRUE(AA_SetReference(looseAttribute, nowhere));
    InstElem *plants[] = {make(10, "a", plants_), make(20, "b", plants_), make(30, "c", plants_)};
    InstElem *instance = make(1, "x");
    InstAttr *sequence = IE_GetInstAttrByPos(instance, tags);
    InstAttr *single = IE_GetInstAttrByPos(instance, plant);

    Collection *members = collection_of({plants[2], plants[0], plants[1]});
    ASSERT_TRUE(IA_SetTarget(sequence, members)) << last_report();
    EXPECT_EQ(stored_ids(instance, tags), (std::vector<int64_t>{30, 10, 20}));
    EXPECT_EQ(IA_GetLength(sequence), 3);
    for (InstElem *p : plants)
        EXPECT_TRUE(registered(p, instance, tags));
    // The collection stands for every id: its first member is the target
    // (the plants have no pool to check it against).
    InstElem *available = IA_GetAvailableTargetInstElem(sequence);
    EXPECT_EQ(available, plants[2]);
    releaseRef(available);

    ASSERT_TRUE(IA_SetTarget(single, plants[1]));
    EXPECT_EQ(*static_cast<const int32_t *>(IA_GetValue(single)), 20);
    EXPECT_TRUE(registered(plants[1], instance, plant));
    ASSERT_TRUE(IA_SetLength(single, 2));
    EXPECT_EQ(IA_GetAvailableTargetInstElem(single), nullptr);
    ASSERT_TRUE(IA_SetLength(single, 1));

    // An instance of another element is refused and leaves no target.
    InstElem *stranger = make(5, "s");
    ERR_Reset();
    EXPECT_FALSE(IA_SetTarget(single, stranger));
    EXPECT_EQ(single->target, nullptr);
    EXPECT_FALSE(registered(plants[1], instance, plant));
    EXPECT_EQ(last_report(), (Reported{AO_INVALID_RELATION, "reference to element Plant target is of element Test"}));
    // So is any instance where the reference names no element to check it
    // against.
    InstAttr *unchecked = IE_GetInstAttrByPos(instance, loose);
    ERR_Reset();
    EXPECT_FALSE(IA_SetTarget(unchecked, plants[0]));
    EXPECT_EQ(unchecked->target, nullptr);
    EXPECT_FALSE(registered(plants[0], instance, loose));
    EXPECT_EQ(last_report(), (Reported{AO_INVALID_RELATION, "reference to element  target is of element Plant"}));
    releaseRef(unchecked);

    IA_SetTarget(sequence, nullptr);
    for (InstElem *p : plants)
        EXPECT_FALSE(registered(p, instance, tags));
    releaseRef(members);
    releaseRef(stranger);
    releaseRef(nowhere);
    releaseRef(single);
    releaseRef(sequence);
    releaseRef(instance);
    for (InstElem *p : plants)
        releaseRef(p);
}

// ---- resolving, setting and removing targets ----------------------------------------------

int32_t references_of(void *object) { return static_cast<ObjectHeader *>(object)->refCount; }

int32_t members_of(Collection *collection) { return collection ? COL_GetCount(collection) : 0; }

// The ids of the instances of an object list.
std::vector<int64_t> list_ids(ObjectList *list)
{
    std::vector<int64_t> ids;
    for (int32_t i = 0; list && i < list->count; ++i) {
        const T_LONGLONG id = IE_GetId(static_cast<InstElem *>(list->objects[i]));
        ids.push_back(LongLongToAO_Id(id.low, id.high));
    }
    return ids;
}

// A target counts as available while it stands in its element's pool: one
// that left it comes back, unless another instance of its id took its place
// or it has no element any more; then the attribute lets go of it.
TEST_F(InstanceLinkingTest, AnAvailableTargetStandsInItsPool)
{
    struct Case {
        const char *what;
        bool pooled, rival, orphan;
        bool available;
    };
    const Case cases[] = {
        {"in the pool", true, false, false, true},
        {"out of the pool, none of its id there", false, false, false, true},
        {"out of the pool, another of its id there", false, true, false, false},
        {"without element", false, false, true, false},
    };
    const int32_t plant = refer(element_, "Plant", DT_LONG, plants_, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InstElem *north = c.orphan ? IE_Create(nullptr) : make(10, "north", plants_);
        if (c.orphan) {
            ASSERT_TRUE(IE_SetId(north, make_id(10)));
        }
        InstElem *rival = make(10, "rival", plants_);
        if (c.pooled) {
            ASSERT_TRUE(AE_AddInstElem(plants_, north, TRUE));
        }
        if (c.rival) {
            ASSERT_TRUE(AE_AddInstElem(plants_, rival, TRUE));
        }
        InstElem *instance = make(1, "a");
        InstAttr *attribute = IE_GetInstAttrByPos(instance, plant);
        ASSERT_TRUE(IA_SetTarget(attribute, north)) << last_report();

        InstElem *available = IA_GetAvailableTargetInstElem(attribute);
        EXPECT_EQ(available, c.available ? north : nullptr);
        releaseRef(available);
        EXPECT_EQ(attribute->target, c.available ? north : nullptr);
        EXPECT_EQ(registered(north, instance, plant), c.available);
        if (!c.orphan) {
            EXPECT_EQ(plants_->pool && COL_ObjectIn(plants_->pool, north), c.available);
        }

        IA_SetTarget(attribute, nullptr);
        releaseRef(attribute);
        releaseRef(instance);
        AE_ReLoadInstances(plants_, FALSE);
        releaseRef(rival);
        releaseRef(north);
    }
}

// Resolving one by one looks each id up in the target element's pool (a
// miss asks the driver); a sequence of ids gets a collection "Target
// instances 1" of the instances found, in the order of the ids, each
// registered once per place.
TEST_F(InstanceLinkingTest, ResolvingOneByOneFindsEachIdInThePool)
{
    struct Case {
        const char *what;
        DataType type;
        std::vector<int64_t> ids;
        bool ownerLinked;
        std::vector<int64_t> targets;  // the members, or the one target
        const char *collection;        // the target collection's name, or none
        int64_t first;                 // what IA_GetTargetInstElem answers, 0: none
    };
    const Case cases[] = {
        {"one 32-bit id", DT_LONG, {20}, false, {20}, nullptr, 20},
        {"one 64-bit id of 0", DT_LONGLONG, {0}, false, {}, nullptr, 0},
        {"an id without instance", DT_LONGLONG, {77}, false, {}, nullptr, 0},
        {"a sequence with a gap", DS_LONG, {10, 77, 20, 10}, false, {10, 20, 10}, "Target instances 1", 10},
        {"a sequence of 64-bit ids", DS_LONGLONG, {20}, false, {20}, "Target instances 1", 20},
        {"the owner is linked", DT_LONG, {20}, true, {}, nullptr, 0},
    };
    InstElem *north = make(10, "north", plants_);
    InstElem *south = make(20, "south", plants_);
    ASSERT_TRUE(AE_AddInstElem(plants_, north, TRUE));
    ASSERT_TRUE(AE_AddInstElem(plants_, south, TRUE));
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t position = refer(element_, ("Ref" + std::to_string(n++)).c_str(), c.type, plants_, 2);
        InstElem *instance = make(1, "a");
        set_any_ids(instance, position, c.type, c.ids);
        if (c.ownerLinked)
            instance->flags |= ivrel::kIeLinked;
        InstAttr *attribute = IE_GetInstAttrByPos(instance, position);
        const int32_t before = references_of(attribute);

        ERR_Reset();
        InstElem *first = IA_GetTargetInstElem(attribute);
        EXPECT_FALSE(ERR_isOccured()) << last_report();
        EXPECT_EQ(first ? id_of(first) : 0, c.first);
        releaseRef(first);
        EXPECT_EQ(target_ids(instance, position), c.targets);
        if (c.collection) {
            ASSERT_NE(attribute->target, nullptr);
            EXPECT_STREQ(COL_GetName(static_cast<Collection *>(attribute->target), TRUE), c.collection);
        }
        // One registration per target place, each holding the attribute.
        const auto places = static_cast<int32_t>(c.targets.size());
        EXPECT_EQ(references_of(attribute), before + places);
        EXPECT_EQ(related(north->references).size() + related(south->references).size(), 0u)
            << "the back-references hold attributes, not instances";
        EXPECT_EQ(members_of(north->references) + members_of(south->references), places);

        IA_SetTarget(attribute, nullptr);
        EXPECT_EQ(members_of(north->references) + members_of(south->references), 0);
        releaseRef(attribute);
        releaseRef(instance);
    }
    AE_RemoveInstElem(plants_, north);
    AE_RemoveInstElem(plants_, south);
    releaseRef(north);
    releaseRef(south);
}

// Resolving as a list drops a present target and selects the ids of a
// sequence in one listing of the target element, whose selection state
// comes back afterwards.
TEST_F(InstanceLinkingTest, ResolvingAsAListSelectsTheIdsOnce)
{
    const int32_t tags = refer(element_, "Tags", DS_LONGLONG, plants_, 2);
    const int32_t plant = refer(element_, "Plant", DT_LONG, plants_, 0);
    InstElem *north = store(10, "north", plants_);
    InstElem *south = store(20, "south", plants_);
    InstElem *west = store(30, "west", plants_);
    InstElem *instance = make(1, "a");
    set_ids(instance, tags, {20, 99, 10});
    InstanceModel::set_value(instance, plant, 30);
    InstAttr *sequence = IE_GetInstAttrByPos(instance, tags);
    InstAttr *single = IE_GetInstAttrByPos(instance, plant);
    // A set target that the ids do not name, and a selection of the
    // target element's own.
    ASSERT_TRUE(ivrel::link_attribute_target(sequence, west));
    ASSERT_TRUE(IA_SetTarget(single, west));
    const double limit = 5.0;
    Generic *value = GEN_Create(DT_DOUBLE, &limit, nullptr);
    ASSERT_TRUE(AE_SelectInstElem(plants_, "Value", 4, value));
    instance->flags |= ivrel::kIeLinked;

    ObjectList *list = IA_GetTargetInstElemList(sequence);
    ASSERT_NE(list, nullptr) << last_report();
    EXPECT_EQ(list_ids(list), (std::vector<int64_t>{10, 20}));
    EXPECT_EQ(LinkStore::setSizes[plants_], std::vector<int32_t>{3});
    EXPECT_EQ(target_ids(instance, tags), (std::vector<int64_t>{10, 20}));
    EXPECT_STREQ(COL_GetName(static_cast<Collection *>(sequence->target), TRUE), "Target instances");
    EXPECT_EQ(stored_ids(instance, tags), (std::vector<int64_t>{20, 99, 10}));
    EXPECT_TRUE(registered(north, instance, tags));
    EXPECT_TRUE(registered(south, instance, tags));
    EXPECT_FALSE(registered(west, instance, tags));
    EXPECT_FALSE(IE_IsLinked(instance));
    EXPECT_STREQ(plants_->selectItem.attrName, "Value");
    EXPECT_EQ(plants_->selectItem.condition, 4);
    ObjectListDelete(list);

    // One id: the instance looked up by id, also when the owner is linked.
    instance->flags |= ivrel::kIeLinked;
    list = IA_GetTargetInstElemList(single);
    EXPECT_EQ(list_ids(list), std::vector<int64_t>{30});
    EXPECT_EQ(single->target, west);
    EXPECT_TRUE(registered(west, instance, plant));
    ObjectListDelete(list);

    // No id: an empty list and no target.
    InstanceModel::set_value(instance, plant, 0);
    list = IA_GetTargetInstElemList(single);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 0);
    EXPECT_EQ(single->target, nullptr);
    ObjectListDelete(list);

    // The target object: the collection itself, with a reference.
    void *object = IA_GetTargetObject(sequence);
    EXPECT_EQ(object, sequence->target);
    EXPECT_EQ(getObjType(object), static_cast<uint32_t>(OBJ_COLLECTION));
    releaseRef(object);
    EXPECT_EQ(IA_GetTargetObject(single), nullptr);
    // Without target it is resolved first.
    IA_SetTarget(sequence, nullptr);
    set_ids(instance, tags, {30});
    object = IA_GetTargetObject(sequence);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(target_ids(instance, tags), std::vector<int64_t>{30});
    releaseRef(object);

    // Ids that name no instance: an empty list, whatever failure the thread
    // reported before.
    IA_SetTarget(sequence, nullptr);
    set_ids(instance, tags, {98, 99});
    EXPECT_FALSE(IA_SetTarget(nullptr, nullptr));
    list = IA_GetTargetInstElemList(sequence);
    ASSERT_NE(list, nullptr) << last_report();
    EXPECT_EQ(list->count, 0);
    EXPECT_EQ(target_ids(instance, tags), std::vector<int64_t>{});
    ObjectListDelete(list);

    IA_SetTarget(sequence, nullptr);
    AE_ResetSelectInstElem(plants_);
    releaseRef(value);
    releaseRef(single);
    releaseRef(sequence);
    releaseRef(instance);
}

// Removing a target: a single target goes whichever instance is named, a
// collection loses one place of the named instance; the stored ids stay.
TEST_F(InstanceLinkingTest, RemovingATargetTakesOutOnePlace)
{
    const auto [tags, plant, north, south, instance, sequence, single] = tagged_plants();

    ERR_Reset();
    EXPECT_FALSE(IA_RemoveTarget(single, north)) << "no target";
    EXPECT_FALSE(ERR_isOccured());

    ASSERT_TRUE(IA_SetTarget(single, north));
    instance->flags |= ivrel::kIeLinked;
    EXPECT_TRUE(IA_RemoveTarget(single, south));
    EXPECT_EQ(single->target, nullptr);
    EXPECT_FALSE(registered(north, instance, plant));
    EXPECT_EQ(*static_cast<const int32_t *>(IA_GetValue(single)), 10);
    EXPECT_FALSE(IE_IsLinked(instance));

    Collection *members = collection_of({north, south, north});
    ASSERT_TRUE(IA_SetTarget(sequence, members));
    EXPECT_EQ(members_of(north->references), 2);
    const int32_t held = references_of(sequence);
    EXPECT_TRUE(IA_RemoveTarget(sequence, north));
    EXPECT_EQ(target_ids(instance, tags), (std::vector<int64_t>{20, 10}));
    EXPECT_EQ(members_of(north->references), 1);
    EXPECT_EQ(references_of(sequence), held - 1);
    EXPECT_EQ(stored_ids(instance, tags), (std::vector<int64_t>{10, 20, 10}));
    EXPECT_FALSE(IA_RemoveTarget(sequence, instance)) << "not among the targets";
    EXPECT_EQ(target_ids(instance, tags), (std::vector<int64_t>{20, 10}));

    IA_SetTarget(sequence, nullptr);
    EXPECT_EQ(members_of(north->references) + members_of(south->references), 0);
    EXPECT_EQ(members_of(members), 2) << "the caller's collection keeps its members";
    releaseRef(members);
    releaseRef(single);
    releaseRef(sequence);
    releaseRef(instance);
    releaseRef(south);
    releaseRef(north);
}

// An instance that dies takes itself out of the attributes that hold it as
// their target; their ids stay.
TEST_F(InstanceLinkingTest, AnInstanceThatDiesLeavesTheAttributesTargetingIt)
{
    const auto [tags, plant, north, south, instance, sequence, single] = tagged_plants();
    Collection *members = collection_of({north, south, north});
    ASSERT_TRUE(IA_SetTarget(sequence, members));
    releaseRef(members);  // the attribute holds it now
    ASSERT_TRUE(IA_SetTarget(single, north));
    const int32_t sequenceHeld = references_of(sequence);
    const int32_t singleHeld = references_of(single);

    releaseRef(north);  // only the attributes' targets hold it still

    EXPECT_EQ(single->target, nullptr);
    EXPECT_EQ(references_of(single), singleHeld - 1);
    EXPECT_EQ(target_ids(instance, tags), std::vector<int64_t>{20});
    EXPECT_EQ(references_of(sequence), sequenceHeld - 2);
    EXPECT_EQ(stored_ids(instance, tags), (std::vector<int64_t>{10, 20, 10}));
    EXPECT_EQ(*static_cast<const int32_t *>(IA_GetValue(single)), 10);

    IA_SetTarget(sequence, nullptr);
    releaseRef(single);
    releaseRef(sequence);
    releaseRef(instance);
    releaseRef(south);
}

// A sequence that holds one target's id more than once is registered with
// it once per place; an id change rewrites the attribute once, at its first
// place of the old id; the attribute dies when its owner lets go of it.
TEST_F(InstanceLinkingTest, AnIdChangeRewritesASequenceOnceAndItsOwnerStillEndsIt)
{
    struct Case {
        DataType type;
        std::vector<int64_t> before, after, again;  // again: after a second change, 9 to 11
        int32_t registrations;                      // with the changed instance, after the change
    };
    const Case cases[] = {
        {DS_LONGLONG, {3, 5, 5}, {3, 9, 5}, {3, 11, 5}, 2},
        {DS_LONG, {5, 7}, {9, 7}, {11, 7}, 1},
        {DT_LONG, {5}, {9}, {9}, 0},  // a single value is set anew: its target is dropped
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(DataTypeToName(c.type));
        const int32_t position = refer(element_, ("Ref" + std::to_string(n++)).c_str(), c.type, plants_, 2);
        InstElem *three = make(3, "three", plants_);
        InstElem *five = make(5, "five", plants_);
        InstElem *seven = make(7, "seven", plants_);
        for (InstElem *p : {three, five, seven})
            ASSERT_TRUE(AE_AddInstElem(plants_, p, TRUE));
        InstElem *owner = make(1, "a");
        set_any_ids(owner, position, c.type, c.before);
        InstAttr *attribute = IE_GetInstAttrByPos(owner, position);
        InstElem *first = IA_GetTargetInstElem(attribute);
        ASSERT_NE(first, nullptr) << last_report();
        releaseRef(first);

        auto values = [&] {
            const void *value = IA_GetValue(attribute);
            if (c.type == DS_LONGLONG)
                return stored_ids(owner, position);
            const auto *narrow = static_cast<const int32_t *>(value);
            return std::vector<int64_t>(narrow, narrow + (c.type == DS_LONG ? 2 : 1));
        };
        ASSERT_TRUE(IE_SetId(five, make_id(9)));
        EXPECT_EQ(values(), c.after);
        EXPECT_EQ(members_of(five->references), c.registrations);
        // Each change finds the attribute again: nothing of the first one
        // stays behind on it.
        ASSERT_TRUE(IE_SetId(five, make_id(11)));
        EXPECT_EQ(values(), c.again);
        EXPECT_EQ(members_of(five->references), c.registrations);

        // Held by the owner and by every registration; the owner's release
        // ends it, and with it every registration.
        const int32_t registrations =
            members_of(three->references) + members_of(five->references) + members_of(seven->references);
        releaseRef(attribute);
        EXPECT_EQ(references_of(attribute), 1 + registrations);
        for (InstElem *p : {three, five, seven})
            AE_RemoveInstElem(plants_, p);
        releaseRef(owner);
        EXPECT_EQ(members_of(three->references) + members_of(five->references) + members_of(seven->references), 0);
        for (InstElem *p : {three, five, seven})
            releaseRef(p);
    }
}

}  // namespace

}  // namespace instance_linking_test
