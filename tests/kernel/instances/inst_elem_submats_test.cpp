// The measurement objects of instances: the submatrices of a measurement
// instance as the driver fills them and the getters hand them out, their
// access window, the columns of a measurement quantity, and the submatrix
// and local column built for AoSubmatrix and AoLocalColumn instances.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "model/application/appl_elem.h"
#include "model/services/asamc.h"
#include "measurement/columns.h"
#include "instances/inst_elem.h"
#include "measurement/submatrix.h"
#include "ivrel_access_window.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_error_codes.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_instance_pool.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_service.h"
#include "ivrel_string.h"
#include "ivrel_string_list.h"
#include "ivrel_submatrix.h"
#include "ivrel_trace.h"
#include "support/measurement_test_support.h"
#include "support/test_support.h"

namespace inst_elem_submats_test {

namespace {

using namespace ivtest;

// A store of submatrices: each load of a measurement instance gives it the
// submatrices listed (none listed: nothing, as for a measurement the store
// keeps no submatrices of); loads of other objects add nothing.
struct MeasurementStore {
    // One submatrix as the store keeps it. The id is a single 64-bit number that get_object splits
    // into two 32-bit halves, unique is the number an AoSubmatrix instance is matched by, and rows
    // becomes the maximum number of points.
    struct Block {
        int64_t id;
        const char *name;
        int64_t unique;
        int32_t rows;
    };
    // The driver table takes a plain function, so the store has no object to live in and its state
    // is static. It outlasts a test, which is why SetUp of the fixture resets all three members.
    static inline std::vector<Block> blocks;
    // Counts the loads of instances of whatever element, refused ones included, so tests that
    // compare it should take a value just before the step they look at.
    static inline int loads = 0;
    // Makes each load of an instance fail after it has been counted, until a test or SetUp turns
    // it off again.
    static inline bool refuse = false;

    // The load hook of the driver. TRUE means the load went through, even when nothing was added;
    // FALSE comes back only while refuse is set. The kernel's getters end up here when a
    // measurement has an id but no submatrices yet.
    static ivbool get_object(Environment *, void *object)
    {
        if (getObjType(object) != OBJ_INSTELEM)
            return TRUE;
        // Counted ahead of the refusal and of the base element check, so that a test can tell a
        // load that was asked for from one that never reached the driver.
        ++loads;
        if (refuse)
            return FALSE;
        auto *instance = static_cast<InstElem *>(object);
        // A measurement that has its submatrices keeps them.
        Collection *present = IE_GetAvailableSubMatPool(instance);
        // Only whether there is a collection matters below, so the reference is given back at once
        // and the pointer is afterwards compared with null but not followed.
        releaseRef(present);
        // Base id 3 is Measurement in this model. Without the test of present, a second load would
        // add every block again and the positions and counts the tests expect would be wrong. An
        // empty collection also counts as present.
        if (IE_GetBeId(instance) != 3 || present)
            return TRUE;
        for (const Block &b : blocks) {
            // The low half goes first. The id 3 << 32 | 4 of the block "big" arrives as low 4 and
            // high 3, which are the two numbers the lookup by id is later given.
            SubMat *submatrix = SM_Create(static_cast<uint32_t>(b.id), static_cast<uint32_t>(b.id >> 32), b.name);
            SM_SetUniqueId(submatrix, static_cast<uint32_t>(b.unique), 0);
            SM_SetMaxNumberOfPoints(submatrix, b.rows);
            // TRUE adds the object itself, not a copy, so the instance holds it from here on and
            // the reference from SM_Create can be released right after.
            EXPECT_TRUE(IE_AddSubMat(instance, submatrix, TRUE));
            releaseRef(submatrix);
        }
        return TRUE;
    }
};

// Only the object load is filled in; the other hooks stay null, so whatever the kernel gets from
// this driver comes through MeasurementStore::get_object.
const DriverTable kStore = {"measurements", {},      nullptr, nullptr, MeasurementStore::get_object,
                            nullptr,        nullptr, nullptr};

// A root, a service and its environment with the elements Measurement (3),
// Quantity (4, father Measurement), Submatrix (38, father Measurement) and
// Column (39, father Submatrix, refers to Quantity), driven by the store;
// each element all loaded, its instances pooled by the test.
class MeasurementObjects : public KernelTest {
protected:
    // Builds from the outside in: the root, service, environment and driver must exist before
    // element() hands them on, and each target element before refer() reads its name. The ASSERT
    // lines end SetUp early, and the test body is then not run.
    void SetUp() override
    {
        KernelTest::SetUp();
        MeasurementStore::blocks.clear();
        MeasurementStore::loads = 0;
        MeasurementStore::refuse = false;
        root_ = AC_Create(nullptr);
        ASSERT_NE(root_, nullptr);
        ASSERT_TRUE(AC_SetSysVarValue(root_, "MAX_LC_MEMORY", "10"));
        service_ = SRV_Create("S", root_);
        environment_ = ENV_Create("E", service_);
        driver_ = DRV_Create(&kStore);
        ASSERT_NE(driver_, nullptr);
        measurements_ = element("Measurement", 3);
        quantities_ = element("Quantity", 4);
        submatrices_ = element("Submatrix", 38);
        columns_ = element("Column", 39);
        // Relationship 0 marks a reference to the father, as the three references below to
        // Measurement and Submatrix use it; the reference from Column to Quantity is a plain one
        // and gets 2.
        refer(quantities_, "Measurement", measurements_, 0);
        attribute(quantities_, "DataType", "datatype", DT_LONG);
        rows_ = AE_GetApplAttrCount(submatrices_);
        attribute(submatrices_, "Rows", "number_of_rows", DT_LONG);
        refer(submatrices_, "Measurement", measurements_, 0);
        refer(columns_, "Submatrix", submatrices_, 0);
        refer(columns_, "Quantity", quantities_, 2);
        // The DS_ types hold sequences and are filled with set_sequence(), the DT_ types hold one
        // number and are filled with set(). The types matter to both helpers, because the values
        // are handed over through untyped pointers.
        for (auto [name, base, type] :
             {std::tuple{"Values", "values", DS_DOUBLE}, std::tuple{"Flags", "flags", DS_SHORT},
              std::tuple{"GlobalFlag", "global_flag", DT_SHORT}, std::tuple{"Independent", "independent", DT_SHORT},
              std::tuple{"Representation", "sequence_representation", DT_LONG},
              std::tuple{"Parameters", "generation_parameters", DS_DOUBLE}})
            attribute(columns_, name, base, type);
        // Whatever building the model reported is dropped, so that only_event() and
        // ERR_isOccured() in a test speak of the test's own calls.
        ERR_Reset();
    }
    // Instances, submatrices and columns refer to one another, and a submatrix counts as a
    // reference on its measurement. These rings must be cut first, or no release further down
    // would bring a count to zero. After that come the test's references, the application model,
    // and last the environment and the root they were made in.
    void TearDown() override
    {
        // The instances let go of their objects before they go.
        for (InstElem *instance : instances_) {
            if (instance->subMats) {
                Collection *subMats = instance->subMats;
                AttachObject(subMats);
                // Goes from the last position to the first, so that removing an entry does not
                // shift those still to be visited. COL_DeleteObject takes no position: it removes
                // the entry that COL_MoveAbsolute has just moved to.
                for (int32_t i = COL_GetCount(subMats) - 1; i >= 0; --i) {
                    auto *submatrix = static_cast<SubMat *>(COL_MoveAbsolute(subMats, i));
                    COL_DeleteObject(subMats);
                    // Both links to instances are cleared before the release, since the submatrix
                    // may be gone after it. The first is the AoSubmatrix instance standing for it,
                    // the second the measurement.
                    SM_SetVirtualInstElem(submatrix, nullptr);
                    SM_SetInstElem(submatrix, nullptr);
                    releaseRef(submatrix);
                }
                instance->subMats = nullptr;
                DetachObject(subMats);
                releaseRef(subMats);
            }
            // The source object is an untyped pointer to either a local column or a submatrix, so
            // its kind is asked before the cast. The link is cut on both sides, first in the
            // object and then in the instance.
            if (void *source = ivrel::more_of(instance).sourceObj) {
                if (getObjType(source) == OBJ_LOCALCOLUMN)
                    LC_SetVirtualInstElem(static_cast<LocalColumn *>(source), nullptr);
                else
                    SM_SetVirtualInstElem(static_cast<SubMat *>(source), nullptr);
                IE_SetSourceObj(instance, nullptr);
            }
        }
        // Runs backwards, so what a test got last goes first. This comes after the links are cut
        // and before the elements go, because the instances in the list belong to those elements.
        for (auto it = held_.rbegin(); it != held_.rend(); ++it)
            releaseRef(*it);
        // The elements let go of the driver while they still exist; the fixture's own reference to
        // it is released further down.
        for (ApplElem *e : elements_) {
            AE_SetDriver(e, nullptr);
        }
        // Works on the root, so it has to come before AC_Delete.
        ivtest::drop_loaded_columns(root_);
        // Backwards again: the references and attributes were recorded after the elements they
        // belong to and are released before them.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            releaseRef(*it);
        releaseRef(driver_);
        releaseRef(environment_);
        releaseRef(service_);
        AC_Delete(root_);
        SysDestroyEnv();
        DetachObjects(nullptr);
    }

    // Makes an element with the driver and environment of the fixture. It is noted in elements_ as
    // well, since TearDown has to take the driver off each one; an element made with AE_Create
    // directly is not covered by that.
    ApplElem *element(const char *name, int32_t baseId)
    {
        ApplElem *e = ivtest::add_named_element(root_, environment_, driver_, name, baseId, made_);
        elements_.push_back(e);
        return e;
    }
    void attribute(ApplElem *e, const char *name, const char *baseName, DataType type)
    {
        ivtest::add_attribute(e, name, baseName, type, made_);
    }
    // A reference between elements is an attribute holding the target's id, hence DT_LONGLONG,
    // with an ApplRef hung on it that names the target element and the relationship. Instances
    // later refer to one another simply by setting that attribute to an id.
    void refer(ApplElem *from, const char *name, ApplElem *to, int32_t relationship)
    {
        attribute(from, name, nullptr, DT_LONGLONG);
        // The attribute was appended just now, so it is the last one: with four attributes it sits
        // at position 3. Nothing may be added to the element between the two lines.
        ApplAttr *a = AE_GetApplAttrByPos(from, AE_GetApplAttrCount(from) - 1);
        ApplRef *reference = AR_Create(name, AE_GetName(to, TRUE));
        made_.push_back(reference);
        AR_SetTargetApplElem(reference, to);
        AR_SetRelationship(reference, relationship);
        AA_SetReference(a, reference);
        releaseRef(a);
    }

    // An instance of the element with its id (0: none) and name, pooled
    // unless said otherwise; the test keeps a reference.
    InstElem *instance(ApplElem *of, int64_t id, const char *name, bool pooled = true)
    {
        // Makes the instance, gives it one value object per application attribute, then sets id
        // and name and pools it. The attributes have to come first because set() looks "Id" up by
        // name among them. They start without a value, so a test decides by leaving one out that
        // an instance has no measurement or no quantity.
        InstElem *made = IE_Create(of);
        for (int32_t i = 0; i < AE_GetApplAttrCount(of); ++i) {
            ApplAttr *a = AE_GetApplAttrByPos(of, i);
            InstAttr *value = IA_Create(nullptr, a);
            releaseRef(a);
            EXPECT_TRUE(IE_AddAttribute(made, value, TRUE));
            releaseRef(value);
        }
        // An id of 0 leaves the attribute without a value. Tests use that for a measurement the
        // driver cannot be asked about.
        if (id)
            set(made, "Id", id);
        if (name) {
            EXPECT_TRUE(IE_SetName(made, name));
        }
        // Unpooled instances cannot be found through their element, which the test of an element
        // outside the environment wants.
        if (pooled) {
            EXPECT_TRUE(AE_AddInstElem(of, made, TRUE));
        }
        // Entered in both lists on purpose: instances_ is for cutting the links in TearDown and
        // held_ for giving back the reference. Callers must not release the result themselves.
        instances_.push_back(made);
        held_.push_back(made);
        return made;
    }
    // Sets the attribute of that name to one number of its type.
    static void set(InstElem *instance, const char *name, int64_t value)
    {
        // The lookup hands out a reference, released at the end. If the attribute is missing, the
        // ASSERT leaves only this helper; the test is marked as failed but carries on.
        InstAttr *a = IE_GetInstAttrByName(instance, name, 0);
        ASSERT_NE(a, nullptr) << name;
        // IA_SetValue reads through an untyped pointer, so the variable behind it must be as wide
        // as the attribute's type. Global flag 15 goes in as an int16_t, Rows 40 as an int32_t,
        // and ids and references take the default branch as int64_t.
        switch (IA_GetDataType(a)) {
        case DT_SHORT: {
            const auto v = static_cast<int16_t>(value);
            EXPECT_TRUE(IA_SetValue(a, &v));
            break;
        }
        case DT_LONG: {
            const auto v = static_cast<int32_t>(value);
            EXPECT_TRUE(IA_SetValue(a, &v));
            break;
        }
        default: EXPECT_TRUE(IA_SetValue(a, &value)); break;
        }
        releaseRef(a);
    }
    template <typename T>
    static void set_sequence(InstElem *instance, const char *name, const std::vector<T> &values)
    {
        // T must be the element type of the attribute: double for Values and Parameters, int16_t
        // for Flags. It is not checked here.
        InstAttr *a = IE_GetInstAttrByName(instance, name, 0);
        ASSERT_NE(a, nullptr) << name;
        // The length comes first, because the call below passes only a pointer and the number of
        // elements to read has to be known by then. For {1, 2, 3} that is 3.
        EXPECT_TRUE(IA_SetLength(a, static_cast<int32_t>(values.size())));
        EXPECT_TRUE(IA_SetValue(a, values.data()));
        releaseRef(a);
    }
    static uint16_t flag_of(InstElem *instance, const char *name)
    {
        InstAttr *a = IE_GetInstAttrByName(instance, name, 0);
        const uint16_t flag = IA_GetFlag(a);
        releaseRef(a);
        return flag;
    }

    // The objects a test gets with a reference are given back at its end.
    template <typename T>
    T *keep(T *object)
    {
        // Null is passed on without being stored, so a getter's result can be wrapped directly and
        // checked afterwards. Every call adds an entry: an object that two getters returned is
        // kept twice and released twice, once for each reference.
        if (object)
            held_.push_back(object);
        return object;
    }

    // Uses up the list: the names are copied into strings and the list is deleted, so the argument
    // must not be touched afterwards.
    static std::vector<std::string> names(ObjectList *submatrices)
    {
        std::vector<std::string> listed;
        for (int32_t i = 0; i < ObjectListGetCount(submatrices); ++i)
            listed.emplace_back(SM_GetName(static_cast<SubMat *>(submatrices->objects[i]), TRUE));
        ObjectListDelete(submatrices);
        return listed;
    }
    // Uses up its list like the overload above. A null list gives an empty vector, so a pattern
    // that matches nothing compares equal to {} whether the kernel answers null or an empty list.
    static std::vector<std::string> names(StringList *list)
    {
        std::vector<std::string> listed;
        for (int32_t i = 0; list && i < list->count; ++i)
            listed.emplace_back(list->stream[i]);
        StringListDelete(list);
        return listed;
    }
    // Only an AO_EVENT was reported since the last reset (it marks an event
    // without becoming the last code).
    static bool only_event() { return ERR_isOccured() && ERR_GetLast() == ERR_NO_LAST_CODE; }
    // The high half is widened to 64 bits before the shift, as shifting a 32-bit number by 32 is
    // undefined. High 3 and low 4 give 12884901892.
    static int64_t whole(T_LONGLONG id) { return static_cast<int64_t>((uint64_t{id.high} << 32) | id.low); }

    // A column of that name and values in the submatrix.
    LocalColumn *column_in(SubMat *submatrix, const char *name, std::vector<double> values)
    {
        // The type is fixed to DT_DOUBLE to match the vector, whose size gives the number of
        // values. The submatrix takes the column itself, so tests can compare pointers with what
        // the getters find, and the entry in held_ keeps the column usable when its submatrix lets
        // go of it.
        LocalColumn *column = LC_Create(name, DT_DOUBLE, static_cast<int32_t>(values.size()), values.data());
        EXPECT_TRUE(SM_AddLocalColumn(submatrix, column, TRUE));
        DetachObject(column);
        held_.push_back(column);
        return column;
    }

    AsamC *root_ = nullptr;
    Service *service_ = nullptr;
    Environment *environment_ = nullptr;
    Driver *driver_ = nullptr;
    ApplElem *measurements_ = nullptr, *quantities_ = nullptr, *submatrices_ = nullptr, *columns_ = nullptr;
    int32_t rows_ = 0;
    // One entry per reference, not per object, released in TearDown after the links between the
    // objects are cut. Tests push here through keep(), instance() and column_in().
    std::vector<void *> held_;

private:
    // The elements, attributes and references of the application model. They are released after
    // held_, so that no instance outlives its element by way of a test.
    std::vector<void *> made_;
    std::vector<ApplElem *> elements_;
    std::vector<InstElem *> instances_;
};

// ---- the submatrices of a measurement -------------------------------------------------------------------

// The first getter has the driver fill the submatrices, once; the getters
// then find them by position, id, name and number of values.
TEST_F(MeasurementObjects, TheDriverFillsTheSubmatricesOnceForEveryGetter)
{
    // The third id needs more than 32 bits, so a lookup that ignored the high half would not find
    // it by low 4 and high 3.
    MeasurementStore::blocks = {{1, "first", 101, 10}, {2, "second", 102, 20}, {int64_t{3} << 32 | 4, "big", 103, 30}};
    InstElem *run = instance(measurements_, 5, "run");

    EXPECT_EQ(names(IE_ListSubMats(run)), (std::vector<std::string>{"first", "second", "big"}));
    EXPECT_EQ(MeasurementStore::loads, 1);
    EXPECT_EQ(IE_GetSubMatCount(run), 3);
    EXPECT_EQ(names(IE_ListSubMats(run)).size(), 3u);
    EXPECT_EQ(MeasurementStore::loads, 1) << "loaded once";

    SubMat *second = keep(IE_GetSubMat(run, 1));
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(SM_GetName(second, TRUE), "second");
    EXPECT_EQ(second->measurement, run) << "the measurement instance of what the driver added";
    EXPECT_EQ(IE_GetSubMatPos(run, second), 1);

    struct Case {
        const char *what;
        SubMat *got;
        const char *expected;
    };
    // All four getters run while the array is built, and each hands out a reference that the loop
    // gives back. The number of values is what the store set as the maximum number of points, so
    // 30 leads to "big".
    const Case cases[] = {
        {"by 64-bit id", IE_GetSubMatById(run, 4, 3, TRUE), "big"},
        {"by id", IE_GetSubMatById(run, 1, 0, TRUE), "first"},
        {"by name", IE_GetSubMatByName(run, "second", TRUE), "second"},
        {"by number of values", IE_GetSubMatByNumberOfValues(run, 30), "big"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.got, nullptr);
        EXPECT_STREQ(SM_GetName(c.got, TRUE), c.expected);
        releaseRef(c.got);
    }
    // A copy is a submatrix of its own.
    SubMat *copy = IE_GetSubMatById(run, 2, 0, FALSE);
    // The last argument FALSE asks for a copy with the same name in a different object. It belongs
    // to the caller alone and is released here.
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, second);
    EXPECT_STREQ(SM_GetName(copy, TRUE), "second");
    releaseRef(copy);

    // Misses: none, silently where the table says so.
    ERR_Reset();
    // A miss by id or by number of values says nothing at all. Position 3, one past the last of
    // three, marks an event, and a miss by name reports AO_NOT_FOUND.
    EXPECT_EQ(IE_GetSubMatById(run, 9, 0, TRUE), nullptr);
    EXPECT_EQ(IE_GetSubMatByNumberOfValues(run, 11), nullptr);
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_EQ(IE_GetSubMat(run, 3), nullptr);
    EXPECT_TRUE(only_event()) << last_report();
    ERR_Reset();
    // Names are compared with case, so "Second" does not find "second".
    EXPECT_EQ(IE_GetSubMatByName(run, "Second", TRUE), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NOT_FOUND, "Subamtrix Second at measurement instance run with Id 5"}));

    // The pool handed out is the instance's own collection with a reference added, not a copy, so
    // only that reference is given back.
    Collection *pool = IE_GetAvailableSubMatPool(run);
    EXPECT_EQ(pool, run->subMats);
    releaseRef(pool);
    // None of the lookups above, the failed ones included, made the kernel ask the driver a second
    // time.
    EXPECT_EQ(MeasurementStore::loads, 1);
}

// A position lookup tells "not there" apart from the first place.
TEST_F(MeasurementObjects, APositionThatIsNotThereIsNoFirstPlace)
{
    MeasurementStore::blocks = {{1, "first", 0, 1}};
    InstElem *run = instance(measurements_, 5, "run");
    InstElem *other = instance(measurements_, 6, "other");
    // This getter has the driver load run. Nothing of the kind is done for other, so the position
    // lookup there meets a measurement without a collection and reports that instead of loading
    // it.
    SubMat *first = keep(IE_GetSubMat(run, 0));
    SubMat *loose = keep(SM_Create(1, 0, "first"));
    EXPECT_EQ(IE_GetSubMatPos(run, first), 0);
    ERR_Reset();
    EXPECT_EQ(IE_GetSubMatPos(run, loose), -1) << "same id and name, another object";
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_EQ(IE_GetSubMatPos(other, first), -1) << "not loaded by the lookup";
    EXPECT_EQ(last_report(), (Reported{AO_NO_SUBMAT, "Measurement instance with Id 6"}));

    // A nameless submatrix not under its measurement gets no number from a
    // failed lookup for its own instance.
    SubMat *nameless = keep(SM_Create(0, 0, nullptr));
    // The submatrix knows its measurement but is not in that measurement's collection, so its
    // position is -1. Made 1-based without a check, that would give the number 0; the instance
    // must have no name and the submatrix must keep id 0 as before.
    SM_SetInstElem(nameless, other);
    InstElem *own = SM_CreateVirtualInstElem(nameless, submatrices_);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(IE_GetName(own), nullptr);
    EXPECT_EQ(whole(SM_GetId(nameless)), 0);
    // Its reference to the measurement keeps the attribute's 64-bit type.
    InstAttr *reference = IE_GetInstAttrByName(own, "Measurement", 0);
    ASSERT_EQ(IA_GetDataType(reference), DT_LONGLONG);
    // The 6 is the id of other. The value is read as a 64-bit number, which is why the type is
    // asserted on the line before.
    EXPECT_EQ(*static_cast<const int64_t *>(IA_GetValue(reference)), 6);
    releaseRef(reference);
    // This instance did not come from instance(), so TearDown does not know it. Both directions of
    // the link have to be cut here before it is released.
    SM_SetVirtualInstElem(nameless, nullptr);
    IE_SetSourceObj(own, nullptr);
    SM_SetInstElem(nameless, nullptr);
    releaseRef(own);
    // Under it, its 1-based place names it.
    SubMat *second = keep(SM_Create(0, 0, nullptr));
    // "first" is at position 0 and this one lands at 1, so its 1-based place is 2, which becomes
    // both the name and the id.
    ASSERT_TRUE(IE_AddSubMat(run, second, TRUE));
    own = SM_CreateVirtualInstElem(second, submatrices_);
    ASSERT_NE(own, nullptr);
    EXPECT_STREQ(IE_GetName(own), "2");
    EXPECT_EQ(whole(SM_GetId(second)), 2);
    SM_SetVirtualInstElem(second, nullptr);
    IE_SetSourceObj(own, nullptr);
    releaseRef(own);
}

TEST_F(MeasurementObjects, SubmatrixNamesMatchThePattern)
{
    // The matches come back in the order of the collection, which is the order of these blocks.
    MeasurementStore::blocks = {{1, "raw_a", 0, 1}, {2, "raw_b", 0, 1}, {3, "calc", 0, 1}};
    InstElem *run = instance(measurements_, 5, "run");
    struct Case {
        const char *pattern;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"*", {"raw_a", "raw_b", "calc"}}, {"raw*", {"raw_a", "raw_b"}}, {"calc", {"calc"}}, {"x*", {}}};
    for (const Case &c : cases) {
        ERR_Reset();
        EXPECT_EQ(names(IE_ListSubMatNames(run, c.pattern)), c.expected) << c.pattern;
        EXPECT_FALSE(ERR_isOccured()) << c.pattern;
    }
    // An empty collection gives none.
    InstElem *empty = instance(measurements_, 6, "empty");
    // Gives the measurement an empty collection without asking the driver. The list then reports
    // AO_NO_VALUES_ARRAY, while a measurement without any collection reports AO_NO_SUBMAT.
    ASSERT_TRUE(IE_PrepareSubMat(empty));
    ERR_Reset();
    EXPECT_EQ(IE_ListSubMatNames(empty, "*"), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_NO_VALUES_ARRAY);
    // The one load is that of run; the prepared collection kept the driver from being asked for
    // the other measurement.
    EXPECT_EQ(MeasurementStore::loads, 1);
}

// What the getters report: another element, a measurement without
// submatrices (stored or new), a refused load.
TEST_F(MeasurementObjects, GettersReportWhatTheyCannotGive)
{
    // SetUp left the blocks empty, so loading this measurement succeeds and adds nothing. The
    // getters then report AO_NO_SUBMAT with its id.
    InstElem *run = instance(measurements_, 5, "run");    // the store keeps no submatrices
    InstElem *fresh = instance(measurements_, 0, "new");  // no id: new
    InstElem *quantity = instance(quantities_, 7, "q");
    SubMat *loose = keep(SM_Create(1, 0, "x"));
    // Two steps towards a usable instance that are missing here: this one has no element at all,
    // and the one below has an element without a base element. Each has its own error code.
    InstElem *bare = keep(IE_Create(nullptr));
    ApplElem *baseless = AE_Create("baseless", nullptr);
    InstElem *orphan = keep(IE_Create(baseless));
    releaseRef(baseless);
    const char *noSubmat = "Measurement instance with Id 5";
    // Each entry has a label, the call, the result expected from it, and the code and text it must
    // report. The calls capture the local objects by reference and run inside this statement. The
    // result that stands for failure differs by getter: null, FALSE, 0, or -1 for a position.
    expect_failing_calls({
        failing_call(
            "list, other element", [&] { return IE_ListSubMats(quantity); }, nullptr, AO_NO_MEA_BASEELEM,
            "Application element: Quantity"),
        failing_call(
            "names, other element", [&] { return IE_ListSubMatNames(quantity, "*"); }, nullptr, AO_NO_MEA_BASEELEM,
            "Application element: Quantity"),
        failing_call(
            "by id, other element", [&] { return IE_GetSubMatById(quantity, 1, 0, TRUE); }, nullptr, AO_NO_MEA_BASEELEM,
            "Application element: Quantity"),
        failing_call(
            "add, other element", [&] { return IE_AddSubMat(quantity, loose, TRUE); }, FALSE, AO_NO_MEA_BASEELEM,
            "Application element: Quantity"),
        failing_call(
            "prepare, other element", [&] { return IE_PrepareSubMat(quantity); }, FALSE, AO_NO_MEA_BASEELEM,
            "Application element: Quantity"),
        failing_call(
            "list, no element", [&] { return IE_ListSubMats(bare); }, nullptr, AO_NO_APPLELEM, " "),
        failing_call(
            "list, no base element", [&] { return IE_ListSubMats(orphan); }, nullptr, AO_NO_BASEELEM,
            "Application element: baseless"),
        failing_call(
            "by position, stored", [&] { return IE_GetSubMat(run, 0); }, nullptr, AO_NO_SUBMAT, noSubmat),
        failing_call(
            "by id, stored", [&] { return IE_GetSubMatById(run, 1, 0, TRUE); }, nullptr, AO_NO_SUBMAT, noSubmat),
        failing_call(
            "by name, stored", [&] { return IE_GetSubMatByName(run, "x", TRUE); }, nullptr, AO_NO_SUBMAT, noSubmat),
        failing_call(
            "by name, without id", [&] { return IE_GetSubMatByName(fresh, "x", TRUE); }, nullptr, AO_NOT_FOUND,
            "Subamtrix x at NEW measurement instance new"),
        failing_call(
            "by count, stored", [&] { return IE_GetSubMatByNumberOfValues(run, 1); }, nullptr, AO_NO_SUBMAT, noSubmat),
        failing_call(
            "names, stored", [&] { return IE_ListSubMatNames(run, "*"); }, nullptr, AO_NO_SUBMAT, noSubmat),
        failing_call(
            "first point", [&] { return IE_GetFirstPoint(run); }, 0, AO_NO_SUBMAT, noSubmat),
        failing_call(
            "position, missing submatrix", [&] { return IE_GetSubMatPos(run, nullptr); }, -1, AO_NO_OBJECT,
            "Sub matrix"),
        failing_call(
            "count, missing instance", [&] { return IE_GetSubMatCount(nullptr); }, 0, AO_NO_OBJECT, "Instance element"),
        failing_call(
            "prepare, other kind", [&] { return IE_PrepareSubMat(reinterpret_cast<InstElem *>(loose)); }, FALSE,
            AO_WRONG_OBJECT, "Expected: IE, input: 1019"),
    });
    // A new measurement has nothing to load: none without a report.
    IE_SetNew(fresh, TRUE);
    // The same lookup by name that reported AO_NOT_FOUND in the table is silent now that the
    // instance is marked as new. The reset clears what the table left behind, so the check below
    // covers these three calls only.
    ERR_Reset();
    EXPECT_EQ(IE_GetSubMatById(fresh, 1, 0, TRUE), nullptr);
    EXPECT_EQ(IE_GetSubMatByName(fresh, "x", TRUE), nullptr);
    EXPECT_EQ(IE_GetSubMatCount(quantity), 0);
    EXPECT_FALSE(ERR_isOccured()) << last_report();
    // A refused load is reported on top.
    InstElem *other = instance(measurements_, 8, "other");
    // Turned on only now, and used with a measurement not touched before, so that the getter
    // really has to load. The refusal marks an event and the getter answers null.
    MeasurementStore::refuse = true;
    ERR_Reset();
    EXPECT_EQ(IE_GetSubMatById(other, 1, 0, TRUE), nullptr);
    EXPECT_TRUE(only_event()) << last_report();
}

TEST_F(MeasurementObjects, AddingByReferenceCopyOrOnlyOnce)
{
    InstElem *run = instance(measurements_, 5, "run");
    SubMat *a = keep(SM_Create(1, 0, "a"));
    // FALSE files a copy: the measurement is set on the copy, while the object passed in stays as
    // it was.
    ASSERT_TRUE(IE_AddSubMat(run, a, FALSE));
    SubMat *copy = keep(IE_GetSubMat(run, 0));
    EXPECT_NE(copy, a);
    EXPECT_EQ(copy->measurement, run);
    EXPECT_EQ(a->measurement, nullptr);

    {
        TraceCapture trace;
        DebugLevel level(1);  // traced from level 1
        // Goes through although a copy with the same id and name is in the collection already: the
        // check is for the very object. The second try with the same object is the one refused.
        ASSERT_TRUE(IE_AddSubMatCheck(run, a, TRUE));
        EXPECT_NE(trace.text().find("IE_AddSubMatCheck add submatrix "), std::string::npos);
    }
    EXPECT_EQ(a->measurement, nullptr) << "the check adds without setting the measurement";
    ERR_Reset();
    EXPECT_FALSE(IE_AddSubMatCheck(run, a, TRUE));
    EXPECT_TRUE(only_event()) << last_report();
    // The two are the copy from the first call and the object itself from the check; the refused
    // call added nothing.
    EXPECT_EQ(IE_GetSubMatCount(run), 2);
    // The measurement has an id and could have been loaded. Adding to it made the collection,
    // though, and the getters take that as it is.
    EXPECT_EQ(MeasurementStore::loads, 0) << "a collection there is not loaded";
}

// Clearing drops the submatrices of a stored measurement; the next getter
// loads them again.
TEST_F(MeasurementObjects, ClearedSubmatricesAreLoadedAgain)
{
    MeasurementStore::blocks = {{1, "a", 0, 1}, {2, "b", 0, 1}};
    InstElem *run = instance(measurements_, 5, "run");
    ASSERT_TRUE(IE_LoadSubMats(run));
    EXPECT_NE(run->flags & ivrel::kIeSubMatsLoaded, 0u);
    // Kept by the test, so the submatrix is still there to be looked at once the measurement has
    // dropped it.
    SubMat *a = keep(IE_GetSubMat(run, 0));
    // Taken after the load, when both submatrices already refer to the measurement. Two blocks
    // mean two references less after the clearing.
    const int32_t before = IE_GetRefCount(run);

    EXPECT_TRUE(IE_ClearSubMat(run));
    EXPECT_EQ(run->subMats, nullptr);
    EXPECT_EQ(a->measurement, nullptr);
    EXPECT_EQ(IE_GetRefCount(run), before - 2) << "each submatrix let go of it";
    // The flag must go with the collection; left set, it would make IE_LoadSubMats take the
    // measurement as loaded and not ask the driver.
    EXPECT_EQ(run->flags & ivrel::kIeSubMatsLoaded, 0u);

    const int loads = MeasurementStore::loads;
    EXPECT_EQ(IE_GetSubMatCount(run), 2);
    EXPECT_EQ(MeasurementStore::loads, loads + 1);
    SubMat *again = keep(IE_GetSubMat(run, 0));
    // The old object is still held here, so a new one cannot have been given the same address and
    // the comparison means something.
    EXPECT_NE(again, a);

    // A new measurement keeps what it was given: one marked new, and one
    // without id that is not marked (nothing could load them again).
    InstElem *fresh = instance(measurements_, 6, "new");
    // This one has an id, so the mark alone must protect it; the next one has neither id nor mark,
    // which the assertion below makes sure of.
    IE_SetNew(fresh, TRUE);
    InstElem *unnumbered = instance(measurements_, 0, "unnumbered");
    ASSERT_FALSE(unnumbered->flags & ivrel::kIeNew);
    for (InstElem *kept : {fresh, unnumbered}) {
        SCOPED_TRACE(IE_GetName(kept));
        ASSERT_TRUE(IE_AddSubMat(kept, keep(SM_Create(1, 0, "n")), TRUE));
        EXPECT_TRUE(IE_ClearSubMat(kept));
        EXPECT_EQ(IE_GetSubMatCount(kept), 1);
    }
}

// A dropped submatrix is let go of by the AoSubmatrix instance that stood
// for it: that instance's next submatrix is filed under the measurement
// again, rather than the dropped one handed out outside it.
TEST_F(MeasurementObjects, ClearingLetsTheInstancesGoOfTheDroppedSubmatrices)
{
    // The stored submatrix has unique id 201 and the instance below id 301, and the names differ
    // too. The getter therefore makes a second submatrix and files it beside the stored one.
    MeasurementStore::blocks = {{1, "one", 201, 5}};
    InstElem *run = instance(measurements_, 5, "run");
    InstElem *own = instance(submatrices_, 301, "extra");
    set(own, "Measurement", 5);
    SubMat *made = keep(IE_GetSubMatFromInstElem(own));
    ASSERT_NE(made, nullptr) << last_report();
    ASSERT_EQ(ivrel::more_of(own).sourceObj, made);

    // Drops both the stored submatrix and the made one. The made one stays alive through the
    // test's reference, which lets the test see that each side has forgotten the other.
    EXPECT_TRUE(IE_ClearSubMat(run));
    EXPECT_EQ(ivrel::more_of(own).sourceObj, nullptr);
    EXPECT_EQ(made->ownInstance, nullptr);
    SubMat *again = keep(IE_GetSubMatFromInstElem(own));
    ASSERT_NE(again, nullptr) << last_report();
    EXPECT_NE(again, made);
    EXPECT_EQ(again->measurement, run);
    // Position 1 shows the order of steps: the stored submatrix is loaded first and the new one
    // added after it. The other way round the store would find a collection present and leave its
    // own submatrix out, giving position 0 and a count of 1.
    EXPECT_EQ(IE_GetSubMatPos(run, again), 1) << "after the stored one";
    EXPECT_EQ(IE_GetSubMatCount(run), 2);
}

TEST_F(MeasurementObjects, LoadingTheSubmatricesAsksTheBudgetAndTheDriverOnce)
{
    MeasurementStore::blocks = {{1, "a", 0, 1}};
    InstElem *run = instance(measurements_, 5, "run");
    InstElem *fresh = instance(measurements_, 0, "new");
    // Succeeds without reaching the driver, since without an id there is nothing to ask for.
    EXPECT_TRUE(IE_LoadSubMats(fresh));
    EXPECT_EQ(MeasurementStore::loads, 0) << "nothing to load without id";

    MeasurementStore::refuse = true;
    ERR_Reset();
    EXPECT_FALSE(IE_LoadSubMats(run));
    EXPECT_TRUE(only_event()) << last_report();
    // A refused load must not count as done. The flag stays clear, so the next call asks the
    // driver again and succeeds.
    EXPECT_EQ(run->flags & ivrel::kIeSubMatsLoaded, 0u);
    MeasurementStore::refuse = false;
    EXPECT_TRUE(IE_LoadSubMats(run));
    // The count so far includes the refused load, so the test compares with this value and not
    // with a fixed number.
    const int loads = MeasurementStore::loads;
    EXPECT_TRUE(IE_LoadSubMats(run));
    EXPECT_EQ(MeasurementStore::loads, loads) << "not asked once loaded";
    EXPECT_EQ(IE_GetSubMatCount(run), 1);

    // Without an environment above it nothing is loaded.
    ApplElem *element = AE_Create("Alone", measurements_->baseElem);
    // The element is made by hand and not through element(), so it has no environment. It still
    // needs these two attributes, because instance() sets the id and the name by looking them up.
    attribute(element, "Id", "id", DT_LONGLONG);
    attribute(element, "Name", "name", DT_STRING);
    InstElem *lost = instance(element, 9, "lost", false);
    ERR_Reset();
    EXPECT_FALSE(IE_LoadSubMats(lost));
    EXPECT_TRUE(only_event()) << last_report();
    releaseRef(element);
}

// ---- access window -------------------------------------------------------------------------------------

TEST_F(MeasurementObjects, AWindowReachesEverySubmatrixAndColumn)
{
    MeasurementStore::blocks = {{1, "a", 0, 100}, {2, "b", 0, 100}};
    InstElem *run = instance(measurements_, 5, "run");
    SubMat *a = keep(IE_GetSubMat(run, 0));
    SubMat *b = keep(IE_GetSubMat(run, 1));
    // A hundred values, so that every window used in this test lies within the column.
    LocalColumn *x = column_in(a, "x", std::vector<double>(100, 1.0));
    LocalColumn *y = column_in(b, "y", std::vector<double>(100, 2.0));

    // The first number is the first point and the second the number of points, not the last point.
    // The getters on the measurement and the fields of submatrices and columns must all show the
    // same pair.
    AccessWindow window{10, 20};
    EXPECT_TRUE(SetAccess(run, &window)) << last_report();
    EXPECT_EQ(IE_GetFirstPoint(run), 10);
    EXPECT_EQ(IE_GetNumberOfPoints(run), 20);
    for (SubMat *s : {a, b}) {
        EXPECT_EQ(s->firstPoint, 10);
        EXPECT_EQ(s->numberOfPoints, 20);
    }
    for (LocalColumn *c : {x, y}) {
        EXPECT_EQ(c->firstPoint, 10);
        EXPECT_EQ(c->numberOfPoints, 20);
    }

    // A submatrix without column collection refuses; the walk stops there.
    Collection *columns = b->columns;
    // The collection is only put aside and goes back below, so that the submatrix has it again
    // when it is taken down.
    b->columns = nullptr;
    window = {0, 5};
    ERR_Reset();
    EXPECT_FALSE(SetAccess(run, &window));
    EXPECT_TRUE(only_event()) << last_report();
    // The first submatrix was done before the second refused, and it is not put back: after a
    // refusal part of the measurement has the new window and part still the old one.
    EXPECT_EQ(x->numberOfPoints, 5);
    b->columns = columns;

    // Another element stores the window and answers false.
    InstElem *quantity = instance(quantities_, 7, "q");
    // An instance that is no measurement has no submatrices to pass the window to. FALSE therefore
    // does not mean that nothing was stored, as the two checks below show.
    window = {3, 4};
    EXPECT_FALSE(SetAccess(quantity, &window));
    EXPECT_EQ(ivrel::more_of(quantity).firstPoint, 3);
    EXPECT_EQ(ivrel::more_of(quantity).numberOfPoints, 4);

    expect_failing_calls({
        failing_call(
            "missing object", [&] { return SetAccess(nullptr, &window); }, FALSE, AO_NO_OBJECT, "Any"),
        failing_call(
            "other kind", [&] { return SetAccess(root_, &window); }, FALSE, AO_WRONG_OBJECT,
            "expected: IE, LC or SM, input: 1003"),
        failing_call(
            "missing window", [&] { return SetAccess(run, nullptr); }, FALSE, AO_WRONG_ARGUMENTS, "SetAccess"),
    });
}

// ---- the submatrix of an AoSubmatrix instance ---------------------------------------------------------

// An existing submatrix is found by the instance's id (or, without id, its
// name); otherwise one is made, numbered by a numeric name or by the count
// of the measurement's submatrices.
TEST_F(MeasurementObjects, ASubmatrixInstanceFindsOrMakesItsSubmatrix)
{
    // The ids 1 and 2 number the submatrices within the measurement, while 201 and 202 are the
    // unique ids that an AoSubmatrix instance's id is compared with.
    MeasurementStore::blocks = {{1, "one", 201, 5}, {2, "two", 202, 6}};
    InstElem *run = instance(measurements_, 5, "run");
    struct Case {
        const char *what;
        int64_t id;
        const char *name;
        int64_t expectedId;
        const char *expectedName;
        bool made;
    };
    // The cases build on one another. Instance 202 matches the unique id of "two", and its own
    // name does not count. Name "7" is a number and becomes the id. For "extra" the measurement
    // holds "one", "two" and "7", three submatrices, so the new one gets 4. Changing the order
    // changes that number.
    const Case cases[] = {
        {"by unique id", 202, "renamed", 2, "two", false},
        {"by name without id", 0, "one", 1, "one", false},
        {"made, numeric name", 301, "7", 7, "7", true},
        {"made, named by letters", 302, "extra", 4, "extra", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InstElem *own = instance(submatrices_, c.id, c.name);
        set(own, "Measurement", 5);
        set(own, "Rows", 40);
        SubMat *submatrix = keep(IE_GetSubMatFromInstElem(own));
        ASSERT_NE(submatrix, nullptr) << last_report();
        EXPECT_EQ(whole(SM_GetId(submatrix)), c.expectedId);
        EXPECT_STREQ(SM_GetName(submatrix, TRUE), c.expectedName);
        EXPECT_EQ(submatrix->measurement, run);
        SubMat *again = keep(IE_GetSubMatFromInstElem(own));
        EXPECT_EQ(again, submatrix) << "the same object a second time";
        // A made submatrix and its instance are linked both ways, and the submatrix takes the
        // instance's id as its unique id and the instance's Rows as its maximum number of points.
        if (c.made) {
            EXPECT_EQ(ivrel::more_of(own).sourceObj, submatrix);
            EXPECT_EQ(submatrix->ownInstance, own);
            EXPECT_EQ(whole(SM_GetUniqueId(submatrix)), c.id);
            EXPECT_EQ(SM_GetMaxNumberOfPoints(submatrix), 40);
        }
    }
    // Two from the store and two made; the two found ones added nothing.
    EXPECT_EQ(IE_GetSubMatCount(run), 4);
    EXPECT_EQ(MeasurementStore::loads, 1);
}

TEST_F(MeasurementObjects, ASubmatrixInstanceWithoutMeasurementGivesNone)
{
    // Neither instance has a value for Measurement. The stored one reports that it cannot give a
    // submatrix, while the one marked as new stays silent.
    InstElem *stored = instance(submatrices_, 40, "s");
    InstElem *fresh = instance(submatrices_, 0, "n");
    IE_SetNew(fresh, TRUE);
    InstElem *quantity = instance(quantities_, 7, "q");
    ERR_Reset();
    EXPECT_EQ(IE_GetSubMatFromInstElem(stored), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NOT_FOUND, "Submatrix from instance"}));
    ERR_Reset();
    EXPECT_EQ(IE_GetSubMatFromInstElem(fresh), nullptr);
    EXPECT_FALSE(ERR_isOccured()) << "a new instance, silently";
    EXPECT_EQ(IE_GetSubMatFromInstElem(quantity), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_NO_SUB_BASEELEM);
}

// Without submatrices from the driver, the list finds them through the
// AoSubmatrix instances that refer to the measurement.
TEST_F(MeasurementObjects, SubmatricesAreFoundThroughTheModel)
{
    InstElem *run = instance(measurements_, 5, "run");
    InstElem *other = instance(measurements_, 6, "other");
    // The store has no blocks, so the driver's load brings nothing, and only the references tell
    // the instances apart: 41 and 43 point to run, 42 to other.
    for (auto [id, name, measurement] : {std::tuple{41, "a", 5}, std::tuple{42, "b", 6}, std::tuple{43, "c", 5}}) {
        InstElem *own = instance(submatrices_, id, name);
        set(own, "Measurement", measurement);
    }
    // The submatrix element's own selection is put back afterwards.
    InstElem *chosen = instance(submatrices_, 49, "chosen");
    // The list looks through the instances of this same element, so a selection made earlier could
    // be lost or could narrow the search to "chosen". The result must hold "a" and "c" although
    // neither is selected.
    ASSERT_TRUE(AE_SelectInstElemByName(submatrices_, "chosen"));
    EXPECT_EQ(names(IE_ListSubMats(run)), (std::vector<std::string>{"a", "c"})) << last_report();
    void *value = AE_GetSelectValueObj(submatrices_);
    EXPECT_NE(value, nullptr);
    releaseRef(value);
    // A search by measurement left behind would show here as a selected reference, so none may be
    // set.
    InstElem *reference = AE_GetSelectRef(submatrices_);
    EXPECT_EQ(reference, nullptr);
    releaseRef(reference);
    ObjectList *selected = AE_ListInstElems(submatrices_);
    // Four instances are pooled, and only the selected one is listed.
    ASSERT_EQ(ObjectListGetCount(selected), 1);
    EXPECT_EQ(selected->objects[0], chosen);
    ObjectListDelete(selected);
    AE_ResetSelectInstElem(submatrices_);
    // A refused load is reported, and the model still knows them.
    MeasurementStore::refuse = true;
    ERR_Reset();
    EXPECT_EQ(names(IE_ListSubMats(other)), (std::vector<std::string>{"b"}));
    EXPECT_TRUE(ERR_isOccured());
    MeasurementStore::refuse = false;
    EXPECT_EQ(names(IE_ListSubMats(run)), (std::vector<std::string>{"a", "c"})) << "kept";
}

// ---- the local column of an AoLocalColumn instance ------------------------------------------------------

class LocalColumnInstances : public MeasurementObjects {
protected:
    void SetUp() override
    {
        // The base has to run first: it clears the store and makes the elements that these
        // instances belong to.
        MeasurementObjects::SetUp();
        run_ = instance(measurements_, 5, "run");
        block_ = instance(submatrices_, 20, "block");
        set(block_, "Measurement", 5);
        // The instances refer to one another by number, so the ids 5, 20 and 30 used here must
        // match those written into the reference attributes. The DataType value is what a column
        // falls back on when its own values give no type.
        quantity_ = instance(quantities_, 30, "Temp");
        set(quantity_, "Measurement", 5);
        set(quantity_, "DataType", DT_LONG);
    }
    // An AoLocalColumn instance of the block and (unless 0) the quantity.
    InstElem *column_instance(int64_t id, const char *name, int64_t quantity = 30)
    {
        InstElem *made = instance(columns_, id, name);
        set(made, "Submatrix", 20);
        // Without the reference the column has no quantity, so its type can come only from its own
        // values.
        if (quantity)
            set(made, "Quantity", quantity);
        return made;
    }
    // Plain pointers for the tests to use; the references belong to held_.
    InstElem *run_ = nullptr, *block_ = nullptr, *quantity_ = nullptr;
};

TEST_F(LocalColumnInstances, AColumnIsMadeFromTheInstancesValues)
{
    InstElem *own = column_instance(50, "Temp", 0);
    set_sequence<double>(own, "Values", {1.5, 2.5, 3.5, 4.5, 5.5});
    set(own, "Representation", 0);
    LocalColumn *column = keep(IE_GetLocalColumnFromInstElem(own));
    ASSERT_NE(column, nullptr) << last_report();
    EXPECT_EQ(LC_GetDataType(column), DT_DOUBLE);
    EXPECT_EQ(SEQ_GetCount(column->rawValues), 5);
    EXPECT_EQ(static_cast<const double *>(SEQ_GetValue(column->rawValues))[4], 5.5);
    EXPECT_NE(column->state & ivrel::lc::kLoaded, 0u);
    EXPECT_EQ(whole(column->id), 50);
    EXPECT_EQ(column->independent, 0) << "no value: unchanged";

    // Asking for the submatrix after the column returns the one made on the way to the column, so
    // the measurement ends up with one submatrix and not two.
    SubMat *block = keep(IE_GetSubMatFromInstElem(block_));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(column->subMat, block) << "made in the submatrix of its submatrix instance";
    EXPECT_EQ(IE_GetSubMatCount(run_), 1);
    EXPECT_EQ(ivrel::more_of(own).sourceObj, column);
    EXPECT_EQ(column->ownInstance, own);
    LocalColumn *again = keep(IE_GetLocalColumnFromInstElem(own));
    EXPECT_EQ(again, column);
    EXPECT_EQ(column->state & ivrel::lc::kLoadable, 0u) << "the driver loads no columns";

    // Values kept apart: the column is not loaded, of the quantity's type,
    // loadable where the driver loads columns.
    ENV_SetDriverSelection(environment_, 0x200);
    InstElem *stored = column_instance(52, "Stored");
    // Marked as stored before the getter runs, since this decides whether the new column counts as
    // loaded.
    IE_SetStored(stored, TRUE);
    LocalColumn *apart = keep(IE_GetLocalColumnFromInstElem(stored));
    ASSERT_NE(apart, nullptr) << last_report();
    EXPECT_EQ(apart->state & ivrel::lc::kLoaded, 0u);
    EXPECT_NE(apart->state & ivrel::lc::kLoadable, 0u);
    // The Values attribute is a sequence of doubles, but no values are there, so the type comes
    // from the quantity's DataType.
    EXPECT_EQ(LC_GetDataType(apart), DT_LONG);
}

// The attributes that say how the column's values arise.
TEST_F(LocalColumnInstances, TheColumnTakesTheInstancesDescription)
{
    // Values of no type of their own.
    ApplAttr *untyped = AE_GetApplAttrByName(columns_, "Values", 0);
    // Changed on the application attribute before the instance is made, because the instance's
    // value objects are created from it. The elements are made anew for each test, so the change
    // does not reach the others.
    ASSERT_TRUE(AA_SetDataType(untyped, DT_UNKNOWN));
    releaseRef(untyped);
    InstElem *own = column_instance(51, "Ramp");
    set(own, "Representation", 2);  // implicit linear
    set(own, "Independent", 1);
    set_sequence<double>(own, "Parameters", {0.0, 0.5});
    LocalColumn *column = keep(IE_GetLocalColumnFromInstElem(own));
    ASSERT_NE(column, nullptr) << last_report();
    EXPECT_EQ(LC_GetSequenceRepresentation(column), 2);
    EXPECT_EQ(column->independent, 1);
    ASSERT_NE(column->parameters, nullptr);
    EXPECT_EQ(SEQ_GetCount(column->parameters), 2);
    EXPECT_EQ(LC_GetDataType(column), DT_LONG) << "untyped values take the quantity's data type";
    EXPECT_EQ(column->measurementQuantity, quantity_);
}

// Flags: a defined global flag below the flags that differ is undefined on
// the instance afterwards; the column takes the flags.
TEST_F(LocalColumnInstances, FlagsAndTheGlobalFlag)
{
    struct Case {
        const char *what;
        int16_t global;  // -2: no value
        std::vector<int16_t> flags;
        uint16_t globalFlagAfter;
        uint16_t columnGlobal;
    };
    // With global flag 15 and flags {15, 0, 15} the second point differs. One flag can no longer
    // stand for all, so GlobalFlag loses its value on the instance and the column answers 0xFFFF,
    // which is -1 in 16 bits. With all three at 15 both keep 15.
    const Case cases[] = {
        {"all alike", 15, {15, 15, 15}, 15, 15},
        {"one differs", 15, {15, 0, 15}, 0, 0xFFFF},
        {"flags alone", -2, {15, 0, 15}, 0, 0xFFFF},
    };
    // The name is built before the id is raised, so the first column is "c60" with id 61. The
    // names must differ, as a column of the same name in the block would be found and not made.
    int64_t id = 60;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "c" + std::to_string(id);
        InstElem *own = column_instance(++id, name.c_str());
        set_sequence<double>(own, "Values", {1, 2, 3});
        // The marker -2 skips the call, so the attribute stays without a value; -1 could not serve
        // as marker because it is a real value, used further down.
        if (c.global != -2)
            set(own, "GlobalFlag", c.global);
        set_sequence<int16_t>(own, "Flags", c.flags);
        LocalColumn *column = keep(IE_GetLocalColumnFromInstElem(own));
        ASSERT_NE(column, nullptr) << last_report();
        EXPECT_EQ(flag_of(own, "GlobalFlag"), c.globalFlagAfter);
        EXPECT_EQ(LC_GetGlobalFlag(column), c.columnGlobal);
        // Point 1 is the one that differs in the second and third case, so it shows that the
        // single flags got through and not just the global one.
        EXPECT_EQ(LC_GetFlagElement(column, 1), c.flags[1]);
    }
    // A mixed global flag without flag values: every point valid.
    InstElem *own = column_instance(70, "mixed");
    set_sequence<double>(own, "Values", {1, 2, 3, 4});
    set(own, "GlobalFlag", -1);
    LocalColumn *column = keep(IE_GetLocalColumnFromInstElem(own));
    ASSERT_NE(column, nullptr);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(LC_GetFlagElement(column, i), 15) << i;
}

// A column the submatrix holds already is found, not made, and takes the
// instance's id.
TEST_F(LocalColumnInstances, AnExistingColumnIsFoundAndTakesTheId)
{
    SubMat *block = keep(IE_GetSubMatFromInstElem(block_));
    ASSERT_NE(block, nullptr);
    // Put into the submatrix directly, with no instance standing for it. The instance made next
    // has the same name, which is how the getter comes to it.
    LocalColumn *stored = column_in(block, "Speed", {1, 2});
    InstElem *own = column_instance(80, "Speed");
    LocalColumn *column = keep(IE_GetLocalColumnFromInstElem(own));
    EXPECT_EQ(column, stored);
    EXPECT_EQ(whole(stored->id), 80);
    EXPECT_EQ(SM_GetCount(block), 1);

    // Through the quantity: the submatrix named like the instance's
    // submatrix instance under the quantity's measurement.
    LocalColumn *other = column_in(block, "Other", {1, 2});
    InstElem *loose = instance(columns_, 81, "Other");
    set(loose, "Quantity", 30);
    ERR_Reset();
    column = keep(IE_GetLocalColumnFromInstElem(loose));
    EXPECT_EQ(column, nullptr) << "no submatrix instance to name the submatrix";
    EXPECT_EQ(last_report(), (Reported{AO_NOT_FOUND, "Local column from instance Other with Id 81"}));
    (void)other;

    InstElem *quantity = instance(quantities_, 7, "q");
    expect_failing_calls({
        failing_call(
            "other element", [&] { return IE_GetLocalColumnFromInstElem(quantity); }, nullptr, AO_NO_LCC_BASEELEM, " "),
    });
}

// A submatrix made for its instance takes over the columns of its
// AoLocalColumn successors from the submatrix that held them, and says so
// (at trace level above 3) when their number of values is not its number
// of rows.
TEST_F(LocalColumnInstances, AMadeSubmatrixTakesOverTheColumnsOfItsColumnInstances)
{
    MeasurementStore::blocks = {{1, "old", 0, 3}};
    SubMat *old = keep(IE_GetSubMat(run_, 0));
    ASSERT_NE(old, nullptr);
    // Three values, while the block is given 2 rows below; this difference is what the trace must
    // mention.
    LocalColumn *held = column_in(old, "Temp", {1, 2, 3});
    InstElem *own = column_instance(95, "Temp");
    InstAttr *values = IE_GetInstAttrByName(own, "Values", 0);
    // The attribute's value is the column object itself, still sitting in "old". Through it the
    // column is reached and moved when the submatrix for the block is made.
    ASSERT_TRUE(IA_SetValueObject(values, held));
    releaseRef(values);
    set(block_, "Rows", 2);

    SubMat *block = nullptr;
    // The kernel gets from a submatrix instance to its column instances through this relation
    // between the two elements. It is needed only for the call in the block and is removed
    // straight after it.
    ASSERT_TRUE(AE_AddSuccessor(submatrices_, columns_));
    {
        // Level 4 is the lowest at which the note is written. Level and capture last only for this
        // block.
        DebugLevel level(4);
        TraceCapture trace;
        block = keep(IE_GetSubMatFromInstElem(block_));
        EXPECT_TRUE(AE_RemoveSuccessor(submatrices_, columns_));
        EXPECT_NE(trace.text().find("Number of values of the submatrix block don't match the number of values with "
                                    "the column Temp\n"),
                  std::string::npos)
            << trace.text();
    }
    ASSERT_NE(block, nullptr) << last_report();
    // The block matches "old" neither by unique id nor by name, so a submatrix is made for it.
    EXPECT_NE(block, old);
    EXPECT_EQ(held->subMat, block) << "moved into the made submatrix";
    EXPECT_EQ(SM_GetCount(old), 0);
    EXPECT_EQ(SM_GetCount(block), 1);
    EXPECT_EQ(ivrel::more_of(own).sourceObj, held);
    EXPECT_EQ(held->ownInstance, own);
}

// Through the quantity: a submatrix instance without measurement names the
// submatrix under the measurement that is the quantity's father.
TEST_F(LocalColumnInstances, AColumnIsFoundUnderTheQuantitysMeasurement)
{
    MeasurementStore::blocks = {{1, "block", 0, 2}};
    SubMat *block = keep(IE_GetSubMat(run_, 0));
    ASSERT_NE(block, nullptr);
    LocalColumn *stored = column_in(block, "Speed", {1, 2});
    // Only the name of this instance is used. The way goes from the column instance to submatrix
    // instance 21, which has no measurement, then to quantity 30, its measurement 5, the submatrix
    // called "block" there, and the column "Speed" in it.
    InstElem *unattached = instance(submatrices_, 21, "block");  // refers to no measurement
    InstElem *own = instance(columns_, 96, "Speed");
    set(own, "Submatrix", 21);
    set(own, "Quantity", 30);
    LocalColumn *column = keep(IE_GetLocalColumnFromInstElem(own));
    EXPECT_EQ(column, stored) << last_report();
    EXPECT_EQ(whole(stored->id), 96);
    EXPECT_EQ(SM_GetCount(block), 1) << "found, not made";
    (void)unattached;
}

// A column without submatrix finds it through its own instance's father,
// else by the name it remembers under its quantity's measurement.
TEST_F(LocalColumnInstances, AColumnFindsItsSubmatrixThroughItsInstances)
{
    InstElem *own = column_instance(90, "Temp");
    LocalColumn *column = keep(LC_Create("Temp", DT_LONG, 0, nullptr));
    // The column has no submatrix and no values, only this link. LC_GetSubMat follows it to the
    // column instance, on to submatrix instance 20, and has the submatrix made for that one.
    ASSERT_TRUE(LC_SetVirtualInstElem(column, own));
    SubMat *found = keep(LC_GetSubMat(column));
    ASSERT_NE(found, nullptr) << last_report();
    EXPECT_EQ(ivrel::more_of(block_).sourceObj, found);
    // The name is noted on the column as it is found; the second half of the test relies on such a
    // name alone.
    EXPECT_STREQ(column->subMatName, "block");
    // Taken off by hand, because TearDown clears this link only for a column that an instance has
    // as its source object.
    LC_SetVirtualInstElem(column, nullptr);

    LocalColumn *loose = keep(LC_Create("Temp", DT_LONG, 0, nullptr));
    // The second way: no instance, but a remembered name and a quantity. Quantity 30 leads to
    // measurement 5, whose submatrix "block" is the one found above. The column named "alone" has
    // neither and gets null.
    loose->subMatName = strclone("block");
    ASSERT_TRUE(LC_SetMeasurementQty(loose, quantity_));
    EXPECT_EQ(keep(LC_GetSubMat(loose)), found) << last_report();
    LC_SetMeasurementQty(loose, nullptr);
    LocalColumn *alone = keep(LC_Create("alone", DT_LONG, 0, nullptr));
    EXPECT_EQ(LC_GetSubMat(alone), nullptr);
}

// The columns of a measurement quantity across the measurement's
// submatrices, in submatrix and column order.
TEST_F(LocalColumnInstances, TheColumnsOfAMeasurementQuantity)
{
    MeasurementStore::blocks = {{1, "a", 0, 2}, {2, "b", 0, 2}};
    SubMat *a = keep(IE_GetSubMat(run_, 0));
    SubMat *b = keep(IE_GetSubMat(run_, 1));
    LocalColumn *a1 = column_in(a, "Temp", {1, 2});
    LocalColumn *a2 = column_in(a, "Other", {1, 2});
    LocalColumn *b1 = column_in(b, "Temp", {1, 2});
    // Columns belong to a quantity by this link, which is set here by hand since the columns were
    // made without instances.
    LC_SetMeasurementQty(a1, quantity_);
    LC_SetMeasurementQty(b1, quantity_);
    InstElem *elsewhere = instance(quantities_, 31, "Other");
    set(elsewhere, "Measurement", 5);
    // This quantity has the same measurement, so its column is left out of the list because of the
    // quantity and not because of the measurement.
    LC_SetMeasurementQty(a2, elsewhere);

    ObjectList *related = IE_ListRelatedColumnsFromMeq(quantity_);
    ASSERT_NE(related, nullptr) << last_report();
    ASSERT_EQ(related->count, 2);
    EXPECT_EQ(related->objects[0], a1);
    EXPECT_EQ(related->objects[1], b1);
    ObjectListDelete(related);

    // Two ways to have no columns: this quantity has a measurement but no column uses it, and the
    // next has no measurement to search in. Both give null and mark only an event, not an error
    // code.
    InstElem *unused = instance(quantities_, 32, "Unused");
    set(unused, "Measurement", 5);
    InstElem *fatherless = instance(quantities_, 33, "Fatherless");
    ERR_Reset();
    EXPECT_EQ(IE_ListRelatedColumnsFromMeq(unused), nullptr);
    EXPECT_TRUE(only_event()) << last_report();
    ERR_Reset();
    EXPECT_EQ(IE_ListRelatedColumnsFromMeq(fatherless), nullptr);
    EXPECT_TRUE(only_event()) << last_report();
}

}  // namespace

}  // namespace inst_elem_submats_test
