// The base elements, base attributes and base relations a session's base
// structure hands out, on a store made by odsqlite-init and opened as a
// client opens it: what each answers, which objects are the structure's own
// and which are new and unbound, and the argument checks.
#include "base_fixture.h"

namespace base_objects_test {

namespace {

using namespace basetest;

// Runs the getters of base elements, attributes and relations against the base model of an open
// session and compares the answers with the kernel objects beneath. A wrapper's element, attribute
// or reference pointer tells which kernel object it stands for, and its structure pointer tells
// whether it is bound. SetUp fetches one structure into base_, and the tests start from it: they
// look up elements by type name and go on to attributes, relations and inverses. References are
// counted, so what a getter hands out is given back even when two calls return the same pointer.
class BaseObjects : public BaseStore {
protected:
    void SetUp() override
    {
        // The store has to be set up before session_base() can open a session on it.
        BaseStore::SetUp();
        base_ = session_base();
        // A fatal failure in SetUp keeps the test body from running, so the tests use base_
        // without checking it again.
        ASSERT_NE(base_, nullptr);
    }

    // The tests here only read through this pointer; none of them deletes the structure.
    BaseStructure *base_ = nullptr;
};

TEST_F(BaseObjects, ElementTypeAndTopLevel)
{
    struct Case {
        const char *type;
        bool topLevel;
    };
    // AoTest counts as top level although it has a father, because that father is the environment.
    // AoSubTest hangs below AoTest and therefore does not.
    for (const Case &c : {Case{"AoEnvironment", true}, Case{"AoTest", true}, Case{"AoUnit", true},
                          Case{"AoSubTest", false}, Case{"AoMeasurement", false}, Case{"AoParameter", false}}) {
        SCOPED_TRACE(c.type);
        BaseElement *e = element(base_, c.type);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(taken(BaseElement_GetType(e)), c.type);
        EXPECT_EQ(BaseElement_IsTopLevel(e), c.topLevel ? TRUE : FALSE);
        BaseElement_Delete(e);
    }
}

// Attribute patterns are taken in lower case; every call makes new objects
// over the same kernel attributes, bound to the element asked.
TEST_F(BaseObjects, AttributesByPattern)
{
    BaseElement *test = element(base_, "AoTest");
    ASSERT_NE(test, nullptr);
    // Both spellings must find the one attribute "name", so the case of the pattern plays no part.
    ObjectList *first = BaseElement_GetAttributes(test, "Name");
    ObjectList *second = BaseElement_GetAttributes(test, "NAME");
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->count, 1);
    ASSERT_EQ(second->count, 1);
    auto *a = static_cast<BaseAttribute *>(first->objects[0]);
    auto *b = static_cast<BaseAttribute *>(second->objects[0]);
    EXPECT_NE(a, b);
    // The wrappers differ while the kernel pointer is shared, so compare the attribute pointers to
    // find out whether two results mean the same attribute.
    EXPECT_EQ(a->attribute, b->attribute);
    EXPECT_EQ(a->element, test);
    EXPECT_EQ(taken(BaseAttribute_GetName(a)), "name");
    // Deleting a list also gives back the objects in it, so a and b must not be used after these
    // two calls.
    ObjectListDelete(first);
    ObjectListDelete(second);

    // A null pattern lists every attribute. The "*" call below must give the same names in the
    // same order, since the vectors are compared position by position.
    const std::vector<std::string> names = strings(BaseElement_ListAttributes(test, nullptr));
    EXPECT_TRUE(contains(names, "id") && contains(names, "name") && contains(names, "version"));
    EXPECT_EQ(each(BaseElement_GetAttributes(test, "*"), BaseAttribute_GetName), names);
    EXPECT_EQ(strings(BaseElement_ListAttributes(test, "VERS*")),
              (std::vector<std::string>{"version", "version_date"}));
    // Clears older reports, so that the code read below can only come from the lookup that fails.
    ERR_Reset();
    // No match gives a null pointer here, not an empty list. The relation getters behave
    // differently: they return a list with count 0.
    EXPECT_EQ(BaseElement_ListAttributes(test, "nothing"), nullptr);
    EXPECT_EQ(last_report().code, AO_NOT_FOUND);
    BaseElement_Delete(test);
}

TEST_F(BaseObjects, AttributeGetters)
{
    BaseElement *column = element(base_, "AoLocalColumn");
    ASSERT_NE(column, nullptr);
    struct Case {
        const char *name;
        DataType type;
        bool obligatory;
    };
    for (const Case &c : {Case{"id", DT_LONGLONG, true}, Case{"name", DT_STRING, true},
                          Case{"sequence_representation", DT_ENUM, true}, Case{"global_flag", DT_SHORT, false}}) {
        SCOPED_TRACE(c.name);
        ObjectList *list = BaseElement_GetAttributes(column, c.name);
        ASSERT_TRUE(list && list->count == 1);
        auto *attribute = static_cast<BaseAttribute *>(list->objects[0]);
        EXPECT_EQ(BaseAttribute_GetDataType(attribute), c.type);
        EXPECT_EQ(BaseAttribute_IsObligatory(attribute), c.obligatory ? TRUE : FALSE);
        // This flag and the unique flag are compared with the kernel's own answer instead of a
        // fixed value; the ternary turns any nonzero kernel result into TRUE.
        EXPECT_EQ(BaseAttribute_IsObligatory_I(attribute), BA_IsObligatory(attribute->attribute) ? TRUE : FALSE);
        EXPECT_EQ(BaseAttribute_IsUnique(attribute), BA_IsUnique(attribute->attribute) ? TRUE : FALSE);

        // Its element: a new object of no structure over the same kernel
        // base element.
        BaseElement *owner = BaseAttribute_GetBaseElement(attribute);
        ASSERT_NE(owner, nullptr);
        EXPECT_NE(owner, column);
        EXPECT_EQ(owner->element, column->element);
        EXPECT_EQ(owner->structure, nullptr);
        // The owner is a separate reference that the list does not hold, so it needs its own
        // delete.
        BaseElement_Delete(owner);

        // The enumeration only for the DT_ENUM attribute, from the root.
        EnumerationDefinition *enumeration = BaseAttribute_GetEnumerationDefinition(attribute);
        // Of the four attributes only sequence_representation is a DT_ENUM, so it alone must give
        // an enumeration; the other three must give null.
        EXPECT_EQ(enumeration != nullptr, c.type == DT_ENUM);
        if (enumeration) {
            EnumDef *kernel = AC_GetEnumDefByName(base_->root, "seq_rep_enum");
            EXPECT_EQ(enumeration->enumeration, kernel);
            // The lookup by name handed out a reference of its own, which is returned here apart
            // from the one the wrapper gives back.
            ED_Delete(kernel);
            EnumerationDefinition_Delete(enumeration);
        } else {
            EXPECT_EQ(last_report().code, AO_INVALID_DATATYPE);
        }
        ObjectListDelete(list);
    }
    // An attribute of an element of no structure cannot reach the root.
    BaseElement *unbound = BaseElement_Create(column->element);
    // Listing attributes needs only the kernel element, so it still works without a structure. It
    // is the enumeration lookup that has to go through the structure to the root.
    ObjectList *list = BaseElement_GetAttributes(unbound, "sequence_representation");
    ASSERT_TRUE(list && list->count == 1);
    ERR_Reset();
    EXPECT_EQ(BaseAttribute_GetEnumerationDefinition(static_cast<BaseAttribute *>(list->objects[0])), nullptr);
    // The report names the link that was missing, not the attribute that was passed in.
    EXPECT_EQ(last_report().parameter, "BaseStructure");
    ObjectListDelete(list);
    BaseElement_Delete(unbound);
    BaseElement_Delete(column);

    // "id" is 64-bit for the client whatever type its base attribute has.
    for (const char *name : {"id", "ID", "Id"}) {
        BaseAttr *kernel = BA_Create(name);
        // The kernel type is set to DT_LONG on purpose: a DT_LONGLONG answer can then come only
        // from the rule for the name.
        ASSERT_TRUE(kernel && BA_SetDataTypeByName(kernel, "DT_LONG"));
        BaseAttribute *attribute = BaseAttribute_Create(kernel);
        ASSERT_NE(attribute, nullptr);
        EXPECT_EQ(BaseAttribute_GetDataType(attribute), DT_LONGLONG) << name;
        EXPECT_EQ(BaseAttribute_GetDataType_I(attribute), DT_LONGLONG) << name;
        BaseAttribute_Delete(attribute);
        // The wrapper is deleted first, then our own reference to the kernel attribute.
        BA_Delete(kernel);
    }
    // "ident" begins with "id" but is another name. The rule needs the whole name to match, so
    // DT_LONG comes through unchanged.
    BaseAttr *other = BA_Create("ident");
    ASSERT_TRUE(other && BA_SetDataTypeByName(other, "DT_LONG"));
    BaseAttribute *attribute = BaseAttribute_Create(other);
    EXPECT_EQ(BaseAttribute_GetDataType(attribute), DT_LONG);
    BaseAttribute_Delete(attribute);
    BA_Delete(other);
}

// The relations of a bound element are the structure's own objects; those
// of an element of no structure (here the one a relation gives) are empty
// entries.
TEST_F(BaseObjects, AllRelationsAreTheStructuresObjects)
{
    BaseElement *test = element(base_, "AoTest");
    BaseElement *subTest = element(base_, "AoSubTest");
    ASSERT_TRUE(test && subTest);
    ObjectList *all = BaseElement_GetAllRelations(test);
    ASSERT_NE(all, nullptr);
    // The kernel list gives the expected order: entry i of one list must wrap entry i of the
    // other. The fatal count check keeps the index valid for both.
    ObjectList *kernel = BE_ListReferences(test->element);
    ASSERT_NE(kernel, nullptr);
    ASSERT_EQ(all->count, kernel->count);
    for (int32_t i = 0; i < all->count; ++i) {
        auto *relation = static_cast<BaseRelation *>(all->objects[i]);
        ASSERT_NE(relation, nullptr);
        EXPECT_EQ(relation->reference, kernel->objects[i]);
        EXPECT_EQ(relation->structure, base_);
    }
    // A relation looked up by its two elements must be found in the list as well, so both roads
    // lead to the same object.
    BaseRelation *children = BaseStructure_GetRelation(base_, test, subTest);
    EXPECT_TRUE(ObjectListIn(all, children));
    BaseRelation_Delete(children);
    ObjectListDelete(kernel);
    ObjectListDelete(all);

    // The type covers both directions: "children" leads down to AoSubTest, "environment" leads up
    // to the father.
    EXPECT_EQ(relation_names(BaseElement_GetRelationsByType(test, ODS_FATHER_CHILD)),
              (std::vector<std::string>{"children", "environment"}));
    // A type without relations gives an empty list that still has to be deleted; null is not the
    // answer for "none".
    ObjectList *none = BaseElement_GetRelationsByType(test, ODS_INHERITANCE);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->count, 0);
    ObjectListDelete(none);

    // With the elements swapped the lookup gives the relation seen from AoSubTest, so its second
    // element is AoTest again, this time as a new object without structure.
    BaseRelation *parent = BaseStructure_GetRelation(base_, subTest, test);
    ASSERT_NE(parent, nullptr);
    BaseElement *unbound = BaseRelation_GetElem2(parent);
    ASSERT_NE(unbound, nullptr);
    EXPECT_EQ(unbound->structure, nullptr);
    const std::vector<std::string> empty = relation_names(BaseElement_GetAllRelations(unbound));
    // The expected vector takes its length from the result, so this line would also pass for an
    // empty list. The next check rules that out.
    EXPECT_EQ(empty, std::vector<std::string>(empty.size(), "(empty)"));
    EXPECT_FALSE(empty.empty());
    // The filter by type drops the empty entries, so the same unbound element gives count 0 here.
    ObjectList *byType = BaseElement_GetRelationsByType(unbound, ODS_FATHER_CHILD);
    ASSERT_NE(byType, nullptr);
    EXPECT_EQ(byType->count, 0);
    ObjectListDelete(byType);
    BaseElement_Delete(unbound);
    BaseRelation_Delete(parent);
    BaseElement_Delete(test);
    BaseElement_Delete(subTest);
}

TEST_F(BaseObjects, RelatedElementsByRelationship)
{
    BaseElement *equipment = element(base_, "AoTestEquipment");
    ASSERT_NE(equipment, nullptr);
    struct Case {
        int32_t relationship;
        std::vector<std::string> targets;
    };
    // The full list serves as the expected value for ODS_ALL_REL, so that case checks that the two
    // getters agree. The size check below pins the number itself.
    const std::vector<std::string> all = strings(BaseElement_ListAllRelatedElements(equipment));
    const std::vector<Case> cases{
        {ODS_ALL_REL, all},
        {ODS_CHILD, {"AoTestEquipmentPart", "AoTestDevice"}},
        {ODS_FATHER, {"AoEnvironment"}},
        {ODS_INFO_FROM, {"AoSubTest", "AoMeasurement"}},
        {ODS_INFO_REL, {"AoSubTest", "AoMeasurement"}},
        {ODS_INFO_TO, {}},
    };
    // Two children, one father and two information targets make 5, the sum of the separate cases
    // in the table.
    EXPECT_EQ(all.size(), 5u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.relationship);
        ObjectList *related = BaseElement_GetRelatedElementsByRelationship(equipment, c.relationship);
        ASSERT_NE(related, nullptr);
        // This loop has to stay ahead of element_types(), which takes the list over: nothing
        // deletes it here afterwards.
        for (int32_t i = 0; i < related->count; ++i)
            EXPECT_EQ(static_cast<BaseElement *>(related->objects[i])->structure, nullptr);
        EXPECT_EQ(element_types(related), c.targets);
        EXPECT_EQ(strings(BaseElement_ListRelatedElementsByRelationship(equipment, c.relationship)), c.targets);
    }
    BaseElement_Delete(equipment);
}

TEST_F(BaseObjects, RelationGetters)
{
    BaseElement *measurement = element(base_, "AoMeasurement");
    BaseElement *submatrix = element(base_, "AoSubmatrix");
    ASSERT_TRUE(measurement && submatrix);
    // The order of the arguments fixes the point of view. From the measurement the relation is
    // "submatrices" with ODS_CHILD; from the submatrix it would be "measurement" with ODS_FATHER.
    BaseRelation *relation = BaseStructure_GetRelation(base_, measurement, submatrix);
    ASSERT_NE(relation, nullptr);
    EXPECT_EQ(taken(BaseRelation_GetRelationName(relation)), "submatrices");
    EXPECT_EQ(taken(BaseRelation_GetInverseRelationName(relation)), "measurement");
    EXPECT_EQ(BaseRelation_GetRelationship(relation), ODS_CHILD);
    EXPECT_EQ(BaseRelation_GetInverseRelationship(relation), ODS_FATHER);
    EXPECT_EQ(BaseRelation_GetRelationType(relation), ODS_FATHER_CHILD);
    const RelationRange *range = BaseRelation_GetRelationRange(relation);
    ASSERT_NE(range, nullptr);
    // A measurement may have no submatrix at all, so the minimum is 0, while a submatrix needs
    // exactly one measurement, so the inverse range is 1 to 1.
    EXPECT_EQ(range->minimum, 0);
    EXPECT_EQ(range->maximum, 65535);
    const RelationRange *inverseRange = BaseRelation_GetInverseRelationRange(relation);
    ASSERT_NE(inverseRange, nullptr);
    EXPECT_EQ(inverseRange->minimum, 1);
    EXPECT_EQ(inverseRange->maximum, 1);
    EXPECT_EQ(BaseRelation_IsObligatory(relation), BR_IsObligatory(relation->reference) ? TRUE : FALSE);

    // Its elements are new objects at every call, never the cached ones.
    BaseElement *elem1 = BaseRelation_GetElem1(relation);
    BaseElement *again = BaseRelation_GetElem1(relation);
    BaseElement *elem2 = BaseRelation_GetElem2(relation);
    ASSERT_TRUE(elem1 && again && elem2);
    EXPECT_NE(elem1, again);
    EXPECT_NE(elem1, measurement);
    // Although the wrappers are new, the kernel elements under them are the ones the relation was
    // looked up with, in the same order.
    EXPECT_EQ(elem1->element, measurement->element);
    EXPECT_EQ(elem2->element, submatrix->element);
    for (BaseElement *e : {elem1, again, elem2})
        BaseElement_Delete(e);

    // The inverse is the structure's object, and its inverse this one.
    BaseRelation *inverse = BaseRelation_GetInverse(relation);
    ASSERT_NE(inverse, nullptr);
    EXPECT_EQ(inverse->structure, base_);
    EXPECT_EQ(taken(BaseRelation_GetRelationName(inverse)), "measurement");
    BaseRelation *back = BaseRelation_GetInverse(inverse);
    EXPECT_EQ(back, relation);
    // back and relation are the same pointer but two counted references, so both deletes are
    // needed.
    BaseRelation_Delete(back);
    BaseRelation_Delete(inverse);
    BaseRelation_Delete(relation);
    BaseElement_Delete(measurement);
    BaseElement_Delete(submatrix);
}

// An element's relations to itself: the parent reference's inverse is the
// children reference that the base model pairs it with, not the first
// reference of the element back to itself (which is the parent reference).
TEST_F(BaseObjects, InverseOfARelationToTheSameElementIsItsPartner)
{
    for (const char *type : {"AoSubTest", "AoUnitUnderTestPart", "AoTestSequencePart"}) {
        SCOPED_TRACE(type);
        BaseElement *e = element(base_, type);
        ASSERT_NE(e, nullptr);
        // With the same element at both ends the lookup gives the parent side, which is the
        // starting point for the checks below.
        BaseRelation *parent = BaseStructure_GetRelation(base_, e, e);
        ASSERT_NE(parent, nullptr);
        EXPECT_EQ(BaseRelation_GetRelationship(parent), ODS_FATHER);
        BaseRelation *inverse = BaseRelation_GetInverse(parent);
        ASSERT_NE(inverse, nullptr);
        // An inverse found only by matching the two elements would be the parent reference itself;
        // this check excludes that.
        EXPECT_NE(inverse, parent);
        EXPECT_EQ(BaseRelation_GetRelationship(inverse), ODS_CHILD);
        EXPECT_EQ(taken(BaseRelation_GetRelationName(inverse)), "children");
        BaseRelation *back = BaseRelation_GetInverse(inverse);
        EXPECT_EQ(back, parent);
        // The comparison above does not stop the test, so a null result can reach this point and
        // must not be deleted.
        if (back)
            BaseRelation_Delete(back);
        BaseRelation_Delete(inverse);
        BaseRelation_Delete(parent);
        BaseElement_Delete(e);
    }
}

// Life of objects made directly over kernel objects: copies are unbound,
// the owner links count, and the prints name the objects.
TEST_F(BaseObjects, LifeCopiesAndOwnerLinks)
{
    BaseElement *test = element(base_, "AoTest");
    BaseElement *subTest = element(base_, "AoSubTest");
    ASSERT_TRUE(test && subTest);
    BaseRelation *children = BaseStructure_GetRelation(base_, test, subTest);
    ASSERT_NE(children, nullptr);

    BaseRelation *copy = BaseRelation_Copy(children);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->reference, children->reference);
    EXPECT_EQ(copy->structure, nullptr);
    // Read after the copy was made. The copy is unbound and holds no reference to the structure,
    // so this is the count to return to.
    const int32_t held = references(base_);
    EXPECT_TRUE(BaseRelation_SetBaseStructure(copy, base_));
    EXPECT_EQ(references(base_), held + 1);
    // Setting the structure it already has succeeds without counting again. With a second count,
    // the single release at the delete would leave one reference behind.
    EXPECT_TRUE(BaseRelation_SetBaseStructure(copy, base_));
    EXPECT_EQ(references(base_), held + 1);
    // An element passed as a structure is refused, and the binding made before stays in place.
    EXPECT_FALSE(BaseRelation_SetBaseStructure(copy, reinterpret_cast<BaseStructure *>(test)));
    EXPECT_EQ(copy->structure, base_);
    // A binding a client leaves is given back with the object.
    BaseRelation_Delete(copy);
    EXPECT_EQ(references(base_), held);
    BaseRef *kernel = BaseRelation_GetAoBaseRef(children);
    EXPECT_EQ(kernel, children->reference);
    // The getter hands out a counted reference to the kernel object, so it is given back here
    // although the pointer equals children->reference.
    BR_Delete(kernel);

    BaseElement *elementCopy = BaseElement_Copy(test);
    ASSERT_NE(elementCopy, nullptr);
    EXPECT_EQ(elementCopy->structure, nullptr);
    // The listed attribute links to the copy it was asked from and so adds one reference to it.
    ObjectList *attributes = BaseElement_GetAttributes(elementCopy, "name");
    ASSERT_TRUE(attributes && attributes->count == 1);
    auto *attribute = static_cast<BaseAttribute *>(attributes->objects[0]);
    BaseAttribute *attributeCopy = BaseAttribute_Copy(attribute);
    ASSERT_NE(attributeCopy, nullptr);
    EXPECT_EQ(attributeCopy->element, nullptr);
    EXPECT_TRUE(BaseAttribute_SetBaseElement(attributeCopy, elementCopy));
    EXPECT_EQ(references(elementCopy), 3);  // ours, the listed attribute's, the copy's
    BaseAttribute_Delete(attributeCopy);
    ObjectListDelete(attributes);
    // From 3, deleting the attribute's copy takes one and deleting the list takes another, which
    // leaves our own.
    EXPECT_EQ(references(elementCopy), 1);
    BaseElement_Delete(elementCopy);

    // Fresh objects over new kernel objects.
    BaseRelation *fresh = BaseRelation_Create(nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh->reference, nullptr);
    // A kernel element in place of a kernel reference is refused by its object type, and no
    // wrapper is made.
    EXPECT_EQ(BaseRelation_Create(reinterpret_cast<BaseRef *>(test->element)), nullptr);
    EXPECT_EQ(last_report().code, AO_WRONG_OBJECT);
    BaseRelation_Delete(fresh);

    EXPECT_TRUE(BaseRelation_Print(children));
    EXPECT_FALSE(BaseRelation_Print(nullptr));
    BaseRelation_Delete(children);
    BaseElement_Delete(test);
    BaseElement_Delete(subTest);
}

// The argument checks of the getters, with their failure values.
TEST_F(BaseObjects, GettersRefuseMissingAndWrongObjects)
{
    // A valid object of the wrong kind: it passes the null check, so the type check has to be the
    // one that refuses it.
    auto *wrong = reinterpret_cast<void *>(base_);
    struct Case {
        const char *name;
        // Answers true when the getter returned its failure value, since that value differs from
        // getter to getter.
        std::function<bool(void *)> failed;  // called with the object
        // The report's parameter when the object is null.
        const char *missing;
        // The report's parameter when the object is of another type.
        const char *expected;
    };
    // Some failure values are also ordinary answers: FALSE for the top level, or ODS_INFO_FROM for
    // a relationship. A caller can tell the two apart only by the report, which is why each case
    // checks its code and text.
    const std::vector<Case> cases{
        {"element type", [](void *o) { return !BaseElement_GetType(static_cast<BaseElement *>(o)); }, "BaseElement",
         "expected: BaseElement, input: 2000"},
        {"top level", [](void *o) { return !BaseElement_IsTopLevel(static_cast<BaseElement *>(o)); }, "BaseElement",
         "expected: BaseElement, input: 2000"},
        {"all relations", [](void *o) { return !BaseElement_GetAllRelations(static_cast<BaseElement *>(o)); },
         "BaseElement", "expected: BaseElement, input: 2000"},
        {"attribute type",
         [](void *o) { return BaseAttribute_GetDataType(static_cast<BaseAttribute *>(o)) == DT_UNKNOWN; },
         "BaseAttribute", "expected: BaseAttribute, input: 2000"},
        {"relationship",
         [](void *o) { return BaseRelation_GetRelationship(static_cast<BaseRelation *>(o)) == ODS_INFO_FROM; },
         "BaseRelation", "expected: BaseRelation, input: 2000"},
        {"relation type",
         [](void *o) { return BaseRelation_GetRelationType(static_cast<BaseRelation *>(o)) == ODS_INFO; },
         "BaseRelation", "expected: BaseRelation, input: 2000"},
        {"range", [](void *o) { return !BaseRelation_GetRelationRange(static_cast<BaseRelation *>(o)); },
         "BaseRelation", "expected: BaseRelation, input: 2000"},
        {"inverse", [](void *o) { return !BaseRelation_GetInverse(static_cast<BaseRelation *>(o)); }, "baseRelation",
         "expected: BaseRelation, input: 2000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ERR_Reset();
        EXPECT_TRUE(c.failed(nullptr));
        EXPECT_EQ(last_report().code, AO_NO_OBJECT);
        EXPECT_EQ(last_report().parameter, c.missing);
        // Without this reset the report of the null call could stand in for that of the wrong
        // object.
        ERR_Reset();
        EXPECT_TRUE(c.failed(wrong));
        EXPECT_EQ(last_report().code, AO_WRONG_OBJECT);
        EXPECT_EQ(last_report().parameter, c.expected);
    }
}

}  // namespace

}  // namespace base_objects_test
