// The name-value records: their layout, texts, values and unit ids, copies
// (also of the inline elements of a name-value stream), the checks of every
// routine, their print lines and the routines over streams of records.
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_stream.h"
#include "support/test_support.h"
#include "varnek_name_value.h"
#include "varnek_ts_value.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace name_value_test {

namespace {

using ivtest::Reported;

// The number is read from the parameter's address, so the value has to copy it before this
// returns. The caller owns the one reference and must delete it.
TS_Value *long_value(int32_t n) { return TS_Value_CreateComplete(DT_LONG, 1, &n, 15); }

// The union from TS_Value_GetUnion is the caller's to delete, so the number is taken out first.
// The value keeps the references it had.
int32_t long_of(TS_Value *value)
{
    TS_Union *u = TS_Value_GetUnion(value);
    const int32_t n = TS_Union_GetLong(u);
    TS_Union_Delete(u);
    return n;
}

// The trace of a call with the record's address written as <p>.
template <typename Print>
std::string traced(const void *record, Print print)
{
    // The address changes from run to run, so each place it appears is replaced by <p>. Only the
    // given record is masked: the address of a value printed after it stays in the text.
    std::string text = ivtest::trace_text(print);
    char address[32];
    std::snprintf(address, sizeof address, "%p", record);
    for (size_t at = text.find(address); at != std::string::npos; at = text.find(address))
        text.replace(at, std::strlen(address), "<p>");
    return text;
}

TEST(NameValue, TheJavaBindingsLayout)
{
    // These offsets are an outside contract: adding, removing or reordering a member, or growing
    // the header, breaks code that reads the records by offset. The pointers are 8 bytes wide,
    // hence the steps 48, 56, 64. NameUnit has no value, so its unit sits at 56, where the other
    // records keep theirs.
    EXPECT_EQ(offsetof(NameValue, name), 48u);
    EXPECT_EQ(offsetof(NameValue, value), 56u);
    EXPECT_EQ(offsetof(NameValueUnit, unit), 64u);
    EXPECT_EQ(offsetof(NameValueUnitId, unitId), 64u);
    EXPECT_EQ(offsetof(NameValueSeqUnit, value), 56u);
    EXPECT_EQ(offsetof(NameValueSeqUnit, unit), 64u);
    EXPECT_EQ(offsetof(NameValueSeqUnitId, unitId), 64u);
    EXPECT_EQ(offsetof(NameUnit, unit), 56u);
    // An element of a name-value stream is read as a NameValue.
    EXPECT_EQ(sizeof(NameValue), sizeof(StreamValueRecord));
}

// Every record: created empty with its type code and one reference, named,
// copied with texts of its own, checked by every routine.
template <typename R>
struct Routines {
    // The type code that a created record carries in its header.
    uint32_t type;
    // The record's name as it appears in error reports, alone for a missing record and after
    // "expected: " for a wrong one.
    const char *kind;
    R *(*create)();
    R *(*copy)(R *);
    // Gives back one reference and frees the record with the last one. It has the same signature
    // as increase, so swapping the two in a table compiles and shows up in the count checks.
    ivbool (*del)(R *);
    ivbool (*increase)(R *);
    // Returns the record's own text, not a copy: the caller must not free it, and it is null until
    // a name is set.
    char *(*getName)(R *);
    // Stores a copy of the text. Null is allowed and stores an empty text.
    ivbool (*setName)(R *, const char *);
};

// The checks that hold for all six kinds of record, run through the table of routines.
// SCOPED_TRACE adds the kind to a failure, as the line number alone would not tell which record it
// was.
template <typename R>
void expect_common_routines(const Routines<R> &r)
{
    SCOPED_TRACE(r.kind);
    R *rec = r.create();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(getObjType(rec), r.type);
    EXPECT_EQ(rec->header.refCount, 1);
    // A new record has a null name. Setting null later gives "" instead, so the two states can be
    // told apart.
    EXPECT_EQ(r.getName(rec), nullptr);

    // A name set from the record's own name keeps its text; none gives "".
    EXPECT_TRUE(r.setName(rec, "speed"));
    // Source and target are the same storage here. The setter must copy the text before it frees
    // the old one, or it would read freed memory.
    EXPECT_TRUE(r.setName(rec, r.getName(rec)));
    EXPECT_STREQ(r.getName(rec), "speed");
    // The record has no value, or for NameUnit none to have, and the copy must succeed all the
    // same. Its name has to be a text of its own, so that clearing the source's name leaves it at
    // "speed".
    R *copy = r.copy(rec);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->header.refCount, 1);
    EXPECT_NE(r.getName(copy), r.getName(rec));
    EXPECT_STREQ(r.getName(copy), "speed");
    EXPECT_TRUE(r.setName(rec, nullptr));
    EXPECT_STREQ(r.getName(rec), "");
    EXPECT_STREQ(r.getName(copy), "speed");

    // The count goes 1, 2, 1, and then the record is freed. The first delete must leave it
    // readable, since its count is checked right after.
    EXPECT_TRUE(r.increase(rec));
    EXPECT_EQ(rec->header.refCount, 2);
    EXPECT_TRUE(r.del(rec));
    EXPECT_EQ(rec->header.refCount, 1);
    EXPECT_TRUE(r.del(rec));  // the last reference frees it
    EXPECT_TRUE(releaseRef(copy));

    // Missing and wrong records.
    TS_Value *other = TS_Value_Create();
    // A TS_Value has the same kind of header but type code 10002, so the type check has something
    // valid to read and must refuse it before touching any field.
    R *wrong = reinterpret_cast<R *>(other);
    // Kept in a variable because the table below is given its c_str(), which must stay valid until
    // the calls have been checked.
    const std::string wrongText = std::string("expected: ") + r.kind + ", input: 10002";
    const ivtest::FailingCall calls[] = {
        ivtest::failing_call(
            "copy none", [&] { return r.copy(nullptr); }, nullptr, AO_NO_STRUCTURE, r.kind),
        ivtest::failing_call(
            "copy wrong", [&] { return r.copy(wrong); }, nullptr, AO_WRONG_STRUCTURE, wrongText.c_str()),
        ivtest::failing_call(
            "delete none", [&] { return r.del(nullptr); }, FALSE, AO_NO_STRUCTURE, r.kind),
        ivtest::failing_call(
            "delete wrong", [&] { return r.del(wrong); }, FALSE, AO_WRONG_STRUCTURE, wrongText.c_str()),
        ivtest::failing_call(
            "increase wrong", [&] { return r.increase(wrong); }, FALSE, AO_WRONG_STRUCTURE, wrongText.c_str()),
        ivtest::failing_call(
            "get name none", [&] { return r.getName(nullptr); }, nullptr, AO_NO_STRUCTURE, r.kind),
        ivtest::failing_call(
            "set name wrong", [&] { return r.setName(wrong, "x"); }, FALSE, AO_WRONG_STRUCTURE, wrongText.c_str()),
    };
    // Records report a missing or wrong argument with the STRUCTURE codes, where the iterators use
    // the OBJECT codes.
    ivtest::expect_failing_calls(calls);
    EXPECT_EQ(other->header.refCount, 1);
    TS_Value_Delete(other);
}

TEST(NameValue, EveryRecordIsCreatedNamedCopiedAndChecked)
{
    // The entries are matched by position with the members of Routines: type, kind, create, copy,
    // delete, increase, get name, set name.
    expect_common_routines<NameValue>({OBJ_NAMEVALUE, "NameValue", NameValue_Create, NameValue_Copy, NameValue_Delete,
                                       NameValue_IncreaseRef, NameValue_GetName, NameValue_SetName});
    expect_common_routines<NameValueUnit>({OBJ_NAMEVALUEUNIT, "NameValueUnit", NameValueUnit_Create, NameValueUnit_Copy,
                                           NameValueUnit_Delete, NameValueUnit_IncreaseRef, NameValueUnit_GetName,
                                           NameValueUnit_SetName});
    expect_common_routines<NameValueUnitId>({OBJ_NAMEVALUEUNITID, "NameValueUnitId", NameValueUnitId_Create,
                                             NameValueUnitId_Copy, NameValueUnitId_Delete, NameValueUnitId_IncreaseRef,
                                             NameValueUnitId_GetName, NameValueUnitId_SetName});
    expect_common_routines<NameValueSeqUnit>(
        {OBJ_NAMEVALUESEQUNIT, "NameValueSeqUnit", NameValueSeqUnit_Create, NameValueSeqUnit_Copy,
         NameValueSeqUnit_Delete, NameValueSeqUnit_IncreaseRef, NameValueSeqUnit_GetName, NameValueSeqUnit_SetName});
    expect_common_routines<NameValueSeqUnitId>({OBJ_NAMEVALUESEQUNITID, "NameValueSeqUnitId", NameValueSeqUnitId_Create,
                                                NameValueSeqUnitId_Copy, NameValueSeqUnitId_Delete,
                                                NameValueSeqUnitId_IncreaseRef, NameValueSeqUnitId_GetName,
                                                NameValueSeqUnitId_SetName});
    expect_common_routines<NameUnit>({OBJ_NAMEUNIT, "NameUnit", NameUnit_Create, NameUnit_Copy, NameUnit_Delete,
                                      NameUnit_IncreaseRef, NameUnit_GetName, NameUnit_SetName});
}

TEST(NameValue, ARecordHoldsOneReferenceOfItsValue)
{
    NameValue *nv = NameValue_Create();
    ERR_Reset();
    // No value is a normal state: the getter returns null and records no error. The reset before
    // it makes sure that an older error is not taken for one of its own.
    EXPECT_EQ(NameValue_GetValue(nv), nullptr);
    EXPECT_FALSE(ERR_isOccured());

    TS_Value *value = long_value(5);
    EXPECT_TRUE(NameValue_SetValue(nv, value));
    // One reference is the test's and one the record's. The setter shares the value instead of
    // copying it.
    EXPECT_EQ(value->header.refCount, 2);
    TS_Value_Delete(value);  // the record's reference keeps it

    // Set from its own get: still alive, one reference from the record and
    // one from the get.
    TS_Value *got = NameValue_GetValue(nv);
    // The getter adds a reference for its caller, so the count is back at 2 and got must be
    // deleted in the end.
    ASSERT_EQ(got, value);
    // Old and new value are the same object. The count must come out unchanged at 2, one for the
    // record and one for got, and the value must still be readable.
    EXPECT_TRUE(NameValue_SetValue(nv, got));
    EXPECT_EQ(got->header.refCount, 2);
    EXPECT_EQ(long_of(got), 5);

    // Replaced: the old value loses the record's reference.
    TS_Value *other = long_value(6);
    // The record lets go of the old value, leaving got with the test's reference, and takes one on
    // other.
    EXPECT_TRUE(NameValue_SetValue(nv, other));
    EXPECT_EQ(got->header.refCount, 1);
    TS_Value_Delete(got);
    // Null empties the record and gives back its reference, so other falls from 2 to 1.
    EXPECT_TRUE(NameValue_SetValue(nv, nullptr));
    EXPECT_EQ(other->header.refCount, 1);
    EXPECT_EQ(NameValue_GetValue(nv), nullptr);

    // Another record than a value is refused and changes nothing.
    EXPECT_TRUE(NameValue_SetValue(nv, other));
    // A union is a valid record of another type. The setter must check this before it lets go of
    // the value it holds, or a refused call would leave the record empty.
    TS_Union *u = TS_Union_Create();
    ERR_Reset();
    EXPECT_FALSE(NameValue_SetValue(nv, reinterpret_cast<TS_Value *>(u)));
    EXPECT_EQ(ERR_GetLast(), AO_WRONG_STRUCTURE);
    EXPECT_EQ(nv->value, other);
    TS_Union_Delete(u);

    // The last delete gives the value's reference back.
    NameValue_Delete(nv);
    EXPECT_EQ(other->header.refCount, 1);
    TS_Value_Delete(other);

    // The column records hold a TS_ValueSeq the same way.
    NameValueSeqUnit *column = NameValueSeqUnit_Create();
    // The count of the column values runs 1 when created, 2 when set, 3 after the get, 2 after
    // gotSeq is deleted and 1 once the record is gone.
    TS_ValueSeq *values = TS_ValueSeq_Create();
    EXPECT_TRUE(NameValueSeqUnit_SetValue(column, values));
    EXPECT_EQ(values->header.refCount, 2);
    TS_ValueSeq *gotSeq = NameValueSeqUnit_GetValue(column);
    EXPECT_EQ(gotSeq, values);
    EXPECT_EQ(values->header.refCount, 3);
    TS_ValueSeq_Delete(gotSeq);
    NameValueSeqUnit_Delete(column);
    EXPECT_EQ(values->header.refCount, 1);
    TS_ValueSeq_Delete(values);
}

TEST(NameValue, UnitsAndUnitIds)
{
    NameValueUnit *nvu = NameValueUnit_Create();
    EXPECT_EQ(NameValueUnit_GetUnit(nvu), nullptr);
    EXPECT_TRUE(NameValueUnit_SetUnit(nvu, "km/h"));
    // As with names, the text passed in is the record's own, so it has to be copied before the old
    // one is freed.
    EXPECT_TRUE(NameValueUnit_SetUnit(nvu, NameValueUnit_GetUnit(nvu)));
    EXPECT_STREQ(NameValueUnit_GetUnit(nvu), "km/h");
    NameValueUnit *copy = NameValueUnit_Copy(nvu);
    EXPECT_STREQ(NameValueUnit_GetUnit(copy), "km/h");
    // Different pointers show that the copy has its own text; clearing the source's unit next
    // cannot affect it.
    EXPECT_NE(NameValueUnit_GetUnit(copy), NameValueUnit_GetUnit(nvu));
    EXPECT_TRUE(NameValueUnit_SetUnit(nvu, nullptr));
    EXPECT_STREQ(NameValueUnit_GetUnit(nvu), "");
    NameValueUnit_Delete(copy);
    NameValueUnit_Delete(nvu);

    NameValueSeqUnitId *nvs = NameValueSeqUnitId_Create();
    // The getter returns the address of the member inside the record. There is nothing to free,
    // and the pointer is valid as long as the record is.
    T_LONGLONG *id = NameValueSeqUnitId_GetUnitId(nvs);
    ASSERT_EQ(id, &nvs->unitId);
    // Joining both halves with a bitwise or checks in one go that each of them is 0.
    EXPECT_EQ(id->low | id->high, 0u);
    const T_LONGLONG unit{7, 1};
    EXPECT_TRUE(NameValueSeqUnitId_SetUnitId(nvs, &unit));
    EXPECT_EQ(id->low, 7u);  // the pointer changes with the record
    EXPECT_EQ(id->high, 1u);
    NameValueSeqUnitId *copied = NameValueSeqUnitId_Copy(nvs);
    EXPECT_EQ(copied->unitId.low, 7u);
    // Null sets the id back to 0. It is read through the pointer fetched at the start, while the
    // copy made before keeps its 7.
    EXPECT_TRUE(NameValueSeqUnitId_SetUnitId(nvs, nullptr));
    EXPECT_EQ(id->low | id->high, 0u);
    NameValueSeqUnitId_Delete(copied);
    NameValueSeqUnitId_Delete(nvs);

    NameUnit *nu = NameUnit_Create();
    EXPECT_TRUE(NameUnit_SetUnit(nu, "s"));
    EXPECT_STREQ(NameUnit_GetUnit(nu), "s");
    NameUnit_Delete(nu);

    // A NameUnit, code 10009, is passed off as a NameValueUnitId. It has no unit id, so without
    // the type check the getter would return an address that means something else in this record,
    // and the setter would write there.
    NameUnit *other = NameUnit_Create();
    auto *wrong = reinterpret_cast<NameValueUnitId *>(other);
    const ivtest::FailingCall calls[] = {
        ivtest::failing_call(
            "unit none", [] { return NameValueUnit_GetUnit(nullptr); }, nullptr, AO_NO_STRUCTURE, "NameValueUnit"),
        ivtest::failing_call(
            "unit id of a NameUnit", [&] { return NameValueUnitId_GetUnitId(wrong); }, nullptr, AO_WRONG_STRUCTURE,
            "expected: NameValueUnitId, input: 10009"),
        ivtest::failing_call(
            "set unit id of a NameUnit", [&] { return NameValueUnitId_SetUnitId(wrong, nullptr); }, FALSE,
            AO_WRONG_STRUCTURE, "expected: NameValueUnitId, input: 10009"),
    };
    ivtest::expect_failing_calls(calls);
    NameUnit_Delete(other);
}

TEST(NameValue, CreatedCompleteFromData)
{
    const int32_t five = 5;
    const T_LONGLONG unit{3, 0};
    // The cast is there because the parameter is not const; the data is just read. The arguments
    // are name, unit id, data type, element count, data and flag, and the value is built inside
    // the call.
    NameValueUnitId *nv = NameValueUnitId_CreateComplete("count", &unit, DT_LONG, 1, const_cast<int32_t *>(&five), 15);
    ASSERT_NE(nv, nullptr);
    EXPECT_EQ(nv->header.refCount, 1);
    EXPECT_STREQ(NameValueUnitId_GetName(nv), "count");
    EXPECT_EQ(NameValueUnitId_GetUnitId(nv)->low, 3u);
    // The getter's reference is the caller's, so the value is deleted here before the record gives
    // back its own.
    TS_Value *value = NameValueUnitId_GetValue(nv);
    EXPECT_EQ(TS_Value_GetFlag(value), 15);
    EXPECT_EQ(long_of(value), 5);
    TS_Value_Delete(value);
    NameValueUnitId_Delete(nv);

    // No name and no unit id: an empty name and unit id 0.
    NameValueUnitId *bare = NameValueUnitId_CreateComplete(nullptr, nullptr, DT_STRING, 1, const_cast<char *>("x"), 1);
    ASSERT_NE(bare, nullptr);
    // A null name gives "" here, while a record from plain Create has a null name until one is
    // set.
    EXPECT_STREQ(bare->name, "");
    EXPECT_EQ(bare->unitId.low | bare->unitId.high, 0u);
    NameValueUnitId_Delete(bare);
}

TEST(NameValue, ACopyOwnsItsValueAndAMissingValueIsReported)
{
    NameValue *nv = NameValue_Create();
    NameValue_SetName(nv, "n");
    TS_Value *value = long_value(9);
    NameValue_SetValue(nv, value);
    NameValue *copy = NameValue_Copy(nv);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->value, nullptr);
    // NameValue_Copy makes a new value instead of sharing the old one. The source value's count
    // stays at 2, for nv and for the test, which confirms that the copy holds no reference to it.
    EXPECT_NE(copy->value, value);
    EXPECT_EQ(long_of(copy->value), 9);
    EXPECT_EQ(value->header.refCount, 2);
    NameValue_Delete(copy);
    NameValue_Delete(nv);
    TS_Value_Delete(value);

    // Without value: a copy without value, after the value copy's report.
    NameValueUnit *bare = NameValueUnit_Create();
    ERR_Reset();
    // The report comes from copying the missing value, but the record is copied and returned all
    // the same. A caller must go by the returned pointer, as an error on record does not mean that
    // the copy failed.
    NameValueUnit *bareCopy = NameValueUnit_Copy(bare);
    ASSERT_NE(bareCopy, nullptr);
    EXPECT_EQ(bareCopy->value, nullptr);
    EXPECT_EQ(ivtest::last_report(), (Reported{AO_NO_STRUCTURE, "TS_Value"}));
    NameValueUnit_Delete(bareCopy);
    NameValueUnit_Delete(bare);

    NameValueSeqUnit *column = NameValueSeqUnit_Create();
    ERR_Reset();
    // The column records behave alike, with TS_ValueSeq named in the report.
    NameValueSeqUnit *columnCopy = NameValueSeqUnit_Copy(column);
    ASSERT_NE(columnCopy, nullptr);
    EXPECT_EQ(ivtest::last_report(), (Reported{AO_NO_STRUCTURE, "TS_ValueSeq"}));
    NameValueSeqUnit_Delete(columnCopy);
    NameValueSeqUnit_Delete(column);
}

TEST(NameValue, ElementsOfANameValueStreamAreReadCopiedAndFreedInPlace)
{
    NameValueStream *stream = NameValueStreamCreate(2);
    // The elements lie inside the stream's own storage and are not separate objects. These
    // pointers are valid until the stream is deleted and must not be freed one by one.
    auto *first = reinterpret_cast<NameValue *>(&stream->stream[0]);
    auto *second = reinterpret_cast<NameValue *>(&stream->stream[1]);
    EXPECT_TRUE(NameValue_SetName(first, "a"));
    TS_Value *value = long_value(1);
    EXPECT_TRUE(NameValue_SetValue(first, value));
    EXPECT_TRUE(NameValue_SetName(second, "b"));

    NameValue *copy = NameValue_Copy(first);
    ASSERT_NE(copy, nullptr);
    // The copy is a full object, with a count of 1 and a delete function in its header. The
    // element it came from has no such life of its own, so the header must be set up fresh and not
    // copied along.
    EXPECT_EQ(copy->header.refCount, 1);
    EXPECT_NE(copy->header.deleteObj, nullptr);
    EXPECT_STREQ(NameValue_GetName(copy), "a");
    EXPECT_EQ(long_of(copy->value), 1);
    NameValue_Delete(copy);

    // An element is neither counted nor freed by the record's routines.
    ERR_Reset();
    // Freeing an address in the middle of the stream's array would corrupt the heap, so the call
    // is refused with AO_WRONG_ARGUMENTS and the element's name stays readable.
    EXPECT_FALSE(NameValue_Delete(first));
    EXPECT_EQ(ivtest::last_report(), (Reported{AO_WRONG_ARGUMENTS, "NameValue_Delete"}));
    EXPECT_FALSE(NameValue_IncreaseRef(second));
    EXPECT_STREQ(NameValue_GetName(first), "a");

    // Frees the names and gives back the values' references but leaves the array, so first and
    // second can still be looked at. The fields are set to null, which is what makes the second
    // call harmless.
    NameValueStreamFreeFields(stream);
    EXPECT_EQ(first->name, nullptr);
    EXPECT_EQ(first->value, nullptr);
    EXPECT_EQ(second->name, nullptr);
    // The element's reference is gone and the test's own is left, to be given back at the end.
    EXPECT_EQ(value->header.refCount, 1);
    NameValueStreamFreeFields(stream);  // emptied fields are not freed twice
    NameValueStreamFreeFields(nullptr);
    NameValueStreamDelete(stream);
    TS_Value_Delete(value);
}

TEST(NameValue, FreeingTheFieldsOfAUnitStreamDeletesTheFilledSlots)
{
    NameValueUnitStream *stream = NameValueUnitStreamCreate(3);
    NameValueUnit *kept = NameValueUnit_Create();
    // The second reference lets the test look at the record after the stream has given back the
    // first one.
    NameValueUnit_IncreaseRef(kept);
    stream->stream[0] = kept;
    // Slot 1 is left null between two filled ones, so the loop over the slots must step over it
    // and go on.
    stream->stream[2] = NameValueUnit_Create();
    NameValueUnitStreamFreeFields(stream);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(stream->stream[k], nullptr);
    // The stream took exactly one reference from 2. Freeing the record regardless of its count
    // would leave this pointer dangling.
    EXPECT_EQ(kept->header.refCount, 1);
    NameValueUnit_Delete(kept);
    NameValueUnitStreamFreeFields(nullptr);
    NameValueUnitStreamDelete(stream);
}

TEST(NameValue, PrintLines)
{
    // Level 9 is the highest at which a record prints its own line without the value.
    ivtest::DebugLevel quiet(9);
    NameValueUnitId *nv = NameValueUnitId_Create();
    NameValueUnitId_SetName(nv, "n");
    // The low part is 5 and the high part 2, and the line shows the high part first: [2.5].
    const T_LONGLONG unit{5, 2};
    NameValueUnitId_SetUnitId(nv, &unit);
    EXPECT_EQ(traced(nv, [&] { EXPECT_TRUE(NameValueUnitId_Print(nv)); }),
              "NameValueUnitId: name nm unitId [2.5] (<p>)\n");
    // The print function in the header must give the same line, since generic code reaches the
    // record through it.
    EXPECT_EQ(traced(nv, [&] { nv->header.print(nv); }), "NameValueUnitId: name nm unitId [2.5] (<p>)\n");

    NameValueUnit *nvu = NameValueUnit_Create();
    NameValueUnit_SetName(nvu, "v");
    NameValueUnit_SetUnit(nvu, "m");
    EXPECT_EQ(traced(nvu, [&] { NameValueUnit_Print(nvu); }), "NameValueUnit: name v, unit  [m], (<p>)\n");
    NameValueSeqUnit *nvs = NameValueSeqUnit_Create();
    NameValueSeqUnit_SetName(nvs, "c");
    NameValueSeqUnit_SetUnit(nvs, "V");
    EXPECT_EQ(traced(nvs, [&] { NameValueSeqUnit_Print(nvs); }), "NameValueSeqUnit: name c, unit [V] (<p>)\n");
    NameValueSeqUnitId *nvsi = NameValueSeqUnitId_Create();
    NameValueSeqUnitId_SetName(nvsi, "c");
    // No unit id was set, so the line shows the zeros from Create. The label is not the same as in
    // the NameValueUnitId line, and the comparison is exact.
    EXPECT_EQ(traced(nvsi, [&] { NameValueSeqUnitId_Print(nvsi); }),
              "NameValueSeqUnitId: name c, unitIs [0.0] (<p>)\n");
    NameUnit *nu = NameUnit_Create();
    NameUnit_SetName(nu, "t");
    NameUnit_SetUnit(nu, "s");
    EXPECT_EQ(traced(nu, [&] { NameUnit_Print(nu); }), "NameUnit: t [s] (<p>)\n");

    // Above trace level 9 the value follows.
    NameValue *withValue = NameValue_Create();
    NameValue_SetName(withValue, "x");
    TS_Value *value = long_value(4);
    NameValue_SetValue(withValue, value);
    EXPECT_EQ(traced(withValue, [&] { NameValue_Print(withValue); }), "NameValue: x (<p>)\n");
    {
        ivtest::DebugLevel loud(10);
        const std::string text = traced(withValue, [&] { NameValue_Print(withValue); });
        // Searching backwards from position 0 can match at the very start or not at all, so this
        // is a test for the beginning of the text. The value's own address follows there and is
        // not masked, so the rest is searched in pieces.
        EXPECT_EQ(text.rfind("NameValue: x (<p>)\nTS_Value (", 0), 0u) << text;
        EXPECT_NE(text.find("[DT_LONG]     4"), std::string::npos) << text;
    }

    // Streams of records.
    NameValueUnitStream *stream = NameValueUnitStreamCreate(2);
    // Slot 1 stays empty, and printing must go on past it with the line for a missing record.
    stream->stream[0] = nvu;
    const std::string lines = ivtest::trace_text([&] { NameValueUnitStreamPrint(stream); });
    EXPECT_NE(lines.find("NameValueUnit: name v"), std::string::npos);
    EXPECT_NE(lines.find("No structure, expect NameValueUnit.\n"), std::string::npos);
    // The two stream printers treat a missing stream differently: this one prints nothing, the one
    // for columns prints NULL.
    EXPECT_EQ(ivtest::trace_text([] { NameValueUnitStreamPrint(nullptr); }), "");
    EXPECT_EQ(ivtest::trace_text([] { NameValueSeqUnitStreamPrint(nullptr); }), "NULL\n");
    NameValueSeqUnitStream *columns = NameValueSeqUnitStreamCreate(1);
    columns->stream[0] = nvs;
    EXPECT_EQ(traced(nvs, [&] { NameValueSeqUnitStreamPrint(columns); }), "NameValueSeqUnit: name c, unit [V] (<p>)\n");
    NameValueSeqUnitStreamDelete(columns);  // gives back nvs
    // The test still owns nvu and deletes it below. Emptying the slot first keeps the stream's
    // delete from giving back the same reference.
    stream->stream[0] = nullptr;
    NameValueUnitStreamDelete(stream);

    NameValue_Delete(withValue);
    TS_Value_Delete(value);
    NameUnit_Delete(nu);
    NameValueSeqUnitId_Delete(nvsi);
    NameValueUnit_Delete(nvu);
    NameValueUnitId_Delete(nv);
}

TEST(NameValue, PrintingAMissingOrWrongRecordIsReportedOnlyAboveLevelTwenty)
{
    TS_Value *other = TS_Value_Create();
    {
        // Level 20 is still on the quiet side: the line is printed and FALSE returned, but no
        // error is recorded.
        ivtest::DebugLevel level(20);
        ERR_Reset();
        EXPECT_EQ(ivtest::trace_text([] { EXPECT_FALSE(NameValue_Print(nullptr)); }),
                  "No structure, expect NameValue.\n");
        // The record is refused by its type code, 10002 for a TS_Value, before any field of a
        // NameUnit is read.
        EXPECT_EQ(ivtest::trace_text([&] { EXPECT_FALSE(NameUnit_Print(reinterpret_cast<NameUnit *>(other))); }),
                  "Wrong structure type expected: NameUnit, input: 10002.\n");
        EXPECT_FALSE(ERR_isOccured());
    }
    {
        // One level higher the same kinds of call are reported as well, a missing record by its
        // name and a wrong one with both types. The printed text is dropped here.
        ivtest::DebugLevel level(21);
        ERR_Reset();
        ivtest::trace_text([] { NameValueSeqUnitId_Print(nullptr); });
        EXPECT_EQ(ivtest::last_report(), (Reported{AO_NO_STRUCTURE, "NameValueSeqUnitId"}));
        ivtest::trace_text([&] { NameValueUnit_Print(reinterpret_cast<NameValueUnit *>(other)); });
        EXPECT_EQ(ivtest::last_report(), (Reported{AO_WRONG_STRUCTURE, "expected: NameValueUnit, input: 10002"}));
    }
    TS_Value_Delete(other);
}

}  // namespace

}  // namespace name_value_test
