// Values between the API's containers and the kernel: unions made from the
// kernel's value structs (borrowing) and set from them (copying), value
// structs of unions, and values turned into kernel Generics and Sequences.
#include "internal/ts_exchange.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"
#include "ivrel_stream.h"
#include "support/test_support.h"
#include "varnek_ts_value.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace ts_exchange_test {

namespace {

using ivtest::Reported;

// Carries values between kernel Generics and Sequences, their ValueStructs and the API's TS_Union
// and TS_Value, and checks that type, count and content survive. The helpers turn a kernel object
// into a text, so that two objects are compared by what they hold and not by address. A table of
// makers feeds the round trip, and the other tests take up borrowing and copying, a union set from
// itself, missing values and refused types. A ValueStruct is freed with plain std::free, since its
// values belong to the union or kernel object behind it, which must live as long as they are read.
std::string bytes(const void *data, size_t size)
{
    return data ? std::string(static_cast<const char *>(data), size) : std::string("<none>");
}

// What a kernel Generic or Sequence holds, as one comparable text: its
// data type, its count and the bytes of its value.
std::string kernel_value(void *object)
{
    // A failed conversion thus shows up as a differing text in the comparison instead of a crash.
    if (!object)
        return "<no object>";
    if (getObjType(object) == OBJ_SEQUENCE) {
        auto *s = static_cast<Sequence *>(object);
        const int32_t count = SEQ_GetCount(s);
        // An empty sequence ends after the colon and its value is not asked for. Otherwise the
        // whole block is taken, terminators and zero bytes included.
        return std::to_string(SEQ_GetDataType(s)) + "x" + std::to_string(count) + ":" +
               (count ? bytes(SEQ_GetValue(s), static_cast<size_t>(SEQ_GetSize(s))) : "");
    }
    auto *g = static_cast<Generic *>(object);
    const DataType type = GEN_GetDataType(g);
    const void *value = GEN_GetValue(g);
    std::string text = std::to_string(type) + ":";
    switch (type) {
    case DT_STRING:
    case DT_DATE: return text + (value ? static_cast<const char *>(value) : "<none>");
    // The value is a record holding a pointer, so the bytes it points at are compared. The
    // record's own bytes would differ between two equal copies.
    case DT_BYTESTR: {
        const auto *stream = static_cast<const ByteStream *>(value);
        return text + bytes(stream->stream, static_cast<size_t>(stream->length));
    }
    case DT_BLOB: {
        const auto *blob = static_cast<const BlobRecord *>(value);
        // For the blob of the table this part reads "3hdr|" followed by its four bytes. The header
        // is read up to its terminator; headerLength is only written out, not used as a limit.
        return text + std::to_string(blob->headerLength) + (blob->header ? blob->header : "<none>") + "|" +
               bytes(blob->values, static_cast<size_t>(blob->valueLength));
    }
    case DT_ID: return text + bytes(value, sizeof(int32_t));
    // The size may depend on the value itself: an external reference is three texts back to back,
    // as long as they happen to be.
    default: return text + bytes(value, static_cast<size_t>(GEN_TypeToSize(type, value)));
    }
}

// Takes null as well, so a test can clean up in the same way after a conversion that gave nothing.
void release_kernel(void *object)
{
    if (object)
        releaseRef(object);
}

// The kernel's value struct of a Generic, or of a Sequence as a sequence
// attribute gives it (the DS_ code of its element type).
ValueStruct *struct_of(void *object)
{
    if (getObjType(object) == OBJ_SEQUENCE) {
        ValueStruct *s = SEQ_GetValueStruct(static_cast<Sequence *>(object));
        // The kernel's struct names the element type, so a sequence of DT_LONG would look like a
        // single long. The code is changed in the struct itself, which the caller owns and frees.
        s->dataType = DataTypeToDataTypeSequence(s->dataType);
        return s;
    }
    return GEN_GetValueStruct(static_cast<Generic *>(object));
}

// A new kernel value from a value struct: what the kernel's setters make of
// it.
void *object_of(const ValueStruct *s)
{
    // The range check alone would take DT_EXTERNALREFERENCE and DT_ENUM for sequences, though they
    // are types of a single value.
    const bool sequence = s->dataType >= DS_STRING && s->dataType != DT_EXTERNALREFERENCE && s->dataType != DT_ENUM;
    if (sequence)
        return SEQ_Create(DataTypeSequenceToDataType(s->dataType), s->count, s->values, nullptr, 0);
    return GEN_Create(s->dataType, s->values, nullptr);
}

// Joins texts with a terminator after each, the layout the kernel takes for lists of texts and for
// external references. {"a", "bc", ""} gives six bytes: a, 0, b, c, 0, 0. The std::string keeps
// the inner zeros, and its data() is valid only while it lives.
std::string packed(std::initializer_list<std::string> texts)
{
    std::string block;
    for (const std::string &t : texts)
        block += t + '\0';
    return block;
}

// One row of the round trip. Each call of make gives a new kernel object that the caller must
// release.
struct KernelCase {
    const char *name;
    int32_t unionType;  // the type the union takes
    std::function<void *()> make;
};

// Makes a Generic from the address of its parameter, which is gone on return, so this relies on
// GEN_Create copying. T is spelled out at the calls because a bare -7 would be an int, while
// DT_SHORT needs the address of an int16_t.
template <typename T>
void *generic(DataType type, T value)
{
    return GEN_Create(type, &value, nullptr);
}

// Makes a Sequence from a vector that dies on return, so SEQ_Create has to copy the block.
// Booleans are passed as uint8_t, since std::vector<bool> has no data() to hand over.
template <typename T>
void *sequence(DataType type, std::vector<T> values)
{
    return SEQ_Create(type, static_cast<int32_t>(values.size()), values.data(), nullptr, 0);
}

// The count is given separately because the number of texts does not tell it: six texts are two
// external references but would be six strings.
void *text_sequence(DataType type, int32_t count, const std::string &block)
{
    return SEQ_Create(type, count, block.data(), nullptr, 0);
}

// Begins with a zero byte, so code that treated the bytes as text would lose them all, and ends
// with a value above the range of a signed char. It is static because several makers point into
// it.
unsigned char kBytes[] = {0, 1, 2, 250};

// Pairs each maker with the type its union must take. Sequences are made with the DT_ code of
// their elements but expected under the DS_ code that struct_of puts in. Negative numbers, a byte
// of 255 and empty texts are there to show a wrong width, sign or length.
std::vector<KernelCase> kernel_cases()
{
    return {
        {"DT_STRING", DT_STRING, [] { return GEN_Create(DT_STRING, "hello", nullptr); }},
        {"DT_DATE", DT_DATE, [] { return GEN_Create(DT_DATE, "20261215120000", nullptr); }},
        {"DT_SHORT", DT_SHORT, [] { return generic<int16_t>(DT_SHORT, -7); }},
        {"DT_FLOAT", DT_FLOAT, [] { return generic<float>(DT_FLOAT, 1.25f); }},
        {"DT_BOOLEAN", DT_BOOLEAN, [] { return generic<uint8_t>(DT_BOOLEAN, 1); }},
        {"DT_BYTE", DT_BYTE, [] { return generic<uint8_t>(DT_BYTE, 200); }},
        {"DT_LONG", DT_LONG, [] { return generic<int32_t>(DT_LONG, -123456); }},
        {"DT_DOUBLE", DT_DOUBLE, [] { return generic<double>(DT_DOUBLE, 3.5e100); }},
        {"DT_LONGLONG", DT_LONGLONG,
         [] {
             // The two halves differ, so dropping or swapping one changes the compared bytes.
             return generic<T_LONGLONG>(DT_LONGLONG, T_LONGLONG{7, 9});
         }},
        {"DT_ID", DT_ID, [] { return generic<int32_t>(DT_ID, 42); }},
        {"DT_BYTESTR", DT_BYTESTR,
         [] {
             return generic<ByteStream>(DT_BYTESTR, ByteStream{4, kBytes});
         }},
        {"DT_BLOB", DT_BLOB,
         [] {
             return generic<BlobRecord>(DT_BLOB, BlobRecord{3, const_cast<char *>("hdr"), 4, kBytes});
         }},
        {"DT_COMPLEX", DT_COMPLEX,
         [] {
             return generic<T_COMPLEX>(DT_COMPLEX, T_COMPLEX{1, -2});
         }},
        {"DT_DCOMPLEX", DT_DCOMPLEX,
         [] {
             return generic<T_DCOMPLEX>(DT_DCOMPLEX, T_DCOMPLEX{3, -4});
         }},
        {"DT_EXTERNALREFERENCE", DT_EXTERNALREFERENCE,
         [] {
             // The packed temporary lives until the end of this full expression, so its block is
             // still valid while GEN_Create reads it.
             return GEN_Create(DT_EXTERNALREFERENCE, packed({"desc", "text/plain", "file:///a"}).data(), nullptr);
         }},
        {"DT_ENUM", DT_ENUM, [] { return generic<int32_t>(DT_ENUM, 3); }},
        {"DS_STRING", DS_STRING,
         [] {
             // The last text is empty and shows only as its terminator, so the count of 3 must be
             // honoured for it to survive.
             return text_sequence(DT_STRING, 3, packed({"a", "bc", ""}));
         }},
        {"DS_DATE", DS_DATE,
         [] {
             return text_sequence(DT_DATE, 2, packed({"2026", "20261215"}));
         }},
        {"DS_SHORT", DS_SHORT,
         [] {
             return sequence<int16_t>(DT_SHORT, {1, -2, 3});
         }},
        {"DS_FLOAT", DS_FLOAT,
         [] {
             return sequence<float>(DT_FLOAT, {1.5f, -2.5f});
         }},
        {"DS_BOOLEAN", DS_BOOLEAN,
         [] {
             return sequence<uint8_t>(DT_BOOLEAN, {1, 0, 1});
         }},
        {"DS_BYTE", DS_BYTE,
         [] {
             return sequence<uint8_t>(DT_BYTE, {0, 255});
         }},
        {"DS_LONG", DS_LONG,
         [] {
             return sequence<int32_t>(DT_LONG, {1, 2, 3, 4});
         }},
        {"DS_DOUBLE", DS_DOUBLE,
         [] {
             return sequence<double>(DT_DOUBLE, {0.5, -1e300});
         }},
        {"DS_LONGLONG", DS_LONGLONG,
         [] {
             return sequence<T_LONGLONG>(DT_LONGLONG, {{1, 2}, {3, 4}});
         }},
        {"DS_COMPLEX", DS_COMPLEX,
         [] {
             return sequence<T_COMPLEX>(DT_COMPLEX, {{1, 2}, {3, 4}});
         }},
        {"DS_DCOMPLEX", DS_DCOMPLEX,
         [] {
             return sequence<T_DCOMPLEX>(DT_DCOMPLEX, {{1, 2}});
         }},
        {"DS_BYTESTR", DS_BYTESTR,
         [] {
             // Lengths 4, 0 and 2: the middle entry has no bytes at all, and the last starts
             // inside kBytes and holds 1 and 2. The list is first flattened into one heap block,
             // which can be freed once the Sequence has its copy.
             const ByteStream list[] = {{4, kBytes}, {0, nullptr}, {2, kBytes + 1}};
             int32_t size = 0;
             unsigned char *block = ByteStreamList2ByteStreamSeq(list, 3, &size);
             void *s = SEQ_Create(DT_BYTESTR, 3, block, nullptr, 0);
             std::free(block);
             return s;
         }},
        {"DS_EXTERNALREFERENCE", DS_EXTERNALREFERENCE,
         [] {
             // The empty MIME type of the second reference must keep its place, or "l1" would be
             // read as the type.
             return text_sequence(DT_EXTERNALREFERENCE, 2, packed({"d0", "m0", "l0", "d1", "", "l1"}));
         }},
        {"DS_ENUM", DS_ENUM,
         [] {
             return sequence<int32_t>(DT_ENUM, {0, 5, 2});
         }},
    };
}

// Kernel value -> union -> TS_Value -> kernel value, for every data type both
// sides hold: borrowed by TS_Union_CreateFromValueStruct, copied by
// TS_Union_SetValue (the copy outlives the kernel's value), back through
// TS_Value_ToObject and through the union's value struct.
TEST(TS_Exchange, EveryTypeGoesToTheApiAndBackUnchanged)
{
    for (const KernelCase &c : kernel_cases()) {
        SCOPED_TRACE(c.name);
        void *kernel = c.make();
        ASSERT_NE(kernel, nullptr);
        // Taken as a text now because the kernel object is released halfway through, while the
        // comparisons go on to the end.
        const std::string expected = kernel_value(kernel);
        ValueStruct *given = struct_of(kernel);
        ASSERT_EQ(given->dataType, c.unionType);
        ASSERT_GT(given->count, 0);

        TS_Union *borrowed = TS_Union_CreateFromValueStruct(given);
        ASSERT_NE(borrowed, nullptr);
        EXPECT_EQ(borrowed->dataType, c.unionType);
        EXPECT_EQ(borrowed->length, given->count);
        EXPECT_EQ(borrowed->ownsData, 0);
        // This struct points into the borrowed union, whose blocks are the kernel object's, so it
        // has to be used up before either is released.
        ValueStruct *lent = TS_Union_GetValueStruct(borrowed);
        void *fromBorrowed = object_of(lent);
        EXPECT_EQ(kernel_value(fromBorrowed), expected);
        release_kernel(fromBorrowed);
        std::free(lent);

        TS_Union *copied = TS_Union_Create();
        // Clears earlier reports, so that the check after the copy speaks of TS_Union_SetValue
        // alone.
        ERR_Reset();
        ASSERT_TRUE(TS_Union_SetValue(copied, given->dataType, given->count, given->values));
        EXPECT_FALSE(ERR_isOccured());
        EXPECT_EQ(copied->dataType, c.unionType);
        EXPECT_EQ(copied->length, given->count);
        // The borrowed union goes before the kernel object whose blocks it points into. A copy
        // that had kept a pointer into those blocks would fail in the steps below.
        std::free(given);
        TS_Union_Delete(borrowed);
        release_kernel(kernel);  // the copy stands alone from here on

        TS_Value *value = TS_Value_Create();
        TS_Value_SetUnion(value, copied);
        // Gives up only the test's own reference; the value keeps the union alive.
        TS_Union_Delete(copied);
        TS_Value_SetFlag(value, 15);
        void *back = TS_Value_ToObject(value);
        EXPECT_EQ(kernel_value(back), expected);
        release_kernel(back);

        TS_Union *u = TS_Value_GetUnion(value);
        // The second way back also shows that TS_Value_ToObject left the union's value as it was.
        ValueStruct *out = TS_Union_GetValueStruct(u);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->dataType, c.unionType);
        void *again = object_of(out);
        EXPECT_EQ(kernel_value(again), expected);
        release_kernel(again);
        std::free(out);
        TS_Union_Delete(u);
        TS_Value_Delete(value);
    }
}

// A single number is taken into the union itself, so the later change of answer does not reach it.
// A block is only pointed at and stays the caller's to free, after the union is gone.
TEST(TS_Exchange, AUnionFromAValueStructBorrowsItsBlocks)
{
    TS_Union *empty = TS_Union_CreateFromValueStruct(nullptr);
    EXPECT_EQ(empty->dataType, DT_UNKNOWN);
    EXPECT_EQ(empty->length, 0);
    TS_Union_Delete(empty);

    int32_t answer = 42;
    ValueStruct single{DT_LONG, 1, &answer};
    TS_Union *u = TS_Union_CreateFromValueStruct(&single);
    answer = 0;
    EXPECT_EQ(TS_Union_GetLong(u), 42);
    TS_Union_Delete(u);

    auto *block = static_cast<double *>(std::malloc(3 * sizeof(double)));
    block[0] = 1, block[1] = 2, block[2] = 3;
    ValueStruct doubles{DS_DOUBLE, 3, block};
    u = TS_Union_CreateFromValueStruct(&doubles);
    EXPECT_EQ(TS_Union_GetDoubleSeq(u), block);
    EXPECT_EQ(u->ownsData, 0);
    TS_Union_Delete(u);  // leaves the block alone
    EXPECT_EQ(block[2], 3.0);
    std::free(block);

    // A struct without values: the type, length 0.
    ValueStruct none{DS_LONG, 4, nullptr};
    u = TS_Union_CreateFromValueStruct(&none);
    EXPECT_EQ(u->dataType, DS_LONG);
    // The count of 4 is dropped along with the missing block, so nobody walks over elements that
    // are not there.
    EXPECT_EQ(u->length, 0);
    TS_Union_Delete(u);
}

// Uses one union throughout, so each call also has to replace a value of another type. Copies are
// proved twice: by a different address and by changing the source afterwards.
TEST(TS_Exchange, SetValueCopiesWhatItIsGiven)
{
    TS_Union *u = TS_Union_Create();
    int32_t longs[] = {1, 2, 3};
    EXPECT_TRUE(TS_Union_SetValue(u, DS_LONG, 3, longs));
    EXPECT_NE(TS_Union_GetLongSeq(u), longs);
    EXPECT_EQ(u->ownsData, 1);
    longs[1] = 99;
    EXPECT_EQ(TS_Union_GetLongSeq(u)[1], 2);

    char text[] = "abc";
    EXPECT_TRUE(TS_Union_SetValue(u, DT_DATE, 1, text));
    EXPECT_NE(TS_Union_GetDate(u), text);
    EXPECT_STREQ(TS_Union_GetDate(u), "abc");

    // No value: an empty text, a zero, or no block.
    EXPECT_TRUE(TS_Union_SetValue(u, DT_STRING, 1, nullptr));
    // The count matters here: a missing text with a count of 1 becomes an empty text, while with a
    // count of 0 the union holds a null pointer.
    EXPECT_STREQ(TS_Union_GetString(u), "");
    EXPECT_TRUE(TS_Union_SetValue(u, DT_DOUBLE, 1, nullptr));
    EXPECT_EQ(TS_Union_GetDouble(u), 0.0);
    EXPECT_TRUE(TS_Union_SetValue(u, DS_STRING, 2, nullptr));
    // Unlike a single value, a sequence without a block falls back to length 0, whatever count was
    // passed.
    EXPECT_EQ(u->length, 0);
    EXPECT_EQ(u->value.block, nullptr);

    // A byte string: its bytes copied; a blob: header and bytes.
    unsigned char raw[] = {9, 8, 7};
    const ByteStream stream{3, raw};
    // A byte string is passed as the address of its record, not of its bytes. Both are copied, so
    // the union does not depend on raw.
    EXPECT_TRUE(TS_Union_SetValue(u, DT_BYTESTR, 1, &stream));
    EXPECT_NE(TS_Union_GetBytestr(u)->stream, raw);
    EXPECT_EQ(TS_Union_GetBytestr(u)->stream[2], 7);
    const BlobRecord blob{2, const_cast<char *>("hd"), 3, raw};
    EXPECT_TRUE(TS_Union_SetValue(u, DT_BLOB, 1, &blob));
    EXPECT_STREQ(u->value.blobVal.header, "hd");
    EXPECT_NE(u->value.blobVal.values, raw);
    EXPECT_EQ(u->value.blobVal.valueLength, 3);

    ERR_Reset();
    // A negative count is refused before anything is replaced: the blob set above must still be
    // there.
    EXPECT_FALSE(TS_Union_SetValue(u, DS_LONG, -1, longs));
    EXPECT_EQ(ivtest::last_report(), (Reported{AO_WRONG_ARGUMENTS, "TS_Union_SetValue"}));
    EXPECT_EQ(u->dataType, DT_BLOB);
    TS_Union_Delete(u);

    // Each entry holds a label, the call, the result it must return, and the error code and text
    // it must report.
    const ivtest::FailingCall calls[] = {
        ivtest::failing_call(
            "missing", [] { return TS_Union_SetValue(nullptr, DT_LONG, 1, nullptr); }, FALSE, AO_NO_STRUCTURE,
            "TS_Union"),
        ivtest::failing_call(
            "struct of none", [] { return TS_Union_GetValueStruct(nullptr); }, nullptr, AO_NO_STRUCTURE, "TS_Union"),
        ivtest::failing_call(
            "value of none", [] { return TS_Union_GetValue(nullptr); }, nullptr, AO_NO_STRUCTURE, "TS_Union"),
    };
    ivtest::expect_failing_calls(calls);
}

// A union set from its own value struct keeps its value: the new value is
// copied before the old one is released (the sanitizers see a use after
// free otherwise).
TEST(TS_Exchange, AUnionSetFromItsOwnValueKeepsIt)
{
    unsigned char raw[] = {1, 2, 3};
    const ByteStream stream{3, raw};
    const BlobRecord blob{3, const_cast<char *>("hdr"), 3, raw};
    int32_t longs[] = {4, 5, 6};
    const ByteStream entries[] = {{3, raw}, {1, raw}};
    int32_t size = 0;
    unsigned char *byteStrings = ByteStreamList2ByteStreamSeq(entries, 2, &size);
    const std::string texts = packed({"one", "two"});
    const std::string reference = packed({"d", "m", "l"});
    // The value pointer means what TS_Union_SetValue expects for the type: the text itself for
    // DT_STRING, a record for a byte string or blob, and a block of elements or packed texts for
    // the rest.
    struct Case {
        int32_t type;
        int32_t count;
        const void *value;
    } cases[] = {
        {DT_STRING, 1, "text"},
        {DT_BYTESTR, 1, &stream},
        {DT_BLOB, 1, &blob},
        {DS_LONG, 3, longs},
        {DS_BYTESTR, 2, byteStrings},
        {DS_STRING, 2, texts.data()},
        {DT_EXTERNALREFERENCE, 1, reference.data()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(DataTypeToName(c.type));
        TS_Union *u = TS_Union_Create();
        ASSERT_TRUE(TS_Union_SetValue(u, c.type, c.count, c.value));
        ValueStruct *own = TS_Union_GetValueStruct(u);
        // A kernel object has its own copy of the value, so it serves as a snapshot that the next
        // call cannot change.
        void *before = object_of(own);
        // Source and target are the same memory here, because own->values points into the union
        // being set.
        EXPECT_TRUE(TS_Union_SetValue(u, own->dataType, own->count, own->values));
        std::free(own);
        // The first struct may still point at the released block, so a new one is taken from the
        // union.
        own = TS_Union_GetValueStruct(u);
        void *after = object_of(own);
        EXPECT_EQ(kernel_value(after), kernel_value(before));
        EXPECT_EQ(u->ownsData, 1);
        release_kernel(before);
        release_kernel(after);
        std::free(own);
        TS_Union_Delete(u);
    }
    std::free(byteStrings);

    // A text of its own, the very pointer or a part of it.
    TS_Union *u = TS_Union_Create();
    TS_Union_SetValue(u, DT_STRING, 1, "abc");
    char *held = TS_Union_GetString(u);
    ERR_Reset();
    // Given the very pointer it holds, the union changes nothing: it reports the same pointer,
    // returns true and keeps the address.
    EXPECT_TRUE(TS_Union_SetValue(u, DT_STRING, 1, held));
    EXPECT_EQ(ivtest::last_report(), (Reported{AO_IS_SAME_POINTER, " "}));
    EXPECT_EQ(TS_Union_GetString(u), held);
    // This pointer lies inside the text about to be released, so "bc" must be copied out first.
    // After this call held is no longer valid.
    EXPECT_TRUE(TS_Union_SetValue(u, DT_STRING, 1, held + 1));
    EXPECT_STREQ(TS_Union_GetString(u), "bc");
    TS_Union_Delete(u);
}

// No value gives an empty union of any type and true, with a warning at
// most; a value of a type the kernel holds none of is refused, the union
// left as it was.
TEST(TS_Exchange, EveryTypeWithoutValueGivesAnEmptyUnion)
{
    TS_Union *u = TS_Union_Create();
    for (int32_t type = DT_UNKNOWN; type <= DS_ENUM + 2; ++type) {
        SCOPED_TRACE(type);
        // Each round starts from a long of length 1, so a type or length left over from the round
        // before cannot pass for the new one.
        TS_Union_SetLong(u, 1);
        ERR_Reset();
        EXPECT_TRUE(TS_Union_SetValue(u, type, 0, nullptr));
        EXPECT_EQ(u->dataType, type);
        EXPECT_EQ(u->length, 0);
        // A warning is allowed here, so a report counts as a failure only if ERR_isError says it
        // is an error.
        EXPECT_FALSE(ERR_isOccured() && ERR_isError(ERR_GetLast())) << ERR_GetLast();
    }
    // The warnings: a text held is none (DT_STRING with none), a code
    // outside the data types.
    TS_Union_SetLong(u, 1);
    ERR_Reset();
    TS_Union_SetValue(u, DT_STRING, 0, nullptr);
    // After TS_Union_SetLong the union holds no text, and the text given is null too, so old and
    // new pointer count as the same.
    EXPECT_EQ(ivtest::last_report(), (Reported{AO_IS_SAME_POINTER, " "}));
    EXPECT_EQ(TS_Union_GetString(u), nullptr);
    ERR_Reset();
    TS_Union_SetValue(u, 40, 0, nullptr);
    EXPECT_EQ(ivtest::last_report(), (Reported{AO_NOT_IMPLEMENTED, "Datatype 40"}));
    // DT_ENUM is a number like DT_LONG: no warning.
    ERR_Reset();
    EXPECT_TRUE(TS_Union_SetValue(u, DT_ENUM, 0, nullptr));
    EXPECT_FALSE(ERR_isOccured());

    int32_t ids[] = {1, 2};
    // The 77 is a marker that must still be there after the refused calls.
    TS_Union_SetLong(u, 77);
    // Code 40 was taken above without a value and is refused once there is one. DT_UNKNOWN is
    // refused too, but reported as not implemented, not as an unknown type.
    const ivtest::FailingCall calls[] = {
        ivtest::failing_call(
            "DS_ID", [&] { return TS_Union_SetValue(u, DS_ID, 2, ids); }, FALSE, AO_UNKNOWN_DATATYPE, "Datatype DS_ID"),
        ivtest::failing_call(
            "code 40", [&] { return TS_Union_SetValue(u, 40, 1, ids); }, FALSE, AO_UNKNOWN_DATATYPE, "Datatype 40"),
        ivtest::failing_call(
            "DT_UNKNOWN", [&] { return TS_Union_SetValue(u, DT_UNKNOWN, 1, ids); }, FALSE, AO_NOT_IMPLEMENTED,
            "Datatype DT_UNKNOWN"),
    };
    ivtest::expect_failing_calls(calls);
    EXPECT_EQ(TS_Union_GetLong(u), 77);
    TS_Union_Delete(u);
}

// For a number the struct points at the value area inside the union, for a text at the text
// itself. Either way it must not be used once the union is deleted.
TEST(TS_Exchange, TheValueStructPointsIntoTheUnion)
{
    TS_Union *u = TS_Union_Create();
    TS_Union_SetDouble(u, 2.5);
    ValueStruct *s = TS_Union_GetValueStruct(u);
    EXPECT_EQ(s->dataType, DT_DOUBLE);
    EXPECT_EQ(s->count, 1);
    EXPECT_EQ(s->values, static_cast<void *>(&u->value));
    EXPECT_EQ(*static_cast<double *>(s->values), 2.5);
    std::free(s);

    char text[] = "name";
    // The pointer is kept without a copy, so the union must not free it on delete: it is an array
    // on the stack.
    TS_Union_SetString(u, text);
    s = TS_Union_GetValueStruct(u);
    EXPECT_EQ(s->values, static_cast<void *>(text));
    EXPECT_EQ(TS_Union_GetValue(u), static_cast<void *>(text));
    std::free(s);
    TS_Union_Delete(u);

    // An id is held as the kernel holds it, an int32_t in the value area,
    // however the union was made.
    int32_t id = 12;
    const ValueStruct idStruct{DT_ID, 1, &id};
    TS_Union *made[] = {TS_Union_CreateComplete(DT_ID, 1, &id), TS_Union_CreateFromValueStruct(&idStruct),
                        TS_Union_Create()};
    TS_Union_SetValue(made[2], DT_ID, 1, &id);
    // Cleared only after all three unions are made, so the 12 read below can come from nowhere but
    // the unions.
    id = 0;
    for (TS_Union *idUnion : made) {
        s = TS_Union_GetValueStruct(idUnion);
        EXPECT_EQ(s->values, static_cast<void *>(&idUnion->value));
        EXPECT_EQ(*static_cast<int32_t *>(s->values), 12);
        std::free(s);
        TS_Union_Delete(idUnion);
    }

    // A bare header marked as another type, with no union fields behind it. The type must be
    // checked from the header before anything else is read.
    ObjectHeader other{OBJ_TS_VALUE, nullptr, nullptr, nullptr, nullptr, 1};
    ERR_Reset();
    EXPECT_EQ(TS_Union_GetValueStruct(reinterpret_cast<TS_Union *>(&other)), nullptr);
    EXPECT_EQ(ivtest::last_report(), (Reported{AO_WRONG_STRUCTURE, "expected: TS_Union, input: 10002"}));
}

// Covers what the round trip leaves out: values without a union or block, several references in
// one union, and types the kernel refuses. One value is used nearly throughout and is changed
// through its union.
TEST(TS_Exchange, ToObjectNeedsTheBlockOfASequence)
{
    TS_Value *value = TS_Value_Create();
    ERR_Reset();
    EXPECT_EQ(TS_Value_ToObject(value), nullptr);  // no union: none, no report
    EXPECT_FALSE(ERR_isOccured());

    TS_Union *u = TS_Union_Create();
    TS_Value_SetUnion(value, u);
    TS_Union_Delete(u);
    // u stays usable after the delete above because the value still holds it, so setting it here
    // changes what TS_Value_ToObject sees.
    TS_Union_SetLongSeq(u, 0, nullptr);
    ERR_Reset();
    EXPECT_EQ(TS_Value_ToObject(value), nullptr);
    EXPECT_EQ(ivtest::last_report(), (Reported{AO_INVALID_REQUEST, "No value"}));

    auto *longs = static_cast<int32_t *>(std::malloc(2 * sizeof(int32_t)));
    longs[0] = 10, longs[1] = 20;
    TS_Union_SetLongSeq(u, 2, longs);
    auto *s = static_cast<Sequence *>(TS_Value_ToObject(value));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(getObjType(s), static_cast<uint32_t>(OBJ_SEQUENCE));
    EXPECT_EQ(SEQ_GetDataType(s), DT_LONG);
    EXPECT_EQ(SEQ_GetCount(s), 2);
    EXPECT_NE(SEQ_GetValue(s), static_cast<void *>(longs));  // the kernel's own copy
    SEQ_Delete(s);

    // Several external references in one DT_EXTERNALREFERENCE union: all of
    // them, in a Sequence.
    const std::string two = packed({"d0", "m0", "l0", "d1", "m1", "l1"});
    // The count picks the kind of object: one reference gives a Generic, as in the round trip, and
    // two give a Sequence although the type is still DT_EXTERNALREFERENCE.
    TS_Union_SetValue(u, DT_EXTERNALREFERENCE, 2, two.data());
    s = static_cast<Sequence *>(TS_Value_ToObject(value));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(getObjType(s), static_cast<uint32_t>(OBJ_SEQUENCE));
    EXPECT_EQ(SEQ_GetCount(s), 2);
    // Compares all 18 bytes: six texts of two characters and a terminator each.
    EXPECT_EQ(kernel_value(s), std::to_string(DT_EXTERNALREFERENCE) + "x2:" + two);
    SEQ_Delete(s);

    // Types the kernel holds no values of.
    int32_t ids[] = {1, 2};
    TS_Union *idSeq = TS_Union_CreateComplete(DS_ID, 2, ids);
    // Replaces u in the value, so u is not touched from here on. The value keeps idSeq alive,
    // which is used again below as an object of the wrong type.
    TS_Value_SetUnion(value, idSeq);
    TS_Union_Delete(idSeq);
    ERR_Reset();
    EXPECT_EQ(TS_Value_ToObject(value), nullptr);
    EXPECT_EQ(ivtest::last_report(), (Reported{AO_UNKNOWN_DATATYPE, "Datatype DS_ID"}));
    // TS_Value_ToObject refuses this code even without a value, whereas TS_Union_SetValue takes it
    // with a warning.
    TS_Union *outside = TS_Union_CreateComplete(40, 0, nullptr);
    TS_Value *outsideValue = TS_Value_Create();
    TS_Value_SetUnion(outsideValue, outside);
    TS_Union_Delete(outside);
    ERR_Reset();
    EXPECT_EQ(TS_Value_ToObject(outsideValue), nullptr);
    EXPECT_EQ(ivtest::last_report(), (Reported{AO_UNKNOWN_DATATYPE, "Datatype 40"}));
    TS_Value_Delete(outsideValue);

    // An unknown type: a Generic without value.
    TS_Value *unknown = TS_Value_CreateComplete(DT_UNKNOWN, 0, nullptr, 0);
    ERR_Reset();
    auto *g = static_cast<Generic *>(TS_Value_ToObject(unknown));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(GEN_GetDataType(g), DT_UNKNOWN);
    // Unlike the refused types, this one both reports and returns an object, so a report alone
    // does not mean that nothing came back.
    EXPECT_EQ(ivtest::last_report(), (Reported{AO_NOT_IMPLEMENTED, "Datatype 0"}));
    releaseRef(g);
    TS_Value_Delete(unknown);

    const ivtest::FailingCall calls[] = {
        ivtest::failing_call(
            "missing", [] { return TS_Value_ToObject(nullptr); }, nullptr, AO_NO_STRUCTURE, "TS_Value"),
        ivtest::failing_call(
            "wrong", [&] { return TS_Value_ToObject(reinterpret_cast<TS_Value *>(idSeq)); }, nullptr,
            AO_WRONG_STRUCTURE, "expected: TS_Value, input: 10000"),
    };
    ivtest::expect_failing_calls(calls);
    // Deleted last, because the "wrong" call above still reads idSeq, which this value holds.
    TS_Value_Delete(value);
}

}  // namespace

}  // namespace ts_exchange_test
