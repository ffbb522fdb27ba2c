// The structure's view of a relation is the mirror of the model: a relation
// is found once from each of its two elements, the object of the other
// direction has the ends, names, ranges and relationships turned round, and
// the two objects are each other's inverse.  One table of relations (made in
// the session through either object, or read from the store with and
// without a reverse side), each taken through making, removal, abort, commit
// and reopen, the view compared with the model after every step.
#include "relation_fixture.h"

#include <functional>

namespace relation_mirror_test {

namespace {

using namespace relationtest;

// A relation as the model holds it: from its source to its target, named
// `name`, and `inverse` from the target back.
struct Pair {
    const char *from, *to, *name, *inverse;
};

// A new pair of relation objects given its ends and names; false after a
// report.
using Make =
    std::function<bool(ApplicationStructure *, ApplicationElement *from, ApplicationElement *to, const Pair &)>;

struct MirrorCase {
    const char *label;
    Pair pair;
    Make make;           // none: the relation is read from the store
    bool removeInverse;  // removed through the object of the other direction
    bool oneReference;   // both directions read one kernel reference
};

void PrintTo(const MirrorCase &c, std::ostream *out) { *out << c.label; }

// Made through the object CreateRelation gives: ends first, then names.
bool make_forward(ApplicationStructure *structure, ApplicationElement *from, ApplicationElement *to, const Pair &p)
{
    ApplicationRelation *made = ApplicationStructure_CreateRelation(structure);
    const bool ok = made && ApplicationRelation_SetElem1(made, from) && ApplicationRelation_SetElem2(made, to) &&
                    ApplicationRelation_SetRelationName(made, p.name) &&
                    ApplicationRelation_SetInverseRelationName(made, p.inverse);
    if (made)
        ApplicationRelation_Delete(made);
    return ok;
}

// Names first, then the ends in the other order.
bool make_names_first(ApplicationStructure *structure, ApplicationElement *from, ApplicationElement *to, const Pair &p)
{
    ApplicationRelation *made = ApplicationStructure_CreateRelation(structure);
    const bool ok = made && ApplicationRelation_SetInverseRelationName(made, p.inverse) &&
                    ApplicationRelation_SetRelationName(made, p.name) && ApplicationRelation_SetElem2(made, to) &&
                    ApplicationRelation_SetElem1(made, from);
    if (made)
        ApplicationRelation_Delete(made);
    return ok;
}

// Everything set through the object of the other direction: its ends and
// names as the relation's (Elem1 is the relation's source through either
// object), its range and relationship as its own direction's (the source's
// relation then holds up to one target).
bool make_through_inverse(ApplicationStructure *structure, ApplicationElement *from, ApplicationElement *to,
                          const Pair &p)
{
    ApplicationRelation *made = ApplicationStructure_CreateRelation(structure);
    ApplicationRelation *back = made ? ApplicationRelation_GetInverse(made) : nullptr;
    const RelationRange one{0, 1};
    const bool ok = back && ApplicationRelation_SetElem1(back, from) && ApplicationRelation_SetElem2(back, to) &&
                    ApplicationRelation_SetRelationName(back, p.name) &&
                    ApplicationRelation_SetInverseRelationName(back, p.inverse) &&
                    ApplicationRelation_SetInverseRelationRange(back, &one) &&
                    ApplicationRelation_SetRelationship(back, 3 /* INFO_FROM */);
    if (back)
        ApplicationRelation_Delete(back);
    if (made)
        ApplicationRelation_Delete(made);
    return ok;
}

std::string range_text(const RelationRange *range)
{
    return range ? std::to_string(range->minimum) + ".." + std::to_string(range->maximum) : "none";
}

class RelationMirror : public RelationStore, public testing::WithParamInterface<MirrorCase> {
protected:
    // The relation objects the structure answers from one element to the
    // other (each with a reference held until the test ends).
    std::vector<ApplicationRelation *> between(const char *from, const char *to)
    {
        std::vector<ApplicationRelation *> out;
        ObjectList *found = ApplicationStructure_GetRelations(structure_, element(from), element(to));
        EXPECT_NE(found, nullptr) << from << " -> " << to;
        for (int32_t i = 0; found && i < found->count; ++i) {
            out.push_back(hold(static_cast<ApplicationRelation *>(found->objects[i])));
            found->objects[i] = nullptr;
        }
        ObjectListDelete(found);
        return out;
    }

    // "elem1 -> elem2 name / inverse name" of a relation object.
    static std::string seen(ApplicationRelation *relation)
    {
        auto name_of = [](ApplicationElement *element) {
            std::string name = element ? taken(ApplicationElement_GetName(element)) : "none";
            if (element)
                ApplicationElement_Delete(element);
            return name;
        };
        return name_of(ApplicationRelation_GetElem1(relation)) + " -> " +
               name_of(ApplicationRelation_GetElem2(relation)) + " " +
               taken(ApplicationRelation_GetRelationName(relation)) + " / " +
               taken(ApplicationRelation_GetInverseRelationName(relation));
    }

    // The view holds the relation once in each direction, turned round.
    // `linked`: the two objects are each other's inverse (else an object
    // may have none, but never another one).
    void expect_mirror(const Pair &p, const char *step, bool linked)
    {
        SCOPED_TRACE(step);
        const std::vector<ApplicationRelation *> forward = between(p.from, p.to);
        const std::vector<ApplicationRelation *> backward = between(p.to, p.from);
        ASSERT_EQ(forward.size(), 1u);
        ASSERT_EQ(backward.size(), 1u);
        ApplicationRelation *there = forward[0];
        ApplicationRelation *back = backward[0];
        EXPECT_EQ(seen(there), std::string(p.from) + " -> " + p.to + " " + p.name + " / " + p.inverse);
        EXPECT_EQ(seen(back), std::string(p.to) + " -> " + p.from + " " + p.inverse + " / " + p.name);
        EXPECT_EQ(range_text(ApplicationRelation_GetRelationRange(there)),
                  range_text(ApplicationRelation_GetInverseRelationRange(back)));
        EXPECT_EQ(range_text(ApplicationRelation_GetInverseRelationRange(there)),
                  range_text(ApplicationRelation_GetRelationRange(back)));
        EXPECT_EQ(ApplicationRelation_GetRelationship(there), ApplicationRelation_GetInverseRelationship(back));
        EXPECT_EQ(ApplicationRelation_GetInverseRelationship(there), ApplicationRelation_GetRelationship(back));
        for (auto [object, other] : {std::pair{there, back}, std::pair{back, there}}) {
            ApplicationRelation *inverse = hold(ApplicationRelation_GetInverse(object));
            if (linked || inverse) {
                EXPECT_EQ(inverse, other);
            }
        }
    }

    // Neither direction is found.
    void expect_gone(const Pair &p, const char *step)
    {
        SCOPED_TRACE(step);
        EXPECT_EQ(between(p.from, p.to).size(), 0u);
        EXPECT_EQ(between(p.to, p.from).size(), 0u);
    }

    void make(const MirrorCase &c)
    {
        ASSERT_TRUE(c.make(structure_, element(c.pair.from), element(c.pair.to), c.pair))
            << std::hex << last_report().code << " " << last_report().parameter;
    }

    void remove(const MirrorCase &c)
    {
        const std::vector<ApplicationRelation *> found =
            c.removeInverse ? between(c.pair.to, c.pair.from) : between(c.pair.from, c.pair.to);
        ASSERT_EQ(found.size(), 1u);
        ASSERT_TRUE(ApplicationStructure_RemoveRelation(structure_, found[0]))
            << std::hex << last_report().code << " " << last_report().parameter;
    }

    void start() { ASSERT_TRUE(AoSession_StartTransaction(session_)); }
    void commit()
    {
        ASSERT_TRUE(AoSession_CommitTransaction(session_))
            << std::hex << last_report().code << " " << last_report().parameter;
    }
    void abort()
    {
        ASSERT_TRUE(AoSession_AbortTransaction(session_))
            << std::hex << last_report().code << " " << last_report().parameter;
    }
};

const MirrorCase kMirrorCases[] = {
    {"MadeEndsFirst", {"Lonely", "Test", "test", "lonelies"}, make_forward, false, false},
    {"MadeNamesFirst", {"Lonely", "Unit", "unit", "lonelies"}, make_names_first, true, false},
    {"MadeThroughTheInverse", {"Quantity", "Test", "test", "quantities"}, make_through_inverse, false, false},
    {"MadeThroughTheInverseRemovedThere",
     {"Quantity", "Test", "test", "quantities"},
     make_through_inverse,
     true,
     false},
    // A base relation whose reverse side the store keeps under its inverse
    // name.
    {"StoredWithReverseSide", {"SubTest", "Test", "parent_test", "children"}, nullptr, false, false},
    {"StoredWithReverseSideRemovedThere", {"SubTest", "Test", "parent_test", "children"}, nullptr, true, false},
    // Without reverse side: the inverse object reads the same kernel
    // reference, named by the holder.
    {"StoredWithoutReverseSide", {"Note", "Test", "about", "Note"}, nullptr, false, true},
    {"StoredWithoutReverseSideRemovedThere", {"Note", "Test", "about", "Note"}, nullptr, true, true},
};

TEST_P(RelationMirror, ViewIsTheMirrorOfTheModelThroughEveryStep)
{
    const MirrorCase &c = GetParam();
    const Pair &p = c.pair;
    open();
    if (c.make) {
        expect_gone(p, "before making");
        start();
        make(c);
        expect_mirror(p, "made", true);
        abort();
        expect_gone(p, "made, aborted");
        start();
        make(c);
        commit();
        expect_mirror(p, "made, committed", true);
        start();
        remove(c);
        expect_gone(p, "made, committed, removed");
        abort();
        expect_mirror(p, "made, committed, removed, aborted", false);
        open();
    }
    expect_mirror(p, "read from the store", c.oneReference);

    start();
    remove(c);
    expect_gone(p, "removed");
    abort();
    expect_mirror(p, "removed, aborted", c.oneReference);

    start();
    remove(c);
    commit();
    expect_gone(p, "removed, committed");
    // A later transaction's abort does not bring it back.
    start();
    abort();
    expect_gone(p, "removed, committed, next transaction aborted");
    open();
    expect_gone(p, "removed, read from the store");
}

INSTANTIATE_TEST_SUITE_P(Relations, RelationMirror, testing::ValuesIn(kMirrorCases),
                         [](const auto &info) { return std::string(info.param.label); });

}  // namespace

}  // namespace relation_mirror_test
