// The changes of a relation as a client makes them on a store made by
// odsqlite-init: each setter inside a transaction, committed and found again
// after a reopen (in the model and in print_model's listing), and aborted
// back to what it was; the refusals under a user group and without a
// transaction, and bad input that changes nothing.  Also the relation
// object that leaves its structure without touching the model.
#include "relation_fixture.h"

#include <functional>
#include <map>

namespace application_relation_setters_test {

namespace {

using namespace relationtest;

// What the kernel model holds of a reference: its name, its attribute's
// name and its inverse name (`names`), holder, target, ranges, type,
// relationship and base relation.
std::string model_of(ApplRef *reference, bool names = true)
{
    ApplAttr *attribute = AR_GetApplAttr(reference);
    ApplElem *holder = attribute ? AA_GetApplElem(attribute) : nullptr;
    ApplElem *target = AR_GetTargetApplElem(reference);
    const RelationRange *range = AR_GetRelationRange(reference);
    const RelationRange *inverse = AR_GetInvRelationRange(reference);
    const char *base = AR_GetBaseRefName(reference);
    const std::string shownNames =
        names ? std::string(" attr ") + (attribute && AA_GetName(attribute, TRUE) ? AA_GetName(attribute, TRUE) : "-") +
                    " inv " + (AR_GetInvName(reference) ? AR_GetInvName(reference) : "-")
              : "";
    std::string text =
        std::string(AR_GetName(reference, TRUE) ? AR_GetName(reference, TRUE) : "-") + shownNames + " " +
        (holder ? AE_GetName(holder, TRUE) : "-") + " -> " + (target ? AE_GetName(target, TRUE) : "-") + " range " +
        std::to_string(range ? range->minimum : -1) + ".." + std::to_string(range ? range->maximum : -1) + " inverse " +
        std::to_string(inverse ? inverse->minimum : -1) + ".." + std::to_string(inverse ? inverse->maximum : -1) +
        " type " + std::to_string(AR_GetRelationType(reference)) + " ship " +
        std::to_string(AR_GetRelationship(reference)) + " base " + (base ? base : "-");
    if (holder)
        releaseRef(holder);
    if (target)
        releaseRef(target);
    if (attribute)
        releaseRef(attribute);
    return text;
}

constexpr RelationRange kOneToMany{1, 0xFFFF};
constexpr RelationRange kUpToOne{0, 1};

struct Setter {
    const char *name;
    const char *element, *relation;
    std::function<bool(RelationStore &, ApplicationRelation *)> call;
    // After a commit and a reopen: the element and relation name to find it
    // by, and a line print_model prints for it ("" when print_model does not
    // show what changed).
    const char *foundIn, *foundAs, *printed;
};

class RelationSetters : public RelationStore {
public:
    ApplicationElement *get(const char *name) { return element(name); }
};

std::vector<Setter> setters()
{
    return {
        {"SetRelationName", "Note", "about",
         [](RelationStore &, ApplicationRelation *r) { return ApplicationRelation_SetRelationName(r, "topic"); },
         "Note", "topic", "reference topic                      -> Test"},
        {"SetInverseRelationName", "Note", "about",
         [](RelationStore &, ApplicationRelation *r) { return ApplicationRelation_SetInverseRelationName(r, "notes"); },
         "Note", "about", "-> Test inverse notes range 0..1"},
        {"SetRelationRange", "Note", "seen",
         [](RelationStore &, ApplicationRelation *r) { return ApplicationRelation_SetRelationRange(r, &kOneToMany); },
         "Note", "seen", "-> SubTest range 1..many"},
        {"SetInverseRelationRange", "Note", "about",
         [](RelationStore &, ApplicationRelation *r) {
             return ApplicationRelation_SetInverseRelationRange(r, &kUpToOne);
         },
         "Note", "about", ""},
        {"SetRelationType", "Note", "about",
         [](RelationStore &, ApplicationRelation *r) { return ApplicationRelation_SetRelationType(r, 0); }, "Note",
         "about", ""},
        {"SetRelationship", "Note", "about",
         [](RelationStore &, ApplicationRelation *r) { return ApplicationRelation_SetRelationship(r, 4); }, "Note",
         "about", ""},
        {"SetTargetElem", "Note", "about",
         [](RelationStore &t, ApplicationRelation *r) {
             return ApplicationRelation_SetTargetElem(r, static_cast<RelationSetters &>(t).get("SubTest"));
         },
         "Note", "about", "reference about                      -> SubTest"},
        {"SetElem2", "Note", "about",
         [](RelationStore &t, ApplicationRelation *r) {
             return ApplicationRelation_SetElem2(r, static_cast<RelationSetters &>(t).get("SubTest"));
         },
         "Note", "about", "reference about                      -> SubTest"},
        {"SetSourceElem", "Note", "about",
         [](RelationStore &t, ApplicationRelation *r) {
             return ApplicationRelation_SetSourceElem(r, static_cast<RelationSetters &>(t).get("Lonely"));
         },
         "Lonely", "about", "reference about                      -> Test"},
        {"SetElem1", "Note", "about",
         [](RelationStore &t, ApplicationRelation *r) {
             return ApplicationRelation_SetElem1(r, static_cast<RelationSetters &>(t).get("Lonely"));
         },
         "Lonely", "about", "reference about                      -> Test"},
        {"SetBaseRelation reversed", "Quantity", "unit_plain",
         [](RelationStore &t, ApplicationRelation *r) {
             // Given from Unit's side: its inverse is bound.
             ApplicationRelation *quantities =
                 ApplicationElement_GetRelationByBaseName(static_cast<RelationSetters &>(t).get("Unit"), "quantities");
             BaseRelation *base = quantities ? ApplicationRelation_GetBaseRelation(quantities) : nullptr;
             const bool done = base && ApplicationRelation_SetBaseRelation(r, base);
             if (base)
                 BaseRelation_Delete(base);
             if (quantities)
                 ApplicationRelation_Delete(quantities);
             return done;
         },
         "Quantity", "unit_plain", "reference unit_plain                 -> Unit base default_unit"},
    };
}

TEST_F(RelationSetters, EachChangeIsLoggedAndAbortedBackToTheModel)
{
    open();
    for (const Setter &s : setters()) {
        ApplicationRelation *r = relation(s.element, s.relation);
        ASSERT_NE(r, nullptr) << s.name;
        const std::string before = model_of(r->reference);
        ASSERT_TRUE(AoSession_StartTransaction(session_));
        ASSERT_TRUE(s.call(*this, r)) << s.name << ": " << last_report().parameter;
        EXPECT_FALSE(log_of(session_).empty()) << s.name;
        if (std::string(s.name) != "SetBaseRelation reversed") {  // already derived from that base relation
            EXPECT_NE(model_of(r->reference), before) << s.name;
        }
        EXPECT_TRUE(AoSession_AbortTransaction(session_)) << s.name << ": " << last_report().parameter;
        EXPECT_EQ(model_of(r->reference), before) << s.name;
        // The object reads the model again: its ends follow the undo.
        ApplicationElement *first = ApplicationRelation_GetElem1(r);
        EXPECT_EQ(first ? taken(ApplicationElement_GetName(first)) : "", s.element) << s.name;
        if (first)
            ApplicationElement_Delete(first);
    }
}

TEST_F(RelationSetters, RefusedUnderAUserGroupAndWithoutATransactionChangingNothing)
{
    for (bool secure : {true, false}) {
        open(secure);
        ApplicationRelation *r = relation("Note", "about");
        ASSERT_NE(r, nullptr);
        const std::string before = model_of(r->reference);
        if (secure) {
            ASSERT_TRUE(AoSession_StartTransaction(session_));
        }
        for (const Setter &s : setters()) {
            ERR_Reset();
            EXPECT_FALSE(s.call(*this, r)) << s.name;
            const Report report = last_report();
            if (secure) {
                // The end setters too: every change of the structure.
                EXPECT_EQ(report.code, AO_ACCESS_DENIED) << s.name;
                EXPECT_EQ(report.parameter, "Modify the application structure, modify attribute") << s.name;
            } else if (std::string(s.name) != "SetBaseRelation reversed") {
                EXPECT_EQ(report.code, AO_TRANSACTION_NOT_ACTIVE) << s.name;
            }
        }
        EXPECT_EQ(model_of(r->reference), before);
        EXPECT_TRUE(log_of(session_).empty());
        if (secure)
            AoSession_AbortTransaction(session_);
    }
}

TEST_F(RelationSetters, BadInputIsRefusedWithItsReportAndChangesNothing)
{
    open();
    ApplicationRelation *about = relation("Note", "about");
    ApplicationRelation *parent = relation("SubTest", "parent_test");
    ASSERT_TRUE(about && parent);
    const std::string aboutBefore = model_of(about->reference);
    const std::string parentBefore = model_of(parent->reference);
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    const std::string longName(32, 'n');
    const RelationRange wider{0, 0xFFFF};
    struct Case {
        const char *name;
        std::function<ivbool()> call;
        uint32_t code;
        std::string parameter;
    };
    const Case cases[] = {
        {"no name", [&] { return ApplicationRelation_SetRelationName(about, nullptr); }, AO_BAD_PARAMETER,
         "No name of the application relation"},
        {"32 characters", [&] { return ApplicationRelation_SetRelationName(about, longName.c_str()); },
         AO_BAD_PARAMETER, "The name of the application relation is to long, <" + longName + "> max length 32"},
        {"name of another attribute", [&] { return ApplicationRelation_SetRelationName(about, "NAME"); },
         AO_DUPLICATE_NAME, "Application attribute NAME at element Note"},
        {"type of a base relation", [&] { return ApplicationRelation_SetRelationType(parent, 1); },
         AO_HAS_BASE_RELATION, ""},
        {"range of a base relation", [&] { return ApplicationRelation_SetRelationRange(parent, &wider); },
         AO_HAS_BASE_RELATION, ""},
        {"unknown type", [&] { return ApplicationRelation_SetRelationType(about, 7); }, AO_INVALID_RELATION_TYPE,
         "Relation type 7"},
        {"no range", [&] { return ApplicationRelation_SetRelationRange(about, nullptr); }, AO_BAD_PARAMETER,
         "No range defined at ApplicationRelation_SetRelationRange"},
        {"base relation between other types",
         [&] {
             BaseRelation *base = ApplicationRelation_GetBaseRelation(parent);
             const ivbool done = ApplicationRelation_SetBaseRelation(about, base);
             BaseRelation_Delete(base);
             return done;
         },
         AO_INVALID_RELATION,
         "Relation <about> is not between two elements of the type <AoSubTest> and <AoTest>, beId1 0 and beId2 36"},
    };
    for (const Case &c : cases) {
        ERR_Reset();
        EXPECT_FALSE(c.call()) << c.name;
        EXPECT_EQ(last_report().code, c.code) << c.name;
        if (!c.parameter.empty()) {
            EXPECT_EQ(last_report().parameter, c.parameter) << c.name;
        }
    }
    EXPECT_TRUE(log_of(session_).empty());
    EXPECT_EQ(model_of(about->reference), aboutBefore);
    EXPECT_EQ(model_of(parent->reference), parentBefore);

    // 31 characters are a name; the reference attribute is renamed with it.
    const std::string longest(31, 'n');
    EXPECT_TRUE(ApplicationRelation_SetRelationName(about, longest.c_str()));
    ApplAttr *attribute = AR_GetApplAttr(about->reference);
    EXPECT_STREQ(AA_GetName(attribute, TRUE), longest.c_str());
    releaseRef(attribute);
    EXPECT_TRUE(AoSession_AbortTransaction(session_));
    EXPECT_EQ(model_of(about->reference), aboutBefore);
}

TEST_F(RelationSetters, ElementOfAnotherStructureIsRefused)
{
    open();
    ApplicationRelation *about = relation("Note", "about");
    ApplicationElement *ownTest = element("Test");
    open();  // a second session: a structure of its own
    ApplicationElement *otherTest = element("Test");
    ASSERT_TRUE(about && ownTest && otherTest);
    ASSERT_NE(ownTest, otherTest);
    AoSession *first = sessions_.front();
    ASSERT_TRUE(AoSession_StartTransaction(first));
    ERR_Reset();
    EXPECT_FALSE(ApplicationRelation_SetElem1(about, otherTest));
    EXPECT_EQ(last_report().code, AO_NOT_IN_SAME_STRUCTURE);
    EXPECT_FALSE(ApplicationRelation_SetElem2(about, otherTest));
    EXPECT_EQ(last_report().code, AO_NOT_IN_SAME_STRUCTURE);
    EXPECT_TRUE(log_of(first).empty());
    AoSession_AbortTransaction(first);
}

TEST_F(RelationSetters, RelationWithoutNameMovedGetsTheAttributeAutogen)
{
    open();
    ApplicationRelation *about = relation("Note", "about");
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ASSERT_TRUE(AR_SetName(about->reference, nullptr));  // as a new relation has none
    ASSERT_TRUE(ApplicationRelation_SetSourceElem(about, element("Lonely")));
    ApplAttr *attribute = AR_GetApplAttr(about->reference);
    ASSERT_NE(attribute, nullptr);
    EXPECT_STREQ(AA_GetName(attribute, TRUE), "AUTOGEN");
    ApplElem *holder = AA_GetApplElem(attribute);
    EXPECT_STREQ(AE_GetName(holder, TRUE), "Lonely");
    releaseRef(holder);
    releaseRef(attribute);
    // Logged: the old attribute removed, the new one created.
    const std::vector<TransactionLogEntry> log = log_of(session_);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].op, 1);
    EXPECT_EQ(log[1].op, 2);
    EXPECT_TRUE(AoSession_AbortTransaction(session_));
    AR_SetName(about->reference, "about");
    ApplicationElement *first = ApplicationRelation_GetElem1(about);
    EXPECT_EQ(first ? taken(ApplicationElement_GetName(first)) : "", "Note");
    if (first)
        ApplicationElement_Delete(first);
}

// A relation object leaves its structure's collection and index, the model
// untouched; one still bound when it goes does the same on its way out.
TEST_F(RelationSetters, RelationObjectLeavesTheStructureWithoutChangingTheModel)
{
    open();
    ApplicationRelation *about = relation("Note", "about");
    ASSERT_NE(about, nullptr);
    ApplicationRelation *inverse = hold(ApplicationRelation_GetInverse(about));
    ASSERT_NE(inverse, nullptr);
    const int32_t kept = COL_GetCount(structure_->relations);
    const std::string before = model_of(about->reference);

    EXPECT_TRUE(ApplicationStructure_RemoveRelationObject(structure_, inverse));
    EXPECT_EQ(COL_GetCount(structure_->relations), kept - 1);
    EXPECT_EQ(inverse->structure, nullptr);
    ObjectList *over = ApplicationStructure_GetRelationsByIvrelApplRef(structure_, about->reference);
    ASSERT_NE(over, nullptr);
    ASSERT_EQ(over->count, 1);
    EXPECT_EQ(over->objects[0], about);
    ObjectListDelete(over);
    EXPECT_EQ(model_of(about->reference), before);
    EXPECT_EQ(taken(ApplicationRelation_GetRelationName(inverse)), "Note");  // the caller's object still works
    // Not kept (any more): nothing changes.
    EXPECT_TRUE(ApplicationStructure_RemoveRelationObject(structure_, inverse));
    EXPECT_EQ(COL_GetCount(structure_->relations), kept - 1);

    // A bound object the structure does not keep goes with its last
    // reference: the structure gets its reference back, the model stays.
    const int32_t count = references(structure_);
    ApplicationRelation *copy = ApplicationRelation_Copy(about);
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(ApplicationRelation_SetStructure(copy, structure_));
    EXPECT_EQ(references(structure_), count + 1);
    ApplicationRelation_Delete(copy);
    EXPECT_EQ(references(structure_), count);
    EXPECT_EQ(COL_GetCount(structure_->relations), kept - 1);
    EXPECT_EQ(model_of(about->reference), before);
    ERR_Reset();
    EXPECT_FALSE(ApplicationStructure_RemoveRelationObject(structure_, nullptr));
    EXPECT_EQ(last_report().code, AO_NO_OBJECT);
}

class RelationSetterCommit : public RelationSetters, public testing::WithParamInterface<size_t> {};

TEST_P(RelationSetterCommit, IsFoundAfterAReopenInTheModelAndInPrintModel)
{
    const Setter s = setters()[GetParam()];
    open();
    ApplicationRelation *r = relation(s.element, s.relation);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ASSERT_TRUE(s.call(*this, r)) << last_report().parameter;
    // The loader names a reference attribute after its target and relation
    // ("Test@about"): the names are compared in print_model's listing.
    const std::string changed = model_of(r->reference, false);
    ASSERT_TRUE(AoSession_CommitTransaction(session_)) << last_report().parameter;

    open();
    ApplicationRelation *found = relation(s.foundIn, s.foundAs);
    ASSERT_NE(found, nullptr) << s.foundIn << "." << s.foundAs << " after a reopen";
    if (std::string(s.foundIn) != s.element) {
        // Moved: the old element keeps no such relation.
        EXPECT_EQ(relation(s.element, s.relation), nullptr);
    }
    // The store keeps every part of the change: ranges, relation type and
    // relationship too.
    EXPECT_EQ(model_of(found->reference, false), changed);
    if (*s.printed) {
        const std::string printed = printed_model();
        EXPECT_NE(printed.find(s.printed), std::string::npos) << printed;
    }
}

INSTANTIATE_TEST_SUITE_P(Setters, RelationSetterCommit, testing::Range<size_t>(0, setters().size()),
                         [](const auto &info) {
                             std::string name = setters()[info.param].name;
                             std::erase(name, ' ');
                             return name;
                         });

// A relation made in the transaction and given one end or both, through the
// object or its inverse: the abort takes every step back (the structure
// keeps neither object, no element keeps an attribute of it) and reports
// success; a commit keeps it, found after a reopen from both ends.
struct NewEnds {
    const char *name;
    bool elem1, elem2;
    bool inverse;  // the ends are set through the inverse object
};

class NewRelationEnds : public RelationSetters, public testing::WithParamInterface<NewEnds> {
protected:
    // The number of attributes of each element of the model, by name.
    std::map<std::string, int32_t> attribute_counts()
    {
        std::map<std::string, int32_t> out;
        for (const char *name : {"Test", "SubTest", "Note", "Lonely"}) {
            ApplicationElement *found = element(name);
            out[name] = found ? AE_GetApplAttrCount(found->element) : -1;
        }
        return out;
    }

    // Made and given its ends as the case says: Lonely -> Test ("remark"
    // when `named`, or the name given, and the inverse name given).
    ApplicationRelation *make(const NewEnds &c, bool named, const char *name = "remark",
                              const char *inverseName = nullptr)
    {
        ApplicationRelation *made = hold(ApplicationStructure_CreateRelation(structure_));
        EXPECT_NE(made, nullptr) << last_report().parameter;
        if (!made)
            return nullptr;
        if (named) {
            EXPECT_TRUE(ApplicationRelation_SetRelationName(made, name)) << last_report().parameter;
        }
        if (inverseName) {
            EXPECT_TRUE(ApplicationRelation_SetInverseRelationName(made, inverseName)) << last_report().parameter;
        }
        ApplicationRelation *through = made;
        if (c.inverse) {
            through = hold(ApplicationRelation_GetInverse(made));
            EXPECT_NE(through, nullptr);
            if (!through)
                return nullptr;
        }
        // Elem1 is the relation's source through either object (the inverse
        // object sets its own target and its partner's source), Elem2 its
        // target.
        ApplicationElement *lonely = element("Lonely");
        ApplicationElement *test = element("Test");
        if (c.elem1) {
            EXPECT_TRUE(ApplicationRelation_SetElem1(through, lonely)) << last_report().parameter;
        }
        if (c.elem2) {
            EXPECT_TRUE(ApplicationRelation_SetElem2(through, test)) << last_report().parameter;
        }
        return made;
    }
};

TEST_P(NewRelationEnds, AbortUndoesEveryStep)
{
    const NewEnds c = GetParam();
    open();
    const int32_t relations = COL_GetCount(structure_->relations);
    const std::map<std::string, int32_t> attributes = attribute_counts();
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ApplicationRelation *made = make(c, false);
    ASSERT_NE(made, nullptr);
    ERR_Reset();
    EXPECT_TRUE(AoSession_AbortTransaction(session_))
        << std::hex << last_report().code << " " << last_report().parameter;
    // An abort that works leaves no failure behind.
    const uint32_t left = last_report().code;
    EXPECT_TRUE(left == ERR_NO_LAST_CODE || ERR_isInformation(left))
        << std::hex << left << " " << last_report().parameter;
    EXPECT_EQ(COL_GetCount(structure_->relations), relations);
    EXPECT_EQ(made->structure, nullptr);
    EXPECT_EQ(attribute_counts(), attributes);
    EXPECT_EQ(relation("Lonely", "AUTOGEN"), nullptr);
    // The session goes on: a new transaction aborts clean.
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    EXPECT_TRUE(AoSession_AbortTransaction(session_));
}

TEST_P(NewRelationEnds, NamedAbortUndoesEveryStep)
{
    const NewEnds c = GetParam();
    open();
    const int32_t relations = COL_GetCount(structure_->relations);
    const std::map<std::string, int32_t> attributes = attribute_counts();
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ASSERT_NE(make(c, true), nullptr);
    EXPECT_TRUE(AoSession_AbortTransaction(session_))
        << std::hex << last_report().code << " " << last_report().parameter;
    EXPECT_EQ(COL_GetCount(structure_->relations), relations);
    EXPECT_EQ(attribute_counts(), attributes);
    EXPECT_EQ(relation("Lonely", "remark"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Ends, NewRelationEnds,
                         testing::Values(NewEnds{"Elem1", true, false, false}, NewEnds{"Elem2", false, true, false},
                                         NewEnds{"Both", true, true, false},
                                         NewEnds{"Elem1OfInverse", true, false, true},
                                         NewEnds{"Elem2OfInverse", false, true, true},
                                         NewEnds{"BothOfInverse", true, true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// A relation with both ends is one to keep.
class NewRelationBothEnds : public NewRelationEnds {};

// Kept with what it was given: ranges (to one id, kept with the element,
// and to many, kept in a link table of its own), inverse range, relation
// type and relationship.
TEST_P(NewRelationBothEnds, CommitKeepsItAfterAReopen)
{
    const NewEnds c = GetParam();
    open();
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    struct Given {
        const char *name, *inverseName;
        RelationRange range, inverse;
        int32_t type, relationship;
    };
    // The second is named from both sides: its reverse side is found again
    // at Test.
    const Given given[] = {{"remark", nullptr, {0, 1}, {1, 0xFFFF}, 1, 2},
                           {"remarks", "remarked", {0, 0xFFFF}, {0, 1}, 2, 4}};
    std::map<std::string, std::string> made;
    for (const Given &g : given) {
        ApplicationRelation *relation = make(c, true, g.name, g.inverseName);
        ASSERT_NE(relation, nullptr);
        ASSERT_TRUE(ApplicationRelation_SetRelationRange(relation, &g.range)) << last_report().parameter;
        ASSERT_TRUE(ApplicationRelation_SetInverseRelationRange(relation, &g.inverse)) << last_report().parameter;
        ASSERT_TRUE(ApplicationRelation_SetRelationType(relation, g.type)) << last_report().parameter;
        ASSERT_TRUE(ApplicationRelation_SetRelationship(relation, g.relationship)) << last_report().parameter;
        made[g.name] = model_of(relation->reference, false);
    }
    ERR_Reset();
    ASSERT_TRUE(AoSession_CommitTransaction(session_))
        << std::hex << last_report().code << " " << last_report().parameter;

    open();
    for (const Given &g : given) {
        SCOPED_TRACE(g.name);
        ApplicationRelation *found = relation("Lonely", g.name);
        ASSERT_NE(found, nullptr);
        ApplicationElement *first = hold(ApplicationRelation_GetElem1(found));
        ApplicationElement *second = hold(ApplicationRelation_GetElem2(found));
        EXPECT_EQ(first ? taken(ApplicationElement_GetName(first)) : "", "Lonely");
        EXPECT_EQ(second ? taken(ApplicationElement_GetName(second)) : "", "Test");
        EXPECT_EQ(model_of(found->reference, false), made[g.name]);
    }
    ApplicationRelation *reverse = relation("Test", "remarked");
    ASSERT_NE(reverse, nullptr) << printed_model();
    const RelationRange *range = ApplicationRelation_GetRelationRange(reverse);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->minimum, 0);
    EXPECT_EQ(range->maximum, 1);
}

// A commit that fails on a later write of the transaction (an element
// renamed to the name of another, past the checks of the interface) takes
// the new relation back with the rest and names the write's cause.
TEST_P(NewRelationBothEnds, AFailedCommitTakesItBackAndNamesTheCause)
{
    const NewEnds c = GetParam();
    open();
    const int32_t relations = COL_GetCount(structure_->relations);
    const std::map<std::string, int32_t> attributes = attribute_counts();
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ASSERT_NE(make(c, true), nullptr);
    ApplElem *lonely = element("Lonely")->element;
    ApplElem *copy = AE_Copy(lonely);
    ASSERT_TRUE(copy && AE_SetName(lonely, "Note") &&
                AoSession_LogTransaction(session_, lonely, copy, TRANSACTION_MODIFIED));
    releaseRef(copy);
    ERR_Reset();
    EXPECT_FALSE(AoSession_CommitTransaction(session_));
    EXPECT_NE(last_report().parameter.find("Application element Note is already in the store"), std::string::npos)
        << std::hex << last_report().code << " " << last_report().parameter;
    EXPECT_STREQ(AE_GetName(lonely, TRUE), "Lonely");
    EXPECT_EQ(COL_GetCount(structure_->relations), relations);
    EXPECT_EQ(attribute_counts(), attributes);
    open();
    EXPECT_EQ(relation("Lonely", "remark"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Ends, NewRelationBothEnds,
                         testing::Values(NewEnds{"Both", true, true, false},
                                         NewEnds{"BothOfInverse", true, true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace

}  // namespace application_relation_setters_test
