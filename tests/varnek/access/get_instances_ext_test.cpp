// Extended queries through ApplElemAccess_GetInstancesExt on a store made by
// odsqlite-init: aggregates and their column names, grouping, joins with
// their reference names, conditions with pending operators, the rows a group
// may read, how many rows come directly and how many through the result's
// iterator; and the iterator itself over a selection made by hand: portions
// grouped by element, index lists, the mended failures.
#include <algorithm>
#include <cmath>
#include <map>

#include "access_fixture.h"
#include "internal/result_iterator.h"
#include "ivrel_asamc.h"
#include "ivrel_driver.h"
#include "ivrel_object.h"
#include "ivrel_selection.h"
#include "ivrel_sequence.h"
#include "ivrel_selection_state.h"

namespace get_instances_ext_test {

namespace {

using namespace accesstest;

constexpr int32_t kUser = 2;
constexpr int32_t kGroup = 3;
constexpr int32_t kTest = 5;
constexpr int32_t kStep = 6;
constexpr int32_t kVault = 7;

// An extended query over storage of its own.
class QueryExt {
public:
    QueryExt() = default;
    QueryExt(const QueryExt &) = delete;
    QueryExt &operator=(const QueryExt &) = delete;
    ~QueryExt()
    {
        for (TS_Value *v : values_)
            TS_Value_Delete(v);
    }

    QueryExt &select(int32_t element, const char *attribute, int32_t aggregate = 0)
    {
        SelAIDNameUnitId &item = anu_.emplace_back();
        item.attr = name(element, attribute);
        item.aggregate = aggregate;
        return *this;
    }
    QueryExt &where(int32_t element, const char *attribute, int32_t opcode, int32_t value)
    {
        return where_value(element, attribute, opcode, TS_Value_CreateComplete(DT_LONG, 1, &value, 15));
    }
    QueryExt &where_value(int32_t element, const char *attribute, int32_t opcode, TS_Value *v)
    {
        values_.push_back(v);
        AIDNameUnitId &attr = condAttrs_.emplace_back();
        attr.attr = name(element, attribute);
        SelValueExt &condition = conds_.emplace_back();
        condition.attr = &attr;
        condition.oper = opcode;
        condition.value = v;
        SelItem &item = items_.emplace_back();
        item.kind = SEL_VALUE_TYPE;
        item.u.value = &condition;
        return *this;
    }
    QueryExt &where_text(int32_t element, const char *attribute, int32_t opcode, const char *value)
    {
        return where_value(element, attribute, opcode, TS_Value_CreateComplete(DT_STRING, 1, value, 15));
    }
    QueryExt &op(int32_t oper)
    {
        SelItem &item = items_.emplace_back();
        item.kind = SEL_OPERATOR_TYPE;
        item.u.oper = oper;
        return *this;
    }
    QueryExt &group(int32_t element, const char *attribute)
    {
        groups_.push_back(*name(element, attribute));
        return *this;
    }
    QueryExt &order(int32_t element, const char *attribute, bool ascending)
    {
        SelOrder &item = orders_.emplace_back();
        item.attr = name(element, attribute);
        item.ascending = ascending;
        return *this;
    }
    QueryExt &join(int32_t from, int32_t to, const char *refName, int32_t type = 0)
    {
        JoinDef &j = joins_.emplace_back();
        j.fromAID = &ids_.emplace_back(id_of(static_cast<uint32_t>(from)));
        j.toAID = &ids_.emplace_back(id_of(static_cast<uint32_t>(to)));
        j.refName = refName ? texts_.emplace_back(refName).data() : nullptr;
        j.joiningType = type;
        return *this;
    }

    const QueryStructureExt *get()
    {
        anuVec_.assign(anu_.begin(), anu_.end());
        anuSeq_ = {static_cast<int32_t>(anuVec_.size()), anuVec_.empty() ? nullptr : anuVec_.data()};
        itemVec_.assign(items_.begin(), items_.end());
        condSeq_ = {static_cast<int32_t>(itemVec_.size()), itemVec_.empty() ? nullptr : itemVec_.data()};
        orderVec_.assign(orders_.begin(), orders_.end());
        orderSeq_ = {static_cast<int32_t>(orderVec_.size()), orderVec_.empty() ? nullptr : orderVec_.data()};
        groupSeq_ = {static_cast<int32_t>(groups_.size()), groups_.empty() ? nullptr : groups_.data()};
        joinVec_.assign(joins_.begin(), joins_.end());
        joinSeq_ = {static_cast<int32_t>(joinVec_.size()), joinVec_.empty() ? nullptr : joinVec_.data()};
        q_.anuSeq = anuVec_.empty() ? nullptr : &anuSeq_;
        q_.condSeq = itemVec_.empty() ? nullptr : &condSeq_;
        q_.orderBy = orderVec_.empty() ? nullptr : &orderSeq_;
        q_.groupBy = groups_.empty() ? nullptr : &groupSeq_;
        q_.joinSeq = joinVec_.empty() ? nullptr : &joinSeq_;
        return &q_;
    }

private:
    AIDName *name(int32_t element, const char *attribute)
    {
        AIDName &n = names_.emplace_back();
        n.aid = &ids_.emplace_back(id_of(static_cast<uint32_t>(element)));
        n.aaName = attribute ? texts_.emplace_back(attribute).data() : nullptr;
        return &n;
    }

    QueryStructureExt q_{};
    std::deque<T_LONGLONG> ids_;
    std::deque<std::string> texts_;
    std::deque<AIDName> names_;
    std::deque<SelAIDNameUnitId> anu_;
    std::vector<SelAIDNameUnitId> anuVec_;
    std::deque<AIDNameUnitId> condAttrs_;
    std::deque<SelValueExt> conds_;
    std::deque<SelItem> items_;
    std::vector<SelItem> itemVec_;
    std::deque<SelOrder> orders_;
    std::vector<SelOrder> orderVec_;
    std::vector<AIDName> groups_;
    std::deque<JoinDef> joins_;
    std::vector<JoinDef> joinVec_;
    std::vector<TS_Value *> values_;
    SelAIDNameUnitIdSequence anuSeq_{};
    SelItemSequence condSeq_{};
    SelOrderSequence orderSeq_{};
    AIDNameSequence groupSeq_{};
    JoinDefSequence joinSeq_{};
};

// A column of a portion as texts.
struct Column {
    std::string name;
    int32_t type = 0;
    std::vector<std::string> values;  // "-" for flag 0
    std::vector<int32_t> index;       // the index list, when there is one
};
// A portion: per element id, its columns in order.
using Portion = std::vector<std::pair<uint32_t, std::vector<Column>>>;

std::string text_at(TS_UnionSeq *u, int32_t type, int32_t r)
{
    const void *value = TS_UnionSeq_GetArrayElement(u, r);
    if (type == DT_BOOLEAN || type == DT_BYTE)
        return value ? std::to_string(*static_cast<const uint8_t *>(value)) : "?";
    return text_of(type, value);
}

// The portion's groups and columns; the portion is deleted.
Portion portion_of(ElemResultSetExtSequence *portion)
{
    Portion out;
    for (int32_t g = 0; portion && g < portion->count; ++g) {
        ElemResultSetExt &group = portion->sequence[g];
        auto &columns = out.emplace_back(group.aid ? group.aid->low : 0, std::vector<Column>{}).second;
        for (int32_t k = 0; group.values && k < group.values->count; ++k) {
            auto *nv = static_cast<NameValueSeqUnitId *>(group.values->objects[k]);
            Column c;
            c.name = NameValueSeqUnitId_GetName(nv) ? NameValueSeqUnitId_GetName(nv) : "";
            TS_ValueSeq *seq = NameValueSeqUnitId_GetValue(nv);
            TS_UnionSeq *u = seq ? TS_ValueSeq_GetUnion(seq) : nullptr;
            ShortStream *flags = seq ? TS_ValueSeq_GetFlags(seq) : nullptr;
            c.type = u ? TS_UnionSeq_GetDataType(u) : -1;
            const LongStream *index = u ? TS_UnionSeq_GetIndexList(u) : nullptr;
            for (int32_t r = 0; index && r < index->count; ++r)
                c.index.push_back(index->stream[r]);
            const int32_t n = u ? TS_UnionSeq_GetLength(u) : 0;
            if (!index) {
                EXPECT_EQ(flags ? flags->count : -1, n) << c.name;
            }
            for (int32_t r = 0; index && c.type == DT_LONG && r < n; ++r)
                c.values.push_back(std::to_string(TS_UnionSeq_GetLong(u)[r]));
            for (int32_t r = 0; !index && r < n; ++r) {
                const bool defined = flags && r < flags->count && flags->stream[r];
                c.values.push_back(defined ? text_at(u, c.type, r) : "-");
            }
            if (u)
                TS_UnionSeq_Delete(u);
            if (seq)
                TS_ValueSeq_Delete(seq);
            columns.push_back(std::move(c));
        }
    }
    ElemResultSetExtSequenceDelete(portion);
    return out;
}

const Column *find(const Portion &portion, uint32_t element, const std::string &name)
{
    for (const auto &[id, columns] : portion)
        for (const Column &c : columns)
            if (id == element && c.name == name)
                return &c;
    return nullptr;
}

// The rows of a result (first elements then the whole rest), each row the
// columns' values joined; sorted.  The result is deleted.
struct Answer {
    Portion first;
    std::vector<std::string> rows;
    int32_t direct = 0;
    int32_t rest = -1;  // -1: no iterator
};

Answer answer_of(ResultSetExtSequence *result)
{
    Answer a;
    EXPECT_NE(result, nullptr) << last_report().parameter;
    if (!result)
        return a;
    EXPECT_EQ(result->count, 1);
    ResultSetExt &set = result->sequence[0];
    ElemResultSetExtSequence *first = set.firstElems;
    set.firstElems = nullptr;
    a.first = portion_of(first);
    std::vector<Portion> portions{a.first};
    if (set.restElems) {
        a.rest = ElemResultSetExtSeqIterator_GetCount(set.restElems);
        portions.push_back(portion_of(ElemResultSetExtSeqIterator_NextN(set.restElems, 1 << 20)));
    }
    ResultSetExtSequenceDelete(result);
    std::map<std::string, std::vector<std::string>> byColumn;
    std::vector<std::string> order;
    for (const Portion &p : portions)
        for (const auto &[id, columns] : p)
            for (const Column &c : columns) {
                const std::string key = std::to_string(id) + "." + c.name;
                if (!byColumn.count(key))
                    order.push_back(key);
                auto &values = byColumn[key];
                values.insert(values.end(), c.values.begin(), c.values.end());
            }
    a.direct =
        a.first.empty() || a.first[0].second.empty() ? 0 : static_cast<int32_t>(a.first[0].second[0].values.size());
    const size_t n = order.empty() ? 0 : byColumn[order[0]].size();
    for (size_t r = 0; r < n; ++r) {
        std::string row;
        for (const std::string &key : order) {
            EXPECT_EQ(byColumn[key].size(), n) << key;
            row += (row.empty() ? "" : "|") + (r < byColumn[key].size() ? byColumn[key][r] : "?");
        }
        a.rows.push_back(row);
    }
    std::sort(a.rows.begin(), a.rows.end());
    return a;
}

std::vector<std::string> names_of(const Portion &portion)
{
    std::vector<std::string> names;
    for (const auto &[id, columns] : portion)
        for (const Column &c : columns)
            names.push_back(std::to_string(id) + "." + c.name);
    return names;
}

class GetInstancesExt : public AccessStore {};

// Every aggregate over the rows the reader may read, its column named after
// it: a superuser reads the five tests, the staff three.  STDDEV is the
// sample deviation; "*" with an aggregate counts the element's ids.
TEST_F(GetInstancesExt, AggregatesOverTheRowsTheReaderMayRead)
{
    struct Case {
        int32_t aggregate;
        const char *attribute;
        const char *column;
        int32_t type;
        const char *root;
        const char *alice;
    };
    const Case cases[] = {
        {1, "size", "COUNT(size)", DT_LONG, "5", "3"},         {2, "size", "DCOUNT(size)", DT_LONG, "5", "3"},
        {3, "size", "MIN(size)", DT_LONG, "10", "10"},         {4, "size", "MAX(size)", DT_LONG, "50", "30"},
        {5, "size", "AVG(size)", DT_DOUBLE, "30", "20"},       {6, "size", "STDDEV(size)", DT_DOUBLE, "15.8114", "10"},
        {4, "name", "MAX(name)", DT_STRING, "gamma", "gamma"}, {1, "*", "COUNT(*)", DT_LONG, "5", "3"},
    };
    ApplElemAccess *root = open(false);
    ApplElemAccess *alice = open(true);
    ASSERT_TRUE(root && alice);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.column);
        for (const bool isAlice : {false, true}) {
            QueryExt q;
            q.select(kTest, c.attribute, c.aggregate);
            const Answer a = answer_of(ApplElemAccess_GetInstancesExt(isAlice ? alice : root, q.get(), 0));
            ASSERT_EQ(names_of(a.first), std::vector<std::string>{"5." + std::string(c.column)});
            EXPECT_EQ(a.first[0].second[0].type, c.type);
            EXPECT_EQ(a.rows, std::vector<std::string>{isAlice ? c.alice : c.root});
        }
    }
}

// Grouping: aggregates per group; a plain attribute beside aggregates must
// be a group attribute, and an aggregate over a relation kept in a link
// table is not stated in SQL: both refused with the store's report.
TEST_F(GetInstancesExt, GroupingAndRefusedAggregates)
{
    sql("UPDATE TEST SET size = 10 WHERE ID = 2; UPDATE TEST SET size = 30 WHERE ID = 4");
    ApplElemAccess *root = open(false);
    ApplElemAccess *alice = open(true);
    ASSERT_TRUE(root && alice);
    {
        QueryExt q;
        q.select(kTest, "size").select(kTest, "name", 1).select(kTest, "ratio", 4).group(kTest, "size");
        EXPECT_EQ(answer_of(ApplElemAccess_GetInstancesExt(root, q.get(), 0)).rows,
                  (std::vector<std::string>{"10|2|1.5", "30|2|3.5", "50|1|4.5"}));
        EXPECT_EQ(answer_of(ApplElemAccess_GetInstancesExt(alice, q.get(), 0)).rows,
                  (std::vector<std::string>{"10|2|1.5", "30|1|2.5"}));
    }
    struct Refused {
        const char *what;
        int32_t element;
        const char *plain;
        const char *aggregated;
        uint32_t code;
    };
    const Refused refused[] = {
        {"a plain attribute not grouped", kTest, "name", "size", AO_INVALID_REQUEST},
        {"a count over a link table", kGroup, nullptr, "User@users", AO_NOT_IMPLEMENTED},
    };
    for (const Refused &r : refused) {
        SCOPED_TRACE(r.what);
        QueryExt q;
        if (r.plain)
            q.select(r.element, r.plain);
        q.select(r.element, r.aggregated, 1);
        ERR_Reset();
        EXPECT_EQ(ApplElemAccess_GetInstancesExt(root, q.get(), 0), nullptr);
        EXPECT_EQ(last_report().code, r.code) << last_report().parameter;
    }
}

// Explicit joins: the columns of both elements, each group with its own
// "name"; a reference name, none, or the name of one of the two elements
// find the reference between them; an unknown name is refused.
TEST_F(GetInstancesExt, JoinsFindTheirReference)
{
    ApplElemAccess *root = open(false);
    ASSERT_NE(root, nullptr);
    struct Case {
        int32_t from;
        int32_t to;
        const char *refName;
    };
    const Case cases[] = {
        {kStep, kTest, "parent"}, {kStep, kTest, nullptr}, {kTest, kStep, "children"},
        {kStep, kTest, "Test"},   {kTest, kStep, "Test"},  {kStep, kTest, "Step"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " " + (c.refName ? c.refName : "(none)"));
        QueryExt q;
        q.select(kStep, "name").select(kTest, "name").select(kStep, "weight").join(c.from, c.to, c.refName);
        const Answer a = answer_of(ApplElemAccess_GetInstancesExt(root, q.get(), 0));
        EXPECT_EQ(names_of(a.first), (std::vector<std::string>{"6.name", "6.weight", "5.name"}));
        EXPECT_EQ(a.rows, (std::vector<std::string>{"s1|1|alpha", "s2|2|gamma", "s3|3|delta"}));
    }
    QueryExt q;
    q.select(kStep, "name").select(kTest, "name").join(kStep, kTest, "nothing");
    EXPECT_EQ(ApplElemAccess_GetInstancesExt(root, q.get(), 0), nullptr);
    const auto report = last_report();
    EXPECT_EQ(report.code, AO_BAD_PARAMETER);
    EXPECT_EQ(report.parameter,
              "No reference from element Step (fromAID=6) to element Test (toAID=5) with reference name nothing");
}

// Condition items in the client's order: a pending operator goes before the
// next value item, and two value items without an operator are appended so
// (the later one decides, as the store evaluates them).
TEST_F(GetInstancesExt, ConditionsKeepTheClientsOperators)
{
    ApplElemAccess *root = open(false);
    ASSERT_NE(root, nullptr);
    struct Case {
        const char *what;
        std::function<void(QueryExt &)> conditions;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"a OR b",
         [](QueryExt &q) { q.where(kTest, "size", SEL_GT, 35).op(SEL_OR).where(kTest, "size", SEL_LT, 15); },
         {"alpha", "delta", "epsilon"}},
        {"a b", [](QueryExt &q) { q.where(kTest, "size", SEL_GT, 35).where(kTest, "size", SEL_LT, 15); }, {"alpha"}},
        {"NOT ( a AND b )",
         [](QueryExt &q) {
             q.op(SEL_NOT).op(SEL_OPEN).where(kTest, "size", SEL_GT, 15).op(SEL_AND).where(kTest, "size", SEL_LT, 45);
             q.op(SEL_CLOSE);
         },
         {"alpha", "epsilon"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QueryExt q;
        q.select(kTest, "name");
        c.conditions(q);
        EXPECT_EQ(answer_of(ApplElemAccess_GetInstancesExt(root, q.get(), 0)).rows, c.names);
    }
    QueryExt bad;
    bad.select(kTest, "name").where(kTest, "size", SEL_GT, 1).op(7);
    EXPECT_EQ(ApplElemAccess_GetInstancesExt(root, bad.get(), 0), nullptr);
    EXPECT_EQ(last_report().code, AO_WRONG_ARGUMENTS);
}

// how_many: 0 all rows directly; 2 of 5 two rows and the iterator over all
// five; a negative how_many on found rows fails with its cause.  A query
// that matches nothing gives the columns' names and types and no values.
TEST_F(GetInstancesExt, HowManyAndTheEmptyResult)
{
    ApplElemAccess *root = open(false);
    ASSERT_NE(root, nullptr);
    QueryExt q;
    q.select(kTest, "name").select(kTest, "size").order(kTest, "size", true);
    const std::vector<std::string> all{"alpha|10", "beta|20", "delta|40", "epsilon|50", "gamma|30"};
    Answer a = answer_of(ApplElemAccess_GetInstancesExt(root, q.get(), 0));
    EXPECT_EQ(a.direct, 5);
    EXPECT_EQ(a.rest, -1);
    EXPECT_EQ(a.rows, all);
    a = answer_of(ApplElemAccess_GetInstancesExt(root, q.get(), 2));
    EXPECT_EQ(a.direct, 2);
    EXPECT_EQ(find(a.first, kTest, "name")->values, (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(a.rest, 5);
    EXPECT_EQ(a.rows, all);
    ERR_Reset();
    EXPECT_EQ(ApplElemAccess_GetInstancesExt(root, q.get(), -1), nullptr);
    EXPECT_EQ(last_report().code, AO_BAD_PARAMETER);

    QueryExt none;
    none.select(kTest, "name").select(kTest, "size").where(kTest, "size", SEL_GT, 1000);
    ERR_Reset();
    a = answer_of(ApplElemAccess_GetInstancesExt(root, none.get(), 2));
    EXPECT_TRUE(a.rows.empty());
    EXPECT_EQ(a.rest, -1);
    ASSERT_EQ(names_of(a.first), (std::vector<std::string>{"5.name", "5.size"}));
    EXPECT_EQ(a.first[0].second[0].type, DT_STRING);
    EXPECT_EQ(a.first[0].second[1].type, DT_LONG);
    EXPECT_EQ(ERR_GetLast(), ERR_NO_LAST_CODE);
}

// The rule of the plain query: under a group an attribute in a condition or
// a group-by item needs READ, and without one a user's password never stands
// in either; selected, such an attribute is left out.
TEST_F(GetInstancesExt, ConditionsAndGroupsOnUnreadableAttributesAreRefused)
{
    // The staff may read vaults, but not their code.
    sql("UPDATE SVCENT SET SECURITY = 5 WHERE AID = 7; "
        "INSERT INTO SVCACL (AID, AANAME, USERGROUPID, RIGHTS) VALUES (7, 'code', 11, 1)");
    struct Case {
        bool alice;
        int32_t element;
        const char *hidden;
    };
    const Case cases[] = {{false, kUser, "password"}, {true, kVault, "code"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hidden);
        ApplElemAccess *access = open(c.alice);
        ASSERT_NE(access, nullptr);
        QueryExt byCondition;
        byCondition.select(c.element, "name").where_text(c.element, c.hidden, SEL_LIKE, "*");
        ERR_Reset();
        EXPECT_EQ(ApplElemAccess_GetInstancesExt(access, byCondition.get(), 0), nullptr);
        EXPECT_EQ(last_report().code, AO_ACCESS_DENIED);

        QueryExt byGroup;
        byGroup.select(c.element, "name", 1).select(c.element, c.hidden).group(c.element, c.hidden);
        ERR_Reset();
        EXPECT_EQ(ApplElemAccess_GetInstancesExt(access, byGroup.get(), 0), nullptr);
        EXPECT_EQ(last_report().code, AO_ACCESS_DENIED);

        QueryExt selected;
        selected.select(c.element, "name").select(c.element, c.hidden);
        const Answer a = answer_of(ApplElemAccess_GetInstancesExt(access, selected.get(), 0));
        EXPECT_EQ(names_of(a.first), std::vector<std::string>{std::to_string(c.element) + ".name"});
        EXPECT_FALSE(a.rows.empty());
    }
}

// A condition on a joined element's attribute holds for the joined rows,
// with the operators, case rules and value rules of a condition on the
// queried element: an inner join leaves tests without a step out even
// beside OR, an outer join keeps them without a value.  Tests 1, 3 and 4
// have steps s1, s2, s3 of weights 1, 2, 3; the staff reads tests 1 to 3
// and the steps of those.
TEST_F(GetInstancesExt, ConditionsOnJoinedElements)
{
    ApplElemAccess *root = open(false);
    ApplElemAccess *alice = open(true);
    ASSERT_TRUE(root && alice);
    const auto outer = [](QueryExt &q) { q.join(kTest, kStep, "children", SEL_JOIN_OUTER); };
    struct Case {
        const char *what;
        std::function<void(QueryExt &)> build;
        std::vector<std::string> rows;
        bool alice = false;
    };
    const Case cases[] = {
        {"EQ", [](QueryExt &q) { q.where(kStep, "weight", SEL_EQ, 2); }, {"gamma|s2"}},
        {"LT", [](QueryExt &q) { q.where(kStep, "weight", SEL_LT, 3); }, {"alpha|s1", "gamma|s2"}},
        {"LIKE", [](QueryExt &q) { q.where_text(kStep, "name", SEL_LIKE, "*3"); }, {"delta|s3"}},
        {"EQ is case-sensitive", [](QueryExt &q) { q.where_text(kStep, "name", SEL_EQ, "S2"); }, {}},
        {"CI_EQ", [](QueryExt &q) { q.where_text(kStep, "name", SEL_CI_EQ, "S2"); }, {"gamma|s2"}},
        {"AND with the queried element",
         [](QueryExt &q) { q.where(kTest, "size", SEL_GT, 15).op(SEL_AND).where(kStep, "weight", SEL_LT, 3); },
         {"gamma|s2"}},
        {"OR with the queried element",
         [](QueryExt &q) { q.where(kTest, "size", SEL_GT, 35).op(SEL_OR).where(kStep, "weight", SEL_EQ, 1); },
         {"alpha|s1", "delta|s3"}},
        {"outer: no step",
         [&](QueryExt &q) {
             outer(q);
             q.where(kStep, "weight", SEL_IS_NULL, 0);
         },
         {"beta|-", "epsilon|-"}},
        {"outer: LT",
         [&](QueryExt &q) {
             outer(q);
             q.where(kStep, "weight", SEL_LT, 3);
         },
         {"alpha|s1", "gamma|s2"}},
        {"outer: OR with the queried element",
         [&](QueryExt &q) {
             outer(q);
             q.where(kTest, "size", SEL_GT, 35).op(SEL_OR).where(kStep, "weight", SEL_EQ, 1);
         },
         {"alpha|s1", "delta|s3", "epsilon|-"}},
        {"the rows the staff may read",
         [](QueryExt &q) { q.where(kStep, "weight", SEL_LT, 10); },
         {"alpha|s1", "gamma|s2"},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QueryExt q;
        q.select(kTest, "name").select(kStep, "name");
        c.build(q);
        EXPECT_EQ(answer_of(ApplElemAccess_GetInstancesExt(c.alice ? alice : root, q.get(), 0)).rows, c.rows);
    }
    // Through a link table: the groups alice belongs to.
    QueryExt linked;
    linked.select(kGroup, "name").where_text(kUser, "name", SEL_EQ, "alice");
    EXPECT_EQ(answer_of(ApplElemAccess_GetInstancesExt(root, linked.get(), 0)).rows, std::vector<std::string>{"staff"});

    // Refused with their causes: a condition SQL cannot state on the joined
    // element (a NaN operand is tested row by row), one tested row by row
    // beside a joined one, and a user's password on a joined element.
    const double nan = std::nan("");
    struct Refused {
        const char *what;
        std::function<void(QueryExt &)> build;
        uint32_t code;
    };
    const Refused refused[] = {
        {"NaN on the joined element",
         [&](QueryExt &q) {
             q.select(kStep, "name")
                 .where_value(kTest, "ratio", SEL_EQ, TS_Value_CreateComplete(DT_DOUBLE, 1, &nan, 15));
         },
         AO_NOT_IMPLEMENTED},
        {"NaN beside a joined condition",
         [&](QueryExt &q) {
             q.select(kTest, "name")
                 .where_value(kTest, "ratio", SEL_EQ, TS_Value_CreateComplete(DT_DOUBLE, 1, &nan, 15));
             q.op(SEL_AND).where(kStep, "weight", SEL_EQ, 1);
         },
         AO_NOT_IMPLEMENTED},
        {"a password", [](QueryExt &q) { q.select(kGroup, "name").where_text(kUser, "password", SEL_LIKE, "*"); },
         AO_ACCESS_DENIED},
    };
    for (const Refused &r : refused) {
        SCOPED_TRACE(r.what);
        QueryExt q;
        r.build(q);
        ERR_Reset();
        EXPECT_EQ(ApplElemAccess_GetInstancesExt(root, q.get(), 0), nullptr);
        EXPECT_EQ(last_report().code, r.code) << last_report().parameter;
    }
}

// What the evaluation cannot state is refused, never answered wrong:
// aggregates or joins where the kernel evaluates the selection (it computes
// neither); a plain query is answered there.
TEST_F(GetInstancesExt, QueriesTheEvaluationCannotAnswerAreRefused)
{
    ApplElemAccess *root = open(false);
    ApplElemAccess *kernel = open(true, "DRIVER_SELECTION = 0x2810\n");
    ASSERT_TRUE(root && kernel);

    QueryExt counted;
    counted.select(kTest, "size", 1);
    ERR_Reset();
    EXPECT_EQ(ApplElemAccess_GetInstancesExt(kernel, counted.get(), 0), nullptr);
    EXPECT_EQ(last_report().code, AO_NOT_IMPLEMENTED);
    QueryExt joined;
    joined.select(kStep, "name").select(kTest, "name").join(kStep, kTest, "parent");
    EXPECT_EQ(ApplElemAccess_GetInstancesExt(kernel, joined.get(), 0), nullptr);
    EXPECT_EQ(last_report().code, AO_NOT_IMPLEMENTED);
    QueryExt plain;
    plain.select(kTest, "name").where(kTest, "size", SEL_LT, 25);
    EXPECT_EQ(answer_of(ApplElemAccess_GetInstancesExt(kernel, plain.get(), 0)).rows,
              (std::vector<std::string>{"alpha", "beta"}));
    // An operator before the first condition: the kernel's evaluation fails
    // and names the cause (the rows of the condition would be joined with
    // none and go missing).
    QueryExt leading;
    leading.select(kTest, "name").op(SEL_AND).where(kTest, "size", SEL_LT, 25);
    ERR_Reset();
    EXPECT_EQ(ApplElemAccess_GetInstancesExt(kernel, leading.get(), 0), nullptr);
    EXPECT_EQ(last_report().code, AO_INVALID_REQUEST);
    EXPECT_EQ(last_report().parameter, "Operator AND before the first condition at element Test");
}

TEST_F(GetInstancesExt, BadInputGetsItsMessage)
{
    ApplElemAccess *root = open(false);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(ApplElemAccess_GetInstancesExt(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(last_report().code, AO_NO_OBJECT);
    EXPECT_EQ(ApplElemAccess_GetInstancesExt(root, nullptr, 0), nullptr);
    EXPECT_EQ(last_report().code, AO_WRONG_ARGUMENTS);
    struct Case {
        const char *what;
        std::function<void(QueryExt &)> build;
        uint32_t code;
        const char *text;
    };
    const Case cases[] = {
        {"nothing asked", [](QueryExt &) {}, AO_INVALID_REQUEST, "No application element in condSeq or anuSeq"},
        {"an unknown first element", [](QueryExt &q) { q.select(99, "name"); }, AO_INVALID_REQUEST,
         "No application element in anuSeq with id=99 found"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QueryExt q;
        c.build(q);
        ERR_Reset();
        EXPECT_EQ(ApplElemAccess_GetInstancesExt(root, q.get(), 0), nullptr);
        EXPECT_EQ(last_report().code, c.code);
        EXPECT_EQ(last_report().parameter, c.text);
    }
    // A value item without value.
    QueryExt q;
    q.select(kTest, "name").where(kTest, "size", SEL_GT, 1);
    auto *query = const_cast<QueryStructureExt *>(q.get());
    SelValueExt *value = query->condSeq->sequence[0].u.value;
    TS_Value *kept = value->value;
    value->value = nullptr;
    EXPECT_EQ(ApplElemAccess_GetInstancesExt(root, query, 0), nullptr);
    EXPECT_EQ(last_report().parameter, "No value of condition 0");
    value->value = kept;
}

// ---- the iterator over a selection made by hand ------------------------------

// A selection with result columns {element, name, values, flags or none,
// index list or none}.
Selection *selection_of(std::initializer_list<std::tuple<uint32_t, const char *, Sequence *, ShortStream *>> columns)
{
    Selection *selection = SEL_Create("hand");
    for (const auto &[element, name, values, flags] : columns) {
        EXPECT_TRUE(SEL_AppendSelectedAttrValue(selection, element, 0, values, name, SEQ_GetDataType(values), flags));
        releaseRef(values);
    }
    return selection;
}

Sequence *longs(std::vector<int32_t> v)
{
    return SEQ_Create(DT_LONG, static_cast<int32_t>(v.size()), v.data(), nullptr, 10);
}

ShortStream *flags_of(std::vector<int16_t> v)
{
    ShortStream *s = ShortStreamCreate(static_cast<int32_t>(v.size()));
    for (size_t k = 0; k < v.size(); ++k)
        s->stream[k] = v[k];
    return s;
}

TEST(ElemResultSetExtSeqIterator, PortionsWalkTheRowsGroupedByElement)
{
    std::vector<int32_t> ten(10);
    for (int32_t k = 0; k < 10; ++k)
        ten[k] = k;
    std::vector<int32_t> tenB(ten), tenC(ten);
    for (int32_t &x : tenB)
        x += 100;
    for (int32_t &x : tenC)
        x += 200;
    Selection *selection = selection_of({{1, "a", longs(ten), nullptr},
                                         {2, "b", longs(tenB), flags_of({15, 0, 15, 15, 15, 15, 15, 15, 15, 15})},
                                         {1, "c", longs(tenC), nullptr},
                                         {1, "a", longs(tenB), nullptr}});
    ElemResultSetExtSeqIterator *it = ElemResultSetExtSeqIterator_Create(selection, 0);
    SEL_Delete(selection);
    EXPECT_EQ(ElemResultSetExtSeqIterator_GetCount(it), 10);
    Portion p = portion_of(ElemResultSetExtSeqIterator_NextN(it, 4));
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].first, 1u);
    ASSERT_EQ(p[0].second.size(), 2u) << "the second column named a is left out";
    EXPECT_EQ(p[0].second[0].values, (std::vector<std::string>{"0", "1", "2", "3"}));
    EXPECT_EQ(p[0].second[1].name, "c");
    EXPECT_EQ(p[1].first, 2u);
    EXPECT_EQ(p[1].second[0].values, (std::vector<std::string>{"100", "-", "102", "103"}));
    p = portion_of(ElemResultSetExtSeqIterator_NextN(it, 10));
    EXPECT_EQ(p[0].second[0].values, (std::vector<std::string>{"4", "5", "6", "7", "8", "9"}));
    ERR_Reset();
    EXPECT_EQ(ElemResultSetExtSeqIterator_NextN(it, 1), nullptr);
    EXPECT_EQ(ElemResultSetExtSeqIterator_NextOne(it), nullptr);
    EXPECT_EQ(last_report().code, AO_NOT_IMPLEMENTED);
    EXPECT_EQ(ElemResultSetExtSeqIterator_GetCount(it), 10);
    EXPECT_TRUE(ElemResultSetExtSeqIterator_Reset(it));
    ERR_Reset();
    for (const int32_t n : {0, -3})
        EXPECT_EQ(ElemResultSetExtSeqIterator_NextN(it, n), nullptr);
    EXPECT_EQ(ERR_GetLast(), ERR_NO_LAST_CODE);
    p = portion_of(ElemResultSetExtSeqIterator_NextN(it, 1));
    EXPECT_EQ(p[0].second[0].values, std::vector<std::string>{"0"});
    p = portion_of(ElemResultSetExtSeqIterator_GetEmptyResult(it));
    ASSERT_EQ(p.size(), 2u);
    EXPECT_TRUE(p[0].second[0].values.empty());
    EXPECT_EQ(p[1].second[0].type, DT_LONG);
    EXPECT_TRUE(ElemResultSetExtSeqIterator_Destroy(it));
    EXPECT_EQ(ElemResultSetExtSeqIterator_GetCount(it), 0);
    EXPECT_EQ(ElemResultSetExtSeqIterator_NextN(it, 1), nullptr);
    EXPECT_TRUE(ElemResultSetExtSeqIterator_Delete(it));

    ElemResultSetExtSeqIterator *empty = ElemResultSetExtSeqIterator_Create(nullptr, 0);
    ERR_Reset();
    EXPECT_EQ(ElemResultSetExtSeqIterator_GetCount(empty), 0);
    EXPECT_EQ(ElemResultSetExtSeqIterator_NextN(empty, 5), nullptr);
    EXPECT_EQ(ElemResultSetExtSeqIterator_NextOne(empty), nullptr);
    EXPECT_EQ(ERR_GetLast(), ERR_NO_LAST_CODE);
    ElemResultSetExtSeqIterator_Delete(empty);

    EXPECT_EQ(ElemResultSetExtSeqIterator_GetCount(nullptr), 0);
    EXPECT_EQ(last_report().code, AO_NO_OBJECT);
}

// Values with an index list: a portion gives its rows' values and the index
// list moved to them; complex values give one value per row and no list.
TEST(ElemResultSetExtSeqIterator, IndexListsArePortioned)
{
    std::vector<int32_t> seven{0, 1, 2, 3, 4, 5, 6};
    Sequence *values = longs(seven);
    LongStream *index = LongStreamCreate(3);
    index->stream[0] = 0;
    index->stream[1] = 3;
    index->stream[2] = 5;
    SEQ_SetIndexList(values, index);
    LongStreamDelete(index);
    Selection *selection = selection_of({{1, "v", values, nullptr}});
    ElemResultSetExtSeqIterator *it = ElemResultSetExtSeqIterator_Create(selection, 1);
    SEL_Delete(selection);
    // Seven values stand for three rows through the list; the first
    // column's count is its number of values.
    Portion p = portion_of(ElemResultSetExtSeqIterator_NextN_I(it, 2));
    ASSERT_EQ(p.size(), 1u) << last_report().parameter;
    EXPECT_EQ(p[0].second[0].values, (std::vector<std::string>{"3", "4", "5", "6"}));
    EXPECT_EQ(p[0].second[0].index, (std::vector<int32_t>{0, 2}));
    ElemResultSetExtSeqIterator_Delete(it);
}

// A column with fewer values than the first fails the portion with
// AO_OUT_OF_RANGE, and the position stays: nothing is read past the short
// column's end, no half portion is handed out.
TEST(ElemResultSetExtSeqIterator, AShortColumnFailsThePortionAndKeepsThePosition)
{
    Selection *selection =
        selection_of({{1, "long", longs({1, 2, 3, 4}), nullptr}, {1, "short", longs({5, 6}), nullptr}});
    ElemResultSetExtSeqIterator *it = ElemResultSetExtSeqIterator_Create(selection, 0);
    SEL_Delete(selection);
    ERR_Reset();
    EXPECT_EQ(ElemResultSetExtSeqIterator_NextN(it, 3), nullptr);
    EXPECT_EQ(last_report().code, AO_OUT_OF_RANGE);
    const Portion p = portion_of(ElemResultSetExtSeqIterator_NextN(it, 2));
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].second[0].values, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(p[0].second[1].values, (std::vector<std::string>{"5", "6"}));
    ElemResultSetExtSeqIterator_Delete(it);
}

// ---- evaluations that report no instance ---------------------------------------

// A driver that answers an element's evaluation with "no instance".
struct NoInstanceDriver {
    static const DriverTable &real() { return *odsqlite_driver_table(); }
    static ivbool connect(Service *service) noexcept { return real().connect(service); }
    static ivbool open(Environment *environment, const char *mode) noexcept
    {
        return real().openEnvironment(environment, mode);
    }
    static ivbool get(Environment *environment, void *object) noexcept
    {
        if (getObjType(object) == OBJ_APPLELEM && enabled) {
            void *selection = AE_GetSelection(static_cast<ApplElem *>(object));
            const bool evaluation = selection && SEL_GetSelectAttrCount(static_cast<Selection *>(selection)) > 0;
            if (selection)
                releaseRef(selection);
            if (evaluation) {
                IVREL_REPORT(AO_NO_INSTELEM, "No instance matched");
                return FALSE;
            }
        }
        return real().getObject(environment, object);
    }
    static ivbool put(Environment *environment, void *object, int32_t mode) noexcept
    {
        return real().putObject(environment, object, mode);
    }
    static ivbool close(Environment *environment) noexcept { return real().closeEnvironment(environment); }
    static ivbool disconnect(Service *service) noexcept { return real().disconnect(service); }
    static inline bool enabled = false;
    static const DriverTable table;
};
const DriverTable NoInstanceDriver::table = {
    "odsqlite_none",           {nullptr, nullptr, nullptr, nullptr},
    NoInstanceDriver::connect, NoInstanceDriver::open,
    NoInstanceDriver::get,     NoInstanceDriver::put,
    NoInstanceDriver::close,   NoInstanceDriver::disconnect,
};

class GetInstancesExtNoInstance : public AccessStore {
protected:
    void TearDown() override
    {
        give_back();
        if (root_)
            AC_Delete(root_);
        AccessStore::TearDown();
    }
    AsamC *root_ = nullptr;
};

// An evaluation that reports that no instance matched gives the empty
// result (the selected columns without values) and a cleared error state,
// as the plain query does, not a failure.
TEST_F(GetInstancesExtNoInstance, NoInstanceGivesTheEmptyResult)
{
    const std::string lines = "DRIVER = odsqlite_none\n";
    root_ = AC_Create(store_.catalog(lines).c_str());
    ASSERT_TRUE(root_ && AC_SetDriver(root_, &NoInstanceDriver::table));
    ApplElemAccess *access = open(false, lines);
    ASSERT_NE(access, nullptr);
    QueryExt q;
    q.select(kTest, "name").select(kTest, "size", 1);
    NoInstanceDriver::enabled = true;
    ERR_Reset();
    const Answer a = answer_of(ApplElemAccess_GetInstancesExt(access, q.get(), 0));
    NoInstanceDriver::enabled = false;
    EXPECT_TRUE(a.rows.empty());
    ASSERT_EQ(names_of(a.first), (std::vector<std::string>{"5.name", "5.COUNT(size)"}));
    EXPECT_EQ(a.first[0].second[1].type, DT_LONG);
    EXPECT_EQ(ERR_GetLast(), ERR_NO_LAST_CODE);
}

}  // namespace

}  // namespace get_instances_ext_test
