// Running out of memory while instance attributes are made and added to
// instances, and while a new inverse reference gives the instances loaded at
// its target their attribute: each call either does its work or fails with a
// report, and everything a step got is given back (the sanitizer build's leak
// check sees no leak).
#include "allocation_walk.h"

#include "model/application/appl_elem.h"
#include "measurement/columns.h"
#include "instances/inst_attr.h"
#include "instances/inst_elem.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_env.h"
#include "ivrel_env_link.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_service.h"
#include "platform/env.h"
#include "support/test_support.h"
#include "support/unit_model.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace alloc_failure_inst_attr_test {

namespace {

using namespace ivtest::alloc_walk;

// Puts the calls that make, fill, copy, bind and load instance attributes under allocation
// failure. walk hands each test body a number n, and with_failure_at runs one call with it, while
// setup, checks and releases stand outside as plain calls. A truthy result leads to checks of the
// new state, a falsy one mostly to expect_reported and checks that the old state is still there.
// Later steps run on whatever an earlier one left, so they have to cope with a value that was not
// set. Objects made in a pass are released in that pass; the last test alone builds its elements
// once, before the walk.
int32_t references(void *object) { return static_cast<ObjectHeader *>(object)->refCount; }

// An instance without an attribute list counts as 0, so instances whose adds failed can be counted
// like the others.
int32_t attribute_count(InstElem *instance)
{
    return ivrel::instance_attributes(instance) ? COL_GetCount(ivrel::instance_attributes(instance)) : 0;
}

// Only the inverse reference test uses the root and the service; the other tests build objects
// that stand apart from both.
class InstAttrAllocationFailure : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        // The root is read from a catalog, not made empty, because the inverse reference test
        // looks up the base element AoAny and its id attribute there.
        const std::string catalog = ivtest::shipped_model_catalog(dir_);
        root_ = AC_Create(catalog.c_str());
        ASSERT_NE(root_, nullptr);
        service_ = SRV_Create("svc", root_);
        ASSERT_NE(service_, nullptr);
    }
    void TearDown() override
    {
        // The service was created on the root, so it is released first.
        releaseRef(service_);
        releaseRef(root_);
    }

    // A member and not a local of SetUp, so that the directory outlives the root made from it:
    // members go only after TearDown has run.
    ivtest::TempDir dir_{"ivrel-inst-attr-alloc"};
    ivtest::SavedEnv saved_{"IVREL_REGISTRY_USER", "IVREL_REGISTRY_MACHINE"};
    AsamC *root_ = nullptr;
    Service *service_ = nullptr;
};

// Two instances, an attribute made for each and moved from the first to the
// second; then both instances go with their attributes.
TEST_F(InstAttrAllocationFailure, CreateAddAndMove)
{
    walk([&](int64_t n) {
        ApplAttr *applAttr = AA_Create("Voltage", nullptr);
        InstElem *first = IE_Create(nullptr);
        InstElem *second = IE_Create(nullptr);
        // The second round makes an attribute with no name of its own. The cast gives both items
        // the type const char *; with a bare nullptr the type of the list could not be deduced.
        for (const char *name : {"Reading", static_cast<const char *>(nullptr)}) {
            InstAttr *attribute = with_failure_at(n, [&] { return IA_Create(name, applAttr); });
            if (!attribute) {
                expect_reported();
                // A failed creation ends only this round; the other name is still tried in the
                // same pass.
                continue;
            }
            if (with_failure_at(n, [&] { return IE_AddAttribute(first, attribute, TRUE); })) {
                EXPECT_EQ(attribute->owner, first);
                // The second add is a move, since the attribute already belongs to first. It must
                // be all or nothing: after a failure the owner is still first, not null and not
                // second.
                if (with_failure_at(n, [&] { return IE_AddAttribute(second, attribute, TRUE); })) {
                    EXPECT_EQ(attribute->owner, second);
                } else {
                    expect_reported();
                    EXPECT_EQ(attribute->owner, first);
                }
            } else {
                expect_reported();
                EXPECT_EQ(attribute->owner, nullptr);
            }
            // Gives up the test's own reference. From here an attribute lives only if an instance
            // holds it, and one that could not be added is gone, together with its reference to
            // applAttr.
            releaseRef(attribute);
        }
        // Each attribute still held accounts for one reference to applAttr, and the test has one
        // more. With both added the count is 3 and 3 - 1 = 2 attributes; with one lost it is 2 and
        // 2 - 1 = 1. A move that left the attribute in both lists would break the sum.
        EXPECT_EQ(attribute_count(first) + attribute_count(second), references(applAttr) - 1);
        releaseRef(first);
        releaseRef(second);
        // The instances took their attributes with them, so only the reference from AA_Create is
        // left.
        EXPECT_EQ(references(applAttr), 1);
        releaseRef(applAttr);
    });
}

// Left refers to Right without inverse; Right has two loaded instances.  A
// successful run gives each its attribute of the new inverse; a failed one
// reports, and an instance has that attribute or none.
TEST_F(InstAttrAllocationFailure, InverseReferenceForLoadedInstances)
{
    walk([&](int64_t n) {
        Environment *env = ENV_Create("Provisional", service_);
        // Adds an element with an id attribute to the environment and returns a borrowed pointer:
        // the environment holds the element, so the pointer is good until env is released at the
        // end of the pass.
        auto element = [&](const char *name) {
            BaseElem *base = AC_GetBaseElemByName(root_, "AoAny");
            ApplElem *e = AE_Create(name, base);
            BaseAttr *id = BE_GetBaseAttrByName(base, "id", 1);
            ApplAttr *attr = AA_Create("Id", id);
            AE_AddAttribute(e, attr, TRUE);
            releaseRef(attr);
            releaseRef(id);
            releaseRef(base);
            ENV_AddApplElem(env, e);
            releaseRef(e);
            return e;
        };
        element("Plant");
        ApplElem *left = element("Left");
        ApplElem *right = element("Right");
        // The test keeps its reference to r past the linking, to ask it for its inverse
        // afterwards.
        ApplRef *r = AR_Create("to_right", "Right");
        ApplAttr *attr = AA_Create("to_right", nullptr);
        AA_SetDataType(attr, DT_LONG);
        AA_SetReference(attr, r);
        AE_AddAttribute(left, attr, TRUE);
        releaseRef(attr);
        // Linking has to wait until all elements are in the environment, because the reference
        // gives its target only by the name "Right".
        ASSERT_TRUE(ENV_LinkApplElems(env));
        // The pool is made by hand, so that Right has instances in memory without a driver to load
        // them.
        ivrel::set_list(right, right->pool, COL_Create("Right"));
        DetachObject(right->pool);
        InstElem *instances[2];
        for (InstElem *&instance : instances) {
            instance = IE_Create(right);
            COL_AppendObject(right->pool, instance, TRUE);
        }

        const ivbool done = with_failure_at(n, [&] { return ENV_CreateInverseReference(env); });
        if (!done)
            expect_reported();
        // After a failed run there may be no inverse, and bound is then null.
        ApplRef *inverse = AR_GetInvReference(r);
        ApplAttr *bound = inverse ? AR_GetApplAttr(inverse) : nullptr;
        for (InstElem *instance : instances) {
            const int32_t count = attribute_count(instance);
            if (done) {
                EXPECT_EQ(count, 1);
            }
            // A failed run may stop between the two instances, leaving one with the attribute and
            // the other without. Two attributes on one instance would be wrong in either case.
            ASSERT_LE(count, 1);
            if (count == 1) {
                auto *added = static_cast<InstAttr *>(COL_MoveAbsolute(ivrel::instance_attributes(instance), 0));
                // This holds for failed runs too: an instance may keep its new attribute only if
                // the inverse it belongs to is still in place. If the inverse were undone beneath
                // it, bound would be null and the check would fail.
                EXPECT_EQ(added->applAttr, bound);
                EXPECT_EQ(added->owner, instance);
                releaseRef(added);
            }
            releaseRef(instance);
        }
        releaseRef(bound);
        releaseRef(inverse);
        releaseRef(r);
        releaseRef(env);
    });
}

// Values written as pointers, structs and texts, read as structs and
// texts, names, cards, copies and units of an attribute without owner: each
// call does its work or fails with a report and leaves the value it had.
TEST_F(InstAttrAllocationFailure, ValuesNamesCardsAndCopies)
{
    walk([&](int64_t n) {
        InstAttr *text = IA_Create("Text", nullptr);
        // The type is set before the value because IA_SetValue takes an untyped pointer and
        // depends on the data type to read it.
        IA_SetDataType(text, DT_STRING);
        IA_SetValue(text, "before");
        // To pass, the call must have the new text in hand before it lets go of the old one.
        if (!with_failure_at(n, [&] { return IA_SetValue(text, "after"); })) {
            expect_reported();
            EXPECT_STREQ(static_cast<const char *>(IA_GetValue(text)), "before");
        }
        const ValueStruct one{DT_STRING, 1, const_cast<char *>("struct")};
        if (!with_failure_at(n, [&] { return IA_SetValueStruct(text, &one); }))
            expect_reported();
        if (!with_failure_at(n, [&] { return IA_SetName(text, "Renamed"); }))
            expect_reported();
        // The text returned is the caller's to free, and null means failure. The same goes for
        // IA_GetValueEnumString and for IA_GetName with FALSE.
        if (char *shown = with_failure_at(n, [&] { return IA_GetValueString(text); }))
            std::free(shown);
        else
            expect_reported();
        if (char *shown = with_failure_at(n, [&] { return IA_GetValueEnumString(text); }))
            std::free(shown);
        else
            expect_reported();
        // The result is dropped and no report is asked for; the step only has to get through
        // without a crash or a leak.
        ivtest::trace_text([&] { with_failure_at(n, [&] { return IA_Print(text); }); });
        if (char *name = with_failure_at(n, [&] { return IA_GetName(text, FALSE); }))
            std::free(name);
        else
            expect_reported();
        if (InstAttr *copy = with_failure_at(n, [&] { return IA_Copy(text); })) {
            EXPECT_EQ(IA_Compare(copy, text), 0);
            // Values that differ: the report names both texts, or what
            // could be made of them.
            IA_SetValue(copy, "other");
            // The answer must be 1 in every pass. Lack of memory may cost the report some of its
            // text, but must not make two different values look equal.
            EXPECT_EQ(with_failure_at(n, [&] { return IA_Compare(copy, text); }), 1);
            releaseRef(copy);
        } else {
            expect_reported();
        }
        InstAttr *blob = IA_Create("Blob", nullptr);
        IA_SetDataType(blob, DT_BLOB);
        char header[] = "header";
        unsigned char bytes[] = {1, 2, 3};
        // The lengths are explicit: 6 covers the letters of "header" without the closing zero of
        // the array, and 3 covers the bytes.
        const BlobRecord record{6, header, 3, bytes};
        if (!with_failure_at(n, [&] { return IA_SetValue(blob, &record); }))
            expect_reported();
        // Runs even if the value could not be set, so a blob without a value must also copy and
        // compare equal.
        if (InstAttr *copy = with_failure_at(n, [&] { return IA_Copy(blob); })) {
            EXPECT_EQ(IA_Compare(copy, blob), 0);
            releaseRef(copy);
        } else {
            expect_reported();
        }
        releaseRef(blob);
        InstAttr *number = IA_Create("Number", nullptr);
        IA_SetDataType(number, DT_DOUBLE);
        if (with_failure_at(n, [&] { return IA_SetValueString(number, "2.5"); }))
            EXPECT_EQ(*static_cast<const double *>(IA_GetValue(number)), 2.5);
        else
            expect_reported();
        releaseRef(number);

        InstAttr *sequence = IA_Create("Seq", nullptr);
        IA_SetDataType(sequence, DS_LONG);
        const int32_t values[] = {1, 2, 3};
        const ValueStruct three{DS_LONG, 3, const_cast<int32_t *>(values)};
        // The sequence had no value before this call, so after a failure it must still have none,
        // not a partly filled one.
        if (with_failure_at(n, [&] { return IA_SetValueStruct(sequence, &three); })) {
            EXPECT_EQ(IA_GetLength(sequence), 3);
        } else {
            expect_reported();
            EXPECT_EQ(IA_GetValue(sequence), nullptr);
        }
        if (!with_failure_at(n, [&] { return IA_SetValueString(sequence, "4 5"); }))
            expect_reported();
        if (ValueStruct *got = with_failure_at(n, [&] { return IA_GetValueStruct(sequence); }))
            std::free(got);
        else
            expect_reported();
        {
            // More values by a count raised first: a copy that fails keeps
            // the values held, and readers take no more than those.
            InstAttr *raised = IA_Create("Raised", nullptr);
            IA_SetDataType(raised, DS_DOUBLE);
            const double held[] = {1, 2, 3};
            const double more[] = {1, 2, 3, 4, 5};
            // IA_SetValue gets a bare pointer, so the length set before it says how many doubles
            // to read: 3 from held, then 5 from more. An array shorter than the length would be
            // read past its end.
            IA_SetLength(raised, 3);
            IA_SetValue(raised, held);
            IA_SetLength(raised, 5);
            if (!with_failure_at(n, [&] { return IA_SetValue(raised, more); })) {
                expect_reported();
                // The two counts now differ: the length says 5, but only 3 values are held. A
                // reader that went by the length would run two doubles past the block, so the
                // struct, the copy and the text below must go by what is held.
                EXPECT_EQ(IA_GetLength(raised), 5);
                if (ValueStruct *got = IA_GetValueStruct(raised)) {
                    EXPECT_EQ(got->count, 3);
                    std::free(got);
                }
                if (InstAttr *copy = with_failure_at(n, [&] { return IA_Copy(raised); })) {
                    EXPECT_EQ(IA_Compare(copy, raised), 0);
                    releaseRef(copy);
                } else {
                    expect_reported();
                }
                if (char *shown = with_failure_at(n, [&] { return IA_GetValueString(raised); }))
                    std::free(shown);
                else
                    expect_reported();
            }
            releaseRef(raised);
        }

        // TRUE hands the block to the attribute, but only if the call succeeds. It is therefore
        // freed here in the failure branch alone; a free after success would be a second one when
        // the attribute goes.
        auto *word = static_cast<char *>(std::malloc(4));
        if (!with_failure_at(n,
                             [&] { return IA_SetCard(sequence, "owned", reinterpret_cast<intptr_t>(word), TRUE); })) {
            expect_reported();
            std::free(word);  // still the caller's
        } else {
            EXPECT_EQ(IA_GetCard(sequence, "owned"), reinterpret_cast<intptr_t>(word));
        }
        if (!with_failure_at(n, [&] { return IA_SetUnit(sequence, "mm"); }))
            expect_reported();
        // The copy is taken with the card and the unit in place and released before its source. If
        // both took themselves for owners of the same card block, it would be freed twice.
        if (InstAttr *copy = with_failure_at(n, [&] { return IA_Copy(sequence); })) {
            EXPECT_EQ(IA_Compare(copy, sequence), 0);
            releaseRef(copy);
        } else {
            expect_reported();
        }
        releaseRef(sequence);
        releaseRef(text);
    });
}

// Values written, checked and read in units of an environment's unit
// element.
TEST_F(InstAttrAllocationFailure, ValuesInUnits)
{
    walk([&](int64_t n) {
        auto model = std::make_unique<ivtest::UnitModel>();
        const T_LONGLONG m = model->add(1, "m", 1.0, 0.0, 100);
        // The factor leads to metres: 1000 mm * 0.001 = 1 m.
        const T_LONGLONG mm = model->add(2, "mm", 0.001, 0.0, 100);
        ApplElem *part = AE_Create("Part", nullptr);
        ApplAttr *applAttr = AA_Create("Length", nullptr);
        AA_SetDataType(applAttr, DT_DOUBLE);
        AA_SetUnitId(applAttr, m.low, m.high);
        AA_SetUnique(applAttr, TRUE);
        AE_AddAttribute(part, applAttr, TRUE);
        ENV_AddApplElem(model->environment, part);
        // Set by hand, as the test runs no load for this element.
        part->flags |= ivrel::kAeLoaded | ivrel::kAeAllLoaded;
        InstElem *instance = IE_Create(part);
        InstAttr *length = IA_Create(nullptr, applAttr);
        // The attribute reaches the units through its owner: instance, then part, then the model's
        // environment. The chain must be complete before the first conversion.
        IE_AddAttribute(instance, length, TRUE);
        const double thousand = 1000.0;
        // The value is given in mm and held in the attribute's unit m, so 1000.0 is read back as
        // 1.0, and 2000.0 in the checked write below as 2.0.
        if (with_failure_at(n, [&] { return IA_SetValueInUnit(length, &thousand, mm); })) {
            EXPECT_DOUBLE_EQ(*static_cast<const double *>(IA_GetValue(length)), 1.0);
        } else {
            expect_reported();
        }
        const double twice = 2000.0;
        if (with_failure_at(n, [&] { return IA_SetValueInUnitCheck(length, &twice, mm); })) {
            EXPECT_DOUBLE_EQ(*static_cast<const double *>(IA_GetValue(length)), 2.0);
        } else {
            expect_reported();
        }
        // The converted value comes in a block of its own, which the caller frees; the text from
        // IA_GetUnit below is not freed here.
        if (void *inMm = with_failure_at(n, [&] { return IA_GetValueInUnit(length, mm); }))
            std::free(inMm);
        else
            expect_reported();
        IA_SetUnitId(length, mm);
        if (!with_failure_at(n, [&] { return IA_GetUnit(length); }))
            expect_reported();
        releaseRef(length);
        releaseRef(instance);
        releaseRef(applAttr);
        releaseRef(part);
        // The model goes last, because its environment still holds part.
        model.reset();
    });
}

}  // namespace

namespace {

// Attributes bound to a local column read and write the column, values set
// from objects, and a sequence reference's ids loaded by one selection:
// each call does its work or fails with a report, and nothing leaks.
TEST_F(InstAttrAllocationFailure, BoundValuesObjectsAndLoads)
{
    ApplElem *element = AE_Create("Columns", nullptr);
    ApplElem *parts = AE_Create("Parts", nullptr);
    std::vector<BaseAttr *> bases;
    std::vector<ApplAttr *> attributes;
    // The test's references are collected in the two vectors and released after the walk; the
    // pointer returned is borrowed from there. Without a base name the attribute gets no base
    // attribute.
    auto add = [&](ApplElem *e, const char *name, const char *baseName, DataType type) {
        BaseAttr *b = baseName ? BA_Create(baseName) : nullptr;
        if (b)
            bases.push_back(b);
        ApplAttr *a = AA_Create(name, b);
        attributes.push_back(a);
        AA_SetDataType(a, type);
        AE_AddAttribute(e, a, TRUE);
        return a;
    };
    // The order of these calls fixes the positions used in the walk: Id 0, Values 1, Flags 2,
    // Global 3, Number 4, Many 5. An attribute put in between would shift the at(...) calls below.
    add(element, "Id", "id", DT_LONG);
    add(element, "Values", "values", DS_DOUBLE);
    add(element, "Flags", "flags", DS_SHORT);
    add(element, "Global", "global_flag", DT_SHORT);
    add(element, "Number", nullptr, DT_DOUBLE);
    ApplAttr *many = add(element, "Many", nullptr, DS_LONGLONG);
    add(parts, "Id", "id", DT_LONGLONG);
    ApplRef *reference = AR_Create("Many", "Parts");
    // The target is set directly, since these elements are in no environment that could link them
    // by name.
    AR_SetTargetApplElem(reference, parts);
    const RelationRange manyRange{0, 0xFFFF}, oneRange{0, 1};
    AR_SetRelationRange(reference, &manyRange);
    AR_SetInvRelationRange(reference, &oneRange);
    AA_SetReference(many, reference);
    parts->flags |= ivrel::kAeLoaded | ivrel::kAeAllLoaded;
    walk([&](int64_t n) {
        InstElem *instance = IE_Create(element);
        for (int32_t i = 0; i < AE_GetApplAttrCount(element); ++i) {
            ApplAttr *a = AE_GetApplAttrByPos(element, i);
            InstAttr *value = IA_Create(nullptr, a);
            releaseRef(a);
            IE_AddAttribute(instance, value, TRUE);
            releaseRef(value);
        }
        IE_SetStored(instance, TRUE);
        // The pointer returned is borrowed and good only while the instance holds the attribute,
        // so at must not be used after the instance is released.
        auto at = [&](int32_t position) {
            InstAttr *attribute = IE_GetInstAttrByPos(instance, position);
            releaseRef(attribute);  // the instance holds it
            return attribute;
        };
        const double raw[] = {1, 2, 3};
        // One column of three values is given to the attributes at positions 1, 2 and 3, which
        // differ in type and base attribute. The test keeps its own reference until after the
        // instance is released.
        LocalColumn *column = LC_Create("c", DT_DOUBLE, 3, raw);
        column->state |= ivrel::lc::kLinked;
        for (int32_t position : {1, 2, 3}) {
            if (!with_failure_at(n, [&] { return IA_SetValueObject(at(position), column); }))
                expect_reported();
        }
        for (int32_t position : {1, 2, 3}) {
            if (char *text = with_failure_at(n, [&] { return IA_GetValueString(at(position)); }))
                std::free(text);
            else
                expect_reported();
            // Null is accepted here without asking for a report, unlike for the text and the copy;
            // the same holds for IA_GetValueInUnit below.
            if (ValueStruct *value = with_failure_at(n, [&] { return IA_GetValueStruct(at(position)); }))
                std::free(value);
            if (void *copy = with_failure_at(n, [&] { return IA_GetValueInUnit(at(position), T_LONGLONG{}); }))
                std::free(copy);
            if (InstAttr *copy = with_failure_at(n, [&] { return IA_Copy(at(position)); }))
                releaseRef(copy);
            else
                expect_reported();
        }
        // One flag for each of the column's three values; the call gets no count, only the
        // pointer.
        const int16_t flags[] = {15, 0, 15};
        if (!with_failure_at(n, [&] { return IA_SetValue(at(2), flags); }))
            expect_reported();

        const double number = 2.5;
        Generic *generic = GEN_Create(DT_DOUBLE, &number, nullptr);
        if (with_failure_at(n, [&] { return IA_SetValueObject(at(4), generic); }))
            EXPECT_EQ(*static_cast<const double *>(IA_GetValue(at(4))), 2.5);
        else
            expect_reported();
        GEN_Delete(generic);

        InstAttr *ids = at(5);
        // Without the loaded flag IA_LoadObject has work to do. Parts is marked as loaded and has
        // no instances, so a successful load gives 0 ids.
        ids->flags &= ~ivrel::kIaLoaded;
        if (with_failure_at(n, [&] { return IA_LoadObject(ids); }))
            EXPECT_EQ(IA_GetLength(ids), 0);
        else
            expect_reported();
        // Checked after success and failure alike. Parts is shared by all passes, so a selection
        // left on it would carry over into the next one.
        EXPECT_EQ(parts->selection, nullptr) << "the element's selection comes back";

        releaseRef(instance);
        releaseRef(column);
        DetachObjects(nullptr);
    });
    releaseRef(reference);
    releaseRef(parts);
    releaseRef(element);
    // The elements have dropped their own references by now; these are the ones add collected.
    for (ApplAttr *a : attributes)
        releaseRef(a);
    for (BaseAttr *b : bases)
        releaseRef(b);
}

}  // namespace

}  // namespace alloc_failure_inst_attr_test
