// Queries through ApplElemAccess_GetInstances whose conditions reach other
// elements through many-to-many links, and conditions on enumerations and
// number sequences, whoever evaluates them (the store's SQL or the kernel).
#include <algorithm>
#include <functional>

#include "access_fixture.h"

namespace query_links_test {

namespace {

using namespace accesstest;

// Parts and tags are linked many to many (the tag names the relation and
// keeps the link table).  p1 carries the tags A and B, p2 only B, p4 only A,
// p3 none.
constexpr const char *kLinkModel = R"(
enum state id 1
  item 0 open
  item 1 running
  item 2 done
element Environment base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element User base AoUser id 2 table USERS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute password type string base password length 64
element Group base AoUserGroup id 3 table GROUPS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute superuser type short base superuser_flag
  reference users to User base users inverse groups range 0 -1
element Part base AoAny id 5 table PART
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute status type enum enum state
  attribute codes type ds_longlong
element Tag base AoAny id 7 table TAG
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference parts to Part inverse tags range 0 -1
)";

constexpr const char *kLinkInstances = R"(
instances Environment
  row 1 name=links
instances User
  row 1 name=alice password=4cecaff2b30bbe75ce7322109164cfb5
  row 3 name=root password=c87a8ca60f0891b79d192fa86f019916
instances Group
  row 10 name=staff superuser=0
  row 11 name=admins superuser=1
  link users 10 1
  link users 11 3
instances Part
  row 1 name=p1 status=done codes=1,2
  row 2 name=p2 status=open codes=3
  row 3 name=p3 status=done
  row 4 name=p4 status=running codes=2
instances Tag
  row 1 name=A
  row 2 name=B
  row 3 name=C
  link parts 1 1
  link parts 1 4
  link parts 2 1
  link parts 2 2
)";

constexpr int32_t kPart = 5;
constexpr int32_t kTag = 7;

// The selection words: the store evaluates (the default), the kernel
// builds the columns from the store's listing, the kernel evaluates.
constexpr const char *kWords[] = {"", "DRIVER_SELECTION = 0x2814\n", "DRIVER_SELECTION = 0x2810\n"};

std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

class QueryLinks : public AccessStore {
protected:
    QueryLinks() : AccessStore(kLinkModel, kLinkInstances) {}
};

// The names a query gives (sorted), or the report it fails with.
struct Answer {
    bool failed = false;
    std::vector<std::string> names;
    uint32_t code = 0;  // the last report's code
    std::string report;
};

Answer ask(ApplElemAccess *access, Query &q)
{
    ERR_Reset();
    ElemResultSetSequence *result = ApplElemAccess_GetInstances(access, q.get(), 0);
    Answer answer;
    answer.code = last_report().code;
    answer.report = last_report().parameter;
    if (!result) {
        answer.failed = true;
        return answer;
    }
    const auto columns = columns_of(result);
    if (columns.size() == 1)
        answer.names = sorted(columns[0].values);
    return answer;
}

// Conditions on a many-to-many relation, by a condition on the other
// element (joined through the relation) and by one naming the relation:
// an instance matches when one of its links matches, NE when none does.
// Conditions on an enumeration compare by item name or number, those on a
// sequence of 64-bit numbers by its numbers; a text that is neither is
// refused with its report.  The same answers whoever evaluates.
TEST_F(QueryLinks, ConditionsOnLinksEnumerationsAndSequences)
{
    struct Case {
        const char *what;
        int32_t element;
        std::function<void(Query &)> build;
        std::vector<std::string> names;
        const char *refusal = nullptr;  // the report of a refused query
    };
    const Case cases[] = {
        {"parts whose tag is B", kPart, [](Query &q) { q.where(kTag, "name", SEL_EQ, "B"); }, {"p1", "p2"}},
        {"parts whose tag is A", kPart, [](Query &q) { q.where(kTag, "name", SEL_EQ, "A"); }, {"p1", "p4"}},
        {"parts with a tag other than B", kPart, [](Query &q) { q.where(kTag, "name", SEL_NEQ, "B"); }, {"p1", "p4"}},
        {"parts with tags B or C",
         kPart,
         [](Query &q) { q.where(kTag, "name", SEL_EQ, "B").where(kTag, "name", SEL_EQ, "C").op(SEL_OR); },
         {"p1", "p2"}},
        {"tags of p1", kTag, [](Query &q) { q.where(kPart, "name", SEL_EQ, "p1"); }, {"A", "B"}},
        {"the relation named: linked to tag 2",
         kPart,
         [](Query &q) { q.where(kPart, "tags", SEL_EQ, 2); },
         {"p1", "p2"}},
        {"the relation named: not linked to tag 2",
         kPart,
         [](Query &q) { q.where(kPart, "tags", SEL_NEQ, 2); },
         {"p3", "p4"}},
        {"the other side named: linked to part 1",
         kTag,
         [](Query &q) { q.where(kTag, "parts", SEL_EQ, 1); },
         {"A", "B"}},
        {"enumeration by item name", kPart, [](Query &q) { q.where(kPart, "status", SEL_EQ, "done"); }, {"p1", "p3"}},
        {"enumeration by number", kPart, [](Query &q) { q.where(kPart, "status", SEL_EQ, 2); }, {"p1", "p3"}},
        {"enumeration by number as text", kPart, [](Query &q) { q.where(kPart, "status", SEL_EQ, "0"); }, {"p2"}},
        {"enumeration: no such item",
         kPart,
         [](Query &q) { q.where(kPart, "status", SEL_EQ, "bogus"); },
         {},
         "Unable to convert the value <bogus> for the attribute <status>"},
        {"64-bit sequence holds 2", kPart, [](Query &q) { q.where(kPart, "codes", SEL_EQ, 2); }, {"p1", "p4"}},
        {"64-bit sequence holds 2 as text",
         kPart,
         [](Query &q) { q.where(kPart, "codes", SEL_EQ, "2"); },
         {"p1", "p4"}},
        {"64-bit sequence: no number",
         kPart,
         [](Query &q) { q.where(kPart, "codes", SEL_EQ, "abc"); },
         {},
         "Unable to convert the value <abc> for the attribute <codes>"},
        {"64-bit number: no number",
         kPart,
         [](Query &q) { q.where(kPart, "id", SEL_EQ, "abc"); },
         {},
         "Unable to convert the value <abc> for the attribute <id>"},
    };
    for (const char *word : kWords) {
        ApplElemAccess *access = open(false, word);
        ASSERT_NE(access, nullptr);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + " " + word);
            Query q;
            q.select(c.element, "name");
            c.build(q);
            const Answer a = ask(access, q);
            if (c.refusal) {
                EXPECT_TRUE(a.failed);
                EXPECT_EQ(a.report, c.refusal);
                continue;
            }
            EXPECT_FALSE(a.failed) << a.report;
            EXPECT_EQ(a.names, c.names) << a.report;
            EXPECT_TRUE(a.code == ERR_NO_LAST_CODE || ERR_isInformation(a.code))
                << std::hex << a.code << " " << a.report;
        }
    }
}

}  // namespace

}  // namespace query_links_test
