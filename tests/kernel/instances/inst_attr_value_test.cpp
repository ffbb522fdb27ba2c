// Values of instance attributes: the value cell of every data type, the
// count protocol of sequences, data type changes, values as structs and
// texts, comparisons, printing (a password's value never shown), cards, the
// release rule with targets, copies and the unit kept on an attribute.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "instance_fixture.h"
#include "instances/inst_attr.h"
#include "instances/inst_elem.h"
#include "ivrel_appl_attr.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_enum_def.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_attr_target.h"
#include "ivrel_inst_elem.h"
#include "ivrel_stream.h"
#include "ivrel_string_list.h"
#include "ivrel_thread.h"
#include "support/test_support.h"

namespace inst_attr_value_test {

namespace {

using namespace ivtest;

int32_t references(void *object) { return static_cast<ObjectHeader *>(object)->refCount; }

// An attribute proper of the type, without application attribute.
InstAttr *typed(const char *name, DataType type)
{
    InstAttr *attribute = IA_Create(name, nullptr);
    EXPECT_TRUE(IA_SetDataType(attribute, type));
    return attribute;
}

class InstAttrValueTest : public KernelTest {
protected:
    void TearDown() override
    {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            releaseRef(*it);
    }
    // An application attribute of the type, with a base attribute when one
    // is named.
    ApplAttr *appl(const char *name, DataType type, const char *baseName = nullptr)
    {
        BaseAttr *base = nullptr;
        if (baseName) {
            base = BA_Create(baseName);
            made_.push_back(base);
        }
        ApplAttr *a = AA_Create(name, base);
        made_.push_back(a);
        EXPECT_TRUE(AA_SetDataType(a, type));
        return a;
    }
    std::vector<void *> made_;
};

// Every scalar type lies whole in the value cell and comes back through the
// value pointer as it was given: the 32-byte blob record and the two
// doubles of a complex value are not cut.
TEST_F(InstAttrValueTest, EveryScalarTypeComesBackWhole)
{
    static_assert(sizeof(InstAttrValue) >= sizeof(BlobRecord));
    unsigned char bytes[] = {1, 2, 0, 4};
    char header[] = "head";
    const int16_t shortValue = -7;
    const float floatValue = 1.5f;
    const uint8_t byteValue = 200;
    const int32_t longValue = -123456;
    const double doubleValue = 2.25;
    const int64_t longlongValue = 0x123456789abcLL;
    const float complexValue[2] = {1.0f, -2.0f};
    const double dcomplexValue[2] = {3.5, -4.5};
    const ByteStream byteString{4, bytes};
    const BlobRecord blob{5, header, 4, bytes};
    struct Case {
        DataType type;
        const void *value;
        size_t size;
    } const cases[] = {
        {DT_SHORT, &shortValue, sizeof shortValue},      {DT_FLOAT, &floatValue, sizeof floatValue},
        {DT_BYTE, &byteValue, sizeof byteValue},         {DT_BOOLEAN, &byteValue, sizeof byteValue},
        {DT_LONG, &longValue, sizeof longValue},         {DT_ENUM, &longValue, sizeof longValue},
        {DT_DOUBLE, &doubleValue, sizeof doubleValue},   {DT_LONGLONG, &longlongValue, sizeof longlongValue},
        {DT_COMPLEX, complexValue, sizeof complexValue}, {DT_DCOMPLEX, dcomplexValue, sizeof dcomplexValue},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(DataTypeToName(c.type));
        InstAttr *attribute = typed("A", c.type);
        EXPECT_TRUE(IA_SetValue(attribute, c.value));
        EXPECT_EQ(std::memcmp(IA_GetValue(attribute), c.value, c.size), 0);
        EXPECT_EQ(IA_GetFlag(attribute), 15);
        EXPECT_TRUE(IA_IsLoaded(attribute));
        // No value stores 0.
        EXPECT_TRUE(IA_SetValue(attribute, nullptr));
        const Bytes zero(c.size, 0);
        EXPECT_EQ(bytes_of(IA_GetValue(attribute), c.size), zero);
        releaseRef(attribute);
    }
    InstAttr *bytesAttr = typed("B", DT_BYTESTR);
    ASSERT_TRUE(IA_SetValue(bytesAttr, &byteString));
    const auto *storedBytes = static_cast<const ByteStream *>(IA_GetValue(bytesAttr));
    EXPECT_EQ(storedBytes->length, 4);
    EXPECT_NE(storedBytes->stream, bytes) << "the attribute keeps a copy";
    EXPECT_EQ(bytes_of(storedBytes->stream, 4), bytes_of(bytes, 4));
    releaseRef(bytesAttr);
    InstAttr *blobAttr = typed("C", DT_BLOB);
    ASSERT_TRUE(IA_SetValue(blobAttr, &blob));
    const auto *storedBlob = static_cast<const BlobRecord *>(IA_GetValue(blobAttr));
    EXPECT_EQ(storedBlob->headerLength, 5);
    EXPECT_STREQ(storedBlob->header, "head");
    EXPECT_NE(storedBlob->header, header);
    EXPECT_EQ(storedBlob->valueLength, 4);
    EXPECT_EQ(bytes_of(storedBlob->values, 4), bytes_of(bytes, 4));
    releaseRef(blobAttr);
    InstAttr *text = typed("D", DT_STRING);
    EXPECT_TRUE(IA_SetValue(text, nullptr));
    EXPECT_STREQ(static_cast<const char *>(IA_GetValue(text)), "");
    releaseRef(text);
}

// The C interface sets count, type and values in that order: the data type
// keeps the count, and the values are copied by exactly that count, also
// when it shrinks.  The kernel's own writers take the count from their data.
TEST_F(InstAttrValueTest, SequenceValuesAreCopiedByTheCountSetFirst)
{
    const int32_t values[] = {10, 20, 30, 40};
    InstAttr *attribute = IA_Create("Seq", nullptr);
    EXPECT_TRUE(IA_SetLength(attribute, 3));
    EXPECT_TRUE(IA_SetDataType(attribute, DS_LONG));
    EXPECT_EQ(IA_GetLength(attribute), 3);
    ASSERT_TRUE(IA_SetValue(attribute, values));
    EXPECT_EQ(bytes_of(IA_GetValue(attribute), 3 * sizeof(int32_t)), bytes_of(values, 3 * sizeof(int32_t)));
    EXPECT_EQ(take(IA_GetValueString(attribute)), "10, 20, 30");

    EXPECT_TRUE(IA_SetLength(attribute, 1));
    ASSERT_TRUE(IA_SetValue(attribute, values + 3));
    EXPECT_EQ(*static_cast<const int32_t *>(IA_GetValue(attribute)), 40);
    EXPECT_EQ(take(IA_GetValueString(attribute)), "40");

    // A struct brings its own count, whatever was set before.
    EXPECT_TRUE(IA_SetLength(attribute, 1));
    const ValueStruct four{DS_LONG, 4, const_cast<int32_t *>(values)};
    ASSERT_TRUE(IA_SetValueStruct(attribute, &four));
    EXPECT_EQ(IA_GetLength(attribute), 4);
    EXPECT_EQ(bytes_of(IA_GetValue(attribute), sizeof values), bytes_of(values, sizeof values));
    // A text brings its count too.
    EXPECT_TRUE(IA_SetLength(attribute, 9));
    ASSERT_TRUE(IA_SetValueString(attribute, "5 6"));
    EXPECT_EQ(IA_GetLength(attribute), 2);
    EXPECT_EQ(take(IA_GetValueString(attribute)), "5, 6");
    // A copy holds the same values by the source's count.
    InstAttr *copy = IA_Copy(attribute);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(IA_GetLength(copy), 2);
    EXPECT_NE(IA_GetValue(copy), IA_GetValue(attribute));
    EXPECT_EQ(IA_Compare(copy, attribute), 0);
    releaseRef(copy);
    // No values: no buffer and count 0, shown as "0".
    EXPECT_TRUE(IA_SetValue(attribute, nullptr));
    EXPECT_EQ(IA_GetLength(attribute), 0);
    EXPECT_EQ(take(IA_GetValueString(attribute)), "0");
    releaseRef(attribute);
    EXPECT_FALSE(ERR_isOccured()) << last_report();
}

// A count set on a single-value type (the C interface sets the count
// before the type and the value) does not make the cell's word an address:
// every reader still finds the one value in the cell, and a struct or a
// value in a unit carries that one value.
TEST_F(InstAttrValueTest, SingleValueTypesIgnoreTheCountSet)
{
    const double two = 2.5;
    const int32_t seven = 7;
    const struct Case {
        DataType type;
        const void *value;
        size_t size;
        const char *text;
    } cases[] = {
        {DT_DOUBLE, &two, sizeof two, "2.500000000000"},
        {DT_LONG, &seven, sizeof seven, "7"},
        {DT_STRING, "abc", 4, "abc"},
    };
    for (const Case &c : cases) {
        for (const int32_t count : {0, 3}) {
            SCOPED_TRACE(std::string(DataTypeToName(c.type)) + " count " + std::to_string(count));
            InstAttr *attribute = typed("A", c.type);
            ASSERT_TRUE(IA_SetLength(attribute, count));
            ASSERT_TRUE(IA_SetValue(attribute, c.value));
            EXPECT_EQ(IA_GetLength(attribute), count) << "the count stays as set";
            EXPECT_EQ(bytes_of(IA_GetValue(attribute), c.size), bytes_of(c.value, c.size));
            EXPECT_EQ(take(IA_GetValueString(attribute)), c.text);
            ValueStruct *got = IA_GetValueStruct(attribute);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->count, 1);
            EXPECT_EQ(got->values, IA_GetValue(attribute));
            std::free(got);
            void *copy = IA_GetValueInUnit(attribute, T_LONGLONG{});
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(bytes_of(copy, c.size), bytes_of(c.value, c.size));
            std::free(copy);
            InstAttr *twin = IA_Copy(attribute);
            ASSERT_NE(twin, nullptr);
            EXPECT_EQ(IA_Compare(twin, attribute), 0);
            releaseRef(twin);
            releaseRef(attribute);
        }
    }
}

// A count raised above the values a sequence holds (the C interface sets the
// count before the data) promises no more values: until new data arrive,
// every reader takes the values the buffer holds and no byte past it, and
// the count stays as set.  Own data written again keep what they are.
TEST_F(InstAttrValueTest, ACountAboveTheHeldValuesReadsOnlyThoseHeld)
{
    const char texts[] = "ab\0c\0def";
    const char references9[] = "d1\0m1\0u1\0d2\0m2\0u2\0d3\0m3\0u3";
    unsigned char bytes[3 * sizeof(uint32_t) + 3] = {};
    {
        unsigned char *out = bytes;
        for (const char *entry : {"x", "yz", ""}) {
            const auto length = static_cast<uint32_t>(std::strlen(entry));
            std::memcpy(out, &length, sizeof length);
            std::memcpy(out + sizeof length, entry, length);
            out += sizeof length + length;
        }
    }
    const int16_t shorts[] = {1, -2, 3};
    const float floats[] = {1.5f, 2.5f, -3.5f};
    const uint8_t flags[] = {1, 0, 1};
    const int32_t longs[] = {10, 20, 30};
    const double doubles[] = {0.25, 0.5, 0.75};
    const int64_t wide[] = {1, -1, 1LL << 40};
    const float complex[] = {1, 2, 3, 4, 5, 6};
    const double dcomplex[] = {1, 2, 3, 4, 5, 6};
    const struct Case {
        DataType type;
        const void *values;
        size_t size;
    } cases[] = {
        {DS_STRING, texts, sizeof texts},
        {DS_DATE, texts, sizeof texts},
        {DS_BYTESTR, bytes, sizeof bytes},
        {DT_EXTERNALREFERENCE, references9, sizeof references9},
        {DS_EXTERNALREFERENCE, references9, sizeof references9},
        {DS_SHORT, shorts, sizeof shorts},
        {DS_FLOAT, floats, sizeof floats},
        {DS_BOOLEAN, flags, sizeof flags},
        {DS_BYTE, flags, sizeof flags},
        {DS_LONG, longs, sizeof longs},
        {DS_ENUM, longs, sizeof longs},
        {DS_DOUBLE, doubles, sizeof doubles},
        {DS_LONGLONG, wide, sizeof wide},
        {DS_COMPLEX, complex, sizeof complex},
        {DS_DCOMPLEX, dcomplex, sizeof dcomplex},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(DataTypeToName(c.type));
        InstAttr *attribute = typed("Seq", c.type);
        ASSERT_TRUE(IA_SetLength(attribute, 3));
        ASSERT_TRUE(IA_SetValue(attribute, c.values));
        const auto text = take(IA_GetValueString(attribute));
        ASSERT_TRUE(text.has_value() && !text->empty());

        for (const int32_t raised : {4, 1000}) {
            SCOPED_TRACE("count " + std::to_string(raised));
            ASSERT_TRUE(IA_SetLength(attribute, raised));
            EXPECT_EQ(IA_GetLength(attribute), raised) << "the count stays as set";
            EXPECT_EQ(take(IA_GetValueString(attribute)), text);
            ValueStruct *got = IA_GetValueStruct(attribute);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->count, 3);
            EXPECT_EQ(got->values, IA_GetValue(attribute));
            std::free(got);
            void *inUnit = IA_GetValueInUnit(attribute, T_LONGLONG{});
            ASSERT_NE(inUnit, nullptr);
            EXPECT_EQ(bytes_of(inUnit, c.size), bytes_of(c.values, c.size));
            std::free(inUnit);
            InstAttr *twin = IA_Copy(attribute);
            ASSERT_NE(twin, nullptr);
            EXPECT_EQ(IA_GetLength(twin), raised);
            EXPECT_EQ(take(IA_GetValueString(twin)), text);
            EXPECT_EQ(IA_Compare(twin, attribute), 0) << last_report();
            releaseRef(twin);
            // The own buffer written again: still the three values.
            ASSERT_TRUE(IA_SetValue(attribute, IA_GetValue(attribute)));
            EXPECT_EQ(take(IA_GetValueString(attribute)), text);
        }
        // The same count on another attribute holding all of them differs.
        InstAttr *full = typed("Seq", c.type);
        ASSERT_TRUE(IA_SetLength(full, 3));
        ASSERT_TRUE(IA_SetValue(full, c.values));
        ERR_Reset();
        EXPECT_EQ(IA_Compare(full, attribute), 1) << "3 values set against a count of 1000";
        ERR_Reset();
        // New data by the count set first: all of them read again.
        ASSERT_TRUE(IA_SetLength(attribute, 2));
        ASSERT_TRUE(IA_SetValue(attribute, c.values));
        ASSERT_TRUE(IA_SetLength(full, 2));
        EXPECT_EQ(IA_Compare(full, attribute), 0) << last_report();
        releaseRef(full);
        releaseRef(attribute);
    }
    EXPECT_FALSE(ERR_isOccured()) << last_report();
}

// A data type without storage rule is refused whatever is given, also no
// value or no count.
TEST_F(InstAttrValueTest, TypesWithoutStorageAreRefused)
{
    const int64_t ids[] = {1, 2};
    for (const DataType type : {DT_UNKNOWN, DS_ID}) {
        for (const int32_t count : {0, 2}) {
            for (const void *value : {static_cast<const void *>(nullptr), static_cast<const void *>(ids)}) {
                SCOPED_TRACE(std::string(DataTypeToName(type)) + " count " + std::to_string(count) +
                             (value ? " with values" : " without"));
                InstAttr *attribute = typed("A", type);
                ASSERT_TRUE(IA_SetLength(attribute, count));
                ERR_Reset();
                EXPECT_FALSE(IA_SetValue(attribute, value));
                EXPECT_EQ(last_report(),
                          (Reported{AO_NOT_IMPLEMENTED, std::string("Datatype ") + DataTypeToName(type)}));
                EXPECT_EQ(IA_GetFlag(attribute), 0);
                EXPECT_FALSE(IA_IsLoaded(attribute));
                releaseRef(attribute);
            }
        }
    }
}

// A new data type drops the value but keeps the count; one that differs
// from the application attribute's type is refused with a warning and the
// type stays; an id attribute takes either width of id as its own type.
TEST_F(InstAttrValueTest, DataTypeFollowsTheApplicationAttribute)
{
    ApplAttr *name = appl("Name", DT_STRING);
    InstAttr *text = IA_Create(nullptr, name);
    ASSERT_TRUE(IA_SetValue(text, "kept"));
    ERR_Reset();
    EXPECT_TRUE(IA_SetDataType(text, DT_LONG));
    EXPECT_EQ(last_report(),
              (Reported{AOP_DT_MISMATCH, "Datatype of value for attribute Name dataType = 6 aaDataType = 1"}));
    EXPECT_EQ(IA_GetDataType(text), DT_STRING);
    EXPECT_STREQ(static_cast<const char *>(IA_GetValue(text)), "kept");
    EXPECT_STREQ(IA_GetDataTypeName(text), "DT_STRING");
    releaseRef(text);

    ApplAttr *id = appl("Id", DT_LONG, "id");
    InstAttr *idAttr = IA_Create(nullptr, id);
    const int32_t seventeen = 17;
    ASSERT_TRUE(IA_SetValue(idAttr, &seventeen));
    ERR_Reset();
    EXPECT_TRUE(IA_SetDataType(idAttr, DT_LONGLONG));
    EXPECT_FALSE(ERR_isOccured()) << last_report();
    EXPECT_EQ(IA_GetDataType(idAttr), DT_LONG);
    EXPECT_EQ(*static_cast<const int32_t *>(IA_GetValue(idAttr)), 0) << "the value is cleared";
    releaseRef(idAttr);

    // Without application attribute any type is taken; a heap value of the
    // old type is freed (the address sanitizer sees a leak otherwise).
    InstAttr *free = typed("Free", DT_STRING);
    ASSERT_TRUE(IA_SetValue(free, "text"));
    EXPECT_TRUE(IA_SetLength(free, 2));
    EXPECT_TRUE(IA_SetDataType(free, DS_DOUBLE));
    EXPECT_EQ(IA_GetDataType(free), DS_DOUBLE);
    EXPECT_EQ(IA_GetLength(free), 2);
    EXPECT_EQ(IA_GetValue(free), nullptr);
    releaseRef(free);
}

// A struct of another type than the application attribute's is refused and
// leaves the value; on an id attribute the other width of id is taken; a
// text longer than the attribute's length is refused; a struct that hands
// back the attribute's own text keeps it with a warning.
TEST_F(InstAttrValueTest, ValueStructsAreCheckedBeforeTheyAreStored)
{
    ApplAttr *value = appl("Value", DT_DOUBLE);
    InstAttr *attribute = IA_Create(nullptr, value);
    const double one = 1.0;
    ASSERT_TRUE(IA_SetValue(attribute, &one));
    const int32_t two = 2;
    const ValueStruct wrong{DT_LONG, 1, const_cast<int32_t *>(&two)};
    ERR_Reset();
    EXPECT_FALSE(IA_SetValueStruct(attribute, &wrong));
    EXPECT_EQ(
        last_report(),
        (Reported{AOP_DT_MISMATCH,
                  "Datatype of value for attribute Value, attribute datatype = DT_DOUBLE value datatype = DT_LONG"}));
    EXPECT_EQ(*static_cast<const double *>(IA_GetValue(attribute)), 1.0);
    ValueStruct *got = IA_GetValueStruct(attribute);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->dataType, DT_DOUBLE);
    EXPECT_EQ(got->count, 1);
    EXPECT_EQ(got->values, IA_GetValue(attribute));
    std::free(got);
    releaseRef(attribute);

    ApplAttr *id = appl("Id", DT_LONG, "id");
    InstAttr *idAttr = IA_Create(nullptr, id);
    const T_LONGLONG narrow{0x11223344u, 0};
    const ValueStruct longlong{DT_LONGLONG, 1, const_cast<T_LONGLONG *>(&narrow)};
    EXPECT_TRUE(IA_SetValueStruct(idAttr, &longlong));
    EXPECT_EQ(IA_GetDataType(idAttr), DT_LONG);
    EXPECT_EQ(*static_cast<const uint32_t *>(IA_GetValue(idAttr)), 0x11223344u);
    // An id beyond 32 bits is no 32-bit id: cut to its low word it would
    // name another instance.
    const T_LONGLONG wide{0x11223344u, 0x55u};
    const ValueStruct tooWide{DT_LONGLONG, 1, const_cast<T_LONGLONG *>(&wide)};
    ERR_Reset();
    EXPECT_FALSE(IA_SetValueStruct(idAttr, &tooWide));
    EXPECT_EQ(last_report(), (Reported{AO_BAD_PARAMETER, "Id 365359674180 of attribute Id beyond 32 bits"}));
    releaseRef(idAttr);

    // An enumeration number must name an item: by the value pointer, by a
    // struct, one value or a sequence.
    ApplAttr *status = appl("Status", DT_ENUM);
    EnumDef *items = ED_Create("states");
    ASSERT_TRUE(ED_AddItemValue(items, "planned", 0));
    ASSERT_TRUE(ED_AddItemValue(items, "done", 3));
    ASSERT_TRUE(AA_SetEnumDef(status, items));
    releaseRef(items);
    InstAttr *statusAttr = IA_Create(nullptr, status);
    ASSERT_TRUE(IA_SetDataType(statusAttr, DT_ENUM));
    const int32_t done = 3, none = 2147483647, below = -1;
    EXPECT_TRUE(IA_SetValue(statusAttr, &done));
    for (const int32_t *bad : {&none, &below}) {
        ERR_Reset();
        EXPECT_FALSE(IA_SetValue(statusAttr, bad));
        EXPECT_EQ(last_report(), (Reported{AO_BAD_PARAMETER, "Value " + std::to_string(*bad) +
                                                                 " of attribute Status names no item of "
                                                                 "enumeration states"}));
        const ValueStruct one{DT_ENUM, 1, const_cast<int32_t *>(bad)};
        EXPECT_FALSE(IA_SetValueStruct(statusAttr, &one));
        EXPECT_EQ(*static_cast<const int32_t *>(IA_GetValue(statusAttr)), 3);
    }
    releaseRef(statusAttr);
    ApplAttr *statuses = appl("Statuses", DS_ENUM);
    items = ED_Create("states");
    ASSERT_TRUE(ED_AddItemValue(items, "planned", 0));
    ASSERT_TRUE(AA_SetEnumDef(statuses, items));
    releaseRef(items);
    InstAttr *statusesAttr = IA_Create(nullptr, statuses);
    ASSERT_TRUE(IA_SetDataType(statusesAttr, DS_ENUM));
    const int32_t mixed[] = {0, 7};
    const ValueStruct many{DS_ENUM, 2, const_cast<int32_t *>(mixed)};
    ERR_Reset();
    EXPECT_FALSE(IA_SetValueStruct(statusesAttr, &many));
    EXPECT_EQ(last_report().code, AO_BAD_PARAMETER);
    ASSERT_TRUE(IA_SetLength(statusesAttr, 2));
    EXPECT_FALSE(IA_SetValue(statusesAttr, mixed));
    EXPECT_EQ(IA_GetFlag(statusesAttr), 0) << "nothing stored";
    releaseRef(statusesAttr);

    ApplAttr *shortText = appl("Short", DT_STRING);
    AA_SetLength(shortText, 10);
    InstAttr *textAttr = IA_Create(nullptr, shortText);
    ASSERT_TRUE(IA_SetValue(textAttr, "0123456789"));
    ERR_Reset();
    EXPECT_FALSE(IA_SetValue(textAttr, "0123456789A"));
    EXPECT_EQ(ERR_GetLast(), AO_INVALID_LENGTH);
    const ValueStruct longText{DT_STRING, 1, const_cast<char *>("0123456789A")};
    EXPECT_FALSE(IA_SetValueStruct(textAttr, &longText));
    EXPECT_STREQ(static_cast<const char *>(IA_GetValue(textAttr)), "0123456789");
    // The attribute's own text handed back.
    const ValueStruct own{DT_STRING, 1, IA_GetValue(textAttr)};
    ERR_Reset();
    EXPECT_TRUE(IA_SetValueStruct(textAttr, &own));
    EXPECT_EQ(ERR_GetLast(), AO_IS_SAME_POINTER);
    EXPECT_STREQ(static_cast<const char *>(IA_GetValue(textAttr)), "0123456789");
    releaseRef(textAttr);

    // A blob handed back whole: the attribute keeps its blocks.
    InstAttr *blobAttr = typed("Blob", DT_BLOB);
    char header[] = "h";
    unsigned char bytes[] = {9, 8};
    const BlobRecord blob{2, header, 2, bytes};
    ASSERT_TRUE(IA_SetValue(blobAttr, &blob));
    ValueStruct *mine = IA_GetValueStruct(blobAttr);
    const BlobRecord before = *static_cast<const BlobRecord *>(IA_GetValue(blobAttr));
    ERR_Reset();
    EXPECT_TRUE(IA_SetValueStruct(blobAttr, mine));
    EXPECT_EQ(ERR_GetLast(), AO_IS_SAME_POINTER);
    std::free(mine);
    const BlobRecord after = *static_cast<const BlobRecord *>(IA_GetValue(blobAttr));
    EXPECT_EQ(after.header, before.header);
    EXPECT_EQ(after.values, before.values);
    EXPECT_EQ(after.valueLength, 2);
    releaseRef(blobAttr);
}

// Texts become values by the attribute's type: enumeration items, the
// names of representations and data types on their base attributes, parsed
// numbers; the enumeration text reads them back by name.
TEST_F(InstAttrValueTest, TextsNameAndParseValues)
{
    EnumDef *colours = ED_Create("colours");
    made_.push_back(colours);
    ASSERT_TRUE(ED_AddItemValue(colours, "red", 0));
    ASSERT_TRUE(ED_AddItemValue(colours, "green", 3));
    ApplAttr *colour = appl("Colour", DT_ENUM);
    ASSERT_TRUE(AA_SetEnumDef(colour, colours));
    ApplAttr *representation = appl("Representation", DT_LONG, "sequence_representation");
    ApplAttr *dataType = appl("Type", DT_LONG, "datatype");
    ApplAttr *number = appl("Number", DT_DOUBLE);
    struct Case {
        ApplAttr *applAttr;
        const char *text;
        int64_t stored;  // as the attribute's type
        const char *enumText;
    } const cases[] = {
        {colour, "green", 3, "green"},
        {representation, "implicit_linear", String2Sequence_representation("implicit_linear"), "implicit_linear"},
        {representation, "2", 2, Sequence_representation2String(2)},
        {dataType, "DT_DOUBLE", DT_DOUBLE, "DT_DOUBLE"},
        {number, "2.5", 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        InstAttr *attribute = IA_Create(nullptr, c.applAttr);
        ASSERT_TRUE(IA_SetValueString(attribute, c.text));
        if (IA_GetDataType(attribute) == DT_DOUBLE)
            EXPECT_EQ(*static_cast<const double *>(IA_GetValue(attribute)), 2.5);
        else
            EXPECT_EQ(*static_cast<const int32_t *>(IA_GetValue(attribute)), c.stored);
        // Without a name for the value, the value's own text.
        EXPECT_EQ(take(IA_GetValueEnumString(attribute)),
                  c.enumText ? std::string(c.enumText) : take(IA_GetValueString(attribute)).value());
        releaseRef(attribute);
    }
    // Texts that name nothing store nothing.
    InstAttr *badColour = IA_Create(nullptr, colour);
    ERR_Reset();
    EXPECT_FALSE(IA_SetValueString(badColour, "blue"));
    EXPECT_TRUE(ERR_isOccured());
    EXPECT_EQ(IA_GetFlag(badColour), 0);
    releaseRef(badColour);
    InstAttr *badNumber = IA_Create(nullptr, number);
    ERR_Reset();
    EXPECT_FALSE(IA_SetValueString(badNumber, nullptr));
    EXPECT_TRUE(ERR_isOccured());
    EXPECT_EQ(IA_GetFlag(badNumber), 0);
    releaseRef(badNumber);
}

// A text that is no value of the attribute's type, or names no item of its
// enumeration, is refused with the report that names the text and the
// attribute; the value, count and flags stay as they were.
TEST_F(InstAttrValueTest, TextsThatAreNoValueAreRefusedAndTheValueStays)
{
    EnumDef *grades = ED_Create("grades");
    made_.push_back(grades);
    ASSERT_TRUE(ED_AddItemValue(grades, "good", 1));
    ASSERT_TRUE(ED_AddItemValue(grades, "bad", 2));
    ApplAttr *grade = appl("Grade", DT_ENUM);
    ASSERT_TRUE(AA_SetEnumDef(grade, grades));
    struct Case {
        ApplAttr *applAttr;
        const char *good;  // stored first
        const char *bad;
    } const cases[] = {
        {appl("RatedPower", DT_DOUBLE), "2.5", "fast"},
        {appl("Power", DT_DOUBLE), "2.5", "2.5 kW"},
        {appl("Ratio", DT_FLOAT), "0.5", ""},
        {appl("Count", DT_LONG), "12", "12abc"},
        {appl("Small", DT_SHORT), "-3", "1.5"},
        {appl("Wide", DT_LONGLONG), "0x10", "0xzz"},
        {appl("Octet", DT_BYTE), "7", "seven"},
        {appl("Flag", DT_BOOLEAN), "TRUE", "yes"},
        {appl("Wave", DT_COMPLEX), "1 2", "1 2 3"},
        {appl("Counts", DS_LONG), "1 2 3", "4 x 6"},
        {appl("Ratios", DS_DOUBLE), "0.5 1.5", "0.5 fast"},
        {grade, "bad", "7"},      // a number that is no item's value
        {grade, "good", "goud"},  // a misspelt name
        {grade, "bad", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << AA_GetName(c.applAttr, TRUE) << " <" << (c.bad ? c.bad : "(none)") << ">");
        InstAttr *attribute = IA_Create(nullptr, c.applAttr);
        ASSERT_TRUE(IA_SetValueString(attribute, c.good));
        const std::string before = take(IA_GetValueString(attribute)).value_or("<null>");
        const int32_t count = IA_GetLength(attribute);
        IA_SetFlag(attribute, 3);  // flags the refusal must leave alone
        ERR_Reset();
        EXPECT_FALSE(IA_SetValueString(attribute, c.bad));
        EXPECT_EQ(ERR_GetLast(), AO_IMPLEMENTATION_PROBLEM);
        EXPECT_EQ(last_parameter(), std::string("Unable to convert the value <") + (c.bad ? c.bad : "") +
                                        "> for the attribute <" + AA_GetName(c.applAttr, TRUE) + ">");
        EXPECT_EQ(take(IA_GetValueString(attribute)).value_or("<null>"), before);
        EXPECT_EQ(IA_GetLength(attribute), count);
        EXPECT_EQ(IA_GetFlag(attribute), 3);
        releaseRef(attribute);
    }
}

// What a value prints as is read back as that value: booleans as TRUE and
// FALSE, an enumeration item by its number, complex values with their comma,
// number lists with their separators.
TEST_F(InstAttrValueTest, AValuesOwnTextIsReadBack)
{
    EnumDef *grades = ED_Create("grades");
    made_.push_back(grades);
    ASSERT_TRUE(ED_AddItemValue(grades, "good", 1));
    ASSERT_TRUE(ED_AddItemValue(grades, "bad", 2));
    ApplAttr *grade = appl("Grade", DT_ENUM);
    ASSERT_TRUE(AA_SetEnumDef(grade, grades));
    const uint8_t yes = 1;
    const int32_t bad = 2;
    const IvrelComplex wave{1.5f, -2.0f};
    const double ratio = -0.125;
    const int64_t wide = -5;
    struct Case {
        ApplAttr *applAttr;
        const void *value;
        size_t size;
        int32_t count;
    } const cases[] = {
        {appl("Flag", DT_BOOLEAN), &yes, sizeof yes, 1},    {grade, &bad, sizeof bad, 1},
        {appl("Wave", DT_COMPLEX), &wave, sizeof wave, 1},  {appl("Ratio", DT_DOUBLE), &ratio, sizeof ratio, 1},
        {appl("Wide", DT_LONGLONG), &wide, sizeof wide, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(AA_GetName(c.applAttr, TRUE));
        InstAttr *source = IA_Create(nullptr, c.applAttr);
        ASSERT_TRUE(IA_SetValue(source, c.value));
        const std::optional<std::string> text = take(IA_GetValueString(source));
        ASSERT_TRUE(text.has_value());
        InstAttr *copy = IA_Create(nullptr, c.applAttr);
        ASSERT_TRUE(IA_SetValueString(copy, text->c_str())) << *text;
        EXPECT_EQ(bytes_of(IA_GetValue(copy), c.size), bytes_of(c.value, c.size)) << *text;
        releaseRef(copy);
        releaseRef(source);
    }
    // Twelve numbers print over two lines, separated by commas.
    ApplAttr *counts = appl("Counts", DS_LONG);
    InstAttr *source = IA_Create(nullptr, counts);
    std::vector<int32_t> numbers;
    for (int32_t i = 0; i < 12; ++i)
        numbers.push_back(i * 7 - 20);
    ASSERT_TRUE(IA_SetLength(source, 12));
    ASSERT_TRUE(IA_SetValue(source, numbers.data()));
    const std::optional<std::string> text = take(IA_GetValueString(source));
    ASSERT_TRUE(text.has_value());
    InstAttr *copy = IA_Create(nullptr, counts);
    ASSERT_TRUE(IA_SetValueString(copy, text->c_str())) << *text;
    ASSERT_EQ(IA_GetLength(copy), 12);
    EXPECT_EQ(bytes_of(IA_GetValue(copy), 12 * sizeof(int32_t)), bytes_of(numbers.data(), 12 * sizeof(int32_t)));
    releaseRef(copy);
    releaseRef(source);
}

// The value comparison by type, and an undefined value that differs from
// every value.
TEST_F(InstAttrValueTest, ValuesCompareByTheirType)
{
    const int16_t s3 = 3, s5 = 5;
    const int32_t l1 = 1, lmin = INT32_MIN;
    const T_LONGLONG ll{1, 2}, llHigh{1, 3};
    const double d = 1.5, d2 = 2.5;
    struct Case {
        DataType type;
        const void *stored;
        const void *given;
        int32_t expected;
    } const cases[] = {
        {DT_SHORT, &s3, &s5, -2},        {DT_LONG, &lmin, &l1, INT32_MAX}, {DT_LONGLONG, &ll, &ll, 0},
        {DT_LONGLONG, &ll, &llHigh, -1}, {DT_DOUBLE, &d, &d, 0},           {DT_DOUBLE, &d, &d2, 1},
        {DT_STRING, "abc", "abd", -1},   {DT_STRING, "b", "a", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(DataTypeToName(c.type));
        InstAttr *attribute = typed("A", c.type);
        EXPECT_EQ(IA_CompareValue(attribute, c.given), 1) << "undefined";
        ASSERT_TRUE(IA_SetValue(attribute, c.stored));
        EXPECT_EQ(IA_CompareValue(attribute, c.given), c.expected);
        releaseRef(attribute);
    }
    InstAttr *blob = typed("B", DT_BLOB);
    ASSERT_TRUE(IA_SetValue(blob, nullptr));
    const FailingCall calls[] = {
        failing_call(
            "no value", [&] { return IA_CompareValue(blob, nullptr); }, -999, AO_WRONG_ARGUMENTS,
            "No value to compare"),
        failing_call(
            "blob", [&] { return IA_CompareValue(blob, &d); }, -999, AO_NOT_IMPLEMENTED, "Datatype: DT_BLOB"),
    };
    expect_failing_calls(calls);
    releaseRef(blob);
}

// Two attributes compare equal only when their values are: records,
// complex values, truth values and enumeration items by their contents, a
// missing text only with a missing text.
TEST_F(InstAttrValueTest, AttributesDifferByTheirValuesOfEveryType)
{
    unsigned char one[] = {1, 2, 3};
    unsigned char other[] = {1, 2, 4};
    char header[] = "head";
    char header2[] = "hear";
    const ByteStream bytes{3, one}, bytes2{3, other}, shorter{2, one};
    const BlobRecord blob{4, header, 3, one}, blobHeader{4, header2, 3, one}, blobBytes{4, header, 3, other};
    const float complex[2] = {1.0f, 2.0f}, complex2[2] = {1.0f, -2.0f};
    const double dcomplex[2] = {1.0, 2.0}, dcomplex2[2] = {3.0, 2.0};
    const uint8_t yes = 1, no = 0;
    const int32_t item = 3, item2 = 4;
    struct Case {
        DataType type;
        const void *first;
        const void *second;
    } const cases[] = {
        {DT_BYTESTR, &bytes, &bytes2}, {DT_BYTESTR, &bytes, &shorter},  {DT_BLOB, &blob, &blobHeader},
        {DT_BLOB, &blob, &blobBytes},  {DT_COMPLEX, complex, complex2}, {DT_DCOMPLEX, dcomplex, dcomplex2},
        {DT_BOOLEAN, &yes, &no},       {DT_ENUM, &item, &item2},        {DT_STRING, "abc", "abd"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(DataTypeToName(c.type));
        InstAttr *first = typed("A", c.type);
        InstAttr *second = typed("A", c.type);
        ASSERT_TRUE(IA_SetValue(first, c.first));
        ASSERT_TRUE(IA_SetValue(second, c.first));
        EXPECT_EQ(IA_Compare(first, second), 0) << last_report();
        ASSERT_TRUE(IA_SetValue(second, c.second));
        ERR_Reset();
        EXPECT_EQ(IA_Compare(first, second), 1);
        EXPECT_EQ(ERR_GetLast(), AO_FOUND_DIFFERENCE);
        releaseRef(first);
        releaseRef(second);
    }
    InstAttr *empty = typed("T", DT_STRING);
    InstAttr *text = typed("T", DT_STRING);
    ASSERT_TRUE(IA_SetValue(text, "abc"));
    EXPECT_EQ(IA_Compare(empty, text), 1) << "no text differs from a text";
    InstAttr *alsoEmpty = typed("T", DT_STRING);
    EXPECT_EQ(IA_Compare(empty, alsoEmpty), 0);
    releaseRef(alsoEmpty);
    releaseRef(text);
    releaseRef(empty);
}

// The print operation writes name and value; a password's value shows
// neither in the trace nor in the report of a comparison or a refused
// length.
TEST_F(InstAttrValueTest, PrintShowsTheValueButNeverAPassword)
{
    ApplAttr *plain = appl("Comment", DT_STRING);
    ApplAttr *secret = appl("Secret", DT_STRING, "password");
    AA_SetLength(secret, 8);
    InstAttr *comment = IA_Create(nullptr, plain);
    InstAttr *password = IA_Create(nullptr, secret);
    InstAttr *other = IA_Create(nullptr, secret);
    ASSERT_TRUE(IA_SetValue(comment, "hello"));
    ASSERT_TRUE(IA_SetValue(password, "s3cret"));
    ASSERT_TRUE(IA_SetValue(other, "other"));
    ivbool printed = TRUE;
    const std::string trace = trace_text([&] {
        printed = IA_Print(comment);
        IA_Print(password);
    });
    EXPECT_FALSE(printed);
    EXPECT_NE(trace.find("INSTATTR Comment = hello"), std::string::npos) << trace;
    EXPECT_NE(trace.find("INSTATTR Secret = *****"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("s3cret"), std::string::npos) << trace;

    ERR_Reset();
    EXPECT_EQ(IA_Compare(password, other), 1);
    EXPECT_EQ(last_parameter().find("s3cret"), std::string::npos) << last_parameter();
    EXPECT_EQ(last_parameter().find("other"), std::string::npos) << last_parameter();
    ERR_Reset();
    EXPECT_FALSE(IA_SetValue(password, "much-too-long"));
    EXPECT_EQ(ERR_GetLast(), AO_INVALID_LENGTH);
    EXPECT_EQ(last_parameter().find("much-too-long"), std::string::npos) << last_parameter();

    const std::string missing = trace_text([] { EXPECT_FALSE(IA_Print(nullptr)); });
    EXPECT_NE(missing.find("IA_Print: No Object."), std::string::npos) << missing;
    releaseRef(comment);
    releaseRef(password);
    releaseRef(other);
}

// Cards keep words under names; words handed over are freed with the
// attribute, or when the card takes another word; other words never are
// (the address sanitizer sees a leak or a bad free otherwise).  The cards
// lie in the attribute's side record, which the first card set makes.
TEST_F(InstAttrValueTest, CardsKeepWordsAndFreeOnlyThoseHandedOver)
{
    InstAttr *attribute = IA_Create("A", nullptr);
    EXPECT_EQ(IA_GetCard(attribute, "none"), 0);
    EXPECT_FALSE(IA_SetCard(attribute, nullptr, 1, FALSE));
    EXPECT_EQ(ivrel::more_if_made(attribute), nullptr) << "made by a read or a refused card";
    EXPECT_TRUE(IA_SetCard(attribute, "plain", 0x7fffffff12345678LL, FALSE));
    EXPECT_EQ(IA_GetCard(attribute, "plain"), static_cast<intptr_t>(0x7fffffff12345678LL))
        << "a whole pointer-sized word";
    auto *first = static_cast<char *>(std::malloc(8));
    auto *second = static_cast<char *>(std::malloc(8));
    EXPECT_TRUE(IA_SetCard(attribute, "owned", reinterpret_cast<intptr_t>(first), TRUE));
    EXPECT_TRUE(IA_SetCard(attribute, "owned", reinterpret_cast<intptr_t>(second), TRUE));  // frees first
    EXPECT_EQ(IA_GetCard(attribute, "owned"), reinterpret_cast<intptr_t>(second));
    EXPECT_EQ(COL_GetCount(ivrel::more_of(attribute).cards), 2);
    EXPECT_TRUE(IA_Delete(attribute));  // frees second, not the plain word
}

// An attribute whose targets hold it back dies when its count falls to
// the number of its targets, and each target then loses it from its
// back-references.
TEST_F(InstAttrValueTest, TargetsHoldTheAttributeBackUntilOnlyTheyRemain)
{
    InstAttr *attribute = IA_Create("Ref", nullptr);
    ASSERT_TRUE(IA_SetDataType(attribute, DS_LONGLONG));
    Collection *targets = COL_Create("Target instances");
    DetachObject(targets);
    InstElem *instances[3];
    for (InstElem *&instance : instances) {
        instance = IE_Create(nullptr);
        ASSERT_TRUE(IE_AddReference(instance, attribute));
        ASSERT_TRUE(COL_AppendObject(targets, instance, TRUE));
    }
    attribute->target = targets;
    EXPECT_EQ(references(attribute), 4);
    IA_IncreaseRef(attribute);
    EXPECT_TRUE(IA_Delete(attribute));
    EXPECT_EQ(references(attribute), 4) << "still held by the caller";
    EXPECT_TRUE(IA_Delete(attribute));
    for (InstElem *instance : instances) {
        EXPECT_TRUE(instance->references == nullptr || COL_GetCount(instance->references) == 0);
        EXPECT_EQ(references(instance), 1) << "the target collection gave its reference back";
        releaseRef(instance);
    }

    // A write drops the target at once.
    InstAttr *single = IA_Create("Single", nullptr);
    ASSERT_TRUE(IA_SetDataType(single, DT_LONGLONG));
    InstElem *target = IE_Create(nullptr);
    ASSERT_TRUE(IE_AddReference(target, single));
    single->target = target;
    IE_IncreaseRef(target);
    const int64_t id = 5;
    EXPECT_TRUE(IA_SetValue(single, &id));
    EXPECT_EQ(single->target, nullptr);
    EXPECT_EQ(references(single), 1);
    EXPECT_EQ(references(target), 1);
    releaseRef(target);
    releaseRef(single);
}

// A copy has its own name, value and unit name, the source's flags, and
// neither cards nor unit id.
TEST_F(InstAttrValueTest, CopyTakesValueFlagsAndUnitName)
{
    ApplAttr *length = appl("Length", DT_DOUBLE);
    ASSERT_TRUE(AA_SetUnit(length, "mm"));
    InstAttr *source = IA_Create("Len", length);
    const double value = 4.0;
    ASSERT_TRUE(IA_SetValue(source, &value));
    ASSERT_TRUE(IA_SetModified(source, TRUE));
    ASSERT_TRUE(IA_SetCard(source, "card", 1, FALSE));
    ASSERT_TRUE(IA_SetUnit(source, "m"));
    InstAttr *copy = IA_Copy(source);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->name, source->name);
    EXPECT_STREQ(IA_GetName(copy, TRUE), "Len");
    EXPECT_EQ(*static_cast<const double *>(IA_GetValue(copy)), 4.0);
    EXPECT_TRUE(IA_IsModified(copy));
    EXPECT_TRUE(IA_IsLoaded(copy));
    EXPECT_TRUE(IA_IsSelected(copy));
    EXPECT_EQ(IA_GetCard(copy, "card"), 0);
    ASSERT_NE(IA_GetUnit(copy), nullptr);
    EXPECT_STREQ(IA_GetUnit(copy), "m");
    EXPECT_NE(IA_GetUnit(copy), IA_GetUnit(source));
    releaseRef(copy);
    releaseRef(source);
}

// The unit of an attribute: its own name or id, else its application
// attribute's; a name set replaces the id until it is asked for again.
TEST_F(InstAttrValueTest, UnitIsTheAttributesOwnElseItsApplicationAttributes)
{
    ApplAttr *named = appl("Named", DT_DOUBLE);
    ASSERT_TRUE(AA_SetUnit(named, "mm"));
    InstAttr *byName = IA_Create(nullptr, named);
    EXPECT_STREQ(IA_GetUnit(byName), "mm");
    EXPECT_EQ(ivrel::more_if_made(byName), nullptr) << "the application attribute's name is not cached";
    releaseRef(byName);
    ApplAttr *length = appl("Length", DT_DOUBLE);
    ASSERT_TRUE(AA_SetUnitId(length, 7, 0));
    InstAttr *attribute = IA_Create(nullptr, length);
    T_LONGLONG id = IA_GetUnitId(attribute);
    EXPECT_EQ(id.low, 7u);
    EXPECT_EQ(attribute->unitId.low, 7u) << "kept as the attribute's own";
    EXPECT_TRUE(IA_SetUnitId(attribute, T_LONGLONG{9, 0}));
    EXPECT_EQ(IA_GetUnitId(attribute).low, 9u);
    EXPECT_TRUE(IA_SetUnit(attribute, "km"));
    EXPECT_STREQ(IA_GetUnit(attribute), "km");
    EXPECT_EQ(attribute->unitId.low, 0u);
    // Without an owner element the name cannot be looked up: the
    // application attribute's id stands.
    EXPECT_EQ(IA_GetUnitId(attribute).low, 7u);
    // The cached name handed back stays, and replaces an id found since.
    attribute->unitId = T_LONGLONG{9, 0};
    const char *cached = IA_GetUnit(attribute);
    EXPECT_TRUE(IA_SetUnit(attribute, cached));
    EXPECT_EQ(IA_GetUnit(attribute), cached);
    EXPECT_EQ(attribute->unitId.low, 0u);
    releaseRef(attribute);
    InstAttr *bare = IA_Create("Bare", nullptr);
    EXPECT_EQ(IA_GetUnit(bare), nullptr);
    EXPECT_EQ(IA_GetUnitId(bare).low, 0u);
    releaseRef(bare);
}

// Renaming sets the name object's text, or gives the attribute one.
TEST_F(InstAttrValueTest, SetNameGivesOrRenamesTheNameObject)
{
    InstAttr *attribute = IA_Create(nullptr, nullptr);
    EXPECT_TRUE(IA_SetName(attribute, "First"));
    EXPECT_STREQ(IA_GetName(attribute, TRUE), "First");
    EXPECT_TRUE(IA_SetName(attribute, "Second"));
    EXPECT_STREQ(IA_GetName(attribute, TRUE), "Second");
    EXPECT_TRUE(IA_SetLoaded(attribute, FALSE));
    EXPECT_FALSE(IA_IsLoaded(attribute));
    releaseRef(attribute);
    const FailingCall calls[] = {
        failing_call(
            "type name", [] { return IA_GetDataTypeName(nullptr); }, static_cast<const char *>(nullptr), AO_NO_OBJECT,
            "Instance attribute"),
        failing_call(
            "unit", [] { return IA_GetUnit(nullptr); }, static_cast<const char *>(nullptr), AO_NO_OBJECT, "InstAttr"),
        failing_call(
            "card", [] { return IA_SetCard(nullptr, "x", 0, FALSE); }, FALSE, AO_NO_OBJECT, "Instance Attribute"),
        failing_call(
            "data type", [] { return IA_SetDataType(nullptr, DT_LONG); }, FALSE, AO_NO_OBJECT, "Instance attribute"),
    };
    expect_failing_calls(calls);
}

// Writing the id attribute of an instance that had an id gives the
// instance the new id; a first id leaves the instance's id alone.
class InstAttrIdTest : public InstanceModel {};

TEST_F(InstAttrIdTest, StructOfTheOtherWidthRenumbersTheOwner)
{
    InstElem *instance = make(17, "I");
    InstAttr *id = IE_GetInstAttrByPos(instance, 0);
    ASSERT_NE(id, nullptr);
    const int32_t narrow = 21;
    const ValueStruct value{DT_LONG, 1, const_cast<int32_t *>(&narrow)};
    EXPECT_TRUE(IA_SetValueStruct(id, &value));
    EXPECT_EQ(IA_GetDataType(id), DT_LONGLONG);
    EXPECT_EQ(id_of(instance), 21);
    releaseRef(id);
    releaseRef(instance);
}

// The ids of a reference value as 64-bit ids: 32-bit ids widened as
// unsigned, a count above the ids held padded with 0, an attribute of
// another type or without value all 0, no count no array.
TEST_F(InstAttrValueTest, IdsComeAs64BitValues)
{
    const uint32_t narrow[] = {7, 0xFFFFFFFFu};
    const int64_t wide[] = {int64_t{5} << 32 | 9, 3};
    const int32_t single = -1;
    const int64_t big = int64_t{1} << 40;
    struct Case {
        const char *what;
        DataType type;
        int32_t count;  // set before the value
        const void *value;
        int32_t laterCount;  // set after the value: -1 none
        std::vector<uint64_t> ids;
    };
    const Case cases[] = {
        {"DT_LONG", DT_LONG, 1, &single, -1, {0xFFFFFFFFu}},
        {"DT_LONGLONG", DT_LONGLONG, 1, &big, -1, {uint64_t{1} << 40}},
        {"DS_LONG", DS_LONG, 2, narrow, -1, {7, 0xFFFFFFFFu}},
        {"DS_LONGLONG", DS_LONGLONG, 2, wide, -1, {uint64_t{5} << 32 | 9, 3}},
        {"DS_LONGLONG, count above the ids held", DS_LONGLONG, 2, wide, 4, {uint64_t{5} << 32 | 9, 3, 0, 0}},
        {"DS_LONG without value", DS_LONG, 3, nullptr, 3, {0, 0, 0}},
        {"DT_STRING", DT_STRING, 1, "12345678", -1, {0}},
    };
    for (const Case &c : cases) {
        InstAttr *attribute = typed("ids", c.type);
        EXPECT_TRUE(IA_SetLength(attribute, c.count));
        ASSERT_TRUE(IA_SetValue(attribute, c.value)) << c.what;
        if (c.laterCount >= 0) {
            EXPECT_TRUE(IA_SetLength(attribute, c.laterCount));
        }
        T_LONGLONG *ids = IA_GetIdValue(attribute);
        ASSERT_NE(ids, nullptr) << c.what;
        std::vector<uint64_t> got;
        for (int32_t i = 0; i < IA_GetLength(attribute); ++i)
            got.push_back(uint64_t{ids[i].high} << 32 | ids[i].low);
        EXPECT_EQ(got, c.ids) << c.what;
        std::free(ids);
        releaseRef(attribute);
    }
    InstAttr *none = typed("ids", DS_LONG);
    EXPECT_TRUE(IA_SetLength(none, 0));
    ERR_Reset();
    EXPECT_EQ(IA_GetIdValue(none), nullptr);
    EXPECT_FALSE(ERR_isOccured()) << last_report();
    releaseRef(none);
    EXPECT_EQ(IA_GetIdValue(nullptr), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NO_OBJECT, "Instance attribute"}));
}

}  // namespace

}  // namespace inst_attr_value_test
