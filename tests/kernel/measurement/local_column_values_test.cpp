// Values, flags and cursor of local columns: the setters and the load state,
// the values in another unit beside the column's own, elements, moves,
// iteration, the flag stream and the global flag.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "model/services/asamc.h"
#include "measurement/columns.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_environment.h"
#include "ivrel_error_codes.h"
#include "ivrel_local_column.h"
#include "ivrel_sequence.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_service.h"
#include "ivrel_stream.h"
#include "ivrel_string_list.h"
#include "ivrel_submatrix.h"
#include "ivrel_thread.h"
#include "ivrel_variable.h"
#include "support/generic_test_support.h"
#include "support/test_support.h"

namespace local_column_values_test {

namespace {

using namespace ivtest;

LocalColumn *double_column(const char *name, std::vector<double> values)
{
    // The count is taken from the vector's size. The vector ends with this function, so the tests
    // count on the column having its own copy of the values.
    LocalColumn *column = LC_Create(name, DT_DOUBLE, static_cast<int32_t>(values.size()), values.data());
    DetachObject(column);
    return column;
}

std::vector<double> doubles(const void *values, size_t count)
{
    // A null pointer gives an empty vector, so a getter that fails shows up as an unequal
    // comparison and not as a crash. The count must not exceed what the pointer really holds.
    const auto *d = static_cast<const double *>(values);
    return d ? std::vector<double>(d, d + count) : std::vector<double>{};
}

// A flag stream of the flags, for the setter (which clones it).
struct Flags {
    // The stream points into the vector of the same object, so the vector must be filled first.
    // Members are initialised in the order of their declaration, which is why values has to stay
    // declared above stream.
    explicit Flags(std::vector<int16_t> flags) : values(std::move(flags)), stream{int32_t(values.size()), values.data()}
    {
    }
    std::vector<int16_t> values;
    ShortStream stream;
};

class ColumnValues : public KernelTest {
protected:
    void TearDown() override { DetachObjects(nullptr); }
};

// One column goes through the setters in turn, and each step starts from the state the last one
// left. The checks follow three things together: the count, the loaded mark and the two cached
// memory sizes.
TEST_F(ColumnValues, SettersKeepCountLoadStateAndCaches)
{
    LocalColumn *column = LC_Create("c", DT_LONG, 0, nullptr);
    EXPECT_TRUE(LC_SetValue(column, 100, nullptr));  // a count without values
    EXPECT_EQ(LC_GetRawCount(column), 100);
    EXPECT_FALSE(LC_IsLoaded(column));

    const int32_t three[3] = {7, 8, 9};
    // 400 is what 100 values of 4 bytes would take. Planting it by hand makes a stale size
    // visible: after the change to 3 values the required memory must be 0 and the used memory 12.
    column->requiredMemory = 400;
    column->usedMemory = 400;
    EXPECT_TRUE(LC_SetValue(column, 3, three));
    EXPECT_TRUE(LC_IsLoaded(column));
    EXPECT_EQ(column->requiredMemory, 0);  // another count
    EXPECT_EQ(LC_GetUsedMemory(column), 12);
    EXPECT_EQ(static_cast<int32_t *>(LC_GetValuePtr(column))[2], 9);
    const int32_t ten = 10;
    EXPECT_TRUE(LC_SetElement(column, 1, &ten));
    EXPECT_EQ(*static_cast<int32_t *>(LC_GetElement(column, 1)), 10);
    const int32_t eleven = 11;
    EXPECT_TRUE(LC_ModifyElement(column, 0, &eleven));
    // The struct is a snapshot of one element, with the column's type and a count of 1. It belongs
    // to the caller, and a single free releases it.
    ValueStruct *element = LC_GetElementStruct(column, 0);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->dataType, DT_LONG);
    EXPECT_EQ(element->count, 1);
    EXPECT_EQ(*static_cast<int32_t *>(element->values), 11);
    free(element);

    // A null struct is no error here: it empties the column and brings the count to 0.
    EXPECT_TRUE(LC_SetValueStruct(column, nullptr));  // drops the values
    EXPECT_EQ(LC_GetRawCount(column), 0);
    auto *owned = static_cast<int32_t *>(malloc(2 * sizeof(int32_t)));
    owned[0] = 1;
    owned[1] = 2;
    // The mark is cleared by hand, so that the check after LC_SetValuePtr shows that setter
    // putting it back.
    LC_SetLoaded(column, 0);
    // The size is given in bytes, so 8 bytes of DT_LONG make 2 values. The block must come from
    // malloc, because the column keeps this very pointer and the test no longer frees it.
    EXPECT_TRUE(LC_SetValuePtr(column, 2 * sizeof(int32_t), owned));  // taken over
    EXPECT_TRUE(LC_IsLoaded(column));
    EXPECT_EQ(LC_GetValuePtr(column), owned);
    // The new array is zeroed: the second value was 2 and is now 0.
    EXPECT_TRUE(LC_CreateArray(column));
    EXPECT_EQ(static_cast<int32_t *>(LC_GetValuePtr(column))[1], 0);
    LC_Delete(column);
}

// A string list replaces the raw values. A type that already holds text, such as DT_STRING or
// DT_DATE, is kept; DT_LONG turns into DT_STRING.
TEST_F(ColumnValues, StringListBecomesTheRawValues)
{
    char first[] = "20240101", second[] = "20250202", third[] = "20260303";
    char *entries[] = {first, second, third};
    const StringList list{3, entries};
    struct Case {
        DataType before;
        int32_t count;  // raw count before
        DataType after;
    };
    // None of the counts before is 3, the length of the list, so the required memory has to be
    // reset in every case.
    const Case cases[] = {{DT_LONG, 0, DT_STRING}, {DT_STRING, 5, DT_STRING}, {DT_DATE, 1, DT_DATE}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        LocalColumn *column = LC_Create("c", c.before, 0, nullptr);
        // This sets a count without values, so the column is still unloaded when the null list is
        // tried.
        LC_SetValue(column, c.count, nullptr);
        column->requiredMemory = 64;
        ERR_Reset();
        // A null list is refused with FALSE but without a reported error, and it leaves the column
        // unloaded.
        EXPECT_FALSE(LC_SetStringList(column, nullptr));
        EXPECT_FALSE(ERR_isOccured());
        EXPECT_FALSE(LC_IsLoaded(column));

        EXPECT_TRUE(LC_SetStringList(column, &list));
        EXPECT_TRUE(LC_IsLoaded(column));
        EXPECT_EQ(LC_GetRawDataType(column), c.after);
        EXPECT_EQ(LC_GetRawCount(column), 3);
        EXPECT_EQ(column->requiredMemory, 0);  // another count
        EXPECT_STREQ(static_cast<const char *>(LC_GetElement(column, 2)), "20260303");
        EXPECT_STREQ(LC_MoveToBottomRaw(column, 0), "20260303");
        // Only the list's own entry is redirected to the first text. A column that had kept the
        // array of pointers would now read 20240101.
        entries[2] = first;  // the column keeps its own copies
        EXPECT_STREQ(static_cast<const char *>(LC_GetElement(column, 2)), "20260303");
        // The entries are shared by all cases, so the third text goes back before the next one
        // runs.
        entries[2] = third;
        LC_Delete(column);
    }
}

TEST_F(ColumnValues, ValuesInAnotherUnitLeaveTheColumnsOwnAlone)
{
    // Unit 5 to unit 6: times ten.
    gentest::UnitConversion conversion{
        [](Environment *, T_LONGLONG from, T_LONGLONG to, double *factor, double *offset) -> ivbool {
            // Only the pair 5 to 6 is known; other pairs are refused, so a conversion asked with
            // the wrong source unit would not pass unnoticed.
            if (from.low != 5 || to.low != 6)
                return FALSE;
            *factor = 10.0;
            *offset = 0.0;
            return TRUE;
        }};
    auto *environment = reinterpret_cast<Environment *>(0x1);  // only passed through
    LocalColumn *column = double_column("c", {1, 2, 3});
    LC_SetUnitId(column, 5, 0, 1);
    // Keeps the address of the column's own values, so that later checks can tell a separate block
    // from values converted in place.
    void *own = LC_GetValue(column);

    EXPECT_EQ(doubles(LC_GetValueInUnit(column, 6, 0, environment), 3), (std::vector<double>{10, 20, 30}));
    // This getter takes no unit. It reads from the values of the last conversion, here 3 * 10 =
    // 30.
    EXPECT_EQ(*static_cast<double *>(LC_GetValueInUnitElement(column, 2)), 30.0);
    EXPECT_EQ(LC_GetValue(column), own);
    EXPECT_EQ(doubles(own, 3), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(*static_cast<double *>(LC_GetElement(column, 2)), 3.0);
    EXPECT_EQ(SEQ_GetUnitId(column->rawValues).low, 0u);  // the raw values keep their (the column's) unit
    // Asked again, the values are converted from the column's values, not
    // from the last conversion.
    EXPECT_EQ(doubles(LC_GetValueInUnit(column, 6, 0, environment), 3), (std::vector<double>{10, 20, 30}));
    // The column's own unit, or none asked: the column's own values.
    EXPECT_EQ(LC_GetValueInUnit(column, 5, 0, environment), own);
    // Asking for the column's own unit also drops the converted values, so the element getter
    // falls back to the raw 1.0 and does not give the old 10.
    EXPECT_EQ(column->unitValues, nullptr);
    EXPECT_EQ(*static_cast<double *>(LC_GetValueInUnitElement(column, 0)), 1.0);

    // New values drop the converted ones.
    LC_GetValueInUnit(column, 6, 0, environment);
    // Makes sure that there are converted values to drop; without them the check after
    // LC_SetElement would prove nothing.
    ASSERT_NE(column->unitValues, nullptr);
    const double four = 4;
    LC_SetElement(column, 0, &four);
    EXPECT_EQ(column->unitValues, nullptr);
    // The conversion starts afresh from the changed values: 4 * 10 = 40, the other two as before.
    EXPECT_EQ(doubles(LC_GetValueInUnit(column, 6, 0, environment), 3), (std::vector<double>{40, 20, 30}));
    // So does an unload of a column that can be loaded again.
    LC_SetLoadable(column, 1);
    // The column has to be loadable for this, as an unload leaves other columns untouched.
    EXPECT_TRUE(LC_UnLoad(column));
    EXPECT_EQ(column->unitValues, nullptr);
    LC_Delete(column);
}

// Without a stream the global flag answers for every index, and its two special values, 0xFFFF and
// 0xFFFE, give 15. A stream with a single flag also answers for every index. Only a longer stream
// checks the index, and there explicit and implicit columns differ.
TEST_F(ColumnValues, FlagOfAnElement)
{
    struct Case {
        const char *what;
        std::vector<int16_t> flags;  // empty: no flag stream
        uint16_t global;
        int32_t implicit;
        int32_t index;
        int16_t flag;
        uint32_t code;
    };
    // Index 1000 gets 9 from the single flag although the column has 3 values. Index 10 in a
    // stream of 10 is one too far: an explicit column gives 0 and reports AO_OUT_OF_RANGE, while
    // an implicit one with 2 flags repeats its last flag, 2.
    const Case cases[] = {
        {"no stream, mixed", {}, 0xFFFF, 0, 4, 15, 0},
        {"no stream, unknown", {}, 0xFFFE, 0, 4, 15, 0},
        {"no stream, global 3", {}, 3, 0, 4, 3, 0},
        {"one flag for every index", {9}, 0xFFFE, 0, 1000, 9, 0},
        {"inside", {1, 2, 3}, 0xFFFE, 0, 2, 3, 0},
        {"past an explicit column's flags", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0xFFFE, 0, 10, 0, AO_OUT_OF_RANGE},
        {"negative", {1, 2}, 0xFFFE, 0, -1, 0, AO_OUT_OF_RANGE},
        {"past an implicit column's flags: the last", {1, 2}, 0xFFFE, 1, 10, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LocalColumn *column = double_column("c", {1, 2, 3});
        // An empty list means that the setter is not called at all, so the column has no stream.
        if (!c.flags.empty()) {
            Flags flags(c.flags);
            ASSERT_TRUE(LC_SetFlags(column, &flags.stream));
        }
        // Comes after LC_SetFlags, because that setter puts the global flag back to 0xFFFE and
        // would overwrite the case's value.
        LC_SetGlobalFlag(column, c.global);
        column->implicit = c.implicit;
        ERR_Reset();
        EXPECT_EQ(LC_GetFlagElement(column, c.index), c.flag);
        if (c.code) {
            EXPECT_EQ(ERR_GetLast(), c.code);
        } else {
            EXPECT_FALSE(ERR_isOccured());
        }
        LC_Delete(column);
    }
    LocalColumn *column = double_column("c", {1});
    // The column has 1 value but 10 flags, so the limit in the report comes from the flags and not
    // from the values.
    Flags ten({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    LC_SetFlags(column, &ten.stream);
    ERR_Reset();
    LC_GetFlagElement(column, 10);
    EXPECT_EQ(last_report(), (Reported{AO_OUT_OF_RANGE, "Index = 10 Max 10"}));
    LC_Delete(column);
}

// Setting a stream only marks the global flag as unknown, 0xFFFE. It is worked out when first
// asked for: flags that are all 4 give 4, differing ones such as 15, 15, 7 give 0xFFFF, and no
// flags at all give 15.
TEST_F(ColumnValues, GlobalFlagFollowsTheFlags)
{
    struct Case {
        std::vector<int16_t> flags;
        uint16_t global;
    };
    const Case cases[] = {
        {{15, 15, 7}, 0xFFFF}, {{4, 4, 4}, 4}, {{}, 15},  // no stream
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.global);
        // Both orders are run, because LC_GetFlags touches the same state from which the global
        // flag is worked out.
        for (bool flagsReadFirst : {false, true}) {
            LocalColumn *column = double_column("c", {1, 2, 3});
            Flags flags(c.flags);
            ASSERT_TRUE(LC_SetFlags(column, &flags.stream));
            EXPECT_EQ(column->globalFlag, 0xFFFE);
            // Reading the stream first does not change what the flag is.
            if (flagsReadFirst && !c.flags.empty()) {
                EXPECT_EQ(LC_GetFlags(column), column->flags);
            }
            EXPECT_EQ(LC_GetGlobalFlag(column), c.global);
            // Mixed flags have no single word to point at, so the pointer is null and callers must
            // check it before reading.
            uint16_t *word = LC_GetGlobalFlagPtr(column);
            if (c.global == 0xFFFF) {
                EXPECT_EQ(word, nullptr);
            } else {
                ASSERT_NE(word, nullptr);
                EXPECT_EQ(*word, c.global);
            }
            LC_Delete(column);
        }
    }
    // A null column counts as unknown and does not crash the call.
    EXPECT_EQ(LC_GetGlobalFlag(nullptr), 0xFFFE);
}

TEST_F(ColumnValues, FlagStreamFromTheGlobalFlagAndTheSetter)
{
    LocalColumn *column = double_column("c", {1, 2, 3});
    // With no stream present the getter builds one from the global flag and stores it in the
    // column. Its length follows the 3 values.
    ShortStream *made = LC_GetFlags(column);  // one flag a value, all 15
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->count, 3);
    EXPECT_EQ(made->stream[2], 15);
    EXPECT_EQ(LC_GetGlobalFlag(column), 15);

    ERR_Reset();
    // Cloning the stream after freeing the old one would read freed memory when both are the same.
    // The setter therefore notices the equal pointer, reports it and still returns TRUE.
    EXPECT_TRUE(LC_SetFlags(column, made));  // its own stream: kept
    EXPECT_EQ(ERR_GetLast(), AO_IS_SAME_POINTER);
    EXPECT_EQ(column->flags, made);

    EXPECT_TRUE(LC_SetFlags(column, nullptr));
    EXPECT_EQ(column->flags, nullptr);
    // 0xFFFF says that the flags differ but not how, so no stream can be derived from it.
    LC_SetGlobalFlag(column, 0xFFFF);  // mixed without a stream: none can be made
    ERR_Reset();
    EXPECT_EQ(LC_GetFlags(column), nullptr);
    EXPECT_TRUE(ERR_isOccured());
    LC_Delete(column);

    LocalColumn *empty = LC_Create("e", DT_LONG, 0, nullptr);
    LC_SetLoaded(empty, 1);
    // A column with no values still gets a stream, one with a count of 0. Null is thus left for
    // failure.
    ShortStream *none = LC_GetFlags(empty);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->count, 0);
    LC_Delete(empty);
}

TEST_F(ColumnValues, FlagText)
{
    LocalColumn *column = double_column("c", {1});
    // No stream at all prints as NULL, while a stream without flags prints as 15, the value that
    // stands for valid data elsewhere in these tests too.
    EXPECT_STREQ(LC_StrPrintFlag(column), "NULL");
    // The column owns its stream, so the block is taken from the heap. The zeroed memory makes a
    // count of 0 with no flags behind it.
    column->flags = static_cast<ShortStream *>(calloc(1, sizeof(ShortStream)));  // no flags
    EXPECT_STREQ(LC_StrPrintFlag(column), "15");
    Flags twelve(std::vector<int16_t>(12, 15));
    LC_SetFlags(column, &twelve.stream);
    // A line takes 10 flags. The comma stays at the end of the full line, and the remaining 2
    // follow after the break.
    EXPECT_STREQ(LC_StrPrintFlag(column), "15, 15, 15, 15, 15, 15, 15, 15, 15, 15,\n15, 15");
    // The two ends of the 16-bit range; -32768 is the longest text a flag can have, so it tries
    // the room reserved for each number.
    Flags wide({-32768, 32767});
    LC_SetFlags(column, &wide.stream);
    EXPECT_STREQ(LC_StrPrintFlag(column), "-32768, 32767");
    LC_Delete(column);
}

// The order 3, 1, 2 keeps position and size apart: the bottom is the last value, 2, and not the
// largest. The steps build on each other, as the search and the printed text rely on the sorted
// values.
TEST_F(ColumnValues, RawCursorLoopSortAndSearch)
{
    LocalColumn *column = double_column("c", {3, 1, 2});
    EXPECT_STREQ(LC_MoveToBottomRaw(column, 0), "2");
    EXPECT_STREQ(LC_GetCurrentRaw(column), "2");
    ERR_Reset();
    // The cursor stands on the last value, so one step further gives null and reports
    // AO_OUT_OF_RANGE.
    EXPECT_EQ(LC_MoveRelativeRaw(column, 1, 0), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_OUT_OF_RANGE);
    EXPECT_STREQ(LC_MoveAbsoluteRaw(column, 0, 0), "3");
    EXPECT_STREQ(LC_MoveToTop(column, 0), "3");  // explicit: the raw values

    double sum = 0;
    auto add = [](void *element, void *context) { *static_cast<double *>(context) += *static_cast<double *>(element); };
    // Starts at index 1 and, as an end of 0 stands for the count, runs over 1 and 2, which add up
    // to 3.
    EXPECT_TRUE(LC_Loop(column, add, &sum, 1, 0));  // end 0: the count
    EXPECT_EQ(sum, 3.0);
    EXPECT_FALSE(LC_Loop(column, nullptr, &sum, 0, 0));

    EXPECT_TRUE(LC_Sort(column, [](const void *a, const void *b) {
        const double x = *static_cast<const double *>(a), y = *static_cast<const double *>(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }));
    EXPECT_EQ(doubles(LC_GetValue(column), 3), (std::vector<double>{1, 2, 3}));
    int32_t found = -1;
    const double two = 2, nine = 9;
    EXPECT_TRUE(LC_FindElement(column, 0, &two, &found));
    EXPECT_EQ(found, 1);
    ERR_Reset();
    // On a miss the index is written all the same: 9 is greater than all 3 values, so it becomes
    // 3, one past the last. The caller must look at the result before using the index.
    EXPECT_FALSE(LC_FindElement(column, 0, &nine, &found));
    EXPECT_EQ(found, 3);
    EXPECT_TRUE(ERR_isOccured());

    // The format is stored with the column: %.1f turns the value 1 into 1.0 in the text below.
    EXPECT_TRUE(LC_SetFormat(column, "%.1f", 2));
    int32_t perLine = 0;
    EXPECT_STREQ(LC_GetFormat(column, &perLine), "%.1f");
    EXPECT_EQ(perLine, 2);
    EXPECT_STREQ(LC_StrPrintValue(column), "1.0, 2.0, 3.0\n");
    LC_Delete(column);
}

// A submatrix of 4 points, a column in it, and a measurement quantity
// whose "datatype" the raw rules read.
class ComputedValues : public ColumnValues {
protected:
    void TearDown() override
    {
        // The columns first: a column counts its quantity's reference to it
        // as its own while it has a quantity.
        for (void *c : columns_)
            releaseRef(c);
        // Runs from front to back, so the order in which the helpers fill this list is the order
        // of release.
        for (void *o : objects_)
            releaseRef(o);
        DetachObjects(nullptr);
    }

    LocalColumn *column_in_submatrix(DataType type, int32_t count, const void *raw, int32_t representation)
    {
        SubMat *sm = SM_Create(1, 0, "block");
        // These four points fix the length of the submatrix. Their values play no part; the other
        // column takes its number of expanded values from them.
        const int32_t points[4] = {0, 0, 0, 0};
        LocalColumn *x = LC_Create("x", DT_LONG, 4, points);
        EXPECT_TRUE(SM_AddLocalColumn(sm, x, TRUE));
        // The submatrix has the column by now, so the helper gives up its own reference.
        releaseRef(x);
        LocalColumn *c = LC_Create("c", type, count, raw);
        // The representation is set before the column joins. The cursor test joins with only 2 raw
        // values beside 4 points, which suits a column that computes its values but not an
        // explicit one of another length.
        EXPECT_TRUE(LC_SetSequenceRepresentation(c, representation));
        EXPECT_TRUE(LC_SetSubMat(c, sm));
        columns_.push_back(c);
        objects_.push_back(sm);
        return c;
    }

    // Builds a measurement quantity with one attribute, whose base attribute is called datatype,
    // and stores the wanted type in it. Call it after the column exists and before its values are
    // asked for.
    void quantity_of_type(LocalColumn *c, int32_t type)
    {
        ApplElem *element = AE_Create("Quantity", nullptr);
        BaseAttr *base = BA_Create("datatype");
        ApplAttr *attribute = AA_Create("attr", base);
        AA_SetDataType(attribute, DT_LONG);
        AE_AddAttribute(element, attribute, TRUE);
        InstElem *instance = IE_Create(element);
        InstAttr *value = IA_Create(nullptr, attribute);
        IE_AddAttribute(instance, value, TRUE);
        // The value comes from a parameter that ends with this function, so the attribute value
        // must keep its own copy.
        IA_SetValue(value, &type);
        // The instance holds the attribute value from here on, so this reference is no longer
        // needed.
        releaseRef(value);
        EXPECT_TRUE(LC_SetMeasurementQty(c, instance));
        // The instance goes to the front, so that it is released before the attribute, base
        // attribute and element it was built from.
        objects_.insert(objects_.begin(), instance);
        objects_.push_back(attribute);
        objects_.push_back(base);
        objects_.push_back(element);
    }

    std::vector<void *> columns_;
    std::vector<void *> objects_;
};

// The column has two cursors, one over the 2 raw values and one over the 4 expanded ones. Moving
// one must leave the other where it is.
TEST_F(ComputedValues, CursorOfTheExpandedValuesAndOfTheRawOnes)
{
    const double startAndStep[2] = {10, 5};  // implicit_linear: 10, 15, 20, 25
    LocalColumn *column = column_in_submatrix(DT_DOUBLE, 2, startAndStep, 2);
    EXPECT_EQ(doubles(LC_GetValue(column), 4), (std::vector<double>{10, 15, 20, 25}));
    // The last raw value is the step, 5, not the last expanded value, 25.
    EXPECT_STREQ(LC_MoveToBottomRaw(column, 0), "5");
    EXPECT_STREQ(LC_MoveToTop(column, 0), "10");
    EXPECT_STREQ(LC_MoveAbsolute(column, 3, 0), "25");
    EXPECT_STREQ(LC_GetCurrent(column), "25");
    EXPECT_STREQ(LC_GetCurrentRaw(column), "5");                        // the raw cursor stayed
    EXPECT_EQ(*static_cast<double *>(LC_GetElement(column, 2)), 20.0);  // implicit: an expanded element
    ERR_Reset();
    // The expanded cursor stands on index 3, the last of 4, so a step of 1 leaves the range.
    EXPECT_EQ(LC_MoveRelative(column, 1, 0), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_OUT_OF_RANGE);
}

TEST_F(ComputedValues, RawElementsBesideExpandedValues)
{
    const int16_t raw[4] = {1, 2, 3, 4};
    LocalColumn *column = column_in_submatrix(DT_SHORT, 4, raw, 4);  // raw_linear
    // The quantity asks for doubles, so the computed values come out as DT_DOUBLE although the raw
    // ones are 16-bit integers.
    quantity_of_type(column, DT_DOUBLE);
    const double parameters[2] = {0.5, 2};  // raw * 2 + 0.5
    ASSERT_TRUE(LC_SetParaValue(column, 2, parameters));
    // The first parameter is added and the second multiplies: raw 1 gives 1 * 2 + 0.5 = 2.5 and
    // raw 4 gives 8.5.
    EXPECT_EQ(doubles(LC_GetValue(column), 4), (std::vector<double>{2.5, 4.5, 6.5, 8.5}));
    EXPECT_EQ(*static_cast<int16_t *>(LC_GetElement(column, 1)), 2);  // not implicit: the raw element
    // The struct carries the computed values with their type, unlike LC_GetElement, which gives
    // the raw 2 above.
    ValueStruct *values = LC_GetValueStruct(column);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->dataType, DT_DOUBLE);
    EXPECT_EQ(values->count, 4);
    EXPECT_EQ(static_cast<double *>(values->values)[3], 8.5);
    free(values);

    // A raw value written drops what was computed from the old ones.
    ASSERT_NE(column->expandedValues, nullptr);
    // The new element is given in the raw type and not as a double. Raw 5 then gives 5 * 2 + 0.5 =
    // 10.5, and the rest stay.
    const int16_t five = 5;
    EXPECT_TRUE(LC_SetElement(column, 0, &five));
    EXPECT_EQ(column->expandedValues, nullptr);
    EXPECT_EQ(doubles(LC_GetValue(column), 4), (std::vector<double>{10.5, 4.5, 6.5, 8.5}));
    const int16_t six[4] = {6, 6, 6, 6};
    EXPECT_TRUE(LC_SetValue(column, 4, six));
    // Replacing all raw values drops the computed ones too: 6 * 2 + 0.5 = 12.5.
    EXPECT_EQ(doubles(LC_GetValue(column), 4), (std::vector<double>{12.5, 12.5, 12.5, 12.5}));
}

TEST_F(ColumnValues, BadColumnsAndMissingRawValues)
{
    expect_failing_calls({
        failing_call(
            "LC_StrPrintFlag", [] { return LC_StrPrintFlag(nullptr); }, static_cast<char *>(nullptr), AO_NO_OBJECT,
            "AO_LocalColumn"),
        failing_call(
            "LC_StrPrintValue", [] { return LC_StrPrintValue(nullptr); }, static_cast<char *>(nullptr), AO_NO_OBJECT,
            "AO_LocalColumn"),
        failing_call(
            "LC_GetValue", [] { return LC_GetValue(nullptr); }, static_cast<void *>(nullptr), AO_NO_OBJECT,
            "LocalColumn"),
        failing_call(
            "LC_Loop", [] { return LC_Loop(nullptr, nullptr, nullptr, 0, 0); }, FALSE, AO_NO_OBJECT, "LocalColumn"),
    });
    LocalColumn *column = double_column("nameOfIt", {1});
    // The raw sequence is taken out and kept aside. The column is otherwise intact, so the calls
    // get past the object check and fail on the missing sequence, reporting the column's name.
    Sequence *raw = column->rawValues;
    column->rawValues = nullptr;
    expect_failing_calls({
        failing_call(
            "LC_SetValue", [&] { return LC_SetValue(column, 1, nullptr); }, FALSE, AO_NO_SEQUENCE, "nameOfIt"),
        failing_call(
            "LC_Sort", [&] { return LC_Sort(column, nullptr); }, FALSE, AO_NO_SEQUENCE, "nameOfIt"),
        failing_call(
            "LC_MoveToTopRaw", [&] { return LC_MoveToTopRaw(column, 0); }, static_cast<char *>(nullptr), AO_NO_SEQUENCE,
            "nameOfIt"),
        failing_call(
            "LC_GetValue", [&] { return LC_GetValue(column); }, static_cast<void *>(nullptr), AO_NO_SEQUENCE,
            "nameOfIt"),
        failing_call(
            "LC_GetValueStruct", [&] { return LC_GetValueStruct(column); }, static_cast<ValueStruct *>(nullptr),
            AO_NO_SEQUENCE, "nameOfIt"),
        failing_call(
            "LC_GetValueInUnit", [&] { return LC_GetValueInUnit(column, 0, 0, nullptr); }, static_cast<void *>(nullptr),
            AO_NO_SEQUENCE, "nameOfIt"),
        failing_call(
            "LC_GetElement", [&] { return LC_GetElement(column, 0); }, static_cast<void *>(nullptr), AO_NO_SEQUENCE,
            "nameOfIt"),
        failing_call(
            "LC_MoveToTop", [&] { return LC_MoveToTop(column, 0); }, static_cast<char *>(nullptr), AO_NO_SEQUENCE,
            "nameOfIt"),
        failing_call(
            "LC_GetCurrentRaw", [&] { return LC_GetCurrentRaw(column); }, static_cast<char *>(nullptr), AO_NO_SEQUENCE,
            "nameOfIt"),
        failing_call(
            "LC_SetFormat", [&] { return LC_SetFormat(column, "%g", 1); }, FALSE, AO_NO_SEQUENCE, "nameOfIt"),
        failing_call(
            "LC_StrPrintValue", [&] { return LC_StrPrintValue(column); }, static_cast<char *>(nullptr), AO_NO_SEQUENCE,
            "nameOfIt"),
    });
    // An implicit column too.
    column->implicit = 1;
    // Implicit columns read an element from the expanded values, which is a different path and
    // needs its own check for the missing sequence.
    expect_failing_calls({
        failing_call(
            "LC_GetElement", [&] { return LC_GetElement(column, 0); }, static_cast<void *>(nullptr), AO_NO_SEQUENCE,
            "nameOfIt"),
    });
    column->implicit = 0;
    // The sequence goes back before the delete, so that it is released together with its column.
    column->rawValues = raw;
    LC_Delete(column);
}

}  // namespace

}  // namespace local_column_values_test
