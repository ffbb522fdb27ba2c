// Folding the result columns a driver delivered one row per value of a
// sequence-valued attribute back into one row per instance.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_error_codes.h"
#include "ivrel_object.h"
#include "ivrel_selection.h"
#include "ivrel_selection_compress.h"
#include "ivrel_sequence.h"
#include "ivrel_stream.h"
#include "support/test_support.h"

namespace selection_compress_test {

namespace {

using namespace ivtest;

// Builds small driver results by hand, runs SEL_CompressAttrValues on them and compares the folded
// columns with expected vectors. Each test appends columns to the shared selection_ through
// column, texts and rows_of, which number source rows by position, so the columns of one result
// need equal lengths. After the call, the reading helpers copy names, values, flags and index
// lists into standard vectors that gtest can compare and print. A test that needs a second result
// releases selection_ and assigns a new one, because TearDown releases just the selection held at
// the end.
class SelectionCompress : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        selection_ = SEL_Create("driver");
    }
    void TearDown() override { releaseRef(selection_); }

    // Appends a result column of the values (of the sequence's type) with
    // the flags (none: no flags stream).
    template <typename T>
    void column(const char *name, int32_t columnType, DataType valueType, const std::vector<T> &values,
                const std::vector<int16_t> &flags = {})
    {
        // The values pass as untyped memory, so T must have the element layout of valueType, for
        // example int32_t with DT_LONG. The column type is separate: DS_LONG describes the
        // compound column while its sequence holds plain DT_LONG elements.
        Sequence *sequence = SEQ_Create(valueType, static_cast<int32_t>(values.size()),
                                        values.empty() ? nullptr : values.data(), nullptr, 10);
        append(name, columnType, sequence, flags);
    }
    void texts(const char *name, int32_t columnType, const std::vector<const char *> &values,
               const std::vector<int16_t> &flags = {})
    {
        // Strings are set one by one after the array is created, since the vector holds pointers
        // rather than one block of elements. An empty list skips the array and leaves a sequence
        // with count 0.
        Sequence *sequence = SEQ_Create(DT_STRING, static_cast<int32_t>(values.size()), nullptr, nullptr, 10);
        if (!values.empty()) {
            ASSERT_TRUE(SEQ_CreateArray(sequence, static_cast<int32_t>(values.size())));
        }
        for (size_t i = 0; i < values.size(); ++i)
            ASSERT_TRUE(SEQ_SetElement(sequence, static_cast<int32_t>(i), values[i]));
        append(name, columnType, sequence, flags);
    }
    // The id and ordinal columns of a compound column.
    void rows_of(const std::vector<int64_t> &ids, const std::vector<int32_t> &ordinals)
    {
        // Call this directly after appending the compound column the rows belong to, as the tests
        // do. Both vectors need one entry per source row.
        column("id", DT_LONGLONG, DT_LONGLONG, ids);
        column("ordinal", DT_LONG, DT_LONG, ordinals);
    }

    SelectAttrValue *at(int32_t index) { return SEL_GetSelectAttrValue(selection_, index); }
    std::vector<std::string> names()
    {
        std::vector<std::string> all;
        for (int32_t i = 0; i < SEL_GetSelectAttrValueCount(selection_); ++i)
            all.emplace_back(at(i)->name);
        return all;
    }
    static std::vector<int16_t> flags_of(const SelectAttrValue *column)
    {
        std::vector<int16_t> flags;
        for (int32_t i = 0; i < ShortStreamGetCount(column->flags); ++i)
            flags.push_back(ShortStreamGetElement(column->flags, i));
        return flags;
    }
    static std::vector<int32_t> index_list(const SelectAttrValue *column)
    {
        std::vector<int32_t> index;
        // A missing index list comes back as an empty vector, so a test that cares about the
        // difference must check SEQ_GetIndexList itself. With a list, entries i and i + 1 bound
        // the values of row i.
        const LongStream *list = SEQ_GetIndexList(column->values);
        for (int32_t i = 0; list && i < LongStreamGetCount(list); ++i)
            index.push_back(LongStreamGetElement(list, i));
        return index;
    }
    template <typename T>
    static std::vector<T> values_of(const SelectAttrValue *column)
    {
        std::vector<T> values;
        // T must match the stored element type, because the element address is cast without a
        // check. Strings need texts_of instead, where the element pointer is the text itself.
        for (int32_t i = 0; i < SEQ_GetCount(column->values); ++i)
            values.push_back(*static_cast<const T *>(SEQ_GetElement(column->values, i)));
        return values;
    }
    static std::vector<std::string> texts_of(const SelectAttrValue *column)
    {
        std::vector<std::string> values;
        for (int32_t i = 0; i < SEQ_GetCount(column->values); ++i) {
            const char *text = static_cast<const char *>(SEQ_GetElement(column->values, i));
            // A null element becomes a visible marker, since building a std::string from a null
            // pointer is undefined.
            values.emplace_back(text ? text : "<none>");
        }
        return values;
    }

    Selection *selection_ = nullptr;

private:
    void append(const char *name, int32_t columnType, Sequence *sequence, const std::vector<int16_t> &flags)
    {
        // The stream stays null when no flags are given, which is how a test makes a column
        // without flags.
        ShortStream *stream = nullptr;
        if (!flags.empty()) {
            stream = ShortStreamCreate(static_cast<int32_t>(flags.size()));
            for (size_t i = 0; i < flags.size(); ++i)
                ShortStreamSetElement(stream, static_cast<int32_t>(i), flags[i]);
        }
        ASSERT_TRUE(SEL_AppendSelectedAttrValue(selection_, 0, 0, sequence, name, columnType, stream));
        // Drops the creator's reference; the tests go on reading the sequence through the
        // selection's column.
        releaseRef(sequence);
    }
};

// The rows of ids 7, 7, 7, 0, 9 with ordinals 0, 1, 1, 0, 0 fold into
// three rows holding 2, 0 and 1 values; a plain column keeps the value of
// each folded row's first source row; the id and ordinal columns go.
TEST_F(SelectionCompress, RowsOfOneInstanceFoldIntoOne)
{
    texts("Name", DT_STRING, {"seven", "seven", "seven", "none", "nine"}, {15, 15, 15, 0, 15});
    // The fourth row carries flags 15 but id 0, so its value 0 must not reach the result; the id
    // decides here, not the flags.
    column<int32_t>("Values", DS_LONG, DT_LONG, {10, 11, 12, 0, 20}, {15, 15, 15, 15, 15});
    rows_of({7, 7, 7, 0, 9}, {0, 1, 1, 0, 0});
    // Placed after the id and ordinal columns, so the test also shows that a later plain column
    // moves up to index 2 when those two go.
    column<double>("Weight", DT_DOUBLE, DT_DOUBLE, {1.5, 1.5, 1.5, 0.0, 2.5});

    // Clears earlier errors so that the check after the call reflects this call alone.
    ERR_Reset();
    ASSERT_TRUE(SEL_CompressAttrValues(selection_)) << last_report();
    EXPECT_FALSE(ERR_isOccured()) << last_report();
    EXPECT_EQ(names(), (std::vector<std::string>{"Name", "Values", "Weight"}));
    EXPECT_EQ(values_of<int32_t>(at(1)), (std::vector<int32_t>{10, 11, 20}));
    // Row 0 spans 0 to 2 (10 and 11), row 1 spans 2 to 2 and is empty, row 2 spans 2 to 3 (20).
    // Three rows therefore need four entries.
    EXPECT_EQ(index_list(at(1)), (std::vector<int32_t>{0, 2, 2, 3}));
    EXPECT_EQ(flags_of(at(1)), (std::vector<int16_t>{15, 0, 15}));
    EXPECT_EQ(texts_of(at(0)), (std::vector<std::string>{"seven", "none", "nine"}));
    EXPECT_EQ(flags_of(at(0)), (std::vector<int16_t>{15, 0, 15}));
    EXPECT_EQ(values_of<double>(at(2)), (std::vector<double>{1.5, 0.0, 2.5}));
    EXPECT_EQ(at(2)->flags, nullptr) << "a column without flags gets none";
}

// Which rows add a value: a new ordinal of the same instance with all
// flags; a repeated ordinal or a row without all flags adds nothing; a new
// instance whose row lacks flags starts a row without value.  Texts fold
// as numbers do; complex values keep no index list.
TEST_F(SelectionCompress, OnlyNewOrdinalsWithAllFlagsAddValues)
{
    // For id 4, a and b are kept, b2 repeats ordinal 1, and c has a new ordinal but flags 7. For
    // id 5, x has flags 0 and y is the first value kept; z belongs to id 6.
    texts("Labels", DS_STRING, {"a", "b", "b2", "c", "x", "y", "z"}, {15, 15, 15, 7, 0, 15, 15});
    rows_of({4, 4, 4, 4, 5, 5, 6}, {0, 1, 1, 2, 0, 1, 0});
    ASSERT_TRUE(SEL_CompressAttrValues(selection_)) << last_report();
    ASSERT_EQ(SEL_GetSelectAttrValueCount(selection_), 1);
    EXPECT_EQ(texts_of(at(0)), (std::vector<std::string>{"a", "b", "y", "z"}));
    EXPECT_EQ(index_list(at(0)), (std::vector<int32_t>{0, 2, 3, 4}));
    // The middle row has flag 0 although it holds y: its flag comes from its first source row, x,
    // and a later value does not raise it.
    EXPECT_EQ(flags_of(at(0)), (std::vector<int16_t>{15, 0, 15}));

    releaseRef(selection_);
    selection_ = SEL_Create("complex");
    // No flags are passed, and all three values still survive, so a missing flags stream does not
    // count as missing values.
    column<float>("Complex", DT_COMPLEX, DT_FLOAT, {1.0f, 2.0f, 3.0f});
    rows_of({1, 1, 2}, {0, 1, 0});
    ASSERT_TRUE(SEL_CompressAttrValues(selection_)) << last_report();
    EXPECT_EQ(values_of<float>(at(0)), (std::vector<float>{1.0f, 2.0f, 3.0f}));
    // Checked directly for null because index_list would show an empty vector for a null list and
    // for an empty one alike.
    EXPECT_EQ(SEQ_GetIndexList(at(0)->values), nullptr);
}

// Results with nothing to fold are left as they are; without rows only the
// id and ordinal columns go; a compound column without them is refused and
// changes nothing.
TEST_F(SelectionCompress, NothingToFoldAndMalformedResults)
{
    ASSERT_TRUE(SEL_CompressAttrValues(selection_)) << "no columns";

    column<int32_t>("Count", DT_LONG, DT_LONG, {1, 2, 3});
    column<int32_t>("Kind", DT_ENUM, DT_LONG, {4, 5, 6});
    // Keeps the raw pointer to show below that the sequence is the very same object, not an equal
    // copy.
    Sequence *before = at(0)->values;
    ASSERT_TRUE(SEL_CompressAttrValues(selection_));
    EXPECT_EQ(at(0)->values, before);
    EXPECT_EQ(SEL_GetSelectAttrValueCount(selection_), 2);

    releaseRef(selection_);
    selection_ = SEL_Create("empty");
    column<int32_t>("Values", DS_LONG, DT_LONG, {});
    rows_of({}, {});
    ASSERT_TRUE(SEL_CompressAttrValues(selection_));
    EXPECT_EQ(names(), (std::vector<std::string>{"Values"}));

    releaseRef(selection_);
    selection_ = SEL_Create("short");
    column<int32_t>("Values", DS_LONG, DT_LONG, {1, 2});
    // The id column is present and the ordinal column is left out, so the result ends too early
    // for column 0.
    column<int64_t>("id", DT_LONGLONG, DT_LONGLONG, {1, 1});
    ERR_Reset();
    EXPECT_FALSE(SEL_CompressAttrValues(selection_));
    EXPECT_EQ(last_report(),
              (Reported{AO_WRONG_STRUCTURE, "SEL_CompressAttrValues: column 0 without its id and ordinal columns"}));
    EXPECT_EQ(SEL_GetSelectAttrValueCount(selection_), 2);

    releaseRef(selection_);
    selection_ = SEL_Create("texts as ids");
    column<int32_t>("Values", DS_LONG, DT_LONG, {1, 2});
    // All three columns are in place here and just the type of the ids is wrong, which gives a
    // different error code from the missing column above.
    texts("id", DT_STRING, {"1", "1"});
    column<int32_t>("ordinal", DT_LONG, DT_LONG, {0, 1});
    EXPECT_FALSE(SEL_CompressAttrValues(selection_));
    EXPECT_EQ(ERR_GetLast(), AO_WRONG_DATATYPE);
    EXPECT_EQ(SEL_GetSelectAttrValueCount(selection_), 3);
    // The count alone would not reveal a fold that stopped halfway, so the values are compared as
    // well.
    EXPECT_EQ(values_of<int32_t>(at(0)), (std::vector<int32_t>{1, 2}));

    // The second case passes a live Sequence as a Selection to reach the check of the object's
    // kind. It takes that sequence from column 0, so it relies on the refused call above having
    // left the columns in place.
    const FailingCall calls[] = {
        failing_call(
            "no selection", [] { return SEL_CompressAttrValues(nullptr); }, FALSE, AO_NO_OBJECT, "Selection"),
        failing_call(
            "another kind", [&] { return SEL_CompressAttrValues(reinterpret_cast<Selection *>(at(0)->values)); }, FALSE,
            AO_WRONG_OBJECT, "expected: SEL, input: 1017"),
    };
    expect_failing_calls(calls);
}

}  // namespace

}  // namespace selection_compress_test
