// Blob: built, read in parts, appended to, compared, printed and exchanged
// with the blob record of the typed value containers.
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_stream.h"
#include "ivrel_trace.h"
#include "support/test_support.h"
#include "varnek_blob.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace blob_test {

namespace {

using ivtest::Bytes;

// A stream over the caller's bytes (not owned: never given to
// ByteStreamDelete).
ByteStream view(Bytes &bytes) { return ByteStream{static_cast<int32_t>(bytes.size()), bytes.data()}; }

// Takes over the stream: the bytes are copied out first, then the stream is deleted, so call it
// once for each stream. A null stream and one without bytes both come back as an empty vector, so
// tests that must tell the two apart check the pointer from Blob_Get themselves.
Bytes bytes_of(ByteStream *stream)
{
    Bytes result = stream && stream->stream ? Bytes(stream->stream, stream->stream + stream->length) : Bytes{};
    ByteStreamDelete(stream);
    return result;
}

// Byte i has the value i, so a range read from offset 3 starts with the byte 3 and a wrong offset
// shows at once. Values repeat from 256 bytes on.
Bytes counting(int n)
{
    Bytes b;
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<unsigned char>(i));
    return b;
}

// Gives back one reference when the scope ends, also when an ASSERT leaves the test early. Keep
// each reference in a single BlobPtr and don't copy it, because every destructor calls releaseRef.
struct BlobPtr {
    Blob *blob;
    explicit BlobPtr(Blob *b) : blob(b) {}
    ~BlobPtr() { releaseRef(blob); }
    operator Blob *() const { return blob; }
};

TEST(Blob, CreateCopiesHeaderAndValueAndCarriesTheKernelsBlobCode)
{
    Bytes value = counting(10);
    ByteStream stream = view(value);
    std::string header = "head";
    BlobPtr blob(Blob_Create(header.data(), &stream));
    ASSERT_NE(blob.blob, nullptr);
    // The caller's header and bytes are changed after the create, so the unchanged values read
    // below can only come from the blob's own copies.
    header[0] = 'X';
    value[0] = 99;
    EXPECT_EQ(getObjType(blob), static_cast<uint32_t>(OBJ_BLOB));
    EXPECT_STREQ(getObjTypeName(blob), "Blob");
    EXPECT_EQ(ivtest::take(Blob_GetHeader(blob)), "head");
    EXPECT_EQ(Blob_GetLength(blob), 10);
    // A length of 0 asks for everything from the offset to the end, here all ten bytes.
    EXPECT_EQ(bytes_of(Blob_Get(blob, 0, 0)), counting(10));

    BlobPtr copy(Blob_Copy(blob));
    ASSERT_NE(copy.blob, nullptr);
    EXPECT_NE(copy.blob, blob.blob);
    EXPECT_TRUE(Blob_Compare(blob, copy));
    EXPECT_EQ(ivtest::take(Blob_GetHeader(copy)), "head");

    // The kernel's reference routines work through the header.
    increaseRef(blob);
    // This takes back only the reference added just before. The blob lives on for the calls below,
    // and the last reference is left to BlobPtr.
    EXPECT_TRUE(releaseRef(blob));
    EXPECT_TRUE(Blob_Destroy(blob));
    EXPECT_EQ(Blob_GetLength(blob), 10);  // Destroy frees nothing
}

TEST(Blob, GetTakesARangeAndRefusesOneOutsideTheValue)
{
    Bytes value = counting(10);
    ByteStream stream = view(value);
    BlobPtr blob(Blob_Create(nullptr, &stream));
    EXPECT_EQ(bytes_of(Blob_Get(blob, 2, 0)), Bytes(value.begin() + 2, value.end()));
    EXPECT_EQ(bytes_of(Blob_Get(blob, 3, 4)), (Bytes{3, 4, 5, 6}));
    // An offset equal to the length is still in range and gives an empty stream rather than null.
    // Offset 11, one further, is refused below.
    ByteStream *empty = Blob_Get(blob, 10, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->length, 0);
    ByteStreamDelete(empty);

    // Has a header but no value, which is a different state from a value of no bytes: reading it
    // fails with AO_NO_VALUE.
    BlobPtr bare(Blob_Create("h", nullptr));
    // Each entry holds a call, the result it must return, and the code and text it must report. 8
    // + 3 = 11 runs past the 10 bytes. For offset 11 the call passes length 0, but the report
    // shows what is left to the end, 10 - 11 = -1.
    const ivtest::FailingCall calls[] = {
        ivtest::failing_call(
            "8+3 of 10", [&] { return Blob_Get(blob, 8, 3); }, nullptr, AO_OUT_OF_RANGE,
            "offset = 8, length = 3, length of value = 10"),
        ivtest::failing_call(
            "-1", [&] { return Blob_Get(blob, -1, 2); }, nullptr, AO_OUT_OF_RANGE,
            "offset = -1, length = 2, length of value = 10"),
        ivtest::failing_call(
            "11 to the end", [&] { return Blob_Get(blob, 11, 0); }, nullptr, AO_OUT_OF_RANGE,
            "offset = 11, length = -1, length of value = 10"),
        ivtest::failing_call(
            "no value", [&] { return Blob_Get(bare, 0, 0); }, nullptr, AO_NO_VALUE, "Blob"),
        ivtest::failing_call(
            "no blob", [&] { return Blob_Get(nullptr, 0, 0); }, nullptr, AO_NO_OBJECT, "Blob"),
    };
    ivtest::expect_failing_calls(calls);
}

TEST(Blob, AppendJoinsTheBytesInOrder)
{
    // Starts without any value, so the first append has to create one and the second has to extend
    // it.
    BlobPtr blob(Blob_Create(nullptr, nullptr));
    Bytes first{1, 2, 3}, second{4, 5};
    ByteStream a = view(first), b = view(second);
    EXPECT_TRUE(Blob_Append(blob, &a));
    EXPECT_EQ(bytes_of(Blob_Get(blob, 0, 0)), first);
    EXPECT_TRUE(Blob_Append(blob, &b));
    EXPECT_EQ(bytes_of(Blob_Get(blob, 0, 0)), (Bytes{1, 2, 3, 4, 5}));
    // Appending no stream to a blob that has a value succeeds and leaves the five bytes as they
    // are.
    EXPECT_TRUE(Blob_Append(blob, nullptr));
    EXPECT_EQ(Blob_GetLength(blob), 5);

    // Nothing joined to nothing: an empty value, and false.
    ByteStream none{0, nullptr};
    BlobPtr empty(Blob_Create(nullptr, &none));
    EXPECT_FALSE(Blob_Append(empty, &none));
    EXPECT_EQ(Blob_GetLength(empty), 0);
    // The pointer is checked directly because bytes_of would turn a null stream into the same
    // empty vector.
    ByteStream *value = Blob_Get(empty, 0, 0);
    ASSERT_NE(value, nullptr);
    ByteStreamDelete(value);
}

TEST(Blob, CompareLooksAtTheValuesOnly)
{
    Bytes value{7, 8, 9}, other{7, 8, 0};
    ByteStream v = view(value), o = view(other);
    // a and b share their bytes but not their header, while a and c share the header and differ in
    // the last byte, 9 against 0. A comparison that looked at headers would get both pairs wrong.
    BlobPtr a(Blob_Create("a", &v)), b(Blob_Create("b", &v)), c(Blob_Create("a", &o));
    BlobPtr bare1(Blob_Create("x", nullptr)), bare2(Blob_Create("x", nullptr));
    EXPECT_TRUE(Blob_Compare(a, b));
    EXPECT_FALSE(Blob_Compare(a, c));
    // Two blobs without a value are not equal, even with the same header, yet such a blob is equal
    // to itself.
    EXPECT_FALSE(Blob_Compare(bare1, bare2));
    EXPECT_TRUE(Blob_Compare(bare1, bare1));

    // Only an object header stands behind this pointer, so the type must be checked before any
    // field of a Blob is read.
    ObjectHeader notABlob{OBJ_COLLECTION, nullptr, nullptr, nullptr, nullptr, 1};
    ERR_Reset();
    EXPECT_FALSE(Blob_Compare(a, reinterpret_cast<Blob *>(&notABlob)));
    EXPECT_EQ(ivtest::last_report(), (ivtest::Reported{AO_WRONG_OBJECT, "Expected: BLOB, input: 1008"}));
    // Clears the report of the call before, so that the one read next must come from
    // Blob_GetLength. The two texts differ in the case of their first letter.
    ERR_Reset();
    EXPECT_FALSE(Blob_GetLength(reinterpret_cast<Blob *>(&notABlob)));
    EXPECT_EQ(ivtest::last_report(), (ivtest::Reported{AO_WRONG_OBJECT, "expected: BLOB, input: 1008"}));
}

TEST(Blob, SetAndSetHeaderReplaceByCopiesAndRefuseTheSamePointer)
{
    BlobPtr blob(Blob_Create(nullptr, nullptr));
    ERR_Reset();
    // The new blob's value is already null, so setting null again counts as the same pointer and
    // is refused.
    EXPECT_FALSE(Blob_Set(blob, nullptr));
    EXPECT_EQ(ivtest::last_report(), (ivtest::Reported{AO_IS_SAME_POINTER, "Value of the blob."}));
    ERR_Reset();
    EXPECT_FALSE(Blob_SetHeader(blob, nullptr));
    EXPECT_EQ(ivtest::last_report(), (ivtest::Reported{AO_IS_SAME_POINTER, "Header of the blob."}));
    EXPECT_EQ(ivtest::take(Blob_GetHeader(blob)), "");

    Bytes value{1, 2};
    ByteStream v = view(value);
    EXPECT_TRUE(Blob_Set(blob, &v));
    EXPECT_TRUE(Blob_SetHeader(blob, "hdr"));
    value[0] = 5;
    EXPECT_EQ(bytes_of(Blob_Get(blob, 0, 0)), (Bytes{1, 2}));
    EXPECT_EQ(ivtest::take(Blob_GetHeader(blob)), "hdr");
    // Now that a value is set, null is a different pointer: the call succeeds and removes the
    // value, after which Blob_Get returns null and not an empty stream.
    EXPECT_TRUE(Blob_Set(blob, nullptr));
    EXPECT_EQ(Blob_GetLength(blob), 0);
    EXPECT_EQ(Blob_Get(blob, 0, 0), nullptr);
}

TEST(Blob, TheBlobRecordCarriesCopiesBothWays)
{
    BlobPtr blob(Blob_Create("abc", nullptr));
    // The caller owns the record, its header and its bytes, and frees the three separately at the
    // end of the test.
    BlobRecord *record = Blob_GetIvrelStruct(blob);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->headerLength, 3);
    EXPECT_STREQ(record->header, "abc");
    EXPECT_EQ(record->valueLength, 0);
    EXPECT_EQ(record->values, nullptr);

    // The record's header length is not read; its value length is cleared
    // when it has no bytes.
    record->headerLength = 99;
    record->valueLength = 5;
    BlobPtr other(Blob_Create("old", nullptr));
    EXPECT_TRUE(Blob_SetIvrelStruct(other, record));
    EXPECT_EQ(record->valueLength, 0);
    EXPECT_EQ(ivtest::take(Blob_GetHeader(other)), "abc");
    EXPECT_EQ(Blob_GetLength(other), 0);

    unsigned char bytes[] = {9, 8, 7};
    // Allocated with malloc because the loop below releases it with free, like the buffers the
    // library filled in.
    record->values = static_cast<unsigned char *>(std::malloc(3));
    std::memcpy(record->values, bytes, 3);
    record->valueLength = 3;
    EXPECT_TRUE(Blob_SetIvrelStruct(other, record));
    EXPECT_EQ(bytes_of(Blob_Get(other, 0, 0)), (Bytes{9, 8, 7}));
    BlobRecord *back = Blob_GetIvrelStruct(other);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->valueLength, 3);
    EXPECT_EQ(Bytes(back->values, back->values + 3), (Bytes{9, 8, 7}));
    EXPECT_NE(back->values, record->values);
    for (BlobRecord *r : {record, back}) {
        std::free(r->header);
        std::free(r->values);
        std::free(r);
    }

    // A null record is accepted and clears both the header and the value.
    EXPECT_TRUE(Blob_SetIvrelStruct(other, nullptr));
    EXPECT_EQ(ivtest::take(Blob_GetHeader(other)), "");
    EXPECT_EQ(Blob_GetLength(other), 0);

    // A missing or wrong blob is a failure, not a success.
    BlobRecord negative{0, nullptr, -1, bytes};
    // The record has bytes, so its length of -1 alone causes the refusal. The first call passes
    // the same bad record but reports AO_NO_OBJECT, so the missing blob is noticed first.
    const ivtest::FailingCall calls[] = {
        ivtest::failing_call(
            "no blob", [&] { return Blob_SetIvrelStruct(nullptr, &negative); }, FALSE, AO_NO_OBJECT, "Blob"),
        ivtest::failing_call(
            "negative length", [&] { return Blob_SetIvrelStruct(other, &negative); }, FALSE, AO_WRONG_ARGUMENTS,
            "Blob_SetIvrelStruct"),
    };
    ivtest::expect_failing_calls(calls);
}

TEST(Blob, PrintWritesTheValueInHexadecimal)
{
    Bytes value = counting(25);
    ByteStream v = view(value);
    BlobPtr blob(Blob_Create("hdr", &v));
    BlobPtr bare(Blob_Create(nullptr, nullptr));
    std::string hex;
    // Two lower-case digits for each byte with nothing between them, so 25 bytes give 50
    // characters, from 00 to 18.
    for (unsigned char c : value) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%2.2x", c);
        hex += pair;
    }
    // The address is printed through IVREL_Debug as well, so the expected text follows the
    // platform's form of %p. Blob_Print returns false even though it has printed the blob.
    EXPECT_EQ(ivtest::trace_text([&] { EXPECT_FALSE(Blob_Print(blob)); }),
              "Use the object Blob (" + ivtest::trace_text([&] { IVREL_Debug("%p", 0, (void *)blob.blob); }) +
                  ")\n   Header: hdr\n   Value: \n" + hex + "\n");
    EXPECT_EQ(ivtest::trace_text([&] { Blob_Print(bare); }),
              "Use the object Blob (" + ivtest::trace_text([&] { IVREL_Debug("%p", 0, (void *)bare.blob); }) +
                  ")\n   There is no header available\n   There is no value available\n");

    // 250 bytes: a line end before bytes 0, 100 and 200.
    Bytes longer = counting(250);
    ByteStream l = view(longer);
    BlobPtr big(Blob_Create(nullptr, &l));
    const std::string text = ivtest::trace_text([&] { Blob_Print(big); });
    // The six line ends are one after the address, one after the header line, the three before
    // bytes 0, 100 and 200, and the last one.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6) << text;
    EXPECT_NE(text.find("6263\n6465"), std::string::npos);  // byte 100 (0x64) starts a line

    ERR_Reset();
    // Without a raised debug level a null blob only gives a trace line and leaves no error. At
    // level 21, below, the same call also reports AO_NO_OBJECT.
    EXPECT_EQ(ivtest::trace_text([] { Blob_Print(nullptr); }), "Blob_Print: No object.\n");
    EXPECT_FALSE(ERR_isOccured());
    {
        ivtest::DebugLevel level(21);
        ivtest::trace_text([] { Blob_Print(nullptr); });
        EXPECT_EQ(ivtest::last_report(), (ivtest::Reported{AO_NO_OBJECT, "Blob"}));
    }
}

TEST(Blob, OperationsTraceTheirEntryAndResultByLevel)
{
    Bytes value{1};
    ByteStream v = view(value);
    BlobPtr blob(Blob_Create(nullptr, &v));
    EXPECT_EQ(ivtest::trace_text([&] { Blob_GetLength(blob); }), "");
    {
        ivtest::DebugLevel level(3);
        // Level 3 traces the entry, level 4 adds the result, and level 5 adds the object and the
        // arguments.
        EXPECT_EQ(ivtest::trace_text([&] { Blob_GetLength(blob); }), "Blob_GetLength()\n");
    }
    {
        ivtest::DebugLevel level(4);
        EXPECT_EQ(ivtest::trace_text([&] { Blob_GetLength(blob); }), "Blob_GetLength()\nReturn Blob_GetLength(): 1\n");
    }
    {
        ivtest::DebugLevel level(5);
        const std::string text = ivtest::trace_text([&] { EXPECT_TRUE(Blob_SetHeader(blob, "h")); });
        // Searched for in pieces, since the full text at this level would also hold the blob's
        // address.
        EXPECT_NE(text.find("Use the object Blob"), std::string::npos);
        EXPECT_NE(text.find("header: h\n"), std::string::npos);
        EXPECT_NE(text.find("Return Blob_SetHeader(): 1\n"), std::string::npos);
    }
}

}  // namespace

}  // namespace blob_test
