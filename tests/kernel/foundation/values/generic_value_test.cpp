// Generic values: creation and copies of every value kind, reference
// counting through the object header, setters (by pointer, text and value
// struct), sizes, comparison, unit conversion and the object checks.
#include "foundation/values/generic_record.h"
#include "support/generic_test_support.h"
#include "support/kind_test_support.h"
#include "ivrel_datatypes.h"
#include "ivrel_object.h"
#include "ivrel_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace generic_value_test {

namespace {

using namespace gentest;
using namespace ivtest;

std::string text_of(Generic *g)
{
    const char *t = static_cast<const char *>(GEN_GetValue(g));
    return t ? t : "<none>";
}

// Neither helper checks the data type or a null value, so they may be used just on Generics that
// hold a byte string or a blob. The references point at the value GEN_GetValue returns, so fetch
// them again after the value is set.
const ByteStream &stream_of(Generic *g) { return *static_cast<const ByteStream *>(GEN_GetValue(g)); }
const BlobRecord &blob_of(Generic *g) { return *static_cast<const BlobRecord *>(GEN_GetValue(g)); }

using GenericValue = GenericTest;

// Each row goes through creation, a wipe of the source and a read back, which shows that the
// Generic has its own bytes.
TEST_F(GenericValue, CreateHoldsACopyOfEveryFixedSizeValue)
{
    // The bytes and the reported size are separate columns because they can differ: DT_ID stores
    // four bytes but reports size 0.
    struct Case {
        DataType type;
        Bytes value;
        int32_t size;  // GEN_GetSize
    };
    const Case cases[] = {
        {DT_SHORT, raw<int16_t>(-12345), 2},
        {DT_FLOAT, raw<float>(1.25f), 4},
        {DT_BOOLEAN, raw<uint8_t>(1), 1},
        {DT_BYTE, raw<uint8_t>(0xFE), 1},
        {DT_LONG, raw<int32_t>(-2000000000), 4},
        {DT_ENUM, raw<int32_t>(7), 4},
        {DT_ID, raw<int32_t>(99), 0},  // kept, but has no size
        {DT_DOUBLE, raw<double>(-6.5e300), 8},
        {DT_LONGLONG, raw(T_LONGLONG{0xDEADBEEF, 0x80000001}), 8},
        {DT_COMPLEX, raw(IvrelComplex{1.5f, -2.5f}), 8},
        {DT_DCOMPLEX, raw(IvrelDComplex{1e-300, 3.25}), 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(DataTypeToName(c.type));
        Bytes source = c.value;
        GenericPtr g = make(c.type, source.data());
        ASSERT_TRUE(g);
        // A Generic that merely kept the caller's pointer would read zeros from here on, and each
        // value in the table has at least one byte that is not zero.
        std::fill(source.begin(), source.end(), 0);
        // The length comes from the source bytes and not from c.size, so the four bytes of DT_ID
        // are compared as well.
        EXPECT_EQ(bytes_of(GEN_GetValue(g.get()), c.value.size()), c.value);
        EXPECT_EQ(GEN_GetSize(g.get()), c.size);
        EXPECT_EQ(GEN_GetDataType(g.get()), c.type);
    }
}

// The source buffers are changed after creation to show that the contents behind the pointers are
// copied, not just the outer records.
TEST_F(GenericValue, CreateCopiesTextsBytesAndBlobs)
{
    char text[] = "hello";
    GenericPtr s = make(DT_STRING, text);
    // A shared buffer would now read "Jello".
    text[0] = 'J';
    EXPECT_EQ(text_of(s.get()), "hello");
    // The size of a text counts its terminator: five letters plus one.
    EXPECT_EQ(GEN_GetSize(s.get()), 6);

    // A text type created without a value holds a null pointer, not an empty text, and its size is
    // 0 instead of 1.
    GenericPtr none = make(DT_DATE);
    EXPECT_EQ(GEN_GetValue(none.get()), nullptr);
    EXPECT_EQ(GEN_GetSize(none.get()), 0);

    unsigned char data[] = {1, 2, 3};
    ByteStream bs{3, data};
    GenericPtr b = make(DT_BYTESTR, &bs);
    data[0] = 9;
    ASSERT_EQ(stream_of(b.get()).length, 3);
    EXPECT_NE(stream_of(b.get()).stream, data);
    EXPECT_EQ(bytes_of(stream_of(b.get()).stream, 3), (Bytes{1, 2, 3}));
    // The size of a byte string is that of its record, whatever the number of bytes; the three
    // data bytes do not show up in it.
    EXPECT_EQ(GEN_GetSize(b.get()), static_cast<int32_t>(sizeof(ByteStream)));

    // A negative length is stored as given but brings no bytes with it. Code that reads such a
    // Generic has to test the length for being positive before it touches the stream.
    ByteStream negative{-4, data};
    GenericPtr n = make(DT_BYTESTR, &negative);
    EXPECT_EQ(stream_of(n.get()).length, -4);
    EXPECT_EQ(stream_of(n.get()).stream, nullptr);

    // GEN_Create keeps the header length it is given; the bytes are copied.
    char header[] = "abc";
    // The given length 7 deliberately disagrees with the three letters of "abc", so that a
    // measured length would show up as 3.
    BlobRecord blob{7, header, 2, data};
    GenericPtr bl = make(DT_BLOB, &blob);
    header[0] = 'X';
    EXPECT_EQ(blob_of(bl.get()).headerLength, 7);
    EXPECT_STREQ(blob_of(bl.get()).header, "abc");
    // data[0] has been 9 since the byte string check above, so 9 and 2 are the bytes as they were
    // when the blob was created.
    EXPECT_EQ(bytes_of(blob_of(bl.get()).values, 2), (Bytes{9, 2}));

    // The lengths decide here, not the pointers: both pointers are set, but with both lengths 0
    // the Generic keeps neither header nor bytes.
    BlobRecord noHeader{0, header, 0, data};
    GenericPtr nh = make(DT_BLOB, &noHeader);
    EXPECT_EQ(blob_of(nh.get()).header, nullptr);
    EXPECT_EQ(blob_of(nh.get()).values, nullptr);
}

// The value is three texts packed one after the other, each with its own terminator. It is
// compared by bytes throughout, because a text comparison would stop at the first terminator.
TEST_F(GenericValue, ExternalReferenceLongerThanAValueCellIsCopiedWhole)
{
    const char packed[] = "measured by the left wheel sensor\0application/octet-stream\0file:///data/run42/wheel.bin";
    // sizeof includes the last terminator, which the literal adds itself: 34 + 25 + 29 = 88 bytes
    // for the three texts.
    const int32_t size = static_cast<int32_t>(sizeof packed);
    GenericPtr g = make(DT_EXTERNALREFERENCE, packed);
    ASSERT_TRUE(g);
    EXPECT_EQ(GEN_GetSize(g.get()), size);
    EXPECT_EQ(bytes_of(GEN_GetValue(g.get()), size), bytes_of(packed, size));

    GenericPtr copy(GEN_Copy(g.get()));
    ASSERT_TRUE(copy);
    // Both Generics release their value at the end of the test, so the copy needs memory of its
    // own.
    EXPECT_NE(GEN_GetValue(copy.get()), GEN_GetValue(g.get()));
    EXPECT_EQ(bytes_of(GEN_GetValue(copy.get()), size), bytes_of(packed, size));

    // Without a value it reads as three empty texts.
    GenericPtr empty = make(DT_EXTERNALREFERENCE);
    // Three empty texts are three terminators, hence size 3 and not 0.
    EXPECT_EQ(GEN_GetSize(empty.get()), 3);
}

// Creation without a value rule still returns an object. The caller learns of the problem through
// the warning alone, so a null check is not enough to know that the value was taken.
TEST_F(GenericValue, TypesWithoutAValueRuleAreWarningsAndTheGenericStaysUsable)
{
    const int32_t value = 5;
    for (DataType type : {DT_UNKNOWN, DS_LONG, DS_EXTERNALREFERENCE, DS_ENUM, -1, 99}) {
        SCOPED_TRACE(type);
        // Clears the report of the previous type, so that the one read below belongs to this
        // creation.
        ERR_Reset();
        GenericPtr g = make(type, &value);
        ASSERT_TRUE(g);
        const Reported r = last_report();
        EXPECT_EQ(r.code, AO_NOT_IMPLEMENTED);
        // Creation and GEN_SetValue put the number of the type into the parameter, while
        // GEN_SetValueStruct, GEN_TypeToSize and GEN_Compare put in its name, as the tests below
        // show.
        EXPECT_EQ(r.parameter, "Datatype " + std::to_string(type));
        EXPECT_TRUE(ERR_isWarning(r.code));
        // Switching to a type with a rule is enough to make the Generic take values again.
        ASSERT_TRUE(GEN_SetDataType(g.get(), DT_LONG));
        ASSERT_TRUE(GEN_SetValue(g.get(), &value));
        EXPECT_EQ(*static_cast<int32_t *>(GEN_GetValue(g.get())), 5);
    }
}

// Follows one Generic from creation to its last reference, going through the function pointers in
// its header as well as through the GEN functions, and then goes on with the copy alone.
TEST_F(GenericValue, HeaderOperationsCountReferencesAndCopy)
{
    const double v = 2.5;
    Generic *g = GEN_Create(DT_DOUBLE, &v, "%.3f");
    ASSERT_TRUE(g);
    // The cast works because a Generic begins with its object header; moving that header inside
    // the record would break each generic object function used here.
    auto *header = reinterpret_cast<GenericObjectHeader *>(g);
    EXPECT_EQ(header->ObjType, static_cast<uint32_t>(OBJ_GENERIC));
    EXPECT_EQ(header->refCount, 1);
    EXPECT_STREQ(getObjTypeName(g), "Generic");
    EXPECT_STREQ(header->strPrint(g), "2.500");

    // Both ways of adding and dropping a reference work on the same counter: 1, 2, 3, then back to
    // 1. GEN_Delete just drops a reference while others remain, so g is still valid afterwards.
    increaseRef(g);
    EXPECT_EQ(header->refCount, 2);
    EXPECT_TRUE(GEN_IncreaseRef(g));
    EXPECT_EQ(header->refCount, 3);
    EXPECT_TRUE(releaseRef(g));
    EXPECT_TRUE(GEN_Delete(g));
    EXPECT_EQ(header->refCount, 1);

    // The unit is set so that its loss in the copy can be seen: the copy has type, value and
    // format, but its unit is 0.
    ASSERT_TRUE(GEN_SetUnitId(g, 17, 1));
    auto *copy = static_cast<Generic *>(header->copy(g));
    ASSERT_TRUE(copy);
    // The result is 0 although the units differ, so the comparison does not take the unit into
    // account.
    EXPECT_EQ(GEN_Compare(g, copy), 0);
    EXPECT_STREQ(GEN_GetFormat(copy), "%.3f");
    // The format text is duplicated; a shared one would be gone once the original is destroyed
    // below.
    EXPECT_NE(GEN_GetFormat(copy), GEN_GetFormat(g));
    const T_LONGLONG unit = GEN_GetUnitId(copy);
    EXPECT_EQ(unit.low, 0u);
    EXPECT_EQ(unit.high, 0u);
    EXPECT_EQ(reinterpret_cast<GenericObjectHeader *>(copy)->refCount, 1);

    EXPECT_TRUE(releaseRef(g));  // last reference: destroyed (the sanitizer sees leaks and reuse)
    // The copy is changed and read after the original is gone, which shows that it does not depend
    // on the original's memory.
    const double other = 7.0;
    ASSERT_TRUE(GEN_SetValue(copy, &other));
    EXPECT_EQ(*static_cast<double *>(GEN_GetValue(copy)), 7.0);
    EXPECT_TRUE(GEN_Delete(copy));
}

// Each call gets a null pointer first and then an object of another kind. The table pins the
// failure value and the exact report text, as both differ from function to function.
TEST_F(GenericValue, MissingAndWrongObjectsAreReportedWithTheirOwnTexts)
{
    // This object lives on the stack and has nothing but a header. A call that accepted it as a
    // Generic would read past its end, and GEN_Delete must refuse it before touching the reference
    // count.
    ObjectHeader notGeneric{OBJ_COLLECTION, nullptr, nullptr, nullptr, nullptr, 1};
    const std::string lower = "expected: GEN, input: 1008";
    const std::string capital = "Expected: GEN, input: 1008";
    // The results are widened to int64_t so that flags, numbers and comparison results fit one
    // column; calls that return a pointer are reduced to whether it is null. Note that GEN_Delete
    // gives 1 on failure, where most others give 0 and the comparisons -999.
    struct Case {
        const char *name;
        std::function<int64_t(Generic *)> call;
        int64_t failure;
        const char *missingText;
        std::string wrongText;  // empty: the object's kind is not checked
    };
    const int32_t v = 1;
    // The struct itself is valid, so a failure of SetValueStruct can come from the Generic alone.
    ValueStruct vs{DT_LONG, 1, const_cast<int32_t *>(&v)};
    const Case cases[] = {
        {"Copy", [](Generic *g) { return GEN_Copy(g) != nullptr; }, 0, "Generic", lower},
        {"Delete", [](Generic *g) { return GEN_Delete(g); }, 1, "Generic", lower},
        {"IncreaseRef", [](Generic *g) { return GEN_IncreaseRef(g); }, 0, "Generic", lower},
        {"GetDataType", [](Generic *g) { return GEN_GetDataType(g); }, 0, "Generic", capital},
        {"GetDataTypeName", [](Generic *g) { return GEN_GetDataTypeName(g) != nullptr; }, 0, "Generic", lower},
        {"SetDataType", [](Generic *g) { return GEN_SetDataType(g, DT_LONG); }, 0, "Generic", lower},
        {"SetDataTypeByName", [](Generic *g) { return GEN_SetDataTypeByName(g, "DT_LONG"); }, 0, "Generic", lower},
        {"GetUnitId", [](Generic *g) { return GEN_GetUnitId(g).low; }, 0, "Generic", lower},
        {"SetUnitId", [](Generic *g) { return GEN_SetUnitId(g, 1, 0); }, 0, "Generic", lower},
        {"GetValueInUnit", [](Generic *g) { return GEN_GetValueInUnit(g, 1, 0, nullptr) != nullptr; }, 0, "Generic",
         lower},
        {"SetValue", [&](Generic *g) { return GEN_SetValue(g, &v); }, 0, "Generic", lower},
        {"SetValueString", [](Generic *g) { return GEN_SetValueString(g, "1"); }, 0, "Generic object", lower},
        {"GetValueStruct", [](Generic *g) { return GEN_GetValueStruct(g) != nullptr; }, 0, "Generic", lower},
        {"SetValueStruct", [&](Generic *g) { return GEN_SetValueStruct(g, &vs); }, 0, "Generic", lower},
        {"Compare first", [](Generic *g) { return GEN_Compare(g, g); }, -999, "Generic", capital},
        {"CompareString", [](Generic *g) { return GEN_CompareString(g, "x", 0); }, -999, "Generic", capital},
        {"StrPrint", [](Generic *g) { return GEN_StrPrint(g) != nullptr; }, 0, "Generic", lower},
        {"Print", [](Generic *g) { return GEN_Print(g); }, 0, "Generic", lower},
        {"GetValue", [](Generic *g) { return GEN_GetValue(g) != nullptr; }, 0, "Generic", ""},
        {"GetFormat", [](Generic *g) { return GEN_GetFormat(g) != nullptr; }, 0, "Generic", ""},
        {"SetFormat", [](Generic *g) { return GEN_SetFormat(g, nullptr); }, 0, "Generic", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ERR_Reset();
        EXPECT_EQ(c.call(nullptr), c.failure);
        Reported r = last_report();
        EXPECT_EQ(r.code, AO_NO_OBJECT);
        EXPECT_EQ(r.parameter, c.missingText);
        // GetValue, GetFormat and SetFormat have no wrong text because they do not check the kind;
        // passing them the foreign object would make them read it as a Generic.
        if (c.wrongText.empty())
            continue;
        ERR_Reset();
        EXPECT_EQ(c.call(reinterpret_cast<Generic *>(&notGeneric)), c.failure);
        r = last_report();
        EXPECT_EQ(r.code, AO_WRONG_OBJECT);
        EXPECT_EQ(r.parameter, c.wrongText);
    }
    // The second Generic of a comparison is checked too.
    GenericPtr g = make(DT_LONG, &v);
    ERR_Reset();
    EXPECT_EQ(GEN_Compare(g.get(), nullptr), -999);
    EXPECT_EQ(last_report().code, AO_NO_OBJECT);
    // GEN_GetSize is the exception among these calls: it takes a null pointer as size 0 and
    // reports nothing. The reset is needed because the comparison above has left an error.
    ERR_Reset();
    EXPECT_EQ(GEN_GetSize(nullptr), 0);
    EXPECT_FALSE(ERR_isOccured());
}

// For texts the setter first looks at the pointers: if the new one equals the stored one, the call
// succeeds, changes nothing and reports AO_IS_SAME_POINTER.
TEST_F(GenericValue, SetValueOfTextsKeepsItsOwnTextAndReportsTheSamePointer)
{
    GenericPtr g = make(DT_STRING);
    EXPECT_TRUE(GEN_SetValue(g.get(), nullptr));  // two absent texts are the same
    EXPECT_EQ(last_report().code, AO_IS_SAME_POINTER);
    EXPECT_EQ(last_report().parameter, " ");
    EXPECT_EQ(GEN_GetValue(g.get()), nullptr);

    ASSERT_TRUE(GEN_SetValue(g.get(), "first"));
    // Keeps the stored pointer to show that setting it again neither frees nor moves the text.
    void *own = GEN_GetValue(g.get());
    ERR_Reset();
    EXPECT_TRUE(GEN_SetValue(g.get(), own));
    EXPECT_EQ(last_report().code, AO_IS_SAME_POINTER);
    EXPECT_EQ(GEN_GetValue(g.get()), own);
    EXPECT_EQ(text_of(g.get()), "first");

    ERR_Reset();
    // The Generic holds a text now, so null is no longer the same pointer. The result is an empty
    // text, not the absent one the Generic started with.
    EXPECT_TRUE(GEN_SetValue(g.get(), nullptr));
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_EQ(text_of(g.get()), "");
}

// Covers what null does for numbers and byte strings, what happens when a Generic is set from its
// own value, and where the blob setter departs from GEN_Create.
TEST_F(GenericValue, SetValueOfNumbersBytesAndBlobs)
{
    // An absent value stores zero.
    const double d = 4.5;
    GenericPtr dbl = make(DT_DOUBLE, &d);
    ASSERT_TRUE(GEN_SetValue(dbl.get(), nullptr));
    EXPECT_EQ(*static_cast<double *>(GEN_GetValue(dbl.get())), 0.0);

    const IvrelDComplex z{1.0, -1.0};
    GenericPtr cplx = make(DT_DCOMPLEX);
    ASSERT_TRUE(GEN_SetValue(cplx.get(), &z));
    EXPECT_EQ(bytes_of(GEN_GetValue(cplx.get()), sizeof z), raw(z));

    // A byte string set from its own value pointer keeps its bytes.
    unsigned char data[] = {0xAA, 0xBB};
    ByteStream bs{2, data};
    GenericPtr b = make(DT_BYTESTR, &bs);
    // The argument is the Generic's own record, so the new bytes must be copied before the old
    // ones are freed.
    ASSERT_TRUE(GEN_SetValue(b.get(), GEN_GetValue(b.get())));
    EXPECT_EQ(bytes_of(stream_of(b.get()).stream, 2), (Bytes{0xAA, 0xBB}));
    // Null leaves an empty record in place instead of a null value pointer, so stream_of still
    // works afterwards.
    ASSERT_TRUE(GEN_SetValue(b.get(), nullptr));
    EXPECT_EQ(stream_of(b.get()).length, 0);
    EXPECT_EQ(stream_of(b.get()).stream, nullptr);

    // The setter measures the blob's header text; a blob without bytes keeps none.
    char header[] = "unit=V";
    // The length 99 is wrong on purpose: the setter counts the six characters of "unit=V" and
    // ignores it, whereas GEN_Create would keep 99.
    BlobRecord blob{99, header, 2, data};
    GenericPtr bl = make(DT_BLOB);
    ASSERT_TRUE(GEN_SetValue(bl.get(), &blob));
    EXPECT_EQ(blob_of(bl.get()).headerLength, 6);
    EXPECT_STREQ(blob_of(bl.get()).header, "unit=V");
    EXPECT_EQ(blob_of(bl.get()).valueLength, 2);
    // For a blob both the header and the bytes have to survive being set from the Generic's own
    // record.
    ASSERT_TRUE(GEN_SetValue(bl.get(), GEN_GetValue(bl.get())));
    EXPECT_STREQ(blob_of(bl.get()).header, "unit=V");
    EXPECT_EQ(bytes_of(blob_of(bl.get()).values, 2), (Bytes{0xAA, 0xBB}));
    // The length 5 comes without bytes. The setter stores 0, so that a reader going by the length
    // does not follow the null pointer.
    BlobRecord headerOnly{0, header, 5, nullptr};
    ASSERT_TRUE(GEN_SetValue(bl.get(), &headerOnly));
    EXPECT_EQ(blob_of(bl.get()).valueLength, 0);
    EXPECT_EQ(blob_of(bl.get()).values, nullptr);
}

// These types get their value at creation, but GEN_SetValue has no rule for them. It still returns
// true, so a caller has to look at the warning to see that nothing was stored.
TEST_F(GenericValue, SetValueWithoutARuleWarnsAndKeepsTheValue)
{
    const int32_t seven = 7, eight = 8;
    const char packed[] = "a\0b\0c";
    for (DataType type : {DT_ID, DT_ENUM, DT_EXTERNALREFERENCE}) {
        SCOPED_TRACE(type);
        // An external reference is read as three packed texts, so it gets its own source instead
        // of the integer.
        const void *first = type == DT_EXTERNALREFERENCE ? static_cast<const void *>(packed) : &seven;
        GenericPtr g = make(type, first);
        // Four bytes fit all three rows: the whole of an integer, or the first four of the six
        // packed bytes.
        const Bytes before = bytes_of(GEN_GetValue(g.get()), 4);
        ERR_Reset();
        EXPECT_TRUE(GEN_SetValue(g.get(), &eight));
        EXPECT_EQ(last_report().code, AO_NOT_IMPLEMENTED);
        EXPECT_EQ(last_report().parameter, "Datatype " + std::to_string(type));
        EXPECT_EQ(bytes_of(GEN_GetValue(g.get()), 4), before);
    }
}

// The text is parsed by the rule of the current data type. Leading blanks are skipped for a
// number, and two hexadecimal digits make one byte of a byte string.
TEST_F(GenericValue, SetValueStringConvertsToTheDataType)
{
    GenericPtr l = make(DT_LONG);
    ASSERT_TRUE(GEN_SetValueString(l.get(), " -42"));
    EXPECT_EQ(*static_cast<int32_t *>(GEN_GetValue(l.get())), -42);

    GenericPtr d = make(DT_DOUBLE);
    ASSERT_TRUE(GEN_SetValueString(d.get(), "2.5e-3"));
    EXPECT_EQ(*static_cast<double *>(GEN_GetValue(d.get())), 2.5e-3);

    GenericPtr s = make(DT_STRING);
    ASSERT_TRUE(GEN_SetValueString(s.get(), "text"));
    EXPECT_EQ(text_of(s.get()), "text");

    GenericPtr b = make(DT_BYTESTR);
    // "0AFF" is read in pairs, 0A and FF, which gives two bytes and not the four characters.
    ASSERT_TRUE(GEN_SetValueString(b.get(), "0AFF"));
    ASSERT_EQ(stream_of(b.get()).length, 2);
    EXPECT_EQ(bytes_of(stream_of(b.get()).stream, 2), (Bytes{0x0A, 0xFF}));

    GenericPtr id = make(DT_ID);
    // Unlike GEN_SetValue, which returns true with its warning, the text setter returns false for
    // a type without a rule.
    EXPECT_FALSE(GEN_SetValueString(id.get(), "5"));
    EXPECT_EQ(last_report().code, AO_NOT_IMPLEMENTED);
    // A null text is refused and the earlier -42 stays, whereas a null given to GEN_SetValue
    // stores zero.
    EXPECT_FALSE(GEN_SetValueString(l.get(), nullptr));
    EXPECT_EQ(*static_cast<int32_t *>(GEN_GetValue(l.get())), -42);
}

// A real change of type starts over with the empty value of the new type and no format, while the
// unit remains. Setting the type the Generic already has changes nothing.
TEST_F(GenericValue, SetDataTypeDropsValueAndFormatButKeepsUnitAndPrintText)
{
    const int32_t v = 12;
    GenericPtr g = make(DT_LONG, &v, "%5d");
    ASSERT_TRUE(GEN_SetUnitId(g.get(), 3, 0));
    const char *printed = GEN_StrPrint(g.get());
    // "%5d" pads 12 to five characters, hence the three blanks.
    ASSERT_STREQ(printed, "   12");

    EXPECT_TRUE(GEN_SetDataType(g.get(), DT_LONG));
    EXPECT_STREQ(GEN_GetFormat(g.get()), "%5d");
    EXPECT_EQ(*static_cast<int32_t *>(GEN_GetValue(g.get())), 12);

    // The old format would not fit a double, so it goes with the type. The 12 is not converted
    // either: the new value is 0.0.
    EXPECT_TRUE(GEN_SetDataTypeByName(g.get(), "DT_DOUBLE"));
    EXPECT_EQ(GEN_GetDataType(g.get()), DT_DOUBLE);
    EXPECT_STREQ(GEN_GetDataTypeName(g.get()), "DT_DOUBLE");
    EXPECT_EQ(GEN_GetFormat(g.get()), nullptr);
    EXPECT_EQ(*static_cast<double *>(GEN_GetValue(g.get())), 0.0);
    EXPECT_EQ(GEN_GetUnitId(g.get()).low, 3u);

    ASSERT_TRUE(GEN_SetDataType(g.get(), DT_STRING));
    ASSERT_TRUE(GEN_SetValue(g.get(), "x"));
    ASSERT_TRUE(GEN_SetDataType(g.get(), DT_LONG));  // the text is freed (sanitizer)
    EXPECT_EQ(*static_cast<int32_t *>(GEN_GetValue(g.get())), 0);

    // A null name is refused before anything is dropped, so the type stays as it was.
    EXPECT_FALSE(GEN_SetDataTypeByName(g.get(), nullptr));
    EXPECT_EQ(GEN_GetDataType(g.get()), DT_LONG);
}

// A format later meets exactly one value of the Generic's type, so it must hold exactly one
// conversion and that conversion must suit the type. Text around it, as in "%d items", is allowed.
TEST_F(GenericValue, FormatsThatDoNotFitTheDataTypeAreRefused)
{
    const int32_t v = 1;
    GenericPtr g = make(DT_LONG, &v, "%d items");
    ASSERT_STREQ(GEN_GetFormat(g.get()), "%d items");

    // In order: a text conversion for a number, %n which writes through a pointer, two
    // conversions, a width that takes an argument of its own, a floating point conversion, and
    // none at all.
    for (const char *bad : {"%s", "%d%n", "%d %d", "%*d", "%f", "no conversion"}) {
        SCOPED_TRACE(bad);
        ERR_Reset();
        EXPECT_FALSE(GEN_SetFormat(g.get(), bad));
        const Reported r = last_report();
        EXPECT_EQ(r.code, AO_WRONG_ARGUMENTS);
        EXPECT_EQ(r.parameter, std::string("Format \"") + bad + "\" does not fit datatype DT_LONG");
        // A refused format must leave the earlier one in place.
        EXPECT_STREQ(GEN_GetFormat(g.get()), "%d items");
    }
    // The length modifier l is accepted for DT_LONG, although its value has four bytes.
    EXPECT_TRUE(GEN_SetFormat(g.get(), "%+ld"));
    EXPECT_STREQ(GEN_GetFormat(g.get()), "%+ld");
    // The argument is the stored format itself, so it has to be copied before the old one is
    // freed.
    EXPECT_TRUE(GEN_SetFormat(g.get(), GEN_GetFormat(g.get())));  // its own text
    EXPECT_STREQ(GEN_GetFormat(g.get()), "%+ld");
    EXPECT_TRUE(GEN_SetFormat(g.get(), nullptr));
    EXPECT_EQ(GEN_GetFormat(g.get()), nullptr);

    // Creation leaves a bad format out and keeps the value.
    ERR_Reset();
    // "%d" does not fit a text. Creation still succeeds, so a caller who needs the format has to
    // check the report or GEN_GetFormat.
    GenericPtr s = make(DT_STRING, "abc", "%d");
    ASSERT_TRUE(s);
    EXPECT_EQ(last_report().code, AO_WRONG_ARGUMENTS);
    EXPECT_EQ(GEN_GetFormat(s.get()), nullptr);
    EXPECT_EQ(text_of(s.get()), "abc");
}

// A value struct is a loose view of a value: type, count and pointer. The setter takes over the
// type along with a copy of the value, and it has to cope with a struct that points into the very
// Generic it sets.
TEST_F(GenericValue, ValueStructsCarryTypeAndValueBetweenGenerics)
{
    const char *source = "payload";
    GenericPtr from = make(DT_STRING, source);
    ValueStruct *vs = GEN_GetValueStruct(from.get());
    ASSERT_TRUE(vs);
    EXPECT_EQ(vs->dataType, DT_STRING);
    EXPECT_EQ(vs->count, 1);
    // The struct points at the Generic's own value instead of a copy, so it can be used as long as
    // that value stays in place. The caller frees the struct alone.
    EXPECT_EQ(vs->values, GEN_GetValue(from.get()));
    // "payload" has seven letters, and the terminator makes eight.
    EXPECT_EQ(GEN_TypeToSizeFromStruct(vs), 8);

    const double d = 1.0;
    GenericPtr to = make(DT_DOUBLE, &d, "%.2f");
    // The target starts as a double with a format, so this call has to replace the type as well as
    // the value.
    ASSERT_TRUE(GEN_SetValueStruct(to.get(), vs));
    EXPECT_EQ(GEN_GetDataType(to.get()), DT_STRING);
    EXPECT_EQ(text_of(to.get()), "payload");
    EXPECT_NE(GEN_GetValue(to.get()), GEN_GetValue(from.get()));
    std::free(vs);

    // A Generic holds one value, so a struct with count 0 or 2 is refused before the target is
    // touched; the text "payload" is checked after the loop.
    for (int32_t count : {0, 2}) {
        ValueStruct wrong{DT_LONG, count, const_cast<double *>(&d)};
        ERR_Reset();
        EXPECT_FALSE(GEN_SetValueStruct(to.get(), &wrong));
        EXPECT_EQ(last_report().code, AO_WRONG_ARGUMENTS);
        EXPECT_EQ(last_report().parameter, "GEN_SetValueStruct");
    }
    ERR_Reset();
    EXPECT_FALSE(GEN_SetValueStruct(to.get(), nullptr));
    EXPECT_EQ(last_report().code, AO_WRONG_ARGUMENTS);
    EXPECT_EQ(text_of(to.get()), "payload");

    // Its own text: the same pointer, the type may change between the text types.
    ValueStruct own{DT_DATE, 1, GEN_GetValue(to.get())};
    ERR_Reset();
    EXPECT_TRUE(GEN_SetValueStruct(to.get(), &own));
    EXPECT_EQ(last_report().code, AO_IS_SAME_POINTER);
    EXPECT_EQ(GEN_GetDataType(to.get()), DT_DATE);
    EXPECT_EQ(text_of(to.get()), "payload");

    // Its own byte string is read before the old value goes.
    unsigned char data[] = {5, 6, 7};
    ByteStream bs{3, data};
    GenericPtr b = make(DT_BYTESTR, &bs);
    // The struct points at the Generic's own record; freeing the old value first would leave
    // nothing to copy from.
    ValueStruct self{DT_BYTESTR, 1, GEN_GetValue(b.get())};
    ASSERT_TRUE(GEN_SetValueStruct(b.get(), &self));
    EXPECT_EQ(bytes_of(stream_of(b.get()).stream, 3), (Bytes{5, 6, 7}));

    // A struct without values sets the empty value of its type.
    ValueStruct empty{DT_LONG, 1, nullptr};
    // The Generic was a byte string until now, so the old bytes are dropped and the value becomes
    // a long of 0.
    ASSERT_TRUE(GEN_SetValueStruct(b.get(), &empty));
    EXPECT_EQ(GEN_GetDataType(b.get()), DT_LONG);
    EXPECT_EQ(*static_cast<int32_t *>(GEN_GetValue(b.get())), 0);

    // A type without a rule: warning by name, the type has changed.
    const int32_t e = 3;
    // The call returns true and the type is already DT_ENUM, but the value 3 is not taken over;
    // the warning is the sign of that.
    ValueStruct enumStruct{DT_ENUM, 1, const_cast<int32_t *>(&e)};
    ERR_Reset();
    EXPECT_TRUE(GEN_SetValueStruct(b.get(), &enumStruct));
    EXPECT_EQ(last_report().code, AO_NOT_IMPLEMENTED);
    EXPECT_EQ(last_report().parameter, "Datatype DT_ENUM");
    EXPECT_EQ(GEN_GetDataType(b.get()), DT_ENUM);

    ERR_Reset();
    EXPECT_EQ(GEN_TypeToSizeFromStruct(nullptr), 0);
    EXPECT_EQ(last_report().code, AO_WRONG_ARGUMENTS);
    EXPECT_EQ(last_report().parameter, "GEN_TypeToSizeFromStruct");
}

// The size follows from the type alone except for texts and external references, which have to be
// measured and therefore give 0 for a null value.
TEST_F(GenericValue, TypeToSizeByDataType)
{
    // Measuring stops after the third terminator: 3 + 2 + 4 = 9. The text behind it shows that the
    // count does not run on.
    const char packed[] = "ab\0c\0def\0ignored";
    struct Case {
        DataType type;
        const void *value;
        int32_t size;
        // Size 0 alone does not tell an unsupported type from an absent text. DT_UNKNOWN gives 0
        // without a warning here, although creating a Generic of that type does warn.
        bool warns;
    };
    const Case cases[] = {
        {DT_UNKNOWN, nullptr, 0, false},
        {DT_STRING, "abc", 4, false},
        {DT_DATE, nullptr, 0, false},
        {DT_SHORT, nullptr, 2, false},
        {DT_FLOAT, nullptr, 4, false},
        {DT_BOOLEAN, nullptr, 1, false},
        {DT_BYTE, nullptr, 1, false},
        {DT_LONG, nullptr, 4, false},
        {DT_DOUBLE, nullptr, 8, false},
        {DT_LONGLONG, nullptr, 8, false},
        {DT_ID, nullptr, 0, true},
        {DT_BYTESTR, nullptr, static_cast<int32_t>(sizeof(ByteStream)), false},
        {DT_BLOB, nullptr, static_cast<int32_t>(sizeof(BlobRecord)), false},
        {DT_COMPLEX, nullptr, 8, false},
        {DT_DCOMPLEX, nullptr, 16, false},
        {DT_EXTERNALREFERENCE, packed, 9, false},
        {DT_EXTERNALREFERENCE, nullptr, 0, false},
        {DT_ENUM, nullptr, 4, false},
        {DS_DOUBLE, nullptr, 0, true},
        {77, nullptr, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        ERR_Reset();
        EXPECT_EQ(GEN_TypeToSize(c.type, c.value), c.size);
        // ERR_isOccured is true for a warning too, so rows without one must leave no report at
        // all.
        EXPECT_EQ(ERR_isOccured() != 0, c.warns);
        if (c.warns) {
            EXPECT_EQ(last_report().code, AO_NOT_IMPLEMENTED);
        }
    }
    ERR_Reset();
    GEN_TypeToSize(DT_ID, nullptr);
    EXPECT_EQ(last_report().parameter, "Datatype DT_ID");
}

// Texts, byte strings and blobs give -1, 0 or 1 by order. Numbers merely give 0 for equal and 1
// for different, so the result cannot be used to sort them. Different types give the difference of
// their type numbers.
TEST_F(GenericValue, CompareByDataType)
{
    const double nan = std::nan("");
    // 0xFF is less than 0x01 when read as a signed character, so these two arrays reveal a
    // comparison that is not done on unsigned bytes.
    unsigned char low[] = {0x01, 0x02}, high[] = {0xFF, 0x02};
    ByteStream bLow{2, low}, bHigh{2, high}, bShort{1, low};
    char h1[] = "a", h2[] = "b";
    // Each blob differs from blobA in one part: the header text, the bytes or the header length.
    // The length 2 of blobLonger survives because GEN_Create keeps the length it is given.
    BlobRecord blobA{1, h1, 2, low}, blobB{1, h2, 2, low}, blobBytes{1, h1, 2, high}, blobLonger{2, h1, 2, low};
    const IvrelComplex c1{1.0f, 2.0f}, c2{1.0f, 3.0f};
    // The low words are equal, so a comparison that looked at them alone would call the two equal.
    const T_LONGLONG ll1{1, 2}, ll2{1, 3};
    const int32_t three = 3, five = 5;
    const double dthree = 3.0, one = 1.0;
    struct Case {
        const char *name;
        DataType typeA;
        const void *a;
        DataType typeB;
        const void *b;
        int32_t expected;
    };
    const Case cases[] = {
        {"3 vs 5 unordered", DT_LONG, &three, DT_LONG, &five, 1},
        {"5 vs 3 unordered", DT_LONG, &five, DT_LONG, &three, 1},
        {"equal longs", DT_LONG, &five, DT_LONG, &five, 0},
        {"long vs double", DT_LONG, &three, DT_DOUBLE, &dthree, DT_LONG - DT_DOUBLE},
        {"NaN counts as equal", DT_DOUBLE, &nan, DT_DOUBLE, &one, 0},
        {"different doubles", DT_DOUBLE, &dthree, DT_DOUBLE, &one, 1},
        {"texts ordered", DT_STRING, "apple", DT_STRING, "banana", -1},
        {"texts reversed", DT_STRING, "banana", DT_STRING, "apple", 1},
        {"absent text as empty", DT_DATE, nullptr, DT_DATE, "", 0},
        {"longlong high word", DT_LONGLONG, &ll1, DT_LONGLONG, &ll2, 1},
        {"complex imaginary part", DT_COMPLEX, &c1, DT_COMPLEX, &c2, 1},
        {"bytes unsigned order", DT_BYTESTR, &bLow, DT_BYTESTR, &bHigh, -1},
        {"bytes reversed", DT_BYTESTR, &bHigh, DT_BYTESTR, &bLow, 1},
        {"bytes of other length", DT_BYTESTR, &bLow, DT_BYTESTR, &bShort, 1},
        {"equal bytes", DT_BYTESTR, &bLow, DT_BYTESTR, &bLow, 0},
        {"blob headers", DT_BLOB, &blobB, DT_BLOB, &blobA, 1},
        {"blob header lengths", DT_BLOB, &blobA, DT_BLOB, &blobLonger, 1},
        {"blob bytes", DT_BLOB, &blobA, DT_BLOB, &blobBytes, -1},
        {"equal blobs", DT_BLOB, &blobA, DT_BLOB, &blobA, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Two Generics are made even where a row names the same source twice, so equality has to
        // come from the contents and not from a shared pointer.
        GenericPtr a = make(c.typeA, c.a), b = make(c.typeB, c.b);
        EXPECT_EQ(GEN_Compare(a.get(), b.get()), c.expected);
    }
    // No order rule: a warning and "equal".
    GenericPtr e1 = make(DT_ENUM, &three), e2 = make(DT_ENUM, &five);
    // 3 and 5 differ but compare as equal, so a result of 0 for such a type has to be read
    // together with the warning.
    ERR_Reset();
    EXPECT_EQ(GEN_Compare(e1.get(), e2.get()), 0);
    EXPECT_EQ(last_report().code, AO_NOT_IMPLEMENTED);
    EXPECT_EQ(last_report().parameter, "Datatype DT_ENUM");
}

// Mode 0 compares exactly, mode 1 ignores case and mode 2 takes the text as a pattern with
// wildcards. The value -999 means that no comparison took place.
TEST_F(GenericValue, CompareStringWithModes)
{
    GenericPtr name = make(DT_STRING, "Engine_Speed");
    GenericPtr date = make(DT_DATE, "20240101");
    // This Generic has no text. It equals a null text and matches the pattern "*", but comparing
    // it with a real text is an error.
    GenericPtr none = make(DT_STRING);
    const int32_t v = 1;
    GenericPtr number = make(DT_LONG, &v);
    struct Case {
        Generic *g;
        const char *text;
        int32_t mode;
        int32_t expected;
    };
    const Case cases[] = {
        {name.get(), "Engine_Speed", 0, 0}, {name.get(), "engine_speed", 1, 0}, {name.get(), "Engine*", 2, 0},
        {name.get(), nullptr, 0, -999},     {date.get(), "20240101", 0, -999},  // only strings compare with a text
        {number.get(), "1", 0, -999},       {none.get(), nullptr, 0, 0},        {none.get(), "*", 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "<none>");
        ERR_Reset();
        EXPECT_EQ(GEN_CompareString(c.g, c.text, c.mode), c.expected);
        // Even the rows with -999 leave no report: a null text or a Generic of another type is
        // answered by the return value alone.
        EXPECT_FALSE(ERR_isOccured());
    }
    EXPECT_NE(GEN_CompareString(name.get(), "engine_speed", 0), 0);
    ERR_Reset();
    // This -999 does come with an error, because the Generic is a string but has no value to
    // compare.
    EXPECT_EQ(GEN_CompareString(none.get(), "x", 0), -999);
    EXPECT_EQ(last_report().code, AO_NO_VALUE);
}

// The environment's unit conversion as the tests define it: from unit 1 to
// unit 2 factor 2 and offset 1; to unit 3 factor 1 and offset 0; no other.
int g_conversions = 0;
ivbool test_conversion(struct Environment *, T_LONGLONG from, T_LONGLONG to, double *factor, double *offset)
{
    // Counted before any check, so refused requests are included. When the function returns FALSE,
    // factor and offset are left unwritten and must not be used.
    ++g_conversions;
    // Both words of the unit are compared, since a unit that matches in the low word alone is a
    // different unit.
    if (from.low != 1 || from.high != 0)
        return FALSE;
    if (to.low == 2 && to.high == 0) {
        *factor = 2.0;
        *offset = 1.0;
        return TRUE;
    }
    if (to.low == 3 && to.high == 0) {
        *factor = 1.0;
        *offset = 0.0;
        return TRUE;
    }
    return FALSE;
}

// Passes test_conversion to a UnitConversion member, so the tests of this fixture need no real
// environment.
class GenericUnits : public GenericValue {
protected:
    void SetUp() override
    {
        GenericValue::SetUp();
        // The counter is global and would otherwise carry over from the test before.
        g_conversions = 0;
    }
    UnitConversion conversion_{test_conversion};
    // This is the fixture's own address and not an environment. It merely has to be non-null, and
    // nothing may read through it; test_conversion ignores the argument.
    struct Environment *env_ = reinterpret_cast<struct Environment *>(this);
};

// The new value is the old one times the factor plus the offset, rounded into the type the Generic
// already has. Value and unit change together, in place.
TEST_F(GenericUnits, ConvertsTheFourNumericTypesIntoTheTargetUnit)
{
    const int16_t s = 10;
    const float f = 1.5f;
    const int32_t l = -4;
    const double d = 0.25;
    GenericPtr gs = make(DT_SHORT, &s), gf = make(DT_FLOAT, &f), gl = make(DT_LONG, &l), gd = make(DT_DOUBLE, &d);
    for (Generic *g : {gs.get(), gf.get(), gl.get(), gd.get()}) {
        ASSERT_TRUE(GEN_SetUnitId(g, 1, 0));
        // The returned pointer is the Generic's own value, so the caller must not free it and the
        // value in the old unit is gone.
        EXPECT_EQ(GEN_GetValueInUnit(g, 2, 0, env_), GEN_GetValue(g));
        EXPECT_EQ(GEN_GetUnitId(g).low, 2u);
    }
    // With factor 2 and offset 1: 10 becomes 21, 1.5 becomes 4, -4 becomes -7 and 0.25 becomes
    // 1.5.
    EXPECT_EQ(*static_cast<int16_t *>(GEN_GetValue(gs.get())), 21);
    EXPECT_EQ(*static_cast<float *>(GEN_GetValue(gf.get())), 4.0f);
    EXPECT_EQ(*static_cast<int32_t *>(GEN_GetValue(gl.get())), -7);
    EXPECT_EQ(*static_cast<double *>(GEN_GetValue(gd.get())), 1.5);
}

// If the value is not converted, the unit must stay as well, or the Generic would claim a unit its
// number is not in.
TEST_F(GenericUnits, LeavesValueAndUnitAloneWithoutAConversion)
{
    const double d = 5.0;
    struct Case {
        const char *name;
        DataType type;
        uint32_t unit;  // the Generic's unit (0: none)
        uint32_t target;
        bool withEnvironment;
        // Four rows are settled before the environment is asked. The other two ask and then change
        // nothing; with factor 1 and offset 0 even the unit remains 1 and does not become 3.
        bool asks;  // the environment is asked
    };
    const Case cases[] = {
        {"no unit", DT_DOUBLE, 0, 2, true, false},          {"same unit", DT_DOUBLE, 1, 1, true, false},
        {"no environment", DT_DOUBLE, 1, 2, false, false},  {"no conversion found", DT_DOUBLE, 1, 9, true, true},
        {"factor 1 offset 0", DT_DOUBLE, 1, 3, true, true}, {"not a numeric type", DT_LONGLONG, 1, 2, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row expects its own count of 0 or 1, so the counter starts again here.
        g_conversions = 0;
        GenericPtr g = make(c.type, &d);
        // The DT_LONGLONG row is made from the same eight bytes as the doubles, so one length
        // serves the whole table.
        const Bytes before = bytes_of(GEN_GetValue(g.get()), 8);
        ASSERT_TRUE(GEN_SetUnitId(g.get(), c.unit, 0));
        GEN_GetValueInUnit(g.get(), c.target, 0, c.withEnvironment ? env_ : nullptr);
        EXPECT_EQ(bytes_of(GEN_GetValue(g.get()), 8), before);
        EXPECT_EQ(GEN_GetUnitId(g.get()).low, c.unit);
        EXPECT_EQ(g_conversions, c.asks ? 1 : 0);
    }
}

// Without a replacement the conversion is the environment kind's: none while
// that kind registers no conversion, its own once it does.
TEST_F(GenericValue, UnitsConvertThroughTheEnvironmentKind)
{
    const double d = 0.25;
    GenericPtr g = make(DT_DOUBLE, &d);
    ASSERT_TRUE(GEN_SetUnitId(g.get(), 1, 0));
    auto *environment = reinterpret_cast<struct Environment *>(this);
    {
        // The block ends the lifetime of this kind before another one for the same object type is
        // set up below.
        kindtest::ScopedKind withoutConversion(ivrel::KindOps{.type = OBJ_ENVIRONMENT});
        GEN_GetValueInUnit(g.get(), 2, 0, environment);
    }
    EXPECT_EQ(*static_cast<double *>(GEN_GetValue(g.get())), 0.25);
    EXPECT_EQ(GEN_GetUnitId(g.get()).low, 1u);

    // The function of the kind takes an untyped object first, so a small adapter drops it and
    // passes the rest to test_conversion, which gives 0.25 * 2 + 1 = 1.5.
    kindtest::ScopedKind environments(ivrel::KindOps{
        .type = OBJ_ENVIRONMENT,
        .unit_convert = [](void *, T_LONGLONG from, T_LONGLONG to, double *factor,
                           double *offset) noexcept { return test_conversion(nullptr, from, to, factor, offset); },
    });
    GEN_GetValueInUnit(g.get(), 2, 0, environment);
    EXPECT_EQ(*static_cast<double *>(GEN_GetValue(g.get())), 1.5);
    EXPECT_EQ(GEN_GetUnitId(g.get()).low, 2u);
}

}  // namespace

}  // namespace generic_value_test
