// Values that do not fit their attribute are refused through the API before
// anything changes: an integer given in another unit that would not stay a
// whole number within its type's range, and an enumeration number that
// names no item, set one at a time or in bulk, and an enumeration number
// the store holds for no item.  A whole number in range is kept as it
// converts (3 m give 3000 mm).
#include "values_fixture.h"

#include <sqlite3.h>

#include <cstring>
#include <deque>

#include "varnek_appl_elem_access.h"
#include "varnek_ods_records.h"
#include "varnek_ts_union_seq.h"

namespace instance_value_fit_test {

namespace {

using namespace valuestest;

// The units mm and m of the fixture's store; a part whose integers are kept
// in m or mm, and whose status is an enumeration of four items.
constexpr const char *kFitModel = R"(
enum part_status id 1
  item 0 planned
  item 1 running
  item 2 done
  item 3 failed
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
element Dimension base AoPhysicalDimension id 4 table DIM
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute length_exp type long base length_exp
  attribute mass_exp type long base mass_exp
  attribute time_exp type long base time_exp
  attribute current_exp type long base current_exp
  attribute temperature_exp type long base temperature_exp
  attribute molar_amount_exp type long base molar_amount_exp
  attribute luminous_intensity_exp type long base luminous_intensity_exp
element Unit base AoUnit id 8 table UNIT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute factor type double base factor
  attribute offset type double base offset
  reference dimension to Dimension base phys_dimension range 1 1
element Part base AoAny id 5 table PART
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute sm type short unit 2
  attribute smm type short unit 1
  attribute lm type long unit 2
  attribute bm type byte unit 2
  attribute llmm type longlong unit 1
  attribute shorts type ds_short unit 1
  attribute status type enum enum part_status
  attribute loose type ds_short
element Tag base AoAny id 6 table TAG
  attribute id type long base id column ID
  attribute name type string base name length 50
)";

constexpr const char *kFitInstances = R"(
instances Environment
  row 1 name=fit
instances User
  row 1 name=alice password=4cecaff2b30bbe75ce7322109164cfb5
instances Group
  row 10 name=staff superuser=0
  link users 10 1
instances Dimension
  row 1 name=length
instances Unit
  row 1 name=mm factor=0.001 offset=0 dimension=1
  row 2 name=m factor=1 offset=0 dimension=1
instances Part
  row 1 name=p1 sm=1 smm=1 lm=1 bm=1 llmm=1 shorts=1,1 status=1
)";

constexpr int32_t kPart = 5;
constexpr int16_t kFive = 5;

class ValueFit : public ValuesStore {
protected:
    ValueFit() : ValuesStore(kFitModel, kFitInstances) {}

    // The part's value of the attribute as text (see shown()), in a new
    // session when asked.
    std::string value(AoSession *session, const char *attribute)
    {
        InstanceElement *part = instance(session, "Part", "p1");
        if (!part)
            return "<no part>";
        const std::string text = shown_any(InstanceElement_GetValue(part, attribute));
        InstanceElement_Delete(part);
        return text;
    }

    // shown() and the types it leaves out.
    static std::string shown_any(NameValueUnit *r)
    {
        if (r && r->value && r->value->u) {
            TS_Union *u = r->value->u;
            std::string out;
            if (u->dataType == DT_BYTE)
                out = std::to_string(u->value.byteVal);
            else if (u->dataType == DT_ENUM)
                out = std::to_string(u->value.longVal);
            else if (u->dataType == DS_SHORT)
                for (int32_t i = 0; i < u->length; ++i)
                    out += (i ? "," : "") + std::to_string(u->value.shortSeq[i]);
            if (!out.empty()) {
                if (r->unit && r->unit[0])
                    out += std::string(" ") + r->unit;
                NameValueUnit_Delete(r);
                return out;
            }
        }
        return shown(r);
    }
};

struct FitCase {
    const char *what;
    const char *attribute;
    int32_t type;
    std::vector<int64_t> given;
    const char *unit;
    const char *kept;  // nullptr: refused, the value as before
};

// The value of the case as a TS_Value of its type.
TS_Value *case_value(const FitCase &c, std::vector<unsigned char> &bytes)
{
    bytes.clear();
    for (int64_t v : c.given) {
        const size_t at = bytes.size();
        switch (c.type) {
        case DT_BYTE: bytes.push_back(static_cast<unsigned char>(v)); break;
        case DT_SHORT:
        case DS_SHORT: {
            const auto x = static_cast<int16_t>(v);
            bytes.resize(at + sizeof x);
            std::memcpy(bytes.data() + at, &x, sizeof x);
            break;
        }
        case DT_LONG:
        case DT_ENUM: {
            const auto x = static_cast<int32_t>(v);
            bytes.resize(at + sizeof x);
            std::memcpy(bytes.data() + at, &x, sizeof x);
            break;
        }
        default: {
            const auto bits = static_cast<uint64_t>(v);
            const T_LONGLONG x{static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)};
            bytes.resize(at + sizeof x);
            std::memcpy(bytes.data() + at, &x, sizeof x);
            break;
        }
        }
    }
    return value_of(c.type, bytes.data(), 15, static_cast<int32_t>(c.given.size()));
}

// Each value set on its own (inside a transaction and outside one): a whole
// number in range is kept as it converts; any other is refused with
// AO_BAD_PARAMETER, nothing logged, nothing written, the value as before,
// also after a reopen.
TEST_F(ValueFit, SetValueKeepsWholeNumbersAndRefusesTheRest)
{
    const FitCase cases[] = {
        {"short m into mm, whole", "smm", DT_SHORT, {3}, "m", "3000 mm"},
        {"short m into mm, beyond", "smm", DT_SHORT, {256}, "m", nullptr},
        {"short mm into m, fraction", "sm", DT_SHORT, {256}, "mm", nullptr},
        {"short mm into m, whole", "sm", DT_SHORT, {-7000}, "mm", "-7 m"},
        {"long mm into m, fraction", "lm", DT_LONG, {1999}, "mm", nullptr},
        {"long mm into m, whole", "lm", DT_LONG, {2000}, "mm", "2 m"},
        {"byte mm into m, fraction", "bm", DT_BYTE, {250}, "mm", nullptr},
        {"longlong m into mm, whole", "llmm", DT_LONGLONG, {3}, "m", "3000 mm"},
        {"longlong m into mm, beyond", "llmm", DT_LONGLONG, {9300000000000000}, "m", nullptr},
        {"short sequence m into mm, whole", "shorts", DS_SHORT, {1, -2}, "m", "1000,-2000 mm"},
        {"short sequence m into mm, one beyond", "shorts", DS_SHORT, {1, 40}, "m", nullptr},
        {"enumeration, an item", "status", DT_ENUM, {3}, "", "3"},
        {"enumeration, no item", "status", DT_ENUM, {2147483647}, "", nullptr},
        {"enumeration, below the items", "status", DT_ENUM, {-1}, "", nullptr},
    };
    for (const bool inside : {true, false}) {
        for (const FitCase &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (inside ? " inside" : " outside"));
            AoSession *session = open();
            ASSERT_NE(session, nullptr);
            const std::string before = value(session, c.attribute);
            InstanceElement *part = instance(session, "Part", "p1");
            ASSERT_NE(part, nullptr);
            if (inside) {
                ASSERT_TRUE(AoSession_StartTransaction(session));
            }
            std::vector<unsigned char> bytes;
            NameValueUnit *r = record(c.attribute, case_value(c, bytes), c.unit);
            ERR_Reset();
            const bool set = InstanceElement_SetValue(part, r) != FALSE;
            NameValueUnit_Delete(r);
            InstanceElement_Delete(part);
            if (c.kept) {
                EXPECT_TRUE(set) << last_report().parameter;
                EXPECT_EQ(value(session, c.attribute), c.kept);
            } else {
                EXPECT_FALSE(set);
                EXPECT_EQ(ERR_GetLast(), AO_BAD_PARAMETER) << last_report().parameter;
                EXPECT_NE(last_report().parameter.find(c.attribute), std::string::npos) << last_report().parameter;
                EXPECT_EQ(value(session, c.attribute), before);
                if (inside) {
                    EXPECT_EQ(log_count(session), 0);
                }
            }
            if (inside) {
                ASSERT_TRUE(AoSession_CommitTransaction(session));
            }
            EXPECT_EQ(value(open(), c.attribute), c.kept ? c.kept : before);
        }
    }
}

// A column of values in another unit for the bulk calls: {element, name,
// unit id, values, type}.
class Bulk {
public:
    Bulk &column(const char *name, int32_t type, const std::vector<int64_t> &values, uint32_t unit)
    {
        TS_UnionSeq *u = TS_UnionSeq_Create();
        EXPECT_TRUE(TS_UnionSeq_SetDataType(u, type));
        if (type == DT_ENUM) {
            // Enumeration numbers are lent as an array of their own.
            std::vector<int32_t> &numbers = enums_.emplace_back(values.begin(), values.end());
            EXPECT_TRUE(TS_UnionSeq_SetEnum(u, static_cast<int32_t>(numbers.size()), numbers.data()));
        } else {
            EXPECT_TRUE(TS_UnionSeq_CreateArray(u, static_cast<int32_t>(values.size())));
        }
        for (size_t i = 0; type != DT_STRING && type != DT_ENUM && i < values.size(); ++i) {
            const auto narrow = static_cast<int32_t>(values[i]);
            const auto bits = static_cast<uint64_t>(values[i]);
            const T_LONGLONG wide{static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)};
            const void *value = type == DT_LONGLONG ? static_cast<const void *>(&wide) : &narrow;
            EXPECT_TRUE(TS_UnionSeq_SetArrayElement(u, static_cast<int32_t>(i), value));
        }
        TS_ValueSeq *v = TS_ValueSeq_Create();
        TS_ValueSeq_SetUnion(v, u);
        TS_UnionSeq_Delete(u);
        values_.push_back(v);
        AIDName &attr = names_.emplace_back();
        attr.aid = &ids_.emplace_back(T_LONGLONG{static_cast<uint32_t>(kPart), 0});
        attr.aaName = texts_.emplace_back(name).data();
        AIDNameValueSeqUnitId &record = records_.emplace_back();
        record.attr = &attr;
        record.unitId = &ids_.emplace_back(T_LONGLONG{unit, 0});
        record.values = v;
        return *this;
    }
    ~Bulk()
    {
        for (TS_ValueSeq *v : values_)
            TS_ValueSeq_Delete(v);
    }
    const AIDNameValueSeqUnitIdSequence *get()
    {
        flat_.assign(records_.begin(), records_.end());
        sequence_ = {static_cast<int32_t>(flat_.size()), flat_.data()};
        return &sequence_;
    }

private:
    std::deque<T_LONGLONG> ids_;
    std::deque<std::string> texts_;
    std::deque<AIDName> names_;
    std::deque<AIDNameValueSeqUnitId> records_;
    std::deque<std::vector<int32_t>> enums_;
    std::vector<AIDNameValueSeqUnitId> flat_;
    std::vector<TS_ValueSeq *> values_;
    AIDNameValueSeqUnitIdSequence sequence_{};
};

constexpr uint32_t kMm = 1;
constexpr uint32_t kM = 2;

// The bulk update refuses a column whose value would not stay whole, or an
// enumeration number of no item, with its report and keeps nothing of the
// call; whole numbers are kept as they convert.  The bulk insert alike.
TEST_F(ValueFit, BulkCallsKeepWholeNumbersAndRefuseTheRest)
{
    struct Case {
        const char *what;
        const char *attribute;
        int32_t type;
        int64_t given;
        uint32_t unit;
        const char *kept;
    };
    const Case cases[] = {
        {"short m into mm, whole", "smm", DT_SHORT, 3, kM, "3000 mm"},
        {"short m into mm, beyond", "smm", DT_SHORT, 256, kM, nullptr},
        {"long mm into m, fraction", "lm", DT_LONG, 1999, kMm, nullptr},
        {"longlong m into mm, whole", "llmm", DT_LONGLONG, 4, kM, "4000 mm"},
        {"enumeration, no item", "status", DT_ENUM, 2147483647, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AoSession *session = open();
        ASSERT_NE(session, nullptr);
        const std::string before = value(session, c.attribute);
        ApplElemAccess *access = AoSession_GetApplElemAccess(session);
        ASSERT_NE(access, nullptr);
        Bulk update;
        update.column("id", DT_LONGLONG, {1}, 0).column(c.attribute, c.type, {c.given}, c.unit);
        ERR_Reset();
        EXPECT_EQ(ApplElemAccess_UpdateInstances(access, update.get()) != FALSE, c.kept != nullptr)
            << last_report().parameter;
        if (!c.kept) {
            EXPECT_EQ(ERR_GetLast(), AO_BAD_PARAMETER) << last_report().parameter;
        }
        EXPECT_EQ(value(open(), c.attribute), c.kept ? c.kept : before);

        // A new part of the value: made with it as it converts, or not at
        // all.
        const std::string name = "new " + std::string(c.what);
        Bulk insert;
        insert.column("name", DT_STRING, {0}, 0).column(c.attribute, c.type, {c.given}, c.unit);
        TS_UnionSeq *names = TS_ValueSeq_GetUnion(insert.get()->sequence[0].values);
        ASSERT_TRUE(TS_UnionSeq_SetDataType(names, DT_STRING));
        ASSERT_TRUE(TS_UnionSeq_CreateArray(names, 1));
        ASSERT_TRUE(TS_UnionSeq_SetArrayElement(names, 0, name.c_str()));
        TS_UnionSeq_Delete(names);
        ERR_Reset();
        ElemIdSequence *made = ApplElemAccess_InsertInstances(access, insert.get());
        EXPECT_EQ(made != nullptr, c.kept != nullptr) << last_report().parameter;
        if (!c.kept) {
            EXPECT_EQ(ERR_GetLast(), AO_BAD_PARAMETER) << last_report().parameter;
        }
        ElemIdSequenceDelete(made);
        ApplicationElement *parts = element(open(), "Part");
        ASSERT_NE(parts, nullptr);
        InstanceElement *fresh = ApplicationElement_GetInstanceByName(parts, name.c_str());
        ApplicationElement_Delete(parts);
        if (c.kept) {
            ASSERT_NE(fresh, nullptr) << last_report().parameter;
            EXPECT_EQ(shown_any(InstanceElement_GetValue(fresh, c.attribute)), c.kept);
        } else {
            EXPECT_EQ(fresh, nullptr);
        }
        if (fresh)
            InstanceElement_Delete(fresh);
        ApplElemAccess_Delete(access);
    }
}

// An attribute whose model gives it no unit takes the unit of a value given
// in one; a value then given without unit has none again, as the store
// keeps it, so that a value given in a unit afterwards is kept as given
// (not converted by a unit of an earlier value that only memory knew).
TEST_F(ValueFit, AValueWithoutUnitDropsAUnitTheModelDoesNotGive)
{
    AoSession *session = open();
    ASSERT_NE(session, nullptr);
    InstanceElement *part = instance(session, "Part", "p1");
    ASSERT_NE(part, nullptr);
    auto set = [&](int16_t value, const char *unit) {
        const int16_t values[] = {value};
        NameValueUnit *r = record("loose", value_of(DS_SHORT, values, 15, 1), unit);
        EXPECT_TRUE(InstanceElement_SetValue(part, r)) << last_report().parameter;
        NameValueUnit_Delete(r);
        return shown_any(InstanceElement_GetValue(part, "loose"));
    };
    EXPECT_EQ(set(1, "mm"), "1 mm");
    EXPECT_EQ(set(1, ""), "1");
    EXPECT_EQ(set(5, "m"), "5 m");
    // The model's unit stays whatever a value is given in.
    NameValueUnit *r = record("smm", value_of(DT_SHORT, &kFive, 15, 1), "");
    EXPECT_TRUE(InstanceElement_SetValue(part, r)) << last_report().parameter;
    NameValueUnit_Delete(r);
    EXPECT_EQ(shown_any(InstanceElement_GetValue(part, "smm")), "5 mm");
    InstanceElement_Delete(part);
}

// A 64-bit id given to a 32-bit id attribute is taken as its low word only
// when that is all of it: beyond 32 bits it would be another id.
TEST_F(ValueFit, AnIdBeyond32BitsIsNotCutToA32BitId)
{
    AoSession *session = open();
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(AoSession_StartTransaction(session));
    ApplicationElement *tags = element(session, "Tag");
    ASSERT_NE(tags, nullptr);
    InstanceElement *tag = ApplicationElement_CreateInstance(tags, "t");
    ApplicationElement_Delete(tags);
    ASSERT_NE(tag, nullptr) << last_report().parameter;
    const std::string before = shown_any(InstanceElement_GetValue(tag, "id"));
    const T_LONGLONG wide{5, 1};
    NameValueUnit *r = record("id", value_of(DT_LONGLONG, &wide));
    ERR_Reset();
    EXPECT_FALSE(InstanceElement_SetValue(tag, r));
    NameValueUnit_Delete(r);
    EXPECT_EQ(ERR_GetLast(), AO_BAD_PARAMETER);
    EXPECT_EQ(last_report().parameter, "Id 4294967301 of attribute id beyond 32 bits");
    EXPECT_EQ(shown_any(InstanceElement_GetValue(tag, "id")), before);
    InstanceElement_Delete(tag);
    EXPECT_TRUE(AoSession_AbortTransaction(session));
}

// An enumeration number the store holds for no item is refused when the
// instance is loaded, with a report naming the attribute and the number; a
// number of an item loads.
TEST_F(ValueFit, StoredEnumerationNumberOfNoItemIsRefusedOnLoad)
{
    auto store_status = [&](int64_t status) {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(store_.store.c_str(), &db), SQLITE_OK);
        const std::string sql = "UPDATE PART SET STATUS = " + std::to_string(status) + " WHERE ID = 1";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        EXPECT_EQ(sqlite3_changes(db), 1);
        sqlite3_close(db);
    };
    store_status(2);
    EXPECT_EQ(value(open(), "status"), "2");
    store_status(2147483647);
    ApplicationElement *parts = element(open(), "Part");
    ASSERT_NE(parts, nullptr);
    ERR_Reset();
    InstanceElement *part = ApplicationElement_GetInstanceByName(parts, "p1");
    EXPECT_EQ(part, nullptr);
    if (part)
        InstanceElement_Delete(part);
    ApplicationElement_Delete(parts);
    EXPECT_EQ(ERR_GetLast(), AO_BAD_PARAMETER);
    EXPECT_EQ(last_report().parameter, "Value 2147483647 of attribute status names no item of enumeration part_status");
}

}  // namespace

}  // namespace instance_value_fit_test
