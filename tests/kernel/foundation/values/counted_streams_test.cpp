/*
 * Checks the counted stream records, whose head holds a count and a pointer to the elements, which
 * lie either directly behind the head or in an array of their own. The tests follow a stream
 * through creation, access, cloning, printing and deletion, and cover missing and empty streams
 * along the way. Several of them pass one kind of stream to functions named for another kind, so
 * they rely on the kinds sharing one head layout. Streams that were created or cloned are deleted
 * again, because the leak checker is part of what is tested.
 */
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_stream.h"
#include "ivrel_string_list.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace counted_streams_test {

namespace {

using namespace ivtest;

// Inline elements begin 16 bytes after the start of the head. A stream whose element pointer
// equals this address is a single block; any other address means a separate array.
const char *inline_start(const void *head) { return static_cast<const char *>(head) + 16; }

// An object whose delete operation counts the references given back.
struct CountedObject {
    // The header has to stay the first member, because the address of the whole object is also
    // read as the address of its header and of its type code.
    ObjectHeader header;
    int released;
};

// Only counts and frees nothing, so the objects can live on the test's stack and still be
// inspected after their release.
ivbool count_release(void *object)
{
    static_cast<CountedObject *>(object)->released++;
    return TRUE;
}

// The object starts with one reference and count_release as its delete operation, so giving that
// reference back shows up as released going from 0 to 1.
CountedObject make_object()
{
    CountedObject object{};
    object.header.ObjType = OBJ_COLLECTION;
    object.header.deleteObj = count_release;
    object.header.refCount = 1;
    return object;
}

// The creators return different pointer types, so lambdas bring them to void * for one table. Each
// result is then read as a LongStream, which works because count and element pointer sit at the
// same place in every kind listed. The width turns the count into bytes: 3 elements of 16 bytes
// give 48 bytes to check.
TEST(CountedStreams, EveryKindIsCreatedZeroedWithItsElementsBehindTheHead)
{
    struct Kind {
        const char *name;
        std::function<void *(int32_t)> create;
        size_t width;
    };
    const Kind kinds[] = {
        {"LongStreamCreate", [](int32_t n) { return (void *)LongStreamCreate(n); }, 4},
        {"ShortStreamCreate", [](int32_t n) { return (void *)ShortStreamCreate(n); }, 2},
        {"LongLongStreamCreate", [](int32_t n) { return (void *)LongLongStreamCreate(n); }, 8},
        {"AO_IdStreamCreate", [](int32_t n) { return (void *)AO_IdStreamCreate(n); }, 8},
        {"ComplexStreamCreate", [](int32_t n) { return (void *)ComplexStreamCreate(n); }, 8},
        {"DComplexStreamCreate", [](int32_t n) { return (void *)DComplexStreamCreate(n); }, 16},
        {"ValueStreamCreate", [](int32_t n) { return (void *)ValueStreamCreate(n); }, sizeof(StreamValueRecord)},
    };
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        // A count of zero or less yields NULL and not an empty stream, so callers have to test the
        // result.
        EXPECT_EQ(kind.create(0), nullptr);
        EXPECT_EQ(kind.create(-1), nullptr);

        auto *stream = static_cast<LongStream *>(kind.create(3));
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->count, 3);
        const char *elements = reinterpret_cast<const char *>(stream->stream);
        EXPECT_EQ(elements, inline_start(stream));
        for (size_t i = 0; i < 3 * kind.width; ++i)
            ASSERT_EQ(elements[i], 0) << "byte " << i;
        // The whole element area is writable (the sanitizer catches a short block).
        std::memset(stream->stream, 0xAB, 3 * kind.width);
        // One delete serves all kinds in the table, as freeing does not depend on the element
        // type.
        LongStreamDelete(stream);
    }
    // A value record is a header and two words, as the API library lays out
    // its value and name-value records.
    EXPECT_EQ(sizeof(StreamValueRecord), sizeof(ObjectHeader) + 2 * sizeof(void *));
}

TEST(CountedStreams, NameValueElementsCarryTheirTypeCode)
{
    NameValueStream *stream = NameValueStreamCreate(2);
    ASSERT_NE(stream, nullptr);
    for (int i = 0; i < 2; ++i) {
        const StreamValueRecord &element = stream->stream[i];
        // The type code is the first word of the element's header, so reading the field and asking
        // getObjType must agree.
        EXPECT_EQ(element.header.ObjType, 10004u);
        EXPECT_EQ(getObjType(&element), 10004u);
        const auto *bytes = reinterpret_cast<const unsigned char *>(&element);
        // The check starts behind the 4 bytes of the type code; everything after them must still
        // be zero.
        for (size_t b = sizeof(uint32_t); b < sizeof element; ++b)
            ASSERT_EQ(bytes[b], 0) << "element " << i << " byte " << b;
    }
    EXPECT_EQ(NameValueStreamCreate(0), nullptr);
    NameValueStreamDelete(stream);
}

// Streams of object pointers keep their slots in a separate array. Only
// NameValueSeqUnitStreamDelete gives back the references held in the slots; the other deletes free
// the stream and leave the objects alone, so their owner must release them.
TEST(CountedStreams, PointerStreamsReleaseOnlyThroughTheirOwnDelete)
{
    using Create = NameValueSeqUnitStream *(*)(int32_t);
    // The three creators fit one function pointer type only because the three stream names stand
    // for the same record type.
    for (Create create : {NameValueSeqUnitStreamCreate, NameValueUnitIdStreamCreate, NameValueUnitStreamCreate}) {
        NameValueSeqUnitStream *stream = create(3);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->count, 3);
        EXPECT_NE(reinterpret_cast<const char *>(stream->stream), inline_start(stream));  // a separate array
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(stream->stream[i], nullptr);
        // The common delete is sufficient here since all slots are empty and no reference would be
        // lost. It also has to free the separate array.
        LongStreamDelete(stream);
        EXPECT_EQ(create(0), nullptr);
    }

    CountedObject a = make_object(), b = make_object();
    NameValueSeqUnitStream *holding = NameValueSeqUnitStreamCreate(3);
    holding->stream[0] = &a;
    holding->stream[2] = &b;  // slot 1 stays empty
    // The walk over the slots has to pass over the empty slot 1 and still reach slot 2.
    NameValueSeqUnitStreamDelete(holding);
    EXPECT_EQ(a.released, 1);
    EXPECT_EQ(b.released, 1);

    // The common delete under the object-pointer names frees the stream only.
    NameValueUnitStream *plain = NameValueUnitStreamCreate(1);
    // The object was already released once but still exists on the stack, so it can be stored
    // again; its counter must stay at 1 through both deletes below.
    plain->stream[0] = &a;
    NameValueUnitStreamDelete(plain);
    NameValueUnitIdStream *ids = NameValueUnitIdStreamCreate(1);
    ids->stream[0] = &a;
    NameValueUnitIdStreamDelete(ids);
    EXPECT_EQ(a.released, 1);

    NameValueSeqUnitStreamDelete(nullptr);
}

TEST(CountedStreams, DeleteFreesAReplacedElementArrayUnderEveryName)
{
    using Delete = void (*)(void *);
    // NameValueSeqUnitStreamDelete is not in this list: it takes the elements for object pointers,
    // and the integers of a LongStream are none.
    const Delete deletes[] = {LongStreamDelete,          ShortStreamDelete,     LongLongStreamDelete,
                              AO_IdStreamDelete,         ComplexStreamDelete,   DComplexStreamDelete,
                              ValueStreamDelete,         NameValueStreamDelete, NameValueUnitIdStreamDelete,
                              NameValueUnitStreamDelete, ACLSequenceDelete};
    for (Delete del : deletes) {
        LongStream *stream = LongStreamCreate(2);
        ASSERT_NE(stream, nullptr);
        // The inline elements belong to the head's block, so overwriting the pointer loses no
        // memory. The new array has 8 elements while count stays 2, which the delete must not
        // mind.
        stream->stream = static_cast<int32_t *>(std::malloc(8 * sizeof(int32_t)));
        del(stream);               // the leak checker reports an array left behind
        del(LongStreamCreate(2));  // an inline array is not freed on its own
        del(nullptr);
    }
}

// All these getters return the first 32-bit word of the record, or 0 for NULL. They do not look at
// the kind of record, so a caller who passes something else gets a number that means nothing as a
// count.
TEST(CountedStreams, OneCountGetterForEveryCountedRecord)
{
    using Count = int32_t (*)(const void *);
    const Count getters[] = {LongStreamGetCount, ShortStreamGetCount, StringListGetCount, AccessKeyListGetCount,
                             InitialRightSequenceGetCount};
    LongStream *stream = LongStreamCreate(5);
    CountedObject object = make_object();
    for (Count count : getters) {
        EXPECT_EQ(count(stream), 5);
        EXPECT_EQ(count(nullptr), 0);
        EXPECT_EQ(count(&object), 1008);  // an object's first word is its type code
    }
    LongStreamDelete(stream);
}

// The clones treat empty input differently: a long stream gives a new stream of count 0 that must
// be deleted, while short and value streams give NULL.
TEST(CountedStreams, CloneCopiesAndDetaches)
{
    LongStream *source = LongStreamCreate(3);
    for (int32_t i = 0; i < 3; ++i)
        source->stream[i] = (i + 1) * -1000000;
    LongStream *copy = LongStreamClone(source);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->count, 3);
    EXPECT_EQ(reinterpret_cast<const char *>(copy->stream), inline_start(copy));
    // Changing the source after cloning shows that the copy has its own elements. Element 1 was
    // set to (1 + 1) * -1000000, and the copy must still hold -2000000.
    source->stream[1] = 7;
    EXPECT_EQ(copy->stream[0], -1000000);
    EXPECT_EQ(copy->stream[1], -2000000);
    EXPECT_EQ(copy->stream[2], -3000000);
    LongStreamDelete(copy);

    const LongStream zero{0, nullptr};
    for (const LongStream *empty : {static_cast<const LongStream *>(nullptr), &zero}) {
        LongStream *none = LongStreamClone(empty);
        ASSERT_NE(none, nullptr);  // a stream of count 0, not NULL
        EXPECT_EQ(none->count, 0);
        LongStreamDelete(none);
    }
    LongStreamDelete(source);

    ShortStream *shorts = ShortStreamCreate(2);
    // The two limits of a 16-bit integer show that neither sign nor width is lost in the copy.
    shorts->stream[0] = -32768;
    shorts->stream[1] = 32767;
    ShortStream *shortCopy = ShortStreamClone(shorts);
    ASSERT_NE(shortCopy, nullptr);
    shorts->stream[0] = 0;
    EXPECT_EQ(shortCopy->count, 2);
    EXPECT_EQ(shortCopy->stream[0], -32768);
    EXPECT_EQ(shortCopy->stream[1], 32767);
    ShortStreamDelete(shortCopy);
    ShortStreamDelete(shorts);

    ValueStream *values = ValueStreamCreate(2);
    values->stream[1].header.ObjType = 10002;
    // The second word points to the source stream itself. The byte comparison below expects the
    // same address in the copy, so cloning is shallow and does not follow pointers in the records.
    values->stream[1].second = values;
    ValueStream *valueCopy = ValueStreamClone(values);
    ASSERT_NE(valueCopy, nullptr);
    EXPECT_EQ(reinterpret_cast<const char *>(valueCopy->stream), inline_start(valueCopy));
    EXPECT_EQ(std::memcmp(valueCopy->stream, values->stream, 2 * sizeof(StreamValueRecord)), 0);
    EXPECT_EQ(ValueStreamClone(nullptr), nullptr);
    // The elements are still there, so this shows that emptiness is judged by the count alone.
    values->count = 0;
    EXPECT_EQ(ValueStreamClone(values), nullptr);
    ValueStreamDelete(valueCopy);
    ValueStreamDelete(values);
}

// The length is checked before the element pointer: the zero stream lacks both and is reported for
// its length. A missing stream gets the same text as one of length 0.
TEST(CountedStreams, ShortStreamCloneRefusesWhatItCannotCopy)
{
    ShortStream noElements{2, nullptr};
    ShortStream zero{0, nullptr};
    struct Case {
        const ShortStream *stream;
        const char *parameter;
    };
    const Case cases[] = {
        {nullptr, "input short stream with length: 0"},
        {&zero, "input short stream with length: 0"},
        {&noElements, "input short stream without stream of short (inStream->stream == NULL)"},
    };
    for (const Case &c : cases) {
        // Without the reset, the code left by the previous case would satisfy the check even if
        // this call reported nothing.
        ERR_Reset();
        EXPECT_EQ(ShortStreamClone(c.stream), nullptr);
        EXPECT_EQ(ERR_GetLast(), AO_WRONG_ARGUMENTS);
        EXPECT_EQ(last_parameter(), c.parameter);
    }
}

// Valid indexes run from 0 to count - 1, so with 3 elements both -1 and 3 are refused. A refused
// set returns FALSE and a refused get returns 0, which cannot be told from a stored 0.
TEST(CountedStreams, ElementAccessStaysInsideTheStream)
{
    LongStream *longs = LongStreamCreate(3);
    ShortStream *shorts = ShortStreamCreate(3);
    struct Case {
        int32_t index;
        bool inside;
    };
    for (const Case c : {Case{-1, false}, Case{0, true}, Case{2, true}, Case{3, false}}) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(LongStreamSetElement(longs, c.index, -123456789) != 0, c.inside);
        EXPECT_EQ(LongStreamGetElement(longs, c.index), c.inside ? -123456789 : 0);
        EXPECT_EQ(ShortStreamSetElement(shorts, c.index, -1234) != 0, c.inside);
        EXPECT_EQ(ShortStreamGetElement(shorts, c.index), c.inside ? -1234 : 0);
    }
    EXPECT_EQ(longs->stream[1], 0);  // untouched
    EXPECT_FALSE(LongStreamSetElement(nullptr, 0, 1));
    EXPECT_EQ(LongStreamGetElement(nullptr, 0), 0);
    EXPECT_FALSE(ShortStreamSetElement(nullptr, 0, 1));
    EXPECT_EQ(ShortStreamGetElement(nullptr, 0), 0);
    LongStreamDelete(longs);
    ShortStreamDelete(shorts);
}

// Twelve elements give one full line and one of two. Each line starts with the index of its first
// element in six digits. Values are padded to four digits with the sign in front of them, so -7
// becomes -0007.
TEST(CountedStreams, ShortStreamPrintWritesTenElementsALine)
{
    ShortStream *stream = ShortStreamCreate(12);
    for (int16_t i = 0; i < 12; ++i)
        stream->stream[i] = static_cast<int16_t>(i == 0 ? -7 : i * 100);
    char head[80];
    // The first trace line contains the stream's address, so the expected text can only be built
    // at run time.
    std::snprintf(head, sizeof head, "ShortStream with 12 elements (%p)\n\n", static_cast<void *>(stream));
    EXPECT_EQ(trace_text([&] { ShortStreamPrint(stream); }),
              std::string(head) +
                  "000000: -0007, 0100, 0200, 0300, 0400, 0500, 0600, 0700, 0800, 0900, \n"
                  "000010: 1000, 1100, \n");
    ShortStreamDelete(stream);

    ShortStream noElements{2, nullptr};
    EXPECT_EQ(trace_text([] { ShortStreamPrint(nullptr); }), "ShortStream: input short stream with length: 0\n");
    EXPECT_EQ(trace_text([&] { ShortStreamPrint(&noElements); }),
              "ShortStream: input short stream without stream of short (inStream->stream == NULL)\n");
}

}  // namespace

}  // namespace counted_streams_test
