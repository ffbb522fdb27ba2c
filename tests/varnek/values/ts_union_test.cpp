// TS_Union: the record layout, typed getters and setters with their checks,
// ownership of the value, copy and delete.
#include "internal/ts_exchange.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_string_list.h"
#include "support/test_support.h"
#include "varnek_ts_union.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace ts_union_test {

namespace {

using ivtest::Reported;

// Owns one reference: the pointer handed in, or a fresh union, is given back by releaseRef when
// the scope ends, so a test that stops at a failed ASSERT still releases it. The conversion
// operator lets the handle go straight into the C functions. A copied handle would release the
// same reference twice, so pass it by reference or pass the raw pointer u.
struct UnionPtr {
    TS_Union *u;
    // explicit keeps a raw TS_Union pointer from silently turning into an owner that releases it.
    explicit UnionPtr(TS_Union *x = TS_Union_Create()) : u(x) {}
    ~UnionPtr() { releaseRef(u); }
    operator TS_Union *() const { return u; }
    TS_Union *operator->() const { return u; }
};

// Builds a block the sequence setters can take over. It comes from malloc, so a block that a
// setter refuses can be given to std::free by the test itself. The size is counted in bytes: five
// int16_t values ask for 10. T has to be a plain type, because the values are assigned into raw
// storage without constructors.
template <typename T>
T *heap(std::initializer_list<T> values)
{
    T *block = static_cast<T *>(std::malloc(values.size() * sizeof(T)));
    std::copy(values.begin(), values.end(), block);
    return block;
}

// The caller counts the bytes, closing zero included, because a packed text holds zeros inside and
// strlen would stop at the first one. "a\0b" with size 4 gives a, 0, b, 0, which is two texts.
char *heap_text(const char *text, size_t size)
{
    char *block = static_cast<char *>(std::malloc(size));
    std::memcpy(block, text, size);
    return block;
}

// The header fills the first 48 bytes, the two 4-byte fields follow, and the 32-byte value runs
// from 56 to 87, which puts ownsData at 88. A field that is moved or resized fails here rather
// than in code that reads the record by fixed offsets.
TEST(TS_Union, TheJavaBindingsLayout)
{
    EXPECT_EQ(sizeof(TS_Union), 96u);
    EXPECT_EQ(offsetof(TS_Union, dataType), 48u);
    EXPECT_EQ(offsetof(TS_Union, length), 52u);
    EXPECT_EQ(offsetof(TS_Union, value), 56u);
    EXPECT_EQ(sizeof(TS_UnionValue), 32u);
    EXPECT_EQ(offsetof(TS_Union, ownsData), 88u);
}

TEST(TS_Union, ANewUnionIsEmptyAndEveryGetterRefusesIt)
{
    UnionPtr u;
    ASSERT_NE(u.u, nullptr);
    EXPECT_EQ(getObjType(u), static_cast<uint32_t>(OBJ_TS_UNION));
    // The single reference is the one UnionPtr gives back.
    EXPECT_EQ(u->header.refCount, 1);
    EXPECT_EQ(TS_Union_GetDataType(u), DT_UNKNOWN);
    EXPECT_EQ(TS_Union_GetLength(u), 0);
    EXPECT_EQ(u->ownsData, 0);
    // Each entry holds a label, the call, the result it must return, the error code and the exact
    // error text. The result alone would prove little, since 0 and null can also be stored values;
    // the report is what tells a refusal from an answer.
    const ivtest::FailingCall calls[] = {
        ivtest::failing_call(
            "byte", [&] { return TS_Union_GetByte(u); }, 0, AO_WRONG_DATATYPE, "expected: DT_BYTE, input: DT_UNKNOWN"),
        ivtest::failing_call(
            "double", [&] { return TS_Union_GetDouble(u); }, 0.0, AO_WRONG_DATATYPE,
            "expected: DT_DOUBLE, input: DT_UNKNOWN"),
        ivtest::failing_call(
            "blob", [&] { return TS_Union_GetBlob(u); }, nullptr, AO_WRONG_DATATYPE,
            "expected: DT_BLOB, input: DT_UNKNOWN"),
        ivtest::failing_call(
            "enum seq", [&] { return TS_Union_GetEnumSeq(u); }, nullptr, AO_WRONG_DATATYPE,
            "expected: DS_ENUM, input: DT_UNKNOWN"),
        ivtest::failing_call(
            "external", [&] { return TS_Union_GetExternalReference(u); }, nullptr, AO_WRONG_DATATYPE,
            "expected: DT_EXTERNALREFERENCE, input: DT_UNKNOWN"),
        ivtest::failing_call(
            "missing", [&] { return TS_Union_GetLong(nullptr); }, 0, AO_NO_STRUCTURE, "TS_Union"),
    };
    ivtest::expect_failing_calls(calls);

    // Only a header, marked as a union sequence, stands behind this pointer. The length field
    // would lie past its end, so the getter has to compare the kind in the header before it reads
    // anything else. The 10001 in the report is the number of the kind it found.
    ObjectHeader other{OBJ_TS_UNIONSEQ, nullptr, nullptr, nullptr, nullptr, 1};
    ERR_Reset();
    EXPECT_EQ(TS_Union_GetLength(reinterpret_cast<TS_Union *>(&other)), 0);
    EXPECT_EQ(ivtest::last_report(), (Reported{AO_WRONG_STRUCTURE, "expected: TS_Union, input: 10001"}));
}

// One union goes through the single-value setters in turn, so each step also shows that a setter
// replaces both the type and the value left by the one before.
TEST(TS_Union, SingleValuesComeBackAndOtherGettersRefuseThem)
{
    UnionPtr u;
    EXPECT_TRUE(TS_Union_SetLong(u, -42));
    EXPECT_EQ(TS_Union_GetLong(u), -42);
    ERR_Reset();
    // The stored -42 would fit a short, yet it is not converted: a getter answers only for its own
    // type.
    EXPECT_EQ(TS_Union_GetShort(u), 0);
    EXPECT_EQ(ivtest::last_report(), (Reported{AO_WRONG_DATATYPE, "expected: DT_SHORT, input: DT_LONG"}));

    // The value 7 comes back as 7; a boolean is not reduced to 0 or 1.
    EXPECT_TRUE(TS_Union_SetBoolean(u, 7));
    EXPECT_EQ(TS_Union_GetBoolean(u), 7);
    // 200 lies above 127, so a getter that treated the byte as signed would return -56.
    EXPECT_TRUE(TS_Union_SetByte(u, 200));
    EXPECT_EQ(TS_Union_GetByte(u), 200);
    EXPECT_TRUE(TS_Union_SetShort(u, -3));
    EXPECT_EQ(TS_Union_GetShort(u), -3);
    EXPECT_TRUE(TS_Union_SetEnum(u, 5));
    EXPECT_EQ(TS_Union_GetEnum(u), 5);
    EXPECT_TRUE(TS_Union_SetFloat(u, 1.5f));
    EXPECT_EQ(TS_Union_GetFloat(u), 1.5f);
    EXPECT_TRUE(TS_Union_SetDouble(u, 2.25));
    EXPECT_EQ(TS_Union_GetDouble(u), 2.25);
    // The initializer gives the low half first and then the high half, as the two checks below
    // confirm.
    const T_LONGLONG id{7, 1};
    EXPECT_TRUE(TS_Union_SetLongLong(u, &id));
    EXPECT_EQ(TS_Union_GetLongLong(u)->low, 7u);
    EXPECT_EQ(TS_Union_GetLongLong(u)->high, 1u);
    const T_COMPLEX c{1, 2};
    EXPECT_TRUE(TS_Union_SetComplex(u, &c));
    EXPECT_EQ(TS_Union_GetComplex(u)->imaginary, 2.0f);
    const T_DCOMPLEX dc{3, 4};
    EXPECT_TRUE(TS_Union_SetDComplex(u, &dc));
    EXPECT_EQ(TS_Union_GetDComplex(u)->real, 3.0);
    unsigned char bytes[] = {1, 2, 3};
    const ByteStream stream{3, bytes};
    EXPECT_TRUE(TS_Union_SetBytestr(u, &stream));
    EXPECT_EQ(TS_Union_GetBytestr(u)->stream, bytes);  // the bytes stay the caller's
    EXPECT_EQ(u->ownsData, 0);
    char text[] = "text";
    // EXPECT_EQ on char pointers compares addresses, so this and the date check below prove that
    // the very pointer is stored, not an equal text.
    EXPECT_TRUE(TS_Union_SetString(u, text));
    EXPECT_EQ(TS_Union_GetString(u), text);
    EXPECT_TRUE(TS_Union_SetDate(u, text));
    EXPECT_EQ(TS_Union_GetDate(u), text);
    EXPECT_EQ(TS_Union_GetLength(u), 1);

    // A null argument is reported under the name of the setter that refused it. The union still
    // holds the date at this point, which the check after the calls relies on.
    const ivtest::FailingCall calls[] = {
        ivtest::failing_call(
            "longlong", [&] { return TS_Union_SetLongLong(u, nullptr); }, FALSE, AO_WRONG_ARGUMENTS,
            "TS_Union_SetLongLong"),
        ivtest::failing_call(
            "bytestr", [&] { return TS_Union_SetBytestr(u, nullptr); }, FALSE, AO_WRONG_ARGUMENTS,
            "TS_Union_SetBytestr"),
        ivtest::failing_call(
            "complex seq", [&] { return TS_Union_SetComplexSeq(u, nullptr); }, FALSE, AO_WRONG_ARGUMENTS,
            "TS_Union_SetComplexSeq"),
        ivtest::failing_call(
            "external", [&] { return TS_Union_SetExternalReference(u, nullptr); }, FALSE, AO_WRONG_ARGUMENTS,
            "TS_Union_SetExternalReference"),
    };
    ivtest::expect_failing_calls(calls);
    EXPECT_EQ(TS_Union_GetDate(u), text);  // refused setters changed nothing
}

// The value pointer is read according to the type: numbers are copied out of it, while for texts
// and blobs the addresses inside the new union remain those of the caller's buffers.
TEST(TS_Union, CreateCompleteCopiesNumbersAndBorrowsPointers)
{
    const int32_t seven = 7;
    UnionPtr e(TS_Union_CreateComplete(DT_ENUM, 1, &seven));
    EXPECT_EQ(TS_Union_GetEnum(e), 7);
    char text[] = "ab";
    // Creation accepts length 2 for a single-value type and stores the pointer. Only the typed
    // getter objects, because it wants length 1, so the field has to be read directly to see what
    // was stored.
    UnionPtr s(TS_Union_CreateComplete(DT_STRING, 2, text));
    ERR_Reset();
    EXPECT_EQ(TS_Union_GetString(s), nullptr);
    EXPECT_EQ(ivtest::last_report(), (Reported{AO_WRONG_LENGTH, "expected: 1, input: 2"}));
    EXPECT_EQ(s->value.stringVal, text);
    EXPECT_EQ(s->ownsData, 0);
    // With no value to read, the type is kept but the length becomes 0, although 1 was passed.
    UnionPtr none(TS_Union_CreateComplete(DT_DOUBLE, 1, nullptr));
    EXPECT_EQ(TS_Union_GetDataType(none), DT_DOUBLE);
    EXPECT_EQ(TS_Union_GetLength(none), 0);
    unsigned char bytes[] = {4, 5};
    // The record itself is copied into the union, but its pointers still lead to text and bytes
    // here, so both buffers must outlive any use of the union's value.
    BlobRecord record{1, text, 2, bytes};
    UnionPtr b(TS_Union_CreateComplete(DT_BLOB, 1, &record));
    EXPECT_EQ(b->value.blobVal.values, bytes);
    EXPECT_EQ(b->value.blobVal.valueLength, 2);
    const T_DCOMPLEX dc{1, 2};
    UnionPtr d(TS_Union_CreateComplete(DT_DCOMPLEX, 1, &dc));
    EXPECT_EQ(TS_Union_GetDComplex(d)->imaginary, 2.0);

    ERR_Reset();
    // A negative length yields no union at all, so there is nothing to release afterwards.
    EXPECT_EQ(TS_Union_CreateComplete(DS_LONG, -1, &seven), nullptr);
    EXPECT_EQ(ivtest::last_report(), (Reported{AO_WRONG_ARGUMENTS, "TS_Union_CreateComplete"}));
}

// Sequence setters take over the block they are given, unlike the single string and byte string
// setters, which borrow. The cases follow one block through storing, storing again and
// replacement.
TEST(TS_Union, SequencesAreTakenOverAndReleasedByTheNextSetter)
{
    UnionPtr u;
    int32_t *block = heap<int32_t>({1, 2, 3});
    EXPECT_TRUE(TS_Union_SetLongSeq(u, 3, block));
    EXPECT_EQ(u->ownsData, 1);
    EXPECT_EQ(TS_Union_GetLongSeq(u), block);
    // The block already held stays, owned.
    EXPECT_TRUE(TS_Union_SetLongSeq(u, 3, TS_Union_GetLongSeq(u)));
    // Setting the block already held must not free it first, or the union would keep a dangling
    // pointer. The same address, the owned flag and the readable third element together show that
    // it survived.
    EXPECT_EQ(TS_Union_GetLongSeq(u), block);
    EXPECT_EQ(u->ownsData, 1);
    EXPECT_EQ(block[2], 3);
    // A single value frees the block (the sanitizer build sees a leak otherwise).
    EXPECT_TRUE(TS_Union_SetLong(u, 9));
    EXPECT_EQ(u->ownsData, 0);

    // Negative lengths are refused and change nothing.
    double *doubles = heap<double>({1.0});
    const ivtest::FailingCall calls[] = {
        ivtest::failing_call(
            "double", [&] { return TS_Union_SetDoubleSeq(u, -1, doubles); }, FALSE, AO_WRONG_ARGUMENTS,
            "TS_Union_SetDoubleSeq"),
        ivtest::failing_call(
            "string", [&] { return TS_Union_SetStringSeq(u, -2, nullptr); }, FALSE, AO_WRONG_ARGUMENTS,
            "TS_Union_SetStringSeq"),
    };
    ivtest::expect_failing_calls(calls);
    EXPECT_EQ(TS_Union_GetLong(u), 9);
    // A refused setter does not take over its argument, so the block still belongs to the test.
    std::free(doubles);

    // The getters return different pointer types; the lambdas turn them into void pointers so that
    // one loop can check them for null.
    struct Case {
        int32_t type;
        std::function<ivbool(TS_Union *)> set;
        std::function<void *(TS_Union *)> get;
    };
    // The cases share one union, so each setter releases the block of the case before it and the
    // last block goes when u leaves the scope.
    const Case cases[] = {
        {DS_BOOLEAN,
         [](TS_Union *x) {
             return TS_Union_SetBooleanSeq(x, 2, heap<uint8_t>({1, 0}));
         },
         [](TS_Union *x) -> void * { return TS_Union_GetBooleanSeq(x); }},
        {DS_BYTE,
         [](TS_Union *x) {
             return TS_Union_SetByteSeq(x, 2, heap<uint8_t>({1, 0}));
         },
         [](TS_Union *x) -> void * { return TS_Union_GetByteSeq(x); }},
        {DS_SHORT,
         [](TS_Union *x) {
             return TS_Union_SetShortSeq(x, 2, heap<int16_t>({1, 0}));
         },
         [](TS_Union *x) -> void * { return TS_Union_GetShortSeq(x); }},
        {DS_ENUM,
         [](TS_Union *x) {
             return TS_Union_SetEnumSeq(x, 2, heap<int32_t>({1, 0}));
         },
         [](TS_Union *x) -> void * { return TS_Union_GetEnumSeq(x); }},
        {DS_FLOAT,
         [](TS_Union *x) {
             return TS_Union_SetFloatSeq(x, 2, heap<float>({1, 0}));
         },
         [](TS_Union *x) -> void * { return TS_Union_GetFloatSeq(x); }},
        {DS_LONGLONG,
         [](TS_Union *x) {
             return TS_Union_SetLongLongSeq(x, 1, heap<T_LONGLONG>({{1, 0}}));
         },
         [](TS_Union *x) -> void * { return TS_Union_GetLongLongSeq(x); }},
        {DS_STRING, [](TS_Union *x) { return TS_Union_SetStringSeq(x, 2, heap_text("a\0b", 4)); },
         [](TS_Union *x) -> void * { return TS_Union_GetStringSeq(x); }},
        {DS_DATE, [](TS_Union *x) { return TS_Union_SetDateSeq(x, 1, heap_text("2024", 5)); },
         [](TS_Union *x) -> void * { return TS_Union_GetDateSeq(x); }},
        {DS_BYTESTR,
         [](TS_Union *x) {
             // A packed byte string is a 4-byte length in machine byte order followed by its
             // bytes, with no closing zero: here 4 + 1 = 5 bytes. memcpy writes the length without
             // assuming that the block is aligned for an int.
             const int32_t one = 1;
             auto *block = static_cast<unsigned char *>(std::malloc(sizeof one + 1));
             std::memcpy(block, &one, sizeof one);
             block[sizeof one] = 'z';
             return TS_Union_SetByteStrSeq(x, 1, block);
         },
         [](TS_Union *x) -> void * { return TS_Union_GetByteStrSeq(x); }},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(c.set(u)) << c.type;
        EXPECT_EQ(TS_Union_GetDataType(u), c.type);
        EXPECT_NE(c.get(u), nullptr) << c.type;
    }
}

// What a copy does depends on ownsData: an owned block is duplicated and the copy owns the
// duplicate, while a borrowed pointer is passed on and stays borrowed. Both unions can then be
// released independently.
TEST(TS_Union, CopyDuplicatesOwnedBlocksAndBorrowsBorrowedValues)
{
    UnionPtr doubles;
    TS_Union_SetDoubleSeq(doubles, 4, heap<double>({1, 2, 3, 4}));
    UnionPtr copy(TS_Union_Copy(doubles));
    ASSERT_NE(copy.u, nullptr);
    EXPECT_EQ(copy->ownsData, 1);
    EXPECT_NE(TS_Union_GetDoubleSeq(copy), TS_Union_GetDoubleSeq(doubles));
    // Four doubles of 8 bytes make the 32 bytes compared.
    EXPECT_EQ(std::memcmp(TS_Union_GetDoubleSeq(copy), TS_Union_GetDoubleSeq(doubles), 32), 0);
    EXPECT_EQ(TS_Union_GetLength(copy), 4);

    char text[] = "borrowed";
    UnionPtr s;
    TS_Union_SetString(s, text);
    UnionPtr sc(TS_Union_Copy(s));
    // Both unions now point at the same array, and neither frees it.
    EXPECT_EQ(TS_Union_GetString(sc), text);
    EXPECT_EQ(sc->ownsData, 0);

    UnionPtr texts;
    // The length counts the two texts, not bytes. The copy has to walk both zeros to find the full
    // 5 bytes: a, b, 0, c, 0.
    TS_Union_SetStringSeq(texts, 2, heap_text("ab\0c", 5));
    UnionPtr tc(TS_Union_Copy(texts));
    EXPECT_NE(TS_Union_GetStringSeq(tc), TS_Union_GetStringSeq(texts));
    EXPECT_EQ(std::memcmp(TS_Union_GetStringSeq(tc), "ab\0c", 5), 0);

    // Owned enum sequences, byte strings (single and packed) and blobs are
    // copied too: a copy keeps their values, in blocks of its own.
    UnionPtr enums;
    TS_Union_SetEnumSeq(enums, 2, heap<int32_t>({1, 2}));
    unsigned char bytes[] = {0, 0xff, 7};
    const ByteStream stream{3, bytes};
    Blob *blob = Blob_Create("h", &stream);
    UnionPtr blobs;
    TS_Union_SetBlob(blobs, blob);
    // The blob can go at once, because the union keeps its header and bytes in a record of its
    // own.
    releaseRef(blob);
    UnionPtr single;
    // TS_Union_SetValue makes an owned duplicate of the byte string, whereas TS_Union_SetBytestr
    // borrows it. The loop below depends on this when it asserts ownsData.
    TS_Union_SetValue(single, DT_BYTESTR, 1, &stream);
    // Two packed byte strings with little-endian lengths: 2, 0, 0, 0 announces the bytes a and b,
    // then 0, 0, 0, 0 announces an empty one. That is 4 + 2 + 4 = 10 bytes, and the trailing empty
    // entry shows that the copy does not stop early.
    const unsigned char packed[] = {2, 0, 0, 0, 'a', 'b', 0, 0, 0, 0};
    UnionPtr strings;
    TS_Union_SetValue(strings, DS_BYTESTR, 2, packed);
    // The list holds raw pointers on purpose; putting the handles in it would copy them, and each
    // copy would release its union again.
    for (TS_Union *source : {enums.u, blobs.u, single.u, strings.u}) {
        SCOPED_TRACE(TS_Union_GetDataType(source));
        ASSERT_EQ(source->ownsData, 1);
        ERR_Reset();
        UnionPtr c(TS_Union_Copy(source));
        ASSERT_NE(c.u, nullptr);
        // A duplicate that failed on the way could still return a union, so the error state is
        // checked as well as the pointer.
        EXPECT_EQ(ERR_GetLast(), ERR_NO_LAST_CODE);
        EXPECT_EQ(TS_Union_GetDataType(c), TS_Union_GetDataType(source));
        EXPECT_EQ(TS_Union_GetLength(c), TS_Union_GetLength(source));
        EXPECT_EQ(c->ownsData, 1);
    }
    // The loop compared only type, length and ownership. From here the blocks themselves are
    // compared: different addresses, equal contents. Enum values are kept in the longSeq member.
    UnionPtr enumCopy(TS_Union_Copy(enums));
    EXPECT_NE(enumCopy->value.longSeq, enums->value.longSeq);
    EXPECT_EQ(std::memcmp(enumCopy->value.longSeq, enums->value.longSeq, 2 * sizeof(int32_t)), 0);
    UnionPtr blobCopy(TS_Union_Copy(blobs));
    EXPECT_STREQ(blobCopy->value.blobVal.header, "h");
    EXPECT_NE(blobCopy->value.blobVal.values, blobs->value.blobVal.values);
    ASSERT_EQ(blobCopy->value.blobVal.valueLength, 3);
    EXPECT_EQ(std::memcmp(blobCopy->value.blobVal.values, bytes, 3), 0);
    UnionPtr singleCopy(TS_Union_Copy(single));
    EXPECT_NE(singleCopy->value.bytestrVal.stream, single->value.bytestrVal.stream);
    ASSERT_EQ(singleCopy->value.bytestrVal.length, 3);
    EXPECT_EQ(std::memcmp(singleCopy->value.bytestrVal.stream, bytes, 3), 0);
    UnionPtr stringsCopy(TS_Union_Copy(strings));
    EXPECT_NE(stringsCopy->value.block, strings->value.block);
    EXPECT_EQ(std::memcmp(stringsCopy->value.block, packed, sizeof packed), 0);
}

// The union does not hold a reference to the Blob. It stores a record with the header, the bytes
// and their lengths, and the getter builds a new Blob from that record.
TEST(TS_Union, BlobsAreStoredAsRecordsAndComeBackAsNewBlobs)
{
    unsigned char bytes[] = {1, 2, 3};
    const ByteStream value{3, bytes};
    Blob *blob = Blob_Create("header", &value);
    UnionPtr u;
    EXPECT_TRUE(TS_Union_SetBlob(u, blob));
    EXPECT_EQ(u->ownsData, 1);
    // The six letters are counted without the closing zero, though the stored header still ends in
    // one, as the string comparison needs.
    EXPECT_EQ(u->value.blobVal.headerLength, 6);
    EXPECT_STREQ(u->value.blobVal.header, "header");
    EXPECT_EQ(u->value.blobVal.valueLength, 3);
    // Each call makes a new object whose reference belongs to the caller, hence the releaseRef on
    // back below. It equals the first blob in content, not in address.
    Blob *back = TS_Union_GetBlob(u);
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back, blob);
    EXPECT_TRUE(Blob_Compare(back, blob));
    EXPECT_EQ(ivtest::take(Blob_GetHeader(back)), "header");
    releaseRef(back);
    releaseRef(blob);

    // A blob without header and bytes is a valid value: it is stored with a null pointer and
    // length 0, and no error is left behind. A null blob pointer, further down, is refused.
    Blob *bare = Blob_Create(nullptr, nullptr);
    ERR_Reset();
    EXPECT_TRUE(TS_Union_SetBlob(u, bare));
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_EQ(u->value.blobVal.values, nullptr);
    EXPECT_EQ(u->value.blobVal.valueLength, 0);
    releaseRef(bare);
    ERR_Reset();
    EXPECT_FALSE(TS_Union_SetBlob(u, nullptr));
    EXPECT_EQ(ivtest::last_report(), (Reported{AO_NO_OBJECT, "Blob"}));
}

// A reference is stored as three zero-terminated texts in a row: description, MIME type, location.
// A sequence simply continues with the next three.
TEST(TS_Union, ExternalReferencesArePackedThreeTextsEach)
{
    UnionPtr u;
    char d[] = "desc", l[] = "loc";
    // The null MIME type is packed as an empty text, so the block is desc and its zero (5 bytes),
    // a lone zero (1) and loc with its zero (4), 10 bytes in all. Reading it back gives an empty
    // string, not null.
    const T_ExternalReference one{d, nullptr, l};
    EXPECT_TRUE(TS_Union_SetExternalReference(u, &one));
    EXPECT_EQ(TS_Union_GetLength(u), 1);
    EXPECT_EQ(std::memcmp(u->value.stringSeq, "desc\0\0loc", 10), 0);
    T_ExternalReference *back = TS_Union_GetExternalReference(u);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->description, "desc");
    EXPECT_STREQ(back->mimeType, "");
    EXPECT_STREQ(back->location, "loc");
    // The getter unpacks into a new structure, which the caller has to delete.
    DT_ExternalReferenceDelete(back);

    ExternalReferenceSequence *two = ExternalReferenceSequenceCreate(2);
    two->sequence[0] = T_ExternalReference{strdup("a"), strdup("b"), strdup("c")};
    two->sequence[1] = T_ExternalReference{strdup("d"), strdup("e"), strdup("f")};
    EXPECT_TRUE(TS_Union_SetExternalReferenceSeq(u, two));
    EXPECT_EQ(TS_Union_GetDataType(u), DS_EXTERNALREFERENCE);
    // The length counts references, not texts: 2 here for six texts and 12 bytes.
    EXPECT_EQ(TS_Union_GetLength(u), 2);
    EXPECT_EQ(std::memcmp(u->value.stringSeq, "a\0b\0c\0d\0e\0f", 12), 0);
    ExternalReferenceSequence *got = TS_Union_GetExternalReferenceSeq(u);
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(got->count, 2);
    // The second reference starts at the fourth text, so its location is the sixth.
    EXPECT_STREQ(got->sequence[1].location, "f");
    ExternalReferenceSequenceDelete(got);
    ExternalReferenceSequenceDelete(two);

    // An empty sequence is refused with the out-of-memory code, and the two references stored
    // before remain.
    ExternalReferenceSequence *empty = ExternalReferenceSequenceCreate(0);
    ERR_Reset();
    EXPECT_FALSE(TS_Union_SetExternalReferenceSeq(u, empty));
    EXPECT_EQ(ERR_GetLast(), AO_NO_MEMORY);
    EXPECT_EQ(TS_Union_GetLength(u), 2);
    ExternalReferenceSequenceDelete(empty);
}

// Complex numbers are stored as plain floats or doubles, real and imaginary part in turn, and the
// getters rebuild a sequence that the caller deletes.
TEST(TS_Union, ComplexSequencesAreFlattened)
{
    UnionPtr u;
    ComplexSequence *three = ComplexSequenceCreate(3);
    for (int k = 0; k < 3; ++k)
        three->sequence[k] = T_COMPLEX{float(k), float(-k)};
    EXPECT_TRUE(TS_Union_SetComplexSeq(u, three));
    // The source goes before the union is read, which shows that the setter copied the numbers.
    ComplexSequenceDelete(three);
    // The length stays at three complex numbers although six floats are stored. Element k starts
    // at index 2k, so index 5 is the imaginary part of element 2, which is -2.
    EXPECT_EQ(TS_Union_GetLength(u), 3);
    EXPECT_EQ(u->value.floatSeq[5], -2.0f);
    ComplexSequence *back = TS_Union_GetComplexSeq(u);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->count, 3);
    EXPECT_EQ(back->sequence[2].real, 2.0f);
    ComplexSequenceDelete(back);

    DComplexSequence *one = DComplexSequenceCreate(1);
    one->sequence[0] = T_DCOMPLEX{5, 6};
    EXPECT_TRUE(TS_Union_SetDComplexSeq(u, one));
    DComplexSequenceDelete(one);
    DComplexSequence *dback = TS_Union_GetDComplexSeq(u);
    ASSERT_NE(dback, nullptr);
    EXPECT_EQ(dback->sequence[0].imaginary, 6.0);
    DComplexSequenceDelete(dback);
}

TEST(TS_Union, CopyArrayWritesTheElementsOfNumberSequences)
{
    UnionPtr u;
    TS_Union_SetShortSeq(u, 5, heap<int16_t>({1, 2, 3, 4, 5}));
    // The sixth element is a guard: the union holds five shorts, so 99 must still be there after
    // the copy.
    int16_t buffer[6] = {0, 0, 0, 0, 0, 99};
    EXPECT_TRUE(TS_Union_CopyArray(u, buffer));
    EXPECT_EQ(std::vector<int16_t>(buffer, buffer + 6), (std::vector<int16_t>{1, 2, 3, 4, 5, 99}));
    // The first element is cleared so that the next check cannot pass on what the earlier call
    // wrote.
    buffer[0] = 0;
    EXPECT_TRUE(TS_Union_GetArray(u, buffer));
    EXPECT_EQ(buffer[0], 1);

    UnionPtr single;
    TS_Union_SetShort(single, 1);
    // Both routines accept sequences only, so a single short is refused. A null buffer gives the
    // same report as a null union would, so the error text does not tell which argument was null.
    const ivtest::FailingCall calls[] = {
        ivtest::failing_call(
            "single", [&] { return TS_Union_CopyArray(single, buffer); }, FALSE, AO_WRONG_DATATYPE,
            "expected: single element datatype, input: DT_SHORT"),
        ivtest::failing_call(
            "get single", [&] { return TS_Union_GetArray(single, buffer); }, FALSE, AO_WRONG_DATATYPE,
            "expected: single element datatype, input: DT_SHORT"),
        ivtest::failing_call(
            "no buffer", [&] { return TS_Union_CopyArray(u, nullptr); }, FALSE, AO_NO_STRUCTURE, "TS_Union"),
    };
    ivtest::expect_failing_calls(calls);
}

TEST(TS_Union, ReferencesFromTwoThreadsAreAllGivenBack)
{
    // No UnionPtr here, because the test gives back each reference itself and a handle would
    // release one too many.
    TS_Union *u = TS_Union_Create();
    TS_Union_SetLongSeq(u, 2, heap<int32_t>({1, 2}));
    std::thread first([u] { TS_Union_IncreaseRef(u); });
    std::thread second([u] { TS_Union_IncreaseRef(u); });
    first.join();
    second.join();
    // One reference from creation and one from each thread. A lost update between the threads
    // would leave 2. Both joins come first, so nothing changes the count while it is read.
    EXPECT_EQ(u->header.refCount, 3);
    // The count goes from 3 to 2, to 1, to 0. After the third call u must not be touched again.
    EXPECT_TRUE(TS_Union_Delete(u));
    EXPECT_TRUE(TS_Union_Delete(u));
    EXPECT_TRUE(TS_Union_Delete(u));  // the last: block and record freed once
}

}  // namespace

}  // namespace ts_union_test
