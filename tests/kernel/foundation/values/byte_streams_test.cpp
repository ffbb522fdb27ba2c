/*
 * Checks the flat buffer forms of byte strings and blobs: records are packed, the bytes compared
 * with hand-written ones, and the buffer is then measured, indexed and unpacked. A byte string is
 * a four-byte length, lowest byte first, and its bytes; a blob is two such pairs, header text and
 * then values. Unpacking a list gives copies, which the list delete releases. Fetching a single
 * entry gives a record that points into the buffer, so it is released with free alone and the
 * buffer must outlive it. Refusals are checked by the null or zero answer together with the last
 * reported error.
 */
#include "ivrel_error.h"
#include "ivrel_stream.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace byte_streams_test {

namespace {

using namespace ivtest;

unsigned char kThree[] = {7, 8, 9};
// Two entries, 4 + 3 bytes and then 4 + 0: the second is empty and consists of its length word
// alone, 11 bytes in all.
const Bytes kPackedBytes = {3, 0, 0, 0, 7, 8, 9, 0, 0, 0, 0};

unsigned char kValues[] = {1, 2};
// One blob of 4 + 3 + 4 + 2 = 13 bytes; the header length 3 counts the NUL behind "ab".
const Bytes kPackedBlob = {3, 0, 0, 0, 'a', 'b', 0, 2, 0, 0, 0, 1, 2};

TEST(ByteStreams, CloneAndDelete)
{
    ByteStream source{3, kThree};
    ByteStream *copy = ByteStreamClone(&source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->length, 3);
    // The bytes must be copied along with the record, because the copy goes to ByteStreamDelete
    // and kThree is a static array that must not be freed.
    ASSERT_NE(copy->stream, kThree);
    EXPECT_EQ(bytes_of(copy->stream, 3), (Bytes{7, 8, 9}));
    ByteStreamDelete(copy);

    const ByteStream noBytes{3, nullptr};
    const ByteStream negative{-1, kThree};
    // Three inputs without usable bytes: no record, a length without bytes, and bytes with a
    // negative length. They give the same empty record.
    for (const ByteStream *empty : {static_cast<const ByteStream *>(nullptr), &noBytes, &negative}) {
        ByteStream *none = ByteStreamClone(empty);
        ASSERT_NE(none, nullptr);  // an empty record, not NULL
        EXPECT_EQ(none->length, 0);
        EXPECT_EQ(none->stream, nullptr);
        ByteStreamDelete(none);
    }
    ByteStreamDelete(nullptr);
}

TEST(ByteStreams, PackedByteStringsByteForByte)
{
    // calloc leaves the second record with length 0 and no bytes, which is the empty entry of
    // kPackedBytes. Records and bytes come from the heap because ByteStreamListDelete releases
    // them.
    auto *list = static_cast<ByteStream *>(std::calloc(2, sizeof(ByteStream)));
    list[0] = {3, static_cast<unsigned char *>(std::malloc(3))};
    std::memcpy(list[0].stream, kThree, 3);
    int32_t size = 0;
    unsigned char *packed = ByteStreamList2ByteStreamSeq(list, 2, &size);
    ASSERT_NE(packed, nullptr);
    ASSERT_EQ(size, 11);
    EXPECT_EQ(bytes_of(packed, size), kPackedBytes);
    // Deleted before the buffer is read again, so what follows shows that the packed form stands
    // without the list.
    ByteStreamListDelete(list, 2);

    int32_t count = 0;
    ByteStream *unpacked = ByteStreamSeq2ByteStreamList(packed, size, &count);
    ASSERT_NE(unpacked, nullptr);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(unpacked[0].length, 3);
    EXPECT_EQ(bytes_of(unpacked[0].stream, 3), (Bytes{7, 8, 9}));
    EXPECT_NE(unpacked[0].stream, packed + 4);  // a copy of its own
    EXPECT_EQ(unpacked[1].length, 0);
    EXPECT_EQ(unpacked[1].stream, nullptr);
    ByteStreamListDelete(unpacked, count);

    // The first entry takes 4 + 3 = 7 bytes and the empty one 4 more, so sizes 7 and 11 and counts
    // 1 and 2 translate both ways.
    EXPECT_EQ(ByteStreamSeqCountToSize(packed, 1), 7);
    EXPECT_EQ(ByteStreamSeqCountToSize(packed, 2), 11);
    EXPECT_EQ(ByteStreamSeqSizeToCount(packed, 11), 2);
    EXPECT_EQ(ByteStreamSeqSizeToCount(packed, 7), 1);

    ByteStream *second = ByteStreamSeqGetByteStream(packed, 2, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->length, 0);
    // Frees the record alone, as its bytes would belong to the packed buffer.
    std::free(second);
    ByteStream *first = ByteStreamSeqGetByteStream(packed, 2, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->length, 3);
    EXPECT_EQ(first->stream, packed + 4);  // points into the buffer
    std::free(first);

    // The first index past the end and the one below zero are both refused as out of range, with
    // the index and the count in the report.
    for (int32_t index : {2, -1}) {
        ERR_Reset();
        EXPECT_EQ(ByteStreamSeqGetByteStream(packed, 2, index), nullptr);
        EXPECT_EQ(last_report(), (Reported{AO_OUT_OF_RANGE, "Bytestream: index " + std::to_string(index) + " max 2"}));
    }
    std::free(packed);

    // A missing list, a size of 0 and a missing buffer each return null and leave the output
    // number as it was.
    int32_t untouched = 5;
    EXPECT_EQ(ByteStreamList2ByteStreamSeq(nullptr, 1, &untouched), nullptr);
    EXPECT_EQ(ByteStreamSeq2ByteStreamList(kPackedBytes.data(), 0, &untouched), nullptr);
    EXPECT_EQ(ByteStreamSeq2ByteStreamList(nullptr, 11, &untouched), nullptr);
    EXPECT_EQ(untouched, 5);
}

// Length words that would take the entries past INT32_MAX bytes (negative
// lengths of the records) are refused before anything beyond them is read:
// the size, and the entry at an index behind them, are not answered.  Each
// buffer is only as long as the words before the bad one, so that a read
// past it shows under the address sanitizer.
TEST(ByteStreams, LengthWordsPastTheLargestBufferAreRefused)
{
    struct Case {
        const char *what;
        Bytes packed;  // the good entries and the bad length word
        int32_t good;  // entries before the bad word
        bool blob;
    };
    // The words read as -1, INT32_MAX, INT32_MIN and -16. In the second case the entry before
    // takes 5 bytes, so 5 + 4 + INT32_MAX passes the largest size. In the last the header, a lone
    // NUL, is sound and the value length behind it is not.
    const Case cases[] = {
        {"negative byte-string length", {0xFF, 0xFF, 0xFF, 0xFF}, 0, false},
        {"length of INT32_MAX after an entry", {1, 0, 0, 0, 9, 0xFF, 0xFF, 0xFF, 0x7F}, 1, false},
        {"negative blob header length", {0x00, 0x00, 0x00, 0x80}, 0, true},
        {"negative blob value length", {1, 0, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF}, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto *buffer = static_cast<unsigned char *>(std::malloc(c.packed.size()));
        std::memcpy(buffer, c.packed.data(), c.packed.size());
        const char *routine = c.blob ? "BlobSeqCountToSize" : "ByteStreamSeqCountToSize";
        ERR_Reset();
        // Asking for one entry more than the good ones makes the walk reach the bad word.
        EXPECT_EQ(c.blob ? BlobSeqCountToSize(buffer, c.good + 1) : ByteStreamSeqCountToSize(buffer, c.good + 1), 0);
        EXPECT_EQ(last_report(), (Reported{AO_WRONG_ARGUMENTS, routine}));
        ERR_Reset();
        // The index is inside the stated count, so the range check lets it pass and the refusal
        // has to come from the walk over the bad entry before it.
        void *entry = c.blob ? static_cast<void *>(BlobSeqGetBlob(buffer, c.good + 2, c.good + 1))
                             : static_cast<void *>(ByteStreamSeqGetByteStream(buffer, c.good + 2, c.good + 1));
        EXPECT_EQ(entry, nullptr);
        EXPECT_EQ(last_report(),
                  (Reported{AO_WRONG_ARGUMENTS, c.blob ? "BlobSeqGetBlob" : "ByteStreamSeqGetByteStream"}));
        std::free(entry);
        // Of the four cases only the one with a byte string before the bad word gets here, so the
        // byte-string function fits without a choice; that entry takes 4 + 1 = 5 bytes.
        if (c.good > 0) {
            // The entries before the bad word are still answered.
            ERR_Reset();
            EXPECT_EQ(ByteStreamSeqCountToSize(buffer, c.good), 5);
            EXPECT_EQ(ERR_GetLast(), AO_UNKNOWN_ERROR);  // nothing reported
        }
        std::free(buffer);
    }
}

TEST(ByteStreams, PackedBlobsByteForByte)
{
    auto *list = static_cast<BlobRecord *>(std::calloc(2, sizeof(BlobRecord)));
    // Header and values are heap memory because BlobListDelete releases them together with the
    // list.
    list[0].header = strdup("ab");
    list[0].headerLength = 2;  // the text's length; packing counts the NUL
    list[0].valueLength = 2;
    list[0].values = static_cast<unsigned char *>(std::malloc(2));
    std::memcpy(list[0].values, kValues, 2);
    int32_t size = 0;
    unsigned char *one = BlobList2BlobSeq(list, 1, &size);
    ASSERT_NE(one, nullptr);
    ASSERT_EQ(size, 13);
    EXPECT_EQ(bytes_of(one, size), kPackedBlob);
    // The record's own length goes from 2 to 3, so the caller's list now counts the NUL as the
    // packed form does.
    EXPECT_EQ(list[0].headerLength, 3);  // updated in place
    std::free(one);

    // A second blob without header and with one value byte.
    list[1].valueLength = 1;
    list[1].values = static_cast<unsigned char *>(std::malloc(1));
    list[1].values[0] = 0xFF;
    // A wrong length on purpose: with no header text the packing ignores the 77 and sets the field
    // to 0.
    list[1].headerLength = 77;
    unsigned char *two = BlobList2BlobSeq(list, 2, &size);
    ASSERT_NE(two, nullptr);
    // The second blob takes 4 + 0 + 4 + 1 = 9 bytes, two length words and one value byte.
    ASSERT_EQ(size, 13 + 9);
    EXPECT_EQ(list[1].headerLength, 0);
    EXPECT_EQ(BlobSeqCountToSize(two, 1), 13);
    EXPECT_EQ(BlobSeqCountToSize(two, 2), 22);
    BlobListDelete(list, 2);

    BlobRecord *first = BlobSeqGetBlob(two, 2, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->headerLength, 3);
    EXPECT_STREQ(first->header, "ab");
    EXPECT_EQ(first->valueLength, 2);
    EXPECT_EQ(bytes_of(first->values, 2), (Bytes{1, 2}));
    // The values lie behind the header length, the header and the value length: 4 + 3 + 4 = 11.
    EXPECT_EQ(first->values, two + 11);  // points into the buffer
    std::free(first);
    BlobRecord *second = BlobSeqGetBlob(two, 2, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->headerLength, 0);
    EXPECT_EQ(second->header, nullptr);
    EXPECT_EQ(second->valueLength, 1);
    EXPECT_EQ(second->values[0], 0xFF);
    std::free(second);
    ERR_Reset();
    EXPECT_EQ(BlobSeqGetBlob(two, 2, 2), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_OUT_OF_RANGE, "Blob: index 2 max 2"}));

    int32_t count = 0;
    BlobRecord *unpacked = BlobSeq2BlobList(two, size, &count);
    ASSERT_NE(unpacked, nullptr);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(unpacked[0].headerLength, 3);
    EXPECT_STREQ(unpacked[0].header, "ab");
    EXPECT_EQ(bytes_of(unpacked[0].values, unpacked[0].valueLength), (Bytes{1, 2}));
    EXPECT_EQ(unpacked[1].headerLength, 0);
    EXPECT_EQ(unpacked[1].header, nullptr);
    EXPECT_EQ(bytes_of(unpacked[1].values, unpacked[1].valueLength), (Bytes{0xFF}));
    BlobListDelete(unpacked, count);
    std::free(two);
}

TEST(ByteStreams, PackingRefusesEntriesWithoutTheirBytes)
{
    // A positive length without bytes, a negative length with bytes, and a blob that announces
    // three value bytes and has none.
    ByteStream missing[] = {{2, nullptr}};
    ByteStream negative[] = {{-4, kThree}};
    BlobRecord blobMissing[] = {{0, nullptr, 3, nullptr}};
    int32_t size = 42;
    for (ByteStream *list : {missing, negative}) {
        ERR_Reset();
        EXPECT_EQ(ByteStreamList2ByteStreamSeq(list, 1, &size), nullptr);
        EXPECT_EQ(last_report(), (Reported{AO_WRONG_ARGUMENTS, "ByteStreamList2ByteStreamSeq"}));
    }
    ERR_Reset();
    EXPECT_EQ(BlobList2BlobSeq(blobMissing, 1, &size), nullptr);
    EXPECT_EQ(last_report().code, AO_WRONG_ARGUMENTS);
    // None of the three refusals wrote the size, which still has its first value.
    EXPECT_EQ(size, 42);
}

// Every cut of a packed buffer that does not fall between two entries is
// refused: its length words announce bytes that are not there.
TEST(ByteStreams, TruncatedBuffersAreRefused)
{
    Bytes blobs = kPackedBlob;
    blobs.insert(blobs.end(), {0, 0, 0, 0, 1, 0, 0, 0, 0xFF});  // second entry from offset 13
    struct Format {
        const char *routine;
        Bytes packed;
        // The sizes at which a cut falls on the end of an entry, the full size included; unpacking
        // must succeed at these and fail at the others.
        std::vector<size_t> boundaries;
        // Unpacks, releases the result and tells whether there was one. A refused buffer leaves a
        // null list and a count of 0, which the list delete is given as well.
        std::function<bool(const unsigned char *, int32_t)> unpack;
    };
    const Format formats[] = {
        {"ByteStreamSeq2ByteStreamList",
         kPackedBytes,
         {7, 11},
         [](const unsigned char *data, int32_t size) {
             int32_t count = 0;
             ByteStream *list = ByteStreamSeq2ByteStreamList(data, size, &count);
             ByteStreamListDelete(list, count);
             return list != nullptr;
         }},
        {"BlobSeq2BlobList",
         blobs,
         {13, 22},
         [](const unsigned char *data, int32_t size) {
             int32_t count = 0;
             BlobRecord *list = BlobSeq2BlobList(data, size, &count);
             BlobListDelete(list, count);
             return list != nullptr;
         }},
    };
    for (const Format &format : formats) {
        // Starts at 1 because an empty buffer is no cut of an entry; a size of 0 is tried in the
        // byte-string test above.
        for (size_t size = 1; size <= format.packed.size(); ++size) {
            SCOPED_TRACE(testing::Message() << format.routine << " size " << size);
            ExactBlock cut(format.packed.data(), size);
            bool whole = std::find(format.boundaries.begin(), format.boundaries.end(), size) != format.boundaries.end();
            ERR_Reset();
            EXPECT_EQ(format.unpack(cut.as(), static_cast<int32_t>(size)), whole);
            if (!whole) {
                EXPECT_EQ(last_report(), (Reported{AO_WRONG_ARGUMENTS, format.routine}));
            }
        }
    }

    // The size walk counts only whole entries and reports the rest.
    ExactBlock cut(kPackedBytes.data(), 9);
    ERR_Reset();
    EXPECT_EQ(ByteStreamSeqSizeToCount(cut.as(), 9), 1);
    EXPECT_EQ(last_report(), (Reported{AO_WRONG_ARGUMENTS, "ByteStreamSeqSizeToCount"}));

    // A header whose text does not end with its NUL is malformed too.
    Bytes unterminated = kPackedBlob;
    // Offset 6 is the header's NUL, behind the length word and 'a', 'b'. The lengths still fit the
    // buffer, so the missing NUL is the one thing wrong.
    unterminated[6] = 'c';
    int32_t count = 0;
    ERR_Reset();
    EXPECT_EQ(BlobSeq2BlobList(unterminated.data(), static_cast<int32_t>(unterminated.size()), &count), nullptr);
    EXPECT_EQ(last_report().code, AO_WRONG_ARGUMENTS);
}

TEST(ByteStreams, PrintWritesTenBytesALine)
{
    unsigned char data[11];
    // Multiples of three up to 27 fill the first line, and 255 as the eleventh byte needs a second
    // line and all three digits.
    for (int i = 0; i < 11; ++i)
        data[i] = static_cast<unsigned char>(i == 10 ? 255 : i * 3);
    ByteStream stream{11, data};
    char head[80];
    // The address printed is that of the record, not of its bytes.
    std::snprintf(head, sizeof head, "ByteStream with 11 elements (%p)\n\n", static_cast<void *>(&stream));
    // The number before each line is the decimal index of its first byte, so the second line
    // begins with 000010; every value is followed by a comma and a space, the last one too.
    EXPECT_EQ(trace_text([&] { ByteStreamPrint(&stream); }),
              std::string(head) + "000000: 000, 003, 006, 009, 012, 015, 018, 021, 024, 027, \n000010: 255, \n");

    // A record with a length but no bytes gets a message of its own, while a null record is
    // printed as one of length 0.
    ByteStream noBytes{2, nullptr};
    EXPECT_EQ(trace_text([] { ByteStreamPrint(nullptr); }), "ByteStream: input short stream with length: 0\n");
    EXPECT_EQ(trace_text([&] { ByteStreamPrint(&noBytes); }),
              "ByteStream: input short stream without stream of byte (byteStream->stream == NULL)\n");
}

}  // namespace

}  // namespace byte_streams_test
