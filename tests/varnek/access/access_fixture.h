// What the access tests share: a store made by odsqlite-init with users,
// groups, instances and per-instance lists, sessions opened on it as a
// client opens them (alice under the staff group, root as a superuser
// without a group), and queries built from plain data.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../session/session_fixture.h"
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "support/store_sessions.h"
#include "support/test_support.h"
#include "varnek_appl_elem_access.h"
#include "varnek_name_iterator.h"
#include "varnek_name_value.h"
#include "varnek_query_records.h"
#include "varnek_session.h"
#include "varnek_transaction.h"
#include "varnek_ts_value.h"

namespace accesstest {

using sessiontest::last_report;

// Tests keep a list per instance (security 2): the staff (group 10) may read
// tests 1 to 3, and has GRANT on test 1.  Steps take their rights from their
// test.  Vault (security 1) lets the staff only read.  Root is a superuser.
inline constexpr const char *kModel = R"(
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
element Test base AoTest id 5 table TEST security 2
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute size type long
  attribute ratio type double
element Step base AoSubTest id 6 table STEP
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute weight type long
  reference parent to Test base parent_test inverse children range 0 1
element Vault base AoAny id 7 table VAULT security 1
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute code type string
  acl 10 1
)";

inline constexpr const char *kInstances = R"(
instances Environment
  row 1 name=access
instances User
  row 1 name=alice password=4cecaff2b30bbe75ce7322109164cfb5
  row 3 name=root password=c87a8ca60f0891b79d192fa86f019916
instances Group
  row 10 name=staff superuser=0
  row 11 name=admins superuser=1
  link users 10 1
  link users 11 3
instances Test
  row 1 name=alpha size=10 ratio=0.5
  row 2 name=beta size=20 ratio=1.5
  row 3 name=gamma size=30 ratio=2.5
  row 4 name=delta size=40 ratio=3.5
  row 5 name=epsilon size=50 ratio=4.5
instances Step
  row 1 name=s1 weight=1 parent=1
  row 2 name=s2 weight=2 parent=3
  row 3 name=s3 weight=3 parent=4
instances Vault
  row 1 name=v1 code=secret
)";

inline constexpr const char *kAcli =
    "INSERT INTO SVCACLI (AID, IID, USERGROUPID, RIGHTS) VALUES "
    "(5, 1, 10, 17), (5, 2, 10, 1), (5, 3, 10, 1), (5, 4, 11, 1), (5, 5, 11, 1)";

inline T_LONGLONG id_of(uint64_t n) { return T_LONGLONG{static_cast<uint32_t>(n), static_cast<uint32_t>(n >> 32)}; }

// A query record over storage of its own (the parts stay where they are).
class Query {
public:
    Query() { q_ = QueryStructure{}; }
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;
    ~Query()
    {
        for (TS_Value *v : values_)
            TS_Value_Delete(v);
    }

    Query &select(int32_t element, const char *attribute, uint64_t unit = 0)
    {
        AIDNameUnitId &item = anu_.emplace_back();
        item.attr = name(element, attribute);
        item.unitId = unit ? &ids_.emplace_back(id_of(unit)) : nullptr;
        return *this;
    }
    // A condition; value of data type DT_LONG, DT_DOUBLE or DT_STRING.
    Query &where(int32_t element, const char *attribute, int32_t opcode, int32_t value)
    {
        return where_value(element, attribute, opcode, TS_Value_CreateComplete(DT_LONG, 1, &value, 15));
    }
    Query &where(int32_t element, const char *attribute, int32_t opcode, const char *value)
    {
        return where_value(element, attribute, opcode, TS_Value_CreateComplete(DT_STRING, 1, value, 15));
    }
    // Where the conditions that follow carry their value: in the
    // condition's own member as the ODS records have it (the default), in
    // the attribute's member alone as older programs give it, or in both.
    enum class ValueIn { condition, attribute, both };
    Query &values_in(ValueIn where)
    {
        valueIn_ = where;
        return *this;
    }
    Query &where_value(int32_t element, const char *attribute, int32_t opcode, TS_Value *value)
    {
        return where_values(element, attribute, opcode, valueIn_ == ValueIn::attribute ? nullptr : value,
                            valueIn_ == ValueIn::condition ? nullptr : value, value);
    }
    // A condition with the value of its own member and that of its
    // attribute's member (either may be none; both are kept until the end).
    Query &where_values(int32_t element, const char *attribute, int32_t opcode, TS_Value *own, TS_Value *inAttribute,
                        TS_Value *kept = nullptr)
    {
        for (TS_Value *v : {own, inAttribute, kept})
            if (v && std::find(values_.begin(), values_.end(), v) == values_.end())
                values_.push_back(v);
        AIDNameValueUnitId &attr = condAttrs_.emplace_back();
        attr.attr = name(element, attribute);
        attr.values = inAttribute;
        SelValue &condition = conds_.emplace_back();
        condition.attr = &attr;
        condition.oper = opcode;
        condition.value = own;
        return *this;
    }
    Query &op(int32_t oper)
    {
        opers_.push_back(oper);
        return *this;
    }
    Query &order(int32_t element, const char *attribute, bool ascending)
    {
        SelOrder &item = orders_.emplace_back();
        item.attr = name(element, attribute);
        item.ascending = ascending;
        return *this;
    }
    Query &related(int32_t element, uint64_t instance, const char *relation = nullptr)
    {
        rel_.aid = &ids_.emplace_back(id_of(static_cast<uint32_t>(element)));
        rel_.iid = &ids_.emplace_back(id_of(instance));
        relName_ = relation ? relation : "";
        hasRel_ = true;
        hasRelName_ = relation != nullptr;
        return *this;
    }
    // A related instance whose element id or instance id may be missing.
    Query &related_ids(std::optional<uint64_t> element, std::optional<uint64_t> instance)
    {
        rel_.aid = element ? &ids_.emplace_back(id_of(*element)) : nullptr;
        rel_.iid = instance ? &ids_.emplace_back(id_of(*instance)) : nullptr;
        hasRel_ = true;
        return *this;
    }

    const QueryStructure *get()
    {
        anuSeq_ = {static_cast<int32_t>(anu_.size()), nullptr};
        anuVec_.assign(anu_.begin(), anu_.end());
        anuSeq_.sequence = anuVec_.empty() ? nullptr : anuVec_.data();
        condVec_.assign(conds_.begin(), conds_.end());
        condSeq_ = {static_cast<int32_t>(condVec_.size()), condVec_.empty() ? nullptr : condVec_.data()};
        operSeq_ = {static_cast<int32_t>(opers_.size()), opers_.empty() ? nullptr : opers_.data()};
        orderVec_.assign(orders_.begin(), orders_.end());
        orderSeq_ = {static_cast<int32_t>(orderVec_.size()), orderVec_.empty() ? nullptr : orderVec_.data()};
        q_.anuSeq = anuVec_.empty() ? nullptr : &anuSeq_;
        q_.condSeq = condVec_.empty() ? nullptr : &condSeq_;
        q_.operSeq = opers_.empty() ? nullptr : &operSeq_;
        q_.orderBy = orderVec_.empty() ? nullptr : &orderSeq_;
        q_.relInst = hasRel_ ? &rel_ : nullptr;
        q_.relName = hasRelName_ ? relName_.data() : nullptr;
        return &q_;
    }

private:
    AIDName *name(int32_t element, const char *attribute)
    {
        AIDName &n = names_.emplace_back();
        n.aid = &ids_.emplace_back(id_of(static_cast<uint32_t>(element)));
        texts_.emplace_back(attribute ? attribute : "");
        n.aaName = attribute ? texts_.back().data() : nullptr;
        return &n;
    }

    QueryStructure q_;
    std::deque<T_LONGLONG> ids_;
    std::deque<std::string> texts_;
    std::deque<AIDName> names_;
    std::deque<AIDNameUnitId> anu_;
    std::vector<AIDNameUnitId> anuVec_;
    std::deque<AIDNameValueUnitId> condAttrs_;
    std::deque<SelValue> conds_;
    std::vector<SelValue> condVec_;
    std::vector<int32_t> opers_;
    std::deque<SelOrder> orders_;
    std::vector<SelOrder> orderVec_;
    std::vector<TS_Value *> values_;
    AIDNameUnitIdSequence anuSeq_{};
    SelValueSequence condSeq_{};
    SelOperatorSequence operSeq_{};
    SelOrderSequence orderSeq_{};
    ElemId rel_{};
    std::string relName_;
    bool hasRel_ = false;
    bool hasRelName_ = false;
    ValueIn valueIn_ = ValueIn::condition;
};

// A column of a result as texts: its name, data type, values ("-" for flag
// 0) and the values of its rest iterator (which is given back).
struct ResultColumn {
    std::string name;
    int32_t type = 0;
    std::vector<std::string> values;
    std::vector<std::string> rest;
    bool hasRest = false;
};

inline std::string text_of(int32_t type, const void *value)
{
    if (!value)
        return "?";
    switch (type) {
    case DT_STRING:
    case DT_DATE: return static_cast<const char *>(value);
    case DT_LONG:
    case DT_ENUM: return std::to_string(*static_cast<const int32_t *>(value));
    case DT_SHORT: return std::to_string(*static_cast<const int16_t *>(value));
    case DT_DOUBLE: {
        char t[40];
        std::snprintf(t, sizeof t, "%g", *static_cast<const double *>(value));
        return t;
    }
    case DT_LONGLONG: {
        const auto *w = static_cast<const T_LONGLONG *>(value);
        return std::to_string((static_cast<uint64_t>(w->high) << 32) | w->low);
    }
    default: return "?";
    }
}

// The columns of a result; the result and its iterators are given back.
inline std::vector<ResultColumn> columns_of(ElemResultSetSequence *result)
{
    std::vector<ResultColumn> out;
    if (!result)
        return out;
    EXPECT_EQ(result->count, 1);
    for (int32_t k = 0; result->count > 0 && k < result->sequence[0].attrValues.count; ++k) {
        AttrResultSet &set = result->sequence[0].attrValues.sequence[k];
        ResultColumn c;
        NameValueSeqUnitId *values = set.attrValues;
        EXPECT_NE(values, nullptr);
        if (values) {
            c.name = NameValueSeqUnitId_GetName(values) ? NameValueSeqUnitId_GetName(values) : "";
            TS_ValueSeq *seq = NameValueSeqUnitId_GetValue(values);
            TS_UnionSeq *u = seq ? TS_ValueSeq_GetUnion(seq) : nullptr;
            ShortStream *flags = seq ? TS_ValueSeq_GetFlags(seq) : nullptr;
            c.type = u ? TS_UnionSeq_GetDataType(u) : -1;
            const int32_t n = u ? TS_UnionSeq_GetLength(u) : 0;
            EXPECT_EQ(flags ? flags->count : -1, n) << c.name;
            for (int32_t r = 0; r < n; ++r) {
                const bool defined = flags && r < flags->count && flags->stream[r];
                c.values.push_back(defined ? text_of(c.type, TS_UnionSeq_GetArrayElement(u, r)) : "-");
            }
            if (u)
                TS_UnionSeq_Delete(u);
            if (seq)
                TS_ValueSeq_Delete(seq);
        }
        if (set.rest) {
            c.hasRest = true;
            ObjectList *rest = NameValueUnitIdIterator_NextN(set.rest, 1000);
            for (int32_t r = 0; rest && r < rest->count; ++r) {
                auto *nv = static_cast<NameValueUnitId *>(rest->objects[r]);
                EXPECT_STREQ(NameValueUnitId_GetName(nv), c.name.c_str());
                TS_Value *v = NameValueUnitId_GetValue(nv);
                c.rest.push_back(v && v->u
                                     ? text_of(v->u->dataType, v->u->dataType == DT_STRING
                                                                   ? static_cast<const void *>(v->u->value.stringVal)
                                                                   : static_cast<const void *>(&v->u->value))
                                     : "?");
                if (v)
                    TS_Value_Delete(v);
            }
            ObjectListDelete(rest);
            NameValueUnitIdIterator_Delete(set.rest);
            set.rest = nullptr;
        }
        out.push_back(std::move(c));
    }
    ElemResultSetSequenceDelete(result);
    return out;
}

inline const ResultColumn *column(const std::vector<ResultColumn> &columns, const std::string &name)
{
    for (const ResultColumn &c : columns)
        if (c.name == name)
            return &c;
    return nullptr;
}

// Sessions on one store, opened as a client opens them.
class AccessStore : public ivtest::StoreSessions<> {
protected:
    AccessStore() : StoreSessions(kModel, kInstances) { sql(kAcli); }
    // A store of another model; its per-instance lists, when given, as SQL.
    AccessStore(const char *model, const char *instances, const char *acli = nullptr) : StoreSessions(model, instances)
    {
        if (acli)
            sql(acli);
    }

    // Runs SQL on the store file.
    void sql(const std::string &text)
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(store_.store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        char *error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

    // A session of alice (under the staff group) or of root (no group), with
    // the catalog's further lines; its element access.
    ApplElemAccess *open(bool alice, const std::string &lines = {})
    {
        AoSession *session =
            open_session(lines, alice ? "USER=alice,PASSWORD=wonderland" : "USER=root,PASSWORD=builder");
        if (!session)
            return nullptr;
        ApplElemAccess *access = AoSession_GetApplElemAccess(session);
        EXPECT_NE(access, nullptr);
        if (access)
            accesses_.push_back(access);
        return access;
    }

    AoSession *session_of(size_t i) const { return sessions_.at(i); }
};

}  // namespace accesstest
