// The selection record: building it (condition items, selected attributes,
// result columns, group-by attributes, sort orders, joins), reading it as a
// storage driver does, its cursors, its release, and the join-definition
// records of the extended query.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "objects/kind_ops.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_datatypes.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_selection.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence.h"
#include "ivrel_stream.h"
#include "ivrel_variable.h"
#include "support/test_support.h"

namespace selection_test {

namespace {

using ivtest::expect_failing_calls;
using ivtest::failing_call;
using ivtest::last_report;
using ivtest::Reported;

// The reference count of an object (the Generic keeps it one field later).
int32_t count_of(void *object)
{
    // The kind decides which header struct the object has, so it is read before the cast.
    if (getObjType(object) == OBJ_GENERIC)
        return static_cast<GenericObjectHeader *>(object)->refCount;
    return static_cast<ObjectHeader *>(object)->refCount;
}

// The selection's name as the operations table gives it.
std::string name_of(Selection *selection)
{
    const char *name = ivrel::kind_ops(OBJ_SELECTION)->name(selection);
    return name ? name : "<none>";
}

// The names of the condition items a full SEL_GetNext walk gives ("-" for
// an operator item).
std::vector<std::string> walk(Selection *selection)
{
    std::vector<std::string> names;
    // The walk starts wherever the SEL_GetNext cursor stands, so after a reader that stopped half
    // way it gives just the rest. The null that ends the loop also puts the cursor back to the
    // top, which is why two walks in a row give the same names.
    while (SelectionItem *item = SEL_GetNext(selection))
        names.push_back(item->attrName ? item->attrName : "-");
    return names;
}

// Two elements of an environment, Meas and Chan, with ids, plain attributes
// and a pair of references between them.
class SelectionTest : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        env_ = ENV_Create("env", nullptr);
        // The ids are chosen for the selected-attribute checks: 7 stays a small number when
        // widened to 64 bits, while -3 shows whether the sign is kept.
        meas = element("Meas", 7);
        chan = element("Chan", -3);
        name = attribute(meas, "Name", DT_STRING);
        value = attribute(meas, "Value", DT_DOUBLE);
        chanName = attribute(chan, "Name", DT_STRING);
        // The names make the two references a pair: "channels" leads from Meas to Chan and "meas"
        // from Chan back to Meas. The join test relies on one being found as the inverse of the
        // other.
        channels = AR_Create("channels", "Chan");
        back = AR_Create("meas", "Meas");
        reference_attribute(meas, "channels", DS_LONGLONG, channels);
        reference_attribute(chan, "meas", DT_LONGLONG, back);
        AR_SetTargetApplElem(channels, chan);
        AR_SetTargetApplElem(back, meas);
        selection = SEL_Create("query");
        ASSERT_NE(selection, nullptr);
        // Drops reports left by building the model, so that a test sees just its own.
        ERR_Reset();
    }
    void TearDown() override
    {
        // A test that deletes the selection itself sets the pointer to null, which keeps it from
        // being deleted twice. The selection goes before the references and the environment that
        // its entries may point into.
        if (selection)
            SEL_Delete(selection);
        releaseRef(channels);
        releaseRef(back);
        releaseRef(env_);
    }

    ApplElem *element(const char *elementName, int32_t id)
    {
        ApplElem *e = AE_Create(elementName, nullptr);
        AE_SetId(e, id);
        ENV_AddApplElem(env_, e);
        // The environment now keeps the element alive and the returned pointer is borrowed: it
        // holds as long as env_ does, and the tests must not release it.
        releaseRef(e);
        return e;
    }
    static ApplAttr *attribute(ApplElem *e, const char *attrName, DataType type)
    {
        ApplAttr *a = AA_Create(attrName, nullptr);
        AA_SetDataType(a, type);
        AE_AddAttribute(e, a, TRUE);
        // The element's list is the attribute's one holder after this. A fresh attribute therefore
        // counts 1, the base of the count checks in the tests below.
        releaseRef(a);
        return a;
    }
    static void reference_attribute(ApplElem *e, const char *attrName, DataType type, ApplRef *ref)
    {
        // Unlike attribute(), this one returns nothing: the tests reach the reference through
        // channels or back, of which the fixture keeps its own creation references until TearDown.
        ApplAttr *a = AA_Create(attrName, nullptr);
        AA_SetDataType(a, type);
        AA_SetReference(a, ref);
        AE_AddAttribute(e, a, TRUE);
        releaseRef(a);
    }
    static Sequence *longs(std::initializer_list<int32_t> values)
    {
        const std::vector<int32_t> v(values);
        return SEQ_Create(DT_LONG, static_cast<int32_t>(v.size()), v.data(), nullptr, 0);
    }

    Environment *env_ = nullptr;
    // Borrowed pointers: the elements live in env_ and the attributes in their elements.
    ApplElem *meas = nullptr, *chan = nullptr;
    ApplAttr *name = nullptr, *value = nullptr, *chanName = nullptr;
    // These hold the fixture's own references, given back in TearDown after the selection is gone.
    ApplRef *channels = nullptr, *back = nullptr;
    Selection *selection = nullptr;
};

TEST_F(SelectionTest, EveryOperationChecksItsSelectionAndItsArguments)
{
    Variable *other = VAR_Create("v");
    // A variable passed off as a selection. An operation has to check the kind in the object
    // header before it reads any selection field, or it would read the variable's memory as one.
    auto *wrong = reinterpret_cast<Selection *>(other);
    // The list functions begin this text with a capital letter and the other operations with a
    // small one. The texts are compared exactly, so both forms are needed.
    const std::string lower = "expected: SEL, input: " + std::to_string(OBJ_VARIABLE);
    const std::string upper = "Expected: SEL, input: " + std::to_string(OBJ_VARIABLE);
    Sequence *values = longs({1});
    const std::string elementWrong = "expected: AR, input: " + std::to_string(OBJ_APPLELEM);
    const std::string genericWrong = "expected: SEQ, input: " + std::to_string(OBJ_GENERIC);
    const SelectOrder noAttribute{nullptr, 1};
    Variable *textVariable = VAR_Create("text");
    Generic *text = GEN_Create(DT_STRING, "abc", nullptr);
    VAR_SetValue(textVariable, text, TRUE);
    // The variable keeps the text alive from here. Its value is then a Generic, which
    // SEL_AppendAttrValues refuses because a result column needs a sequence.
    releaseRef(text);
    // The rows give a label, the call, the expected result, the error code and the report's text.
    // A missing attribute in SEL_AppendSelectedAttrAggr is reported under the name of the
    // AggrUnitId variant, while SEL_AppendSelectedAttr reports under its own name.
    expect_failing_calls({
        failing_call(
            "Copy", [] { return SEL_Copy(nullptr); }, nullptr, AO_NO_OBJECT, "Selection"),
        failing_call(
            "Delete", [&] { return SEL_Delete(wrong); }, FALSE, AO_WRONG_OBJECT, lower.c_str()),
        failing_call(
            "AppendItem", [&] { return SEL_AppendItem(wrong, "a", 1, nullptr); }, FALSE, AO_WRONG_OBJECT,
            lower.c_str()),
        failing_call(
            "GetCount", [&] { return SEL_GetCount(wrong); }, 0, AO_WRONG_OBJECT, lower.c_str()),
        failing_call(
            "GetNext", [] { return SEL_GetNext(nullptr); }, nullptr, AO_NO_OBJECT, "Selection"),
        failing_call(
            "GetHowMany", [&] { return SEL_GetHowMany(wrong); }, 0, AO_WRONG_OBJECT, lower.c_str()),
        failing_call(
            "ListSelectedAttr", [&] { return SEL_ListSelectedAttr(wrong); }, nullptr, AO_WRONG_OBJECT, upper.c_str()),
        failing_call(
            "ListGroupAttr", [&] { return SEL_ListGroupAttr(wrong); }, nullptr, AO_WRONG_OBJECT, upper.c_str()),
        failing_call(
            "ListAttrValues", [] { return SEL_ListAttrValues(nullptr); }, nullptr, AO_NO_OBJECT, "Selection"),
        failing_call(
            "SelectedAttrAggrUnitId",
            [&] { return SEL_AppendSelectedAttrAggrUnitId(selection, 0, 0, nullptr, 0, 0, 0, "x"); }, FALSE,
            AO_WRONG_ARGUMENTS, "Attribute at SEL_AppendSelectedAttrAggrUnitId"),
        failing_call(
            "SelectedAttr", [&] { return SEL_AppendSelectedAttr(selection, nullptr); }, FALSE, AO_WRONG_ARGUMENTS,
            "Attribute at SEL_AppendSelectedAttr"),
        failing_call(
            "SelectedAttrAggr", [&] { return SEL_AppendSelectedAttrAggr(selection, 0, 0, nullptr, 1, "x"); }, FALSE,
            AO_WRONG_ARGUMENTS, "Attribute at SEL_AppendSelectedAttrAggrUnitId"),
        failing_call(
            "SelectedAttrUnitId", [&] { return SEL_AppendSelectedAttrUnitId(selection, nullptr, 1, 0); }, FALSE,
            AO_WRONG_ARGUMENTS, "Attribute at SEL_AppendSelectedAttrUnitId"),
        failing_call(
            "SelectedAttrValueUnitId",
            [&] { return SEL_AppendSelectedAttrValueUnitId(selection, 0, 0, nullptr, "c", 6, nullptr, 0, 0); }, FALSE,
            AO_WRONG_ARGUMENTS, "Attribute at SEL_AppendSelectedAttrValueUnitId"),
        failing_call(
            "SelectedAttrValue", [&] { return SEL_AppendSelectedAttrValue(selection, 0, 0, nullptr, "c", 6, nullptr); },
            FALSE, AO_WRONG_ARGUMENTS, "Attribute at SEL_AppendSelectedAttrValue"),
        failing_call(
            "AttrValues", [&] { return SEL_AppendAttrValues(selection, nullptr); }, FALSE, AO_WRONG_ARGUMENTS,
            "Variable at SEL_AppendAttrValues"),
        failing_call(
            "GroupAttr", [&] { return SEL_AppendGroupAttr(selection, nullptr); }, FALSE, AO_WRONG_ARGUMENTS,
            "Attribute at SEL_AppendGroupAttr"),
        failing_call(
            "JoinDef", [&] { return SEL_AppendJoinDef(selection, nullptr, 0, 0); }, FALSE, AO_WRONG_ARGUMENTS,
            "Attribute at SEL_AppendJoinDef"),
        failing_call(
            "JoinDef of no reference",
            [&] { return SEL_AppendJoinDef(selection, reinterpret_cast<ApplRef *>(meas), 0, 0); }, FALSE,
            AO_WRONG_OBJECT, elementWrong.c_str()),
        failing_call(
            "SortOrder without attribute", [&] { return SEL_AppendSortOrder(selection, &noAttribute); }, FALSE,
            AO_WRONG_ARGUMENTS, "Attribute at SEL_AppendSortOrder"),
        failing_call(
            "AttrValues of a text", [&] { return SEL_AppendAttrValues(selection, textVariable); }, FALSE,
            AO_WRONG_OBJECT, genericWrong.c_str()),
        // Missing arrays: the getters that read one report it with the
        // selection's name.
        failing_call(
            "GetSelectAttrValue", [&] { return SEL_GetSelectAttrValue(selection, 0); }, nullptr, AO_NO_ARRAY, "query"),
        failing_call(
            "GetSelectAttrNext", [&] { return SEL_GetSelectAttrNext(selection); }, nullptr, AO_NO_ARRAY, "query"),
        failing_call(
            "GetSelectAttr", [&] { return SEL_GetSelectAttr(selection, name); }, nullptr, AO_NO_ARRAY, "query"),
        failing_call(
            "GetSelectAttrAggr", [&] { return SEL_GetSelectAttrAggr(selection, name, 1); }, nullptr, AO_NO_ARRAY,
            "query"),
        failing_call(
            "GetJoinDef", [&] { return SEL_GetJoinDef(selection, 0); }, nullptr, AO_NO_ARRAY, "query"),
    });
    // A values object of another kind is refused; a flags stream handed in
    // is taken over also then (the leak check sees it freed).
    EXPECT_FALSE(SEL_AppendSelectedAttrValue(selection, 0, 0, reinterpret_cast<Sequence *>(other), "c", 6,
                                             ShortStreamCreate(2)));
    EXPECT_EQ(last_report().code, AO_WRONG_OBJECT);
    EXPECT_FALSE(SEL_AppendSelectedAttrValue(nullptr, 0, 0, values, "c", 6, ShortStreamCreate(2)));
    // The two arguments are treated differently on failure: the flags stream is consumed, but no
    // reference to the values is kept, so the sequence still counts 1 and stays with the caller.
    EXPECT_EQ(count_of(values), 1);

    // The counts, the sort-order getter and the lists answer a missing
    // array without a report.
    ERR_Reset();
    // Zero and null are ordinary answers here, since a selection without such entries is valid.
    // The getters in the table above report the same state as an error, so a reader should ask for
    // the count first.
    EXPECT_EQ(SEL_GetSelectAttrValueCount(selection), 0);
    EXPECT_EQ(SEL_GetSelectAttrCount(selection), 0);
    EXPECT_EQ(SEL_GetSortOrderCount(selection), 0);
    EXPECT_EQ(SEL_GetJoinDefCount(selection), 0);
    EXPECT_EQ(SEL_GetSortOrder(selection, 0), nullptr);
    EXPECT_EQ(SEL_ListSelectedAttr(selection), nullptr);
    EXPECT_EQ(SEL_ListGroupAttr(selection), nullptr);
    EXPECT_EQ(SEL_ListAttrValues(selection), nullptr);
    EXPECT_FALSE(ERR_isOccured()) << last_report();

    EXPECT_EQ(SEL_GetSortOrderCount(selection), 0);
    EXPECT_EQ(SEL_GetJoinDefCount(selection), 0);
    EXPECT_EQ(SEL_GetSelectAttrValueCount(selection), 0);
    releaseRef(values);
    VAR_Delete(textVariable);
    VAR_Delete(other);
}

TEST_F(SelectionTest, CreateCopyAndPrint)
{
    Sequence *values = longs({1, 2});
    // Fills several parts of the selection and the row limit, so that the empty copy below cannot
    // be explained by an empty source.
    ASSERT_TRUE(SEL_AppendItem(selection, "Name", SELCOND_EQ, nullptr));
    ASSERT_TRUE(SEL_AppendSelectedAttrValue(selection, 0, 0, values, "col", DT_LONG, nullptr));
    ASSERT_TRUE(SEL_AppendJoinDef(selection, channels, 1, 0));
    SEL_SetHowMany(selection, 5);

    // The copy operation gives a new, empty selection of the same name.
    auto *copy = static_cast<Selection *>(reinterpret_cast<ObjectHeader *>(selection)->copy(selection));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, selection);
    EXPECT_EQ(name_of(copy), "query");
    EXPECT_EQ(count_of(copy), 1);
    EXPECT_EQ(SEL_GetCount(copy), 0);
    EXPECT_EQ(SEL_GetSelectAttrValueCount(copy), 0);
    EXPECT_EQ(SEL_GetJoinDefCount(copy), 0);
    EXPECT_EQ(SEL_GetHowMany(copy), 0);
    SEL_Delete(copy);

    // A selection without name.
    Selection *unnamed = SEL_Create(nullptr);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(getObjType(unnamed), static_cast<uint32_t>(OBJ_SELECTION));
    EXPECT_EQ(name_of(unnamed), "<none>");
    EXPECT_EQ(last_report().code, AO_NO_NAME);
    // A copy can also be made of a selection that has no name to pass on.
    Selection *unnamedCopy = SEL_Copy(unnamed);
    EXPECT_EQ(SEL_GetCount(unnamedCopy), 0);
    SEL_Delete(unnamedCopy);
    SEL_Delete(unnamed);

    // Collects the trace lines written while it is in scope. Printing reports success and writes
    // one fixed line, not the content of the selection.
    ivtest::TraceCapture trace;
    EXPECT_TRUE(SEL_Print(selection));
    EXPECT_EQ(trace.calls(), std::vector<std::string>{"SEL_Print: Not implemented\n"});
    releaseRef(values);
}

TEST_F(SelectionTest, TheHeaderOperationsCountAndTheLastReleaseGivesEveryReferenceBack)
{
    auto *header = reinterpret_cast<ObjectHeader *>(selection);
    EXPECT_EQ(header->ObjType, static_cast<uint32_t>(OBJ_SELECTION));
    EXPECT_EQ(header->refCount, 1);

    Generic *operand = GEN_Create(DT_STRING, "x", nullptr);
    Sequence *values = longs({1, 2});
    const SelectOrder order{name, 1};
    struct Held {
        const char *what;
        void *object;
        int32_t before;  // the count before the selection took its reference
    };
    // The counts are read while this table is built, so it has to stand before the first append.
    // Each object goes into one kind of entry, which makes the expected rise exactly 1 and lets
    // the label name the entry that lost or kept a reference.
    const Held held[] = {
        {"operand", operand, count_of(operand)}, {"selected attribute", value, count_of(value)},
        {"values", values, count_of(values)},    {"group-by", chanName, count_of(chanName)},
        {"sort order", name, count_of(name)},    {"join", channels, count_of(channels)},
    };
    // The condition is given by the text "Name", so it takes no reference to the attribute called
    // name; that one is counted for the sort order alone.
    ASSERT_TRUE(SEL_AppendItem(selection, "Name", SELCOND_EQ, operand));
    ASSERT_TRUE(SEL_AppendSelectedAttr(selection, value));
    // The stream is handed over with the call and so is missing from the table of held objects.
    ASSERT_TRUE(SEL_AppendSelectedAttrValue(selection, 7, 0, values, "Value", DT_LONG, ShortStreamCreate(2)));
    ASSERT_TRUE(SEL_AppendGroupAttr(selection, chanName));
    ASSERT_TRUE(SEL_AppendSortOrder(selection, &order));
    ASSERT_TRUE(SEL_AppendJoinDef(selection, channels, SEL_JOIN_OUTER, 0));
    for (const Held &h : held)
        EXPECT_EQ(count_of(h.object), h.before + 1) << h.what;

    // Through the header: one more reference, and a release that is not the
    // last leaves the selection whole.
    EXPECT_TRUE(header->increaseRef(selection));
    EXPECT_EQ(header->refCount, 2);
    EXPECT_TRUE(SEL_IncreaseRef(selection));
    EXPECT_EQ(header->refCount, 3);
    // Despite the name of the pointer, this gives back one reference; the entries are freed when
    // the last one goes.
    EXPECT_TRUE(header->deleteObj(selection));
    EXPECT_TRUE(releaseRef(selection));
    EXPECT_EQ(header->refCount, 1);
    EXPECT_EQ(SEL_GetCount(selection), 1);
    EXPECT_EQ(SEL_GetJoinDefCount(selection), 1);
    for (const Held &h : held)
        EXPECT_EQ(count_of(h.object), h.before + 1) << h.what;
    ivtest::TraceCapture trace;
    EXPECT_TRUE(header->print(selection));
    EXPECT_EQ(trace.calls(), std::vector<std::string>{"SEL_Print: Not implemented\n"});

    // The last release gives back every reference the entries held.
    EXPECT_TRUE(SEL_Delete(selection));
    // Keeps TearDown from deleting it again.
    selection = nullptr;
    // The objects can still be read because the test, an element or the fixture holds each of them
    // besides the selection.
    for (const Held &h : held)
        EXPECT_EQ(count_of(h.object), h.before) << h.what;
    releaseRef(values);
    releaseRef(operand);
}

TEST_F(SelectionTest, ConditionItemsHoldTheirNamesAttributesAndOperands)
{
    Generic *operand = GEN_Create(DT_STRING, "abc*", nullptr);
    Sequence *set = longs({1, 2, 3});
    Generic *nameObject = GEN_Create(DT_STRING, "Value", nullptr);
    // The six items cover the ways to append: by name, as an operator without name, by attribute
    // object, and by a Generic that holds the name as text.
    ASSERT_TRUE(SEL_AppendItem(selection, "Name", SELCOND_LIKE, operand));
    ASSERT_TRUE(SEL_AppendItem(selection, nullptr, SELCOND_AND, nullptr));
    ASSERT_TRUE(SEL_AppendAttrItem(selection, value, SELCOND_INSET, set));
    ASSERT_TRUE(SEL_AppendItem(selection, nullptr, SELCOND_OR, nullptr));
    ASSERT_TRUE(SEL_AppendAttrItem(selection, nameObject, SELCOND_IS_NULL, nullptr));
    ASSERT_TRUE(SEL_AppendAttrItem(selection, nullptr, SELCOND_NOT, nullptr));
    EXPECT_EQ(SEL_GetCount(selection), 6);
    // One reference from the test and one from the item; for the attribute value the first one is
    // its element's.
    EXPECT_EQ(count_of(operand), 2);
    EXPECT_EQ(count_of(set), 2);
    EXPECT_EQ(count_of(value), 2);
    EXPECT_EQ(count_of(nameObject), 2);

    SelectionItem *item = SEL_MoveAbsolute(selection, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->attrName, "Name");
    // An item made from a name carries a string Generic in its attribute field, while one made
    // from an attribute object carries that object. A reader has to check the kind before it casts
    // this field.
    ASSERT_EQ(getObjType(item->attribute), static_cast<uint32_t>(OBJ_GENERIC));
    EXPECT_EQ(GEN_GetDataType(static_cast<Generic *>(item->attribute)), DT_STRING);
    EXPECT_STREQ(static_cast<const char *>(GEN_GetValue(static_cast<Generic *>(item->attribute))), "Name");
    EXPECT_EQ(item->condition, SELCOND_LIKE);
    EXPECT_EQ(item->operand, operand);

    struct Expected {
        int32_t index;
        const char *name;
        void *attribute;
        int32_t condition;
        void *operand;
    };
    // Item 4 was given a Generic: the item keeps that object as its attribute and takes "Value",
    // the text inside it, as its name. The operator items have neither name, attribute nor
    // operand.
    const Expected expected[] = {
        {1, nullptr, nullptr, SELCOND_AND, nullptr}, {2, "Value", value, SELCOND_INSET, set},
        {3, nullptr, nullptr, SELCOND_OR, nullptr},  {4, "Value", nameObject, SELCOND_IS_NULL, nullptr},
        {5, nullptr, nullptr, SELCOND_NOT, nullptr},
    };
    for (const Expected &e : expected) {
        SCOPED_TRACE(e.index);
        item = SEL_MoveAbsolute(selection, e.index);
        ASSERT_NE(item, nullptr);
        if (e.name) {
            EXPECT_STREQ(item->attrName, e.name);
        } else {
            EXPECT_EQ(item->attrName, nullptr);
        }
        EXPECT_EQ(item->attribute, e.attribute);
        EXPECT_EQ(item->condition, e.condition);
        EXPECT_EQ(item->operand, e.operand);
    }
    // The item's name is the selection's own copy.
    EXPECT_NE(SEL_MoveAbsolute(selection, 2)->attrName, AA_GetName(value, TRUE));

    // An attribute object of another kind, or a Generic that holds no text,
    // is refused and leaves the items as they were.
    Generic *number = GEN_Create(DT_LONG, nullptr, nullptr);
    EXPECT_FALSE(SEL_AppendAttrItem(selection, number, SELCOND_EQ, nullptr));
    EXPECT_EQ(last_report(), (Reported{AO_WRONG_DATATYPE, "Expected: DT_STRING, input: DT_LONG"}));
    EXPECT_FALSE(SEL_AppendAttrItem(selection, set, SELCOND_EQ, nullptr));
    EXPECT_EQ(last_report().code, AO_WRONG_OBJECT);
    EXPECT_EQ(SEL_GetCount(selection), 6);
    // The count is unchanged, so the refused call left no reference behind.
    EXPECT_EQ(count_of(set), 2);

    // Clearing frees every item with the references it held.
    EXPECT_TRUE(SEL_ClearItems(selection));
    EXPECT_EQ(SEL_GetCount(selection), 0);
    // With no items there is no top to move to, and the answer is null.
    EXPECT_EQ(SEL_MoveToTop(selection), nullptr);
    EXPECT_EQ(count_of(operand), 1);
    EXPECT_EQ(count_of(set), 1);
    EXPECT_EQ(count_of(value), 1);
    EXPECT_EQ(count_of(nameObject), 1);
    // Clearing leaves a selection that can be filled again; the walk gives the new item and
    // nothing of the old six.
    EXPECT_TRUE(SEL_AppendItem(selection, "after", SELCOND_EQ, nullptr));
    EXPECT_EQ(walk(selection), std::vector<std::string>{"after"});

    releaseRef(number);
    releaseRef(nameObject);
    releaseRef(set);
    releaseRef(operand);
}

TEST_F(SelectionTest, EveryReaderOfASelectionUsedBeforeSeesAllItsConditions)
{
    const std::vector<std::string> all{"A", "-", "B", "-", "C"};
    // The list type is written out because the list mixes text with nullptr. A null name makes an
    // operator item, which walk() shows as "-".
    for (const char *n : std::initializer_list<const char *>{"A", nullptr, "B", nullptr, "C"})
        ASSERT_TRUE(SEL_AppendItem(selection, n, n ? SELCOND_EQ : SELCOND_AND, nullptr));

    // One reader walks the items to the end; the next one (a driver asked
    // again with the same selection) still gets them all.
    EXPECT_EQ(walk(selection), all);
    EXPECT_EQ(walk(selection), all);

    // A reader that stopped half way: the next one starts at the top when it
    // asks for the top first.
    ASSERT_NE(SEL_GetNext(selection), nullptr);
    ASSERT_NE(SEL_GetNext(selection), nullptr);
    // The two calls before have read "A" and "-". Moving to the top also puts the SEL_GetNext
    // cursor back, so the walk gives five names and not just the last three.
    EXPECT_STREQ(SEL_MoveToTop(selection)->attrName, "A");
    EXPECT_EQ(walk(selection), all);

    // The moving cursor is a cursor of its own: walking with SEL_GetNext
    // leaves it where the moves put it.
    EXPECT_STREQ(SEL_MoveAbsolute(selection, 2)->attrName, "B");
    EXPECT_EQ(walk(selection), all);
    // From index 2 two steps on is index 4, "C". Had the walk moved this cursor to the end or the
    // top, the result would be another item or none.
    EXPECT_STREQ(SEL_MoveRelative(selection, 2)->attrName, "C");

    // Items appended after a walk are walked by the next reader.
    ASSERT_TRUE(SEL_AppendItem(selection, "D", SELCOND_EQ, nullptr));
    std::vector<std::string> more = all;
    more.push_back("D");
    EXPECT_EQ(walk(selection), more);

    // Clearing starts the walk at the top of the new items.
    ASSERT_NE(SEL_GetNext(selection), nullptr);
    ASSERT_TRUE(SEL_ClearItems(selection));
    ASSERT_TRUE(SEL_AppendItem(selection, "E", SELCOND_EQ, nullptr));
    EXPECT_EQ(walk(selection), std::vector<std::string>{"E"});
}

TEST_F(SelectionTest, MovesOverTheItems)
{
    for (const char *n : {"A", "B", "C", "D"})
        ASSERT_TRUE(SEL_AppendItem(selection, n, SELCOND_EQ, nullptr));
    struct Move {
        const char *what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        SelectionItem *(*move)(Selection *);
        const char *expected;  // nullptr: no item
    };
    // The rows build on each other, so their order matters. The positions run 0, 2, stay at 2 (4
    // is outside 0 to 3), 3, stay at 3 (-1 is outside), 0, 3, 1, stay twice, 1. A move outside
    // gives null and leaves the cursor alone, so the row after a failed move shows where it stood.
    const Move moves[] = {
        {"top", [](Selection *s) { return SEL_MoveToTop(s); }, "A"},
        {"+2", [](Selection *s) { return SEL_MoveRelative(s, 2); }, "C"},
        {"+2 outside: none, cursor stays", [](Selection *s) { return SEL_MoveRelative(s, 2); }, nullptr},
        {"+1 from where it stayed", [](Selection *s) { return SEL_MoveRelative(s, 1); }, "D"},
        {"-4 outside", [](Selection *s) { return SEL_MoveRelative(s, -4); }, nullptr},
        {"-3", [](Selection *s) { return SEL_MoveRelative(s, -3); }, "A"},
        {"bottom", [](Selection *s) { return SEL_MoveToBottom(s); }, "D"},
        {"absolute 1", [](Selection *s) { return SEL_MoveAbsolute(s, 1); }, "B"},
        {"absolute 4 outside", [](Selection *s) { return SEL_MoveAbsolute(s, 4); }, nullptr},
        {"absolute -1 outside", [](Selection *s) { return SEL_MoveAbsolute(s, -1); }, nullptr},
        {"0 from where it stayed", [](Selection *s) { return SEL_MoveRelative(s, 0); }, "B"},
    };
    for (const Move &m : moves) {
        // The cursor is shared by all rows through the selection; nothing is reset between them.
        SelectionItem *item = m.move(selection);
        if (m.expected) {
            ASSERT_NE(item, nullptr) << m.what;
            EXPECT_STREQ(item->attrName, m.expected) << m.what;
        } else {
            EXPECT_EQ(item, nullptr) << m.what;
        }
    }
}

TEST_F(SelectionTest, SelectedAttributesCarryTheirElementAggregateUnitAndName)
{
    ASSERT_TRUE(SEL_AppendSelectedAttr(selection, chanName));
    ASSERT_TRUE(SEL_AppendSelectedAttrUnitId(selection, value, 42, 1));
    // The aggregate forms take the element id from the call, here 9 although the attribute belongs
    // to Meas with id 7. The plain forms take it from the attribute's element.
    ASSERT_TRUE(SEL_AppendSelectedAttrAggr(selection, 9, 0, value, SQL_AGGR_MAX, "top"));
    ASSERT_TRUE(SEL_AppendSelectedAttrAggrUnitId(selection, 9, 0, name, SQL_AGGR_NONE, 3, 0, nullptr));
    EXPECT_EQ(SEL_GetSelectAttrCount(selection), 4);
    // One reference from the element and one from each of the two entries for this attribute.
    EXPECT_EQ(count_of(value), 3);

    struct Expected {
        T_LONGLONG elemId;
        ApplAttr *attribute;
        int32_t aggregate;
        T_LONGLONG unitId;
        const char *resultName;
    };
    // Chan's id -3 is widened with its sign.
    const Expected expected[] = {
        {{0xFFFFFFFDu, 0xFFFFFFFFu}, chanName, 0, {0, 0}, "Name"},
        {{7, 0}, value, 0, {42, 1}, "Value"},
        {{9, 0}, value, SQL_AGGR_MAX, {0, 0}, "top"},
        {{9, 0}, name, 0, {3, 0}, nullptr},
    };
    // The null after the fourth entry rewinds the cursor; without that the second round would get
    // nothing.
    for (int round = 0; round < 2; ++round) {
        // A second reader walks the entries again from the first.
        for (const Expected &e : expected) {
            SelectAttr *entry = SEL_GetSelectAttrNext(selection);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->elemId.low, e.elemId.low);
            EXPECT_EQ(entry->elemId.high, e.elemId.high);
            EXPECT_EQ(entry->attribute, e.attribute);
            EXPECT_EQ(entry->aggregate, e.aggregate);
            EXPECT_EQ(entry->unitId.low, e.unitId.low);
            EXPECT_EQ(entry->unitId.high, e.unitId.high);
            if (e.resultName) {
                EXPECT_STREQ(entry->resultName, e.resultName);
            } else {
                EXPECT_EQ(entry->resultName, nullptr);
            }
            // No result type is fixed yet for these entries; the count aggregates, tested below,
            // are the exception.
            EXPECT_EQ(entry->dataType, DT_UNKNOWN);
        }
        EXPECT_EQ(SEL_GetSelectAttrNext(selection), nullptr);
    }

    // An attribute of another kind is refused.
    EXPECT_FALSE(SEL_AppendSelectedAttr(selection, reinterpret_cast<ApplAttr *>(chan)));
    EXPECT_EQ(last_report().code, AO_WRONG_OBJECT);
    EXPECT_EQ(SEL_GetSelectAttrCount(selection), 4);
}

TEST_F(SelectionTest, CountAggregatesGiveLongResults)
{
    const struct {
        int32_t aggregate;
        // The attribute is a DT_DOUBLE, but a count is a whole number whatever is counted, so the
        // two count aggregates fix DT_LONG. For the others the entry leaves the type open as
        // DT_UNKNOWN.
        int32_t dataType;
    } cases[] = {{SQL_AGGR_NONE, DT_UNKNOWN},  {SQL_AGGR_COUNT, DT_LONG},  {SQL_AGGR_DISTINCT_COUNT, DT_LONG},
                 {SQL_AGGR_MIN, DT_UNKNOWN},   {SQL_AGGR_MAX, DT_UNKNOWN}, {SQL_AGGR_AVG, DT_UNKNOWN},
                 {SQL_AGGR_STDDEV, DT_UNKNOWN}};
    for (const auto &c : cases) {
        ASSERT_TRUE(SEL_AppendSelectedAttrAggr(selection, 7, 0, value, c.aggregate, "r"));
        // The entries pile up in one selection, all for the same attribute, so the lookup has to
        // match the aggregate as well to return the one just appended.
        SelectAttr *entry = SEL_GetSelectAttrAggr(selection, value, c.aggregate);
        ASSERT_NE(entry, nullptr) << c.aggregate;
        EXPECT_EQ(entry->aggregate, c.aggregate);
        EXPECT_EQ(entry->dataType, c.dataType) << c.aggregate;
    }
}

TEST_F(SelectionTest, LookupsAndTheListTellPlainFromAggregatedEntries)
{
    // Only aggregated entries: an empty list, not none.
    ASSERT_TRUE(SEL_AppendSelectedAttrAggr(selection, 7, 0, value, SQL_AGGR_COUNT, "n"));
    // The list leaves out aggregated entries. It is null when no attribute was ever selected, as
    // the first test shows, but empty when there are entries and none is plain. An empty list
    // still has to be deleted.
    ObjectList *list = SEL_ListSelectedAttr(selection);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ObjectListGetCount(list), 0);
    ObjectListDelete(list);

    ASSERT_TRUE(SEL_AppendSelectedAttr(selection, value));
    ASSERT_TRUE(SEL_AppendSelectedAttr(selection, name));
    // The entries are now, in order: value counted, value plain, name plain, name with its
    // minimum.
    ASSERT_TRUE(SEL_AppendSelectedAttrAggr(selection, 7, 0, name, SQL_AGGR_MIN, "least"));

    // The first entry of the attribute, whatever its aggregate; the
    // aggregate lookup tells them apart.
    SelectAttr *first = SEL_GetSelectAttr(selection, value);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->aggregate, SQL_AGGR_COUNT);
    SelectAttr *plain = SEL_GetSelectAttrAggr(selection, value, SQL_AGGR_NONE);
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(plain, first);
    EXPECT_STREQ(plain->resultName, "Value");

    ERR_Reset();
    EXPECT_EQ(SEL_GetSelectAttr(selection, chanName), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NOT_FOUND, "Selected attribute"}));
    ERR_Reset();
    // The attribute is selected twice, plain and with its minimum, but not with an average. The
    // lookup does not fall back to another aggregate.
    EXPECT_EQ(SEL_GetSelectAttrAggr(selection, name, SQL_AGGR_AVG), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NOT_FOUND, "Selected attribute"}));

    list = SEL_ListSelectedAttr(selection);
    ASSERT_NE(list, nullptr);
    // Two of the four entries are plain, and they come in the order they were appended.
    ASSERT_EQ(ObjectListGetCount(list), 2);
    EXPECT_EQ(list->objects[0], value);
    EXPECT_EQ(list->objects[1], name);
    EXPECT_EQ(count_of(value), 4);  // element, two entries, the list
    // Deleting the list gives back the references it took for its objects, as the next count
    // shows.
    ObjectListDelete(list);
    EXPECT_EQ(count_of(value), 3);
}

TEST_F(SelectionTest, ResultColumnsKeepTheirValuesAndTakeOverTheirFlags)
{
    Sequence *ids = longs({4, 5, 6});
    ShortStream *flags = ShortStreamCreate(3);
    ASSERT_NE(flags, nullptr);
    // The stream belongs to the selection after this call, and the test must not free it. The
    // sequence is shared: the selection takes a reference and the test keeps its own.
    ASSERT_TRUE(SEL_AppendSelectedAttrValueUnitId(selection, 7, 0, ids, "Id", DT_LONG, flags, 11, 0));
    // The id is given as two halves, here those of -3. Name and flags may both be missing.
    ASSERT_TRUE(SEL_AppendSelectedAttrValue(selection, 0xFFFFFFFDu, 0xFFFFFFFFu, ids, nullptr, DT_LONG, nullptr));
    Variable *variable = VAR_Create("Names");
    // The strings of a DT_STRING sequence stand one after the other, each closed by a zero byte;
    // the 2 passed below says how many there are.
    const char texts[] = "x\0y\0";
    Sequence *names = SEQ_Create(DT_STRING, 2, texts, nullptr, 0);
    VAR_SetValue(variable, names, TRUE);
    ASSERT_TRUE(SEL_AppendAttrValues(selection, variable));
    EXPECT_EQ(SEL_GetSelectAttrValueCount(selection), 3);
    // One reference from the test and one from each of the two columns that share the sequence.
    EXPECT_EQ(count_of(ids), 3);
    EXPECT_EQ(count_of(names), 3);  // the test, the variable, the column

    SelectAttrValue *column = SEL_GetSelectAttrValue(selection, 0);
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->elemId.low, 7u);
    EXPECT_STREQ(column->name, "Id");
    EXPECT_EQ(column->values, ids);
    EXPECT_EQ(column->dataType, DT_LONG);
    // The same pointer that was passed in: the stream was taken over, not copied.
    EXPECT_EQ(column->flags, flags);
    EXPECT_EQ(column->unitId.low, 11u);
    column = SEL_GetSelectAttrValue(selection, 1);
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->elemId.high, 0xFFFFFFFFu);
    EXPECT_EQ(column->name, nullptr);
    EXPECT_EQ(column->flags, nullptr);
    EXPECT_EQ(column->unitId.low, 0u);
    column = SEL_GetSelectAttrValue(selection, 2);
    ASSERT_NE(column, nullptr);
    // A column made from a variable has no element to name, so its id is 0. Its name comes from
    // the variable and its data type from the variable's sequence.
    EXPECT_EQ(column->elemId.low, 0u);
    EXPECT_STREQ(column->name, "Names");
    EXPECT_EQ(column->values, names);
    EXPECT_EQ(column->dataType, DT_STRING);
    // An index past the end or below 0 gives null, so a loop over the columns should be bounded by
    // the count.
    EXPECT_EQ(SEL_GetSelectAttrValue(selection, 3), nullptr);
    EXPECT_EQ(SEL_GetSelectAttrValue(selection, -1), nullptr);

    // The list: one variable per column, named after it, sharing its values.
    ObjectList *list = SEL_ListAttrValues(selection);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(ObjectListGetCount(list), 3);
    auto *first = static_cast<Variable *>(list->objects[0]);
    EXPECT_STREQ(VAR_GetName(first, TRUE), "Id");
    // The getter returns the column's own sequence with one more reference, which is given back
    // below before the counts are checked.
    void *shared = VAR_GetValue(first, TRUE);
    EXPECT_EQ(shared, ids);
    releaseRef(shared);
    EXPECT_STREQ(VAR_GetName(static_cast<Variable *>(list->objects[2]), TRUE), "Names");
    ObjectListDelete(list);
    // The list's variables held the sequence too, and deleting the list has ended them and their
    // references.
    EXPECT_EQ(count_of(ids), 3);

    // A variable without value gives false without a report.
    Variable *empty = VAR_Create("Empty");
    ERR_Reset();
    EXPECT_FALSE(SEL_AppendAttrValues(selection, empty));
    EXPECT_FALSE(ERR_isOccured());
    // The refused variable added no column.
    EXPECT_EQ(SEL_GetSelectAttrValueCount(selection), 3);

    VAR_Delete(empty);
    // The column does not depend on the variable: it holds the names sequence itself, which
    // therefore lives on until the selection is deleted.
    VAR_Delete(variable);
    releaseRef(names);
    SEL_Delete(selection);
    selection = nullptr;
    // Both columns have given back their reference, and the test's own is left.
    EXPECT_EQ(count_of(ids), 1);
    releaseRef(ids);
}

TEST_F(SelectionTest, GroupByAttributesAndSortOrders)
{
    ASSERT_TRUE(SEL_AppendGroupAttr(selection, name));
    ASSERT_TRUE(SEL_AppendGroupAttr(selection, value));
    // The list holds references to the attributes until it is deleted, which has to happen before
    // the counts at the end are checked.
    ObjectList *groups = SEL_ListGroupAttr(selection);
    ASSERT_NE(groups, nullptr);
    ASSERT_EQ(ObjectListGetCount(groups), 2);
    EXPECT_EQ(groups->objects[0], name);
    EXPECT_EQ(groups->objects[1], value);
    ObjectListDelete(groups);

    // No sort order given: true, nothing appended.
    EXPECT_TRUE(SEL_AppendSortOrder(selection, nullptr));
    EXPECT_EQ(SEL_GetSortOrderCount(selection), 0);
    const SelectOrder orders[] = {{value, 0}, {name, 1}};
    for (const SelectOrder &order : orders)
        ASSERT_TRUE(SEL_AppendSortOrder(selection, &order));
    EXPECT_EQ(SEL_GetSortOrderCount(selection), 2);
    for (int32_t i = 0; i < 2; ++i) {
        SelectOrder *order = SEL_GetSortOrder(selection, i);
        ASSERT_NE(order, nullptr);
        // The record is copied at the append, so a caller may pass a temporary one. The attribute
        // in it is shared by reference.
        EXPECT_NE(order, &orders[i]);  // the selection's own entry
        EXPECT_EQ(order->attribute, orders[i].attribute);
        EXPECT_EQ(order->ascending, orders[i].ascending);
    }
    ERR_Reset();
    // Running past the end is no error for sort orders: a reader may go on until it gets null
    // without leaving a report behind.
    EXPECT_EQ(SEL_GetSortOrder(selection, 2), nullptr);
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_EQ(count_of(value), 3);  // element, group-by, sort order

    SEL_Delete(selection);
    selection = nullptr;
    EXPECT_EQ(count_of(value), 1);
    EXPECT_EQ(count_of(name), 1);
}

TEST_F(SelectionTest, AReferenceAndItsInverseShareOneJoinEntry)
{
    // Taken before the first join, since the fixture, the attributes and the targets set in SetUp
    // may already hold references.
    const int32_t channelsHeld = count_of(channels);
    const int32_t backHeld = count_of(back);
    ASSERT_TRUE(SEL_AppendJoinDef(selection, channels, SEL_JOIN_DEFAULT, 0));
    // This is the same join seen from Chan. The entry made for channels is found through the
    // inverse and updated: it keeps channels as its reference, but the joining type and the target
    // id 12 come from this call.
    ASSERT_TRUE(SEL_AppendJoinDef(selection, back, SEL_JOIN_OUTER, 12));
    ASSERT_EQ(SEL_GetJoinDefCount(selection), 1);
    SelectJoinDef *join = SEL_GetJoinDef(selection, 0);
    ASSERT_NE(join, nullptr);
    EXPECT_EQ(join->reference, channels);
    EXPECT_EQ(join->joiningType, SEL_JOIN_OUTER);
    EXPECT_EQ(join->targetElemId, 12);
    // The entry holds one reference to the first reference; the inverse
    // looked up on the way is given back.
    EXPECT_EQ(count_of(channels), channelsHeld + 1);
    EXPECT_EQ(count_of(back), backHeld);

    // The same reference again: still one entry, the last call decides.
    ASSERT_TRUE(SEL_AppendJoinDef(selection, channels, SEL_JOIN_DEFAULT, 3));
    ASSERT_EQ(SEL_GetJoinDefCount(selection), 1);
    // The pointer fetched earlier is read again on purpose: a repeated reference changes the entry
    // in place and does not make a new one.
    EXPECT_EQ(join->joiningType, SEL_JOIN_DEFAULT);
    EXPECT_EQ(join->targetElemId, 3);
    EXPECT_EQ(count_of(channels), channelsHeld + 1);
    EXPECT_EQ(count_of(back), backHeld);

    // A reference of another pair gets an entry of its own.
    ApplRef *other = AR_Create("other", "Meas");
    reference_attribute(chan, "other", DT_LONGLONG, other);
    AR_SetTargetApplElem(other, meas);
    // This reference also leads from Chan to Meas, but its inverse name matches no reference. It
    // therefore has no partner among the entries, although it joins the same two elements.
    AR_SetInvName(other, "nothing");
    ASSERT_TRUE(SEL_AppendJoinDef(selection, other, SEL_JOIN_DEFAULT, 0));
    EXPECT_EQ(SEL_GetJoinDefCount(selection), 2);
    EXPECT_EQ(SEL_GetJoinDef(selection, 1)->reference, other);
    EXPECT_EQ(SEL_GetJoinDef(selection, 2), nullptr);
    // Includes the reference held by the new entry, so the count has to be one lower once the
    // selection is gone.
    const int32_t held = count_of(other);

    SEL_Delete(selection);
    selection = nullptr;
    EXPECT_EQ(count_of(other), held - 1);
    releaseRef(other);
}

TEST_F(SelectionTest, HowManyIsKeptForTheDriver)
{
    EXPECT_EQ(SEL_GetHowMany(selection), 0);
    // The number is stored and given back as it is; a new selection starts with 0, and a copy
    // starts with 0 again.
    EXPECT_TRUE(SEL_SetHowMany(selection, 250));
    EXPECT_EQ(SEL_GetHowMany(selection), 250);
}

TEST_F(SelectionTest, TotalCountFollowsSubQueriesAndEndsInACycle)
{
    // meas's selection has a sub-query on chan, whose selection has one on
    // meas again.
    Selection *inner = SEL_Create("inner");
    ASSERT_TRUE(SEL_AppendItem(inner, "Name", SELCOND_EQ, nullptr));
    ASSERT_TRUE(SEL_AppendItem(inner, nullptr, SELCOND_AND, nullptr));
    // The operand is an element and not a value, which makes the item a sub-query: the total count
    // goes on into the selection set on that element.
    ASSERT_TRUE(SEL_AppendItem(inner, "meas", SELCOND_INSET, meas));
    ASSERT_TRUE(SEL_AppendItem(selection, "channels", SELCOND_INSET, chan));
    // Just the item itself counts as long as the element it points to has no selection.
    EXPECT_EQ(SEL_GetTotalCount(selection), 1);  // chan has no selection yet

    ASSERT_TRUE(AE_SetSelection(chan, inner));
    // One own item plus the three of inner. The count stops there because meas has no selection
    // yet.
    EXPECT_EQ(SEL_GetTotalCount(selection), 4);
    ASSERT_TRUE(AE_SetSelection(meas, selection));
    // selection (1) + inner (3) + selection again, by its own items (1).
    EXPECT_EQ(SEL_GetTotalCount(selection), 5);
    // Started from inner the sum is 3, then 1 for selection, then 3 for inner met again. A
    // selection that is met a second time adds its own items and is not followed further, which
    // ends the cycle.
    EXPECT_EQ(SEL_GetTotalCount(inner), 3 + 1 + 3);
    // Asked again after a walk that began at the other end. A mark left on either selection would
    // cut this walk short and give a smaller number.
    EXPECT_EQ(SEL_GetTotalCount(selection), 5);  // the walk leaves no mark

    // Takes the selections off the elements and so opens the ring of elements and selections
    // before the two selections are deleted.
    AE_SetSelection(meas, nullptr);
    AE_SetSelection(chan, nullptr);
    SEL_Delete(inner);
}

// ---- join definitions of the extended query ----------------------------------------

class JoinDefTest : public ivtest::KernelTest {};

TEST_F(JoinDefTest, SequencesAreMadeCopiedAndFreed)
{
    // A length below 1 gives no sequence at all, so a caller with no joins has to work with a null
    // pointer.
    EXPECT_EQ(JoinDefSequenceCreate(0), nullptr);
    EXPECT_EQ(JoinDefSequenceCreate(-2), nullptr);

    JoinDefSequence *sequence = JoinDefSequenceCreate(2);
    ASSERT_NE(sequence, nullptr);
    ASSERT_EQ(sequence->length, 2);
    // A new sequence starts with empty records. That matters because copying and deleting read the
    // pointer fields to see which of them are present.
    EXPECT_EQ(sequence->entries[1].fromAID, nullptr);
    EXPECT_EQ(sequence->entries[1].refName, nullptr);
    sequence->entries[0].fromAID = T_LONGLONGCreate(0, 5);
    // The high half comes first in this call: 1 and 6 are read back below as high 1 and low 6.
    sequence->entries[0].toAID = T_LONGLONGCreate(1, 6);
    // The record owns its name and frees it with the sequence, so it needs an allocated string and
    // not a literal.
    sequence->entries[0].refName = strdup("channels");
    sequence->entries[0].joiningType = 1;
    // The second record gets just this one id, so the copy also has to cope with missing fields.
    sequence->entries[1].toAID = T_LONGLONGCreate(0, 9);

    JoinDefSequence *copy = JoinDefSequenceCopy(sequence);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->length, 2);
    const JoinDef &a = copy->entries[0];
    ASSERT_NE(a.fromAID, nullptr);
    // The ids and the name are new allocations. Copy and original can therefore be deleted in
    // either order, and the original is still read after the copy is gone.
    EXPECT_NE(a.fromAID, sequence->entries[0].fromAID);
    EXPECT_EQ(a.fromAID->low, 5u);
    EXPECT_EQ(a.toAID->high, 1u);
    EXPECT_EQ(a.toAID->low, 6u);
    EXPECT_NE(a.refName, sequence->entries[0].refName);
    EXPECT_STREQ(a.refName, "channels");
    EXPECT_EQ(a.joiningType, 1);
    EXPECT_EQ(copy->entries[1].fromAID, nullptr);
    EXPECT_EQ(copy->entries[1].toAID->low, 9u);
    EXPECT_EQ(copy->entries[1].refName, nullptr);
    JoinDefSequenceDelete(copy);

    // A single record copied into the caller's record, and freed field by
    // field.
    JoinDef single{};
    EXPECT_TRUE(JoinDefCopy(&single, &sequence->entries[0]));
    EXPECT_STREQ(single.refName, "channels");
    // Frees what the fields point to and sets them to null, but leaves the record itself alone;
    // that is the form for a record on the stack.
    JoinDefFreeFields(&single);
    EXPECT_EQ(single.refName, nullptr);
    EXPECT_EQ(single.fromAID, nullptr);
    // This record is on the heap because JoinDefDelete frees the record along with its fields.
    auto *alone = static_cast<JoinDef *>(calloc(1, sizeof(JoinDef)));
    EXPECT_TRUE(JoinDefCopy(alone, &sequence->entries[0]));
    JoinDefDelete(alone);
    JoinDefDelete(nullptr);
    JoinDefSequenceDelete(nullptr);
    JoinDefSequenceDelete(sequence);

    // Built by hand on the stack, since JoinDefSequenceCreate makes no sequence of these lengths.
    // They own nothing and are not deleted.
    JoinDefSequence empty{0, nullptr};
    JoinDefSequence negative{-1, nullptr};
    expect_failing_calls({
        failing_call(
            "copy of none", [] { return JoinDefSequenceCopy(nullptr); }, nullptr, AO_WRONG_ARGUMENTS,
            "JoinDefSequenceCopy"),
        failing_call(
            "record copy without source", [&] { return JoinDefCopy(&single, nullptr); }, FALSE, AO_WRONG_ARGUMENTS,
            "JoinDefCopy"),
        failing_call(
            "record copy without destination", [&] { return JoinDefCopy(nullptr, &single); }, FALSE, AO_WRONG_ARGUMENTS,
            "JoinDefCopy"),
    });
    // Length 0: the sequence cannot be made.
    ERR_Reset();
    EXPECT_EQ(JoinDefSequenceCopy(&empty), nullptr);
    EXPECT_TRUE(ERR_isOccured());
    ERR_Reset();
    // Both lengths give null, but just length 0 leaves a report. A caller cannot take the error
    // state alone as the sign that a copy was made.
    EXPECT_EQ(JoinDefSequenceCopy(&negative), nullptr);
    EXPECT_FALSE(ERR_isOccured());
}

TEST_F(JoinDefTest, PrintWritesThePresentFieldsAndAlwaysTheJoiningType)
{
    // The low half is the first field, so this is high 1 and low 5. The id is printed as high, a
    // dot and low: "1.5".
    T_LONGLONG from{5, 1};
    // The fields point to a local variable and a literal, so these records are for printing and
    // must not go to the delete functions. Between them they show each of the two cases: an id
    // without a name, and a name without ids.
    JoinDef records[2] = {{&from, nullptr, nullptr, 0}, {nullptr, nullptr, const_cast<char *>("channels"), 1}};
    JoinDefSequence sequence{2, records};
    char firstAddress[48], address[48], sequenceAddress[48];
    // The first printed line holds the record's address, which differs from run to run, so the
    // expected text is built here from the same address in the same hex form.
    std::snprintf(firstAddress, sizeof firstAddress, "JoinDef: (%lx)\n",
                  static_cast<unsigned long>(uintptr_t(&records[0])));
    std::snprintf(address, sizeof address, "JoinDef: (%lx)\n", static_cast<unsigned long>(uintptr_t(&records[1])));
    std::snprintf(sequenceAddress, sizeof sequenceAddress, "JoinDefSequence: (%lx)\n",
                  static_cast<unsigned long>(uintptr_t(&sequence)));
    {
        // The block ends the capture, so the second one starts empty and its lines are not mixed
        // with these.
        ivtest::TraceCapture trace;
        JoinDefPrint(&records[0]);
        const std::vector<std::string> calls = trace.calls();
        // The missing target id and name leave no line, while the joining type is printed even
        // though it is 0.
        EXPECT_EQ(calls, (std::vector<std::string>{firstAddress, "fromAID: 1.5\n", "joiningType: 0\n"}));
    }
    {
        ivtest::TraceCapture trace;
        JoinDefSequencePrint(&sequence);
        const std::vector<std::string> calls = trace.calls();
        // The sequence prints its own address and length and then its records in order, each with
        // the same lines that JoinDefPrint gives for a single one.
        EXPECT_EQ(calls,
                  (std::vector<std::string>{sequenceAddress, "length of sequence: 2\n", firstAddress, "fromAID: 1.5\n",
                                            "joiningType: 0\n", address, "refName: channels\n", "joiningType: 1\n"}));
    }
}

}  // namespace

}  // namespace selection_test
