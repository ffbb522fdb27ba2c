// Relations of single instances: successors and predecessors loaded on
// demand from either side of a reference (once, again after a failure),
// children made and read by position, back-references, views, the linking
// of one instance in both directions, and the loads of an instance's
// values and whole object.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "instance_fixture.h"
#include "model/application/appl_elem.h"
#include "instances/inst_attr.h"
#include "instances/inst_elem.h"
#include "measurement/view.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asamc.h"
#include "ivrel_collection.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_error_codes.h"
#include "ivrel_inst_attr_target.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_selection_state.h"
#include "ivrel_view.h"
#include "support/test_support.h"

namespace inst_elem_relations_test {

namespace {

using namespace ivtest;

// A storage driver double that keeps the instances a test stores per element
// and pools all of them at an element load (the kernel filters); it counts
// the element loads and the instance loads by load mode, and fails the
// element loads it is told to.
struct RelationStore {
    static inline std::map<ApplElem *, std::vector<InstElem *>> stored;
    static inline std::map<ApplElem *, int> loads;
    static inline std::map<ApplElem *, int> failLoads;  // the next n loads of the element fail
    static inline std::vector<InstElemLoadMode> instanceLoads;
    static inline std::function<bool(InstElem *)> onInstance;  // answers an instance load when set

    static void reset()
    {
        for (auto &[element, instances] : stored) {
            for (InstElem *instance : instances)
                releaseRef(instance);
        }
        stored.clear();
        loads.clear();
        failLoads.clear();
        instanceLoads.clear();
        onInstance = nullptr;
    }

    static ivbool get_object(Environment *, void *object)
    {
        if (getObjType(object) == OBJ_INSTELEM) {
            auto *instance = static_cast<InstElem *>(object);
            instanceLoads.push_back(IE_GetLoadMode(instance));
            return !onInstance || onInstance(instance) ? TRUE : FALSE;
        }
        auto *element = static_cast<ApplElem *>(object);
        ++loads[element];
        if (failLoads[element] > 0) {
            --failLoads[element];
            return FALSE;
        }
        for (InstElem *instance : stored[element]) {
            if (!AE_InstElemInPool(element, instance) && !AE_AddInstElem(element, instance, TRUE))
                return FALSE;
        }
        return TRUE;
    }

    static const DriverTable *table()
    {
        static const DriverTable driverTable{"relation store",           {},      nullptr, nullptr,
                                             &RelationStore::get_object, nullptr, nullptr, nullptr};
        return &driverTable;
    }
};

// Plants (Id, Name, Value) above the element "Test" (Id, Name, Value), whose
// instances name their plant by a father reference "Plant" (position 3).
class InstanceRelations : public InstanceModel {
protected:
    void SetUp() override
    {
        InstanceModel::SetUp();
        RelationStore::reset();
        root_ = AC_Create(nullptr);
        driver_ = DRV_Create(RelationStore::table());
        ASSERT_NE(driver_, nullptr);
        environment_ = ENV_Create("store", nullptr);
        plants_ = element("Plant");
        nodes_ = element("Node");
        for (ApplElem *e : {element_, plants_, nodes_})
            use_store(e);
        plant_ = refer(element_, "Plant", DT_LONGLONG, plants_, 0);
    }
    void TearDown() override
    {
        RelationStore::reset();
        for (ApplElem *e : {element_, plants_, nodes_}) {
            AE_SetDriver(e, nullptr);
            e->environment = nullptr;
        }
        for (ApplRef *reference : references_)
            releaseRef(reference);
        releaseRef(environment_);
        releaseRef(driver_);
        releaseRef(root_);
        InstanceModel::TearDown();
    }

    void use_store(ApplElem *e)
    {
        AE_SetDriver(e, driver_);
        e->environment = environment_;  // the element's view of its environment only
    }

    // A reference attribute of one element to another, the target element
    // made its predecessor (FATHER, INFO_FROM) or successor (CHILD,
    // INFO_TO) in the model; its position.
    int32_t refer(ApplElem *from, const char *name, DataType type, ApplElem *to, int32_t relationship)
    {
        ApplAttr *a = attribute(from, name, nullptr, type);
        ApplRef *reference = AR_Create(name, AE_GetName(to, TRUE));
        references_.push_back(reference);
        EXPECT_TRUE(AR_SetTargetApplElem(reference, to));
        EXPECT_TRUE(AR_SetRelationship(reference, relationship));
        EXPECT_TRUE(AA_SetReference(a, reference));
        const bool above = relationship == 0 || relationship == 3;
        ApplElem *upper = above ? to : from;
        ApplElem *lower = above ? from : to;
        ObjectList *known = AE_ListSuccessors(upper);
        if (!ObjectListIn(known, lower)) {
            EXPECT_TRUE(AE_AddSuccessor(upper, lower));
            EXPECT_TRUE(AE_AddPredecessor(lower, upper));
        }
        ObjectListDelete(known);
        return AE_GetApplAttrCount(from) - 1;
    }

    // An instance kept by the store double (which holds the reference).
    InstElem *store(int64_t id, const char *name, ApplElem *e)
    {
        InstElem *instance = make(id, name, e);
        IE_SetStored(instance, TRUE);
        RelationStore::stored[e].push_back(instance);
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

    // The ids of the instances of a list, which is given back.
    static std::vector<int64_t> ids_of(ObjectList *list)
    {
        std::vector<int64_t> ids;
        for (int32_t i = 0; list && i < list->count; ++i)
            ids.push_back(id_of(static_cast<InstElem *>(list->objects[i])));
        ObjectListDelete(list);
        return ids;
    }

    // The ids of the instances among the members of a relation collection.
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

    // The ids of the attribute's target (one instance or a collection).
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

    // Takes out every relation of the instances with each other, so that
    // the instances can go.  Each side is taken out alone: every instance
    // is held meanwhile by more references than its relations count, so
    // that none goes while the other side of a link is still there.
    static void unlink_all(std::initializer_list<InstElem *> instances)
    {
        constexpr int kHeld = 16;
        for (InstElem *x : instances) {
            for (int i = 0; i < kHeld; ++i)
                increaseRef(x);
        }
        for (InstElem *x : instances) {
            HeldAttributes held(x);
            for (InstElem *y : instances) {
                while (IE_RemovePredecessor(x, y) || IE_RemoveSuccessor(x, y) || IE_RemoveReference(x, y)) {
                }
            }
        }
        for (InstElem *x : instances) {
            for (int i = 0; i < kHeld; ++i)
                releaseRef(x);
        }
    }

    // Drops the targets of the instance's attributes.
    struct HeldAttributes {
        explicit HeldAttributes(InstElem *instance)
        {
            for (int32_t i = 0; i < COL_GetCount(ivrel::instance_attributes(instance)); ++i) {
                InstAttr *attribute = IE_GetInstAttrByPos(instance, i);
                if (attribute && attribute->target)
                    ivrel::drop_attribute_target(attribute);
                releaseRef(attribute);
            }
        }
    };

    AsamC *root_ = nullptr;
    Driver *driver_ = nullptr;
    Environment *environment_ = nullptr;
    ApplElem *plants_ = nullptr;
    ApplElem *nodes_ = nullptr;
    int32_t plant_ = -1;

private:
    std::vector<ApplRef *> references_;
};

// The children of a plant are the instances whose father reference holds
// its id, found through one load of their element; the plant of a child is
// the instance its own reference names.  Each side is loaded once; a
// relation written from one side is not written again from the other; the
// element's selection state stays as the caller left it.
TEST_F(InstanceRelations, SuccessorsAndPredecessorsAreLoadedOnceFromEitherSide)
{
    InstElem *north = store(10, "north", plants_);
    store(20, "south", plants_);
    InstElem *a = store(1, "a", element_);
    InstElem *b = store(2, "b", element_);
    InstElem *c = store(3, "c", element_);
    set_value(a, plant_, 10);
    set_value(b, plant_, 10);
    set_value(c, plant_, 20);
    const T_LONGLONG fourId = make_id(4);
    Generic *four = GEN_Create(DT_LONGLONG, &fourId, nullptr);
    ASSERT_TRUE(AE_SelectInstElem(element_, "Id", 1, four));

    EXPECT_EQ(ids_of(IE_ListPredecessors(a)), std::vector<int64_t>{10}) << last_report();
    EXPECT_EQ(related(north->successors), std::vector<int64_t>{1});
    EXPECT_FALSE(IE_IsLinked(a));  // its successors are not listed yet

    EXPECT_EQ(ids_of(IE_ListSuccessors(north)), (std::vector<int64_t>{1, 2})) << last_report();
    EXPECT_EQ(related(a->predecessors), std::vector<int64_t>{10});
    EXPECT_EQ(related(b->predecessors), std::vector<int64_t>{10});
    EXPECT_EQ(c->predecessors, nullptr);
    EXPECT_STREQ(AE_GetSelectAttrName(element_, TRUE), "Id");
    void *value = AE_GetSelectValueObj(element_);
    EXPECT_EQ(value, four);
    releaseRef(value);
    releaseRef(four);
    EXPECT_EQ(AE_GetSelectRef(element_), nullptr);

    // Listed once: no further load, the same members.
    const int loads = RelationStore::loads[element_];
    EXPECT_EQ(ids_of(IE_ListChildren(north)), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(RelationStore::loads[element_], loads);
    EXPECT_EQ(ids_of(IE_ListPredecessors(a)), std::vector<int64_t>{10});

    // A plant has no predecessors: listed, none there, and linked now.
    ERR_Reset();
    EXPECT_EQ(IE_ListPredecessors(north), nullptr);
    EXPECT_TRUE(ERR_isOccured());
    EXPECT_TRUE(IE_IsLinked(north));
    EXPECT_EQ(ids_of(IE_ListSuccessors(a)), std::vector<int64_t>{});
    EXPECT_TRUE(IE_IsLinked(a));

    // By position: the predecessor carries one reference for the caller.
    InstElem *father = IE_GetPredecessor(a, 0);
    EXPECT_EQ(father, north);
    const int32_t count = IE_GetRefCount(north);
    releaseRef(father);
    EXPECT_EQ(IE_GetRefCount(north), count - 1);
    for (auto get : {IE_GetPredecessor, IE_GetSuccessor, IE_GetChild}) {
        ERR_Reset();
        EXPECT_EQ(get(a, 5), nullptr);
        EXPECT_TRUE(ERR_isOccured());
    }
    InstElem *second = IE_GetChild(north, 1);
    EXPECT_EQ(second, b);
    releaseRef(second);
    unlink_all({north, a, b, c});
}

// A reference of an element to itself: as FATHER the successors are the
// instances whose value holds the instance's id, as CHILD those its own ids
// name (an id of 0 names nothing).
TEST_F(InstanceRelations, AReferenceOfAnElementToItself)
{
    struct Case {
        const char *name;
        int32_t relationship;
        DataType type;
    };
    const Case cases[] = {{"Parent", 0, DT_LONGLONG}, {"Children", 1, DS_LONGLONG}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t position = refer(nodes_, c.name, c.type, nodes_, c.relationship);
        InstElem *top = store(1, "top", nodes_);
        InstElem *left = store(2, "left", nodes_);
        InstElem *right = store(3, "right", nodes_);
        InstElem *below = store(4, "below", nodes_);
        if (c.relationship == 0) {
            set_value(left, position, 1);
            set_value(right, position, 1);
            set_value(below, position, 2);
        } else {
            set_ids(top, position, {2, 0, 3});
            set_ids(left, position, {4});
        }

        EXPECT_EQ(ids_of(IE_ListSuccessors(top)), (std::vector<int64_t>{2, 3})) << last_report();
        EXPECT_EQ(related(left->predecessors), std::vector<int64_t>{1});
        EXPECT_EQ(ids_of(IE_ListPredecessors(left)), std::vector<int64_t>{1}) << last_report();
        EXPECT_EQ(related(top->successors), (std::vector<int64_t>{2, 3}));
        unlink_all({top, left, right, below});
        RelationStore::reset();
        AE_ReLoadInstances(nodes_, FALSE);
        AE_SetLoadable(nodes_, TRUE);
        nodes_->flags &= ~(ivrel::kAeLoaded | ivrel::kAeAllLoaded);
        // The next case's reference comes first among the node's attributes.
        ApplAttr *old = AE_GetApplAttrByPos(nodes_, position);
        AE_RemoveAttribute(nodes_, old);
        releaseRef(old);
    }
}

// A load the driver refuses fails the listing, and the next listing asks
// again; a reference of another data type is reported and skipped.
TEST_F(InstanceRelations, AFailedLoadIsAskedAgainAndAWrongTypeIsSkipped)
{
    InstElem *north = store(10, "north", plants_);
    InstElem *a = store(1, "a", element_);
    set_value(a, plant_, 10);

    RelationStore::failLoads[element_] = 1;
    ERR_Reset();
    EXPECT_EQ(IE_ListSuccessors(north), nullptr);
    EXPECT_TRUE(ERR_isOccured());
    EXPECT_EQ(north->flags & ivrel::kIeSuccessorsLoaded, 0u);
    EXPECT_EQ(AE_GetSelectRef(element_), nullptr);
    EXPECT_EQ(ids_of(IE_ListSuccessors(north)), std::vector<int64_t>{1}) << last_report();
    EXPECT_EQ(RelationStore::loads[element_], 2);
    unlink_all({north, a});

    // A reference by name from the nodes to the plants.
    refer(nodes_, "PlantName", DT_STRING, plants_, 0);
    InstElem *node = store(5, "node", nodes_);
    InstAttr *name = IE_GetInstAttrByPos(node, 3);
    ASSERT_TRUE(IA_SetValue(name, "north"));
    releaseRef(name);
    InstElem *south = store(20, "south", plants_);
    ERR_Reset();
    ObjectList *listed = IE_ListSuccessors(south);
    EXPECT_EQ(ERR_GetLast(), AO_WRONG_DATATYPE);
    EXPECT_EQ(last_parameter(), "Expected datatype DS_LONG(LONG) or DT_LONG(LONG) got DT_STRING");
    EXPECT_EQ(listed, nullptr);
    EXPECT_NE(south->flags & ivrel::kIeSuccessorsLoaded, 0u);
}

// The father: the instance the own FATHER reference names (also the first
// id of a sequence, and never the bytes of a value of another type), else
// the only instance of another element whose attribute carrying a CHILD
// reference of the instance's element holds its id; more than one is no
// father.  The other element's selection state stays as the caller left it.
TEST_F(InstanceRelations, TheFatherOfAnInstance)
{
    InstElem *north = store(10, "north", plants_);
    ASSERT_TRUE(AE_AddInstElem(plants_, north, TRUE));
    // Nodes name the instances of "Test" they own in "Owned" (position 3),
    // through the CHILD reference that "Test" holds.
    ApplAttr *owned = attribute(nodes_, "Owned", nullptr, DT_LONGLONG);
    ApplAttr *owner = attribute(element_, "Owner", nullptr, DT_LONGLONG);
    ApplRef *childReference = AR_Create("Owner", "Node");
    ASSERT_TRUE(AR_SetTargetApplElem(childReference, nodes_));
    ASSERT_TRUE(AR_SetRelationship(childReference, 1));
    ASSERT_TRUE(AA_SetReference(owner, childReference));
    ASSERT_TRUE(AR_SetApplAttr(childReference, owned));
    const int32_t ownedAt = AE_GetApplAttrCount(nodes_) - 1;
    InstElem *first = store(30, "first", nodes_);
    InstElem *second = store(31, "second", nodes_);
    set_value(first, ownedAt, 5);
    set_value(second, ownedAt, 6);
    ASSERT_TRUE(AE_SetDriverSelection(nodes_, 0x1));  // the store double loads unfiltered

    const T_LONGLONG keptId = make_id(99);
    Generic *kept = GEN_Create(DT_LONGLONG, &keptId, nullptr);
    ASSERT_TRUE(AE_SelectInstElem(nodes_, "Id", 1, kept));

    struct Case {
        const char *what;
        int64_t id, plant, secondOwns;
        InstElem *father;
        uint32_t code;  // 0: no report
        const char *parameter;
    };
    const Case cases[] = {
        {"its own reference names the plant", 5, 10, 6, north, 0, ""},
        {"the one node that owns it", 5, 0, 6, first, 0, ""},
        {"owned by no node", 7, 0, 6, nullptr, AO_NO_INSTELEM, "Node"},
        {"owned by two nodes", 5, 0, 5, nullptr, AO_TO_MUCH_FATHER, "2 Father for Node 5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InstElem *instance = make(c.id, "a");
        set_value(instance, plant_, c.plant);
        set_value(second, ownedAt, c.secondOwns);
        ERR_Reset();
        InstElem *father = IE_GetFather(instance);
        EXPECT_EQ(father, c.father);
        if (c.code)
            EXPECT_EQ(last_report(), (Reported{c.code, c.parameter}));
        else
            EXPECT_FALSE(ERR_isOccured()) << last_report();
        releaseRef(father);
        EXPECT_STREQ(AE_GetSelectAttrName(nodes_, TRUE), "Id");
        void *value = AE_GetSelectValueObj(nodes_);
        EXPECT_EQ(value, kept);
        releaseRef(value);
        releaseRef(instance);
    }
    releaseRef(kept);
    AE_ResetSelectInstElem(nodes_);
    AE_SetDriverSelection(nodes_, 0);

    // A father reference holding a sequence of 32-bit ids names the first
    // (its second word is never read as the high word of an id).
    ApplElem *leaves = element("Leaf");
    use_store(leaves);
    ApplRef *toPlantsReference = AR_Create("Plants", "Plant");
    ASSERT_TRUE(AR_SetTargetApplElem(toPlantsReference, plants_));
    ASSERT_TRUE(AR_SetRelationship(toPlantsReference, 0));
    ASSERT_TRUE(AA_SetReference(attribute(leaves, "Plants", nullptr, DS_LONG), toPlantsReference));
    const int32_t plants = AE_GetApplAttrCount(leaves) - 1;
    InstElem *leaf = make(8, "leaf", leaves);
    InstAttr *toPlants = IE_GetInstAttrByPos(leaf, plants);
    const int32_t ids[] = {10, 7};
    ASSERT_TRUE(IA_SetLength(toPlants, 2));
    ASSERT_TRUE(IA_SetValue(toPlants, ids));
    InstElem *father = IE_GetFather(leaf);
    EXPECT_EQ(father, north) << last_report();
    releaseRef(father);
    releaseRef(toPlants);
    releaseRef(leaf);
    AE_SetDriver(leaves, nullptr);
    leaves->environment = nullptr;
    releaseRef(toPlantsReference);

    // The environment instance has none, without a report.
    InstElem *environment = make(1, "env");
    environment->beId = 1;  // AoEnvironment
    set_value(environment, plant_, 10);
    ERR_Reset();
    EXPECT_EQ(IE_GetFather(environment), nullptr);
    EXPECT_FALSE(ERR_isOccured());
    releaseRef(environment);
    // The reference names an attribute of another element: that tie is
    // taken out, so that neither keeps the other.
    AR_SetApplAttr(childReference, nullptr);
    AA_SetReference(owner, nullptr);
    releaseRef(childReference);
}

// Children made, added and read; back-references listed after the
// element's instances are linked, except for the environment instance.
TEST_F(InstanceRelations, ChildrenAndBackReferences)
{
    InstElem *north = make(10, "north", plants_);
    InstElem *made = IE_CreateSuccessor(north, element_);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(IE_GetRefCount(made), 2);  // the caller's and the successors'
    EXPECT_EQ(IE_GetApplElem(made), element_);
    releaseRef(element_);
    InstElem *other = make(11, "other");
    EXPECT_TRUE(IE_AddChild(north, other));
    // Each add writes one side; the other side as a driver writes it.
    EXPECT_TRUE(IE_AddPredecessor(made, north));
    EXPECT_TRUE(IE_AddPredecessor(other, north));
    InstElem *first = IE_GetSuccessor(north, 0);
    EXPECT_EQ(first, made);
    releaseRef(first);
    EXPECT_EQ(RelationStore::loads[element_], 0);  // it had successors: nothing loaded

    // An instance without successors collection loads and links the
    // successor elements; the linking adds the instances referring to it.
    InstElem *south = store(20, "south", plants_);
    InstElem *a = store(1, "a", element_);
    set_value(a, plant_, 20);
    ASSERT_TRUE(AE_AddInstElem(plants_, south, TRUE));
    InstElem *child = IE_GetChild(south, 0);
    EXPECT_EQ(child, a) << last_report();
    releaseRef(child);
    EXPECT_EQ(RelationStore::loads[element_], 1);

    // Back-references: the attributes and instances pointing at it.
    ObjectList *references = IE_ListReferences(south);
    ASSERT_NE(references, nullptr);
    InstAttr *toPlant = IE_GetInstAttrByPos(a, plant_);
    EXPECT_TRUE(ObjectListIn(references, toPlant));
    releaseRef(toPlant);
    ObjectListDelete(references);
    EXPECT_EQ(IE_ListReferences(other), nullptr);

    // The environment instance is not linked first.
    ApplElem *environmentElement = element("Env");
    use_store(environmentElement);
    InstElem *environment = make(1, "env", environmentElement);
    environment->beId = 1;  // AoEnvironment
    EXPECT_TRUE(IE_AddReference(environment, other));
    EXPECT_EQ(ids_of(IE_ListReferences(environment)), std::vector<int64_t>{11});
    EXPECT_FALSE(AE_IsLinked(environmentElement));
    IE_RemoveReference(environment, other);
    AE_SetDriver(environmentElement, nullptr);
    environmentElement->environment = nullptr;
    releaseRef(environment);
    unlink_all({north, south, a, other, made});
    releaseRef(made);
    releaseRef(other);
    releaseRef(north);
}

// Linking one instance: its father reference and a sequence of plants
// outward (the sequence keeps every stored id, each id without instance
// reported), and the instances referring to it inward; it ends linked
// whatever failed, and a second call does nothing.
TEST_F(InstanceRelations, LinkingOneInstanceBothWays)
{
    const int32_t tags = refer(element_, "Tags", DS_LONGLONG, plants_, 2);
    InstElem *north = store(10, "north", plants_);
    InstElem *south = store(20, "south", plants_);
    InstElem *a = store(1, "a", element_);
    set_value(a, plant_, 10);
    set_ids(a, tags, {20, 99, 10, 0, 98});

    ERR_Reset();
    {
        TraceCapture trace;
        DebugLevel level(18);
        EXPECT_TRUE(IE_LinkInstElem(a)) << last_report();
        EXPECT_NE(trace.text().find("Link inst. elem. [Test]a\n"), std::string::npos);
    }
    EXPECT_EQ(ERR_GetLast(), AO_NOT_FOUND);
    EXPECT_EQ(last_parameter(), "Instance with Id 98 at application element Plant");
    EXPECT_TRUE(IE_IsLinked(a));
    EXPECT_EQ(target_ids(a, plant_), std::vector<int64_t>{10});
    EXPECT_EQ(target_ids(a, tags), (std::vector<int64_t>{20, 10}));
    EXPECT_EQ(stored_ids(a, tags), (std::vector<int64_t>{20, 99, 10, 0, 98}));
    EXPECT_EQ(related(a->predecessors), std::vector<int64_t>{10});
    // The father link, and the N:M information links written both ways.
    EXPECT_EQ(related(a->successors), (std::vector<int64_t>{20, 10}));
    EXPECT_EQ(related(north->successors), (std::vector<int64_t>{1, 1}));
    EXPECT_EQ(related(south->references), std::vector<int64_t>{1});
    EXPECT_EQ(related(south->successors), std::vector<int64_t>{1});
    EXPECT_TRUE(IE_LinkInstElem(a));
    EXPECT_EQ(related(north->successors), (std::vector<int64_t>{1, 1}));

    // Inward: the plant gets the instances that name it.
    InstElem *b = store(2, "b", element_);
    set_value(b, plant_, 20);
    set_ids(b, tags, {20, 55});
    EXPECT_TRUE(IE_LinkInstElem(south)) << last_report();
    // A sequence that names it keeps every id it holds.
    EXPECT_EQ(stored_ids(b, tags), (std::vector<int64_t>{20, 55}));
    EXPECT_EQ(stored_ids(a, tags), (std::vector<int64_t>{20, 99, 10, 0, 98}));
    // b as its child, and as the partner of an N:M information link.
    EXPECT_EQ(related(south->successors), (std::vector<int64_t>{1, 2, 2}));
    EXPECT_EQ(target_ids(b, plant_), std::vector<int64_t>{20});
    EXPECT_TRUE(IE_IsLinked(south));

    // An id that no instance has: reported, not linked, still marked.
    InstElem *c = store(3, "c", element_);
    set_value(c, plant_, 77);
    ERR_Reset();
    EXPECT_FALSE(IE_LinkInstElem(c));
    EXPECT_TRUE(IE_IsLinked(c));
    EXPECT_EQ(c->predecessors, nullptr);
    unlink_all({north, south, a, b, c});
}

// A view holding the view copy of an instance: listed among the instance's
// views, the item's reference object found through the copy, each list
// entry counted by the view, and the view's end leaving the instances'
// lists.
TEST_F(InstanceRelations, ViewsOfAnInstance)
{
    InstElem *original = make(10, "north", plants_);
    InstElem *copy = make(10, "north", plants_);
    IE_SetIsView(copy, TRUE);
    View *view = VI_Create("window");
    ASSERT_NE(view, nullptr);

    EXPECT_EQ(IE_ListViews(copy), nullptr);
    EXPECT_EQ(IE_GetViewReference(copy), nullptr);
    ASSERT_TRUE(IE_AddView(copy, view));
    EXPECT_EQ(view->listed, 1);
    ObjectList *views = IE_ListViews(copy);
    ASSERT_NE(views, nullptr);
    ASSERT_EQ(views->count, 1);
    EXPECT_EQ(views->objects[0], view);
    ObjectListDelete(views);
    // A view without an item for the copy: none.
    EXPECT_EQ(IE_GetViewReference(copy), nullptr);
    // Taking the entry out counts it out of the view again.
    EXPECT_TRUE(IE_RemoveView(copy, view));
    EXPECT_EQ(view->listed, 0);
    EXPECT_FALSE(IE_RemoveView(copy, view));
    EXPECT_EQ(view->listed, 0);

    // An instance that goes counts its entry out of the view: the caller's
    // reference is the view's only outside one again.
    InstElem *holder = make(11, "holder", plants_);
    ASSERT_TRUE(IE_AddView(holder, view));
    releaseRef(holder);
    EXPECT_EQ(view->listed, 0);
    EXPECT_EQ(view->header.refCount, 1);

    // An item over the original with the copy as its view copy, as a view
    // over instances holds them (built on a column's item).
    LocalColumn *column = LC_Create("c", DT_DOUBLE, 0, nullptr);
    ViewItem *item = VI_CreateItem(column, 0);
    ASSERT_NE(item, nullptr);
    releaseRef(item->reference);
    releaseRef(item->value);
    releaseRef(column);
    item->reference = original;
    item->value = copy;
    increaseRef(original);
    increaseRef(copy);
    view->items = COL_Create("viTableObj");
    ASSERT_TRUE(COL_AppendObject(view->items, item, TRUE));
    DetachObject(view->items);
    releaseRef(item);
    ASSERT_TRUE(IE_AddView(copy, view));
    ASSERT_TRUE(IE_AddView(original, view));

    EXPECT_EQ(IE_GetViewReference(copy), original);
    releaseRef(original);
    IE_SetIsView(copy, FALSE);
    EXPECT_EQ(IE_GetViewReference(copy), nullptr);
    EXPECT_EQ(IE_GetViewReference(original), nullptr);  // not a view copy

    // The caller's reference was the last outside one: the view goes and
    // leaves both lists.
    VI_Delete(view);
    EXPECT_EQ(COL_GetCount(ivrel::more_of(original).views), 0);
    ObjectList *left = IE_ListViews(original);
    EXPECT_EQ(left ? left->count : 0, 0);
    ObjectListDelete(left);
    releaseRef(copy);
    releaseRef(original);
}

TEST_F(InstanceRelations, BadArguments)
{
    InstElem *north = make(10, "north", plants_);
    const FailingCall calls[] = {
        failing_call(
            "successors of none", [] { return IE_ListSuccessors(nullptr); }, nullptr, AO_NO_OBJECT, "Instance element"),
        failing_call(
            "predecessors of another kind", [&] { return IE_ListPredecessors(reinterpret_cast<InstElem *>(plants_)); },
            nullptr, AO_WRONG_OBJECT, "expected: IE, input: 1001"),
        failing_call(
            "view of none", [&] { return IE_AddView(north, nullptr); }, FALSE, AO_NO_OBJECT, "View"),
        failing_call(
            "view of another kind", [&] { return IE_AddView(north, reinterpret_cast<View *>(plants_)); }, FALSE,
            AO_WRONG_OBJECT, "expected: VI, input: 1001"),
        failing_call(
            "successor of no element", [&] { return IE_CreateSuccessor(north, nullptr); }, nullptr, AO_NO_OBJECT,
            "Application element"),
        failing_call(
            "link of none", [] { return IE_LinkInstElem(nullptr); }, FALSE, AO_NO_OBJECT, "Instance element"),
        failing_call(
            "values of none", [] { return IE_LoadAllAttrs(nullptr); }, FALSE, AO_NO_OBJECT, "Instance element"),
        failing_call(
            "object of none", [] { return IE_LoadObject(nullptr); }, FALSE, AO_NO_OBJECT, "Instance element"),
    };
    expect_failing_calls(calls);
    releaseRef(north);
}

// The loads of one instance's contents: nothing asked of the driver for an
// instance without id, a new one or one loaded before; a failed load of the
// instance attributes leaves the values to be asked again; a load of the
// whole object started while the driver fills it does not reach the driver
// again.
TEST_F(InstanceRelations, LoadsOfOneInstance)
{
    struct Case {
        const char *what;
        int64_t id;
        uint32_t flags;
    };
    const Case quiet[] = {
        {"without id", 0, 0},
        {"new", 5, ivrel::kIeNew},
        {"loaded before", 5, ivrel::kIeAllAttrsLoaded},
    };
    AE_SetDriverSelection(plants_, 0x41);  // the driver keeps instance attributes
    for (const Case &c : quiet) {
        SCOPED_TRACE(c.what);
        InstElem *instance = make(c.id, "x", plants_);
        IE_SetStored(instance, TRUE);
        instance->flags |= c.flags;
        RelationStore::instanceLoads.clear();
        EXPECT_TRUE(IE_LoadAllAttrs(instance));
        EXPECT_TRUE(RelationStore::instanceLoads.empty());
        EXPECT_EQ(instance->flags & ivrel::kIeAllAttrsLoaded, c.flags & ivrel::kIeAllAttrsLoaded);
        releaseRef(instance);
    }

    InstElem *north = make(10, "north", plants_);
    IE_SetStored(north, TRUE);
    RelationStore::instanceLoads.clear();
    RelationStore::onInstance = [](InstElem *) { return false; };
    EXPECT_FALSE(IE_LoadAllAttrs(north));
    EXPECT_EQ(north->flags & (ivrel::kIeAllAttrsLoaded | ivrel::kIeInstAttrsLoaded), 0u);
    RelationStore::onInstance = nullptr;
    EXPECT_TRUE(IE_LoadAllAttrs(north));
    EXPECT_NE(north->flags & ivrel::kIeAllAttrsLoaded, 0u);
    EXPECT_EQ(RelationStore::instanceLoads, (std::vector<InstElemLoadMode>{IE_LOAD_INST_ATTRS, IE_LOAD_INST_ATTRS}));
    EXPECT_EQ(IE_GetLoadMode(north), IE_LOAD_ALL);

    // The whole object: a call from inside the driver returns at once.
    RelationStore::instanceLoads.clear();
    int inner = -1;
    RelationStore::onInstance = [&inner](InstElem *instance) {
        inner = IE_LoadObject(instance);
        return true;
    };
    EXPECT_TRUE(IE_LoadObject(north));
    EXPECT_EQ(inner, TRUE);
    EXPECT_EQ(RelationStore::instanceLoads.size(), 1u);
    EXPECT_EQ(north->flags & ivrel::kIeObjectLoading, 0u);
    RelationStore::onInstance = [](InstElem *) { return false; };
    ERR_Reset();
    EXPECT_FALSE(IE_LoadObject(north));
    EXPECT_TRUE(ERR_isOccured());
    EXPECT_EQ(north->flags & ivrel::kIeObjectLoading, 0u);
    RelationStore::onInstance = nullptr;
    InstElem *fresh = make(0, "fresh", plants_);
    RelationStore::instanceLoads.clear();
    EXPECT_TRUE(IE_LoadObject(fresh));  // without id: nothing to load
    EXPECT_TRUE(RelationStore::instanceLoads.empty());
    releaseRef(fresh);
    releaseRef(north);
    AE_SetDriverSelection(plants_, 0);
}

}  // namespace

}  // namespace inst_elem_relations_test
