// Submatrices: their life with their columns, copy and print, name, ids and
// cards, the column collection with its length rule, cursor, lookups and
// lists, row counts and the elements of the columns.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "model/services/asamc.h"
#include "measurement/columns.h"
#include "measurement/submatrix.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_environment.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_sequence.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_service.h"
#include "ivrel_string_list.h"
#include "ivrel_submatrix.h"
#include "ivrel_thread.h"
#include "kernel/measurement/reports.h"
#include "support/test_support.h"

namespace submatrix_test {

namespace {

using ivtest::last_report;
using ivtest::Reported;
using ivtest::Reports;
using ivtest::TraceCapture;

// Fixture for the tests that need no driver. Its helpers hand out raw pointers that stay valid
// until TearDown because held_ keeps a reference to what they create. A test that creates a
// submatrix itself must either delete it or put it into held_.
class Submatrix : public ivtest::KernelTest {
protected:
    // Walks held_ from back to front. Columns are appended and submatrices inserted at the front,
    // so the columns are given back first, newest to oldest, and the submatrices after them. The
    // debug level is set back to 0 because it would otherwise carry over into the next test.
    void TearDown() override
    {
        for (auto it = held_.rbegin(); it != held_.rend(); ++it)
            releaseRef(*it);
        DetachObjects(nullptr);
        SetDebugLevel(0);
    }

    // A column of count DT_LONG values first, first + 1, ...; the test
    // holds it until its end.
    LocalColumn *column(const char *name, int32_t count, int32_t first = 1)
    {
        std::vector<int32_t> values(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i)
            values[static_cast<size_t>(i)] = first + i;
        // A count of 0 passes no value pointer and gives an empty column, which the length rule
        // treats specially. The values vector dies when this helper returns, while tests read the
        // values later, so the column has to keep its own copy of them.
        LocalColumn *made = LC_Create(name, DT_LONG, count, count ? values.data() : nullptr);
        EXPECT_NE(made, nullptr);
        // The creation reference goes to held_, so a test must not release the returned pointer
        // unless it took a further reference, for instance from a cursor move or a lookup.
        held_.push_back(made);
        return made;
    }

    // A submatrix with columns of those names, each of count values,
    // joined with a reference; the caller's reference is the test's.
    SubMat *block(const char *name, std::initializer_list<const char *> names, int32_t count = 3)
    {
        // Low id 5 and high id 0 are fixed here; the copy test relies on the 5.
        SubMat *submatrix = SM_Create(5, 0, name);
        EXPECT_NE(submatrix, nullptr);
        held_.insert(held_.begin(), submatrix);  // given back after the columns
        // Start values step by 10 per column so that a value tells which column it came from: with
        // three values each, the columns hold 1 to 3, 11 to 13 and 21 to 23. Index 2 of the second
        // column is therefore 13.
        int32_t first = 1;
        for (const char *n : names) {
            // TRUE joins the very column that column() made, not a copy, so a test sees changes
            // through the pointer it holds as well as through the submatrix.
            EXPECT_TRUE(SM_AddLocalColumn(submatrix, column(n, count, first), TRUE)) << n;
            first += 10;
        }
        return submatrix;
    }

    // Works for any object that begins with an ObjectHeader. There is no null check, so the caller
    // must pass a live object.
    static int32_t count_of(const void *object) { return static_cast<const ObjectHeader *>(object)->refCount; }

    static std::vector<std::string> names_of(ObjectList *list)
    {
        std::vector<std::string> names;
        for (int32_t i = 0; list && i < list->count; ++i) {
            const char *name = static_cast<LocalColumn *>(list->objects[i])->name;
            names.emplace_back(name ? name : "<none>");
        }
        ObjectListDelete(list);
        return names;
    }

    // Reads the raw values as 32-bit integers without checking type, range or presence. Use it for
    // DT_LONG columns whose values are in memory, with an index below their count.
    static int32_t long_at(LocalColumn *column, int32_t index)
    {
        return static_cast<const int32_t *>(SEQ_GetValue(column->rawValues))[index];
    }

    // Untyped because it holds columns and submatrices together. The order matters: TearDown
    // releases from the back, so whatever must outlive the columns belongs at the front.
    std::vector<void *> held_;
};

using Names = std::vector<std::string>;

// ---- life, copy, print ---------------------------------------------------------------------

TEST_F(Submatrix, ColumnsKeepItOnlyUntilTheCallerLetsGo)
{
    // This submatrix is not put into held_, because the test itself gives up its reference and
    // watches what happens to the columns, which held_ keeps alive.
    SubMat *submatrix = SM_Create(1, 0, "block");
    LocalColumn *columns[3] = {column("a", 2), column("b", 2), column("c", 2)};
    for (LocalColumn *c : columns)
        ASSERT_TRUE(SM_AddLocalColumn(submatrix, c, TRUE));
    // One reference for the caller and one for each joined column: 1 + 3 = 4.
    EXPECT_EQ(count_of(submatrix), 4);
    // The count goes from 4 to 5 here and back to 4 with the first delete, so that delete must
    // leave the submatrix and the back pointers of its columns in place.
    EXPECT_TRUE(SM_IncreaseRef(submatrix));
    EXPECT_TRUE(SM_Delete(submatrix));
    EXPECT_EQ(columns[0]->subMat, submatrix);
    // The caller's reference was the last one beside the columns'.
    EXPECT_TRUE(SM_Delete(submatrix));
    // The second delete leaves 3 references, which are just those of the three columns. That ends
    // the submatrix, and it must clear the back pointers, since the columns live on and would
    // otherwise point to freed memory.
    for (LocalColumn *c : columns)
        EXPECT_EQ(c->subMat, nullptr);
}

TEST_F(Submatrix, CopyHasItsOwnColumnsAndGoesWithItsCaller)
{
    SubMat *source = block("block", {"a", "b"});
    // The mark is set by hand, without a load, to see that the copy takes over the state bits of
    // its source.
    source->state |= ivrel::sm::kLoaded;
    SubMat *copy = SM_Copy(source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(SM_GetId(copy).low, 5u);
    EXPECT_STREQ(SM_GetName(copy, TRUE), "block");
    // Equal text at different addresses: the copy owns its name, so deleting one submatrix cannot
    // take the name from the other.
    EXPECT_NE(copy->name, source->name);
    EXPECT_TRUE(copy->state & ivrel::sm::kLoaded);
    EXPECT_TRUE(SM_IsSelected(copy));
    EXPECT_EQ(copy->maxNumberOfPoints, 3);
    EXPECT_EQ(SM_GetNumberOfPoints(copy), 3);
    ASSERT_EQ(SM_GetCount(copy), 2);
    EXPECT_EQ(count_of(copy), 3);  // the caller and its two columns

    // Both moves return a reference. The one on second keeps the copied column readable after the
    // copy itself is deleted below; the one on original is given back as soon as the comparisons
    // are done.
    LocalColumn *second = SM_MoveToBottom(copy);
    LocalColumn *original = SM_MoveToBottom(source);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, original);
    EXPECT_STREQ(second->name, "b");
    // The second column starts at 11, so index 2 holds 13: the values were copied along with the
    // column.
    EXPECT_EQ(long_at(second, 2), 13);
    EXPECT_EQ(second->subMat, copy);
    EXPECT_EQ(original->subMat, source);
    releaseRef(original);

    // Drops the count of the copy from 3 to 2, the number of its columns, and so ends it, by the
    // same rule as for a submatrix that was created directly.
    EXPECT_TRUE(SM_Delete(copy));
    EXPECT_EQ(second->subMat, nullptr);  // the copy is gone
    releaseRef(second);
    EXPECT_EQ(SM_GetCount(source), 2);

    // A null name must stay null in the copy, and a submatrix without columns must still give a
    // valid copy with a count of 0.
    SubMat *nameless = SM_Create(2, 0, nullptr);
    SubMat *bare = SM_Copy(nameless);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->name, nullptr);
    EXPECT_EQ(SM_GetCount(bare), 0);
    SM_Delete(bare);
    SM_Delete(nameless);
}

TEST_F(Submatrix, PrintWritesTheNameAndTheColumns)
{
    // Captures the trace before the first print, so the counts below take in what all the prints
    // of this test write.
    TraceCapture trace;
    SubMat *submatrix = block("block", {"speed"});
    EXPECT_TRUE(SM_Print(submatrix));
    EXPECT_EQ(trace.count("block = \n"), 1);
    EXPECT_EQ(trace.count("LocalColumn Name = speed"), 1);

    SubMat *empty = SM_Create(1, 0, "empty");
    EXPECT_TRUE(SM_Print(empty));
    EXPECT_EQ(trace.count("empty = \n"), 1);
    SM_Delete(empty);

    SubMat *nameless = SM_Create(1, 0, nullptr);
    LocalColumn *lonely = column("x", 1);
    struct Case {
        void *object;
        const char *line;
    };
    // The three ways a print is refused: a submatrix without a name, a null pointer and an object
    // of another type. Each has its own trace line, and each line is expected exactly once.
    const Case cases[] = {
        {nameless, "SM_Print: No SM name.\n"},
        {nullptr, "SM_Print: No Object.\n"},
        {lonely, "SM_Print: Wrong Object Type.\n"},
    };
    for (const Case &c : cases) {
        // The cast goes through void, so the column arrives as a SubMat pointer. The routine has
        // to look at the object type before it reads any field that belongs to a submatrix.
        EXPECT_FALSE(SM_Print(static_cast<SubMat *>(c.object))) << c.line;
        EXPECT_EQ(trace.count(c.line), 1) << c.line;
    }
    SM_Delete(nameless);
}

// ---- name and ids ------------------------------------------------------------------------------

TEST_F(Submatrix, CompareName)
{
    SubMat *nameless = SM_Create(1, 0, nullptr);
    SubMat *named = SM_Create(2, 0, "Block_1");
    struct Case {
        SubMat *submatrix;
        const char *key;
        int32_t mode;
        bool match;
        uint32_t code;  // reported on -999
    };
    // Mode 0 compares exactly, mode 1 ignores case and mode 2 takes the key as a pattern, so "Bl*"
    // matches Block_1 in mode 2 but not in mode 0. A submatrix without a name matches a null key
    // and "*" even in mode 0, while a named one does not match a null key.
    const Case cases[] = {
        {nameless, nullptr, 0, true, 0}, {nameless, "*", 0, true, 0},     {nameless, "x", 0, false, AO_NO_NAME},
        {named, "Block_1", 0, true, 0},  {named, "block_1", 0, false, 0}, {named, "block_1", 1, true, 0},
        {named, "Bl*", 2, true, 0},      {named, "Bl*", 0, false, 0},     {named, nullptr, 0, false, 0},
    };
    for (const Case &c : cases) {
        const std::string what = std::string(c.key ? c.key : "<null>") + " mode " + std::to_string(c.mode);
        // Clears the error state so that last_report() below can come only from the call of this
        // row.
        ERR_Reset();
        const int32_t result = SM_CompareName(c.submatrix, c.key, c.mode);
        EXPECT_EQ(result == 0, c.match) << what;
        // A result of -999 sets the failure, comparing a name that does not exist, apart from an
        // ordinary mismatch, which is also nonzero. Rows with code 0 check the match alone, not
        // the error state.
        if (c.code) {
            EXPECT_EQ(result, -999) << what;
            EXPECT_EQ(last_report(), (Reported{c.code, "Submatrix"})) << what;
        }
    }
    SM_Delete(nameless);
    SM_Delete(named);
}

TEST_F(Submatrix, NameIsSetReplacedAndDropped)
{
    SubMat *submatrix = SM_Create(1, 0, nullptr);
    ERR_Reset();
    // Asking for a name that was not set returns null and is reported as an error, unlike
    // comparing such a submatrix with "*".
    EXPECT_EQ(SM_GetName(submatrix, TRUE), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NO_NAME, "Submatrix"}));

    ASSERT_TRUE(SM_SetName(submatrix, "first"));
    EXPECT_STREQ(SM_GetName(submatrix, TRUE), "first");
    ASSERT_TRUE(SM_SetName(submatrix, "second"));
    // FALSE asks for a copy. It belongs to the caller and is given back with free, whereas the
    // pointer returned for TRUE belongs to the submatrix and must not be freed.
    char *copy = SM_GetName(submatrix, FALSE);
    EXPECT_STREQ(copy, "second");
    EXPECT_NE(copy, SM_GetName(submatrix, TRUE));
    std::free(copy);
    EXPECT_EQ(SM_CompareName(submatrix, "sec*", 2), 0);

    // Null is a valid argument here and removes the name. Afterwards the submatrix matches "*"
    // again in mode 0, just like one created without a name.
    EXPECT_TRUE(SM_SetName(submatrix, nullptr));
    EXPECT_EQ(submatrix->name, nullptr);
    EXPECT_EQ(SM_CompareName(submatrix, "*", 0), 0);
    SM_Delete(submatrix);
}

TEST_F(Submatrix, IdsAndTheirLowWords)
{
    SubMat *submatrix = SM_Create(7, 2, "block");
    EXPECT_EQ(SM_GetIdLow(submatrix), 7);
    // Puts 1 into the high word first, so that the check after SM_SetIdLow shows that the high
    // word is really reset to 0 and was not 0 all along.
    EXPECT_TRUE(SM_SetId(submatrix, 9, 1));
    EXPECT_EQ(SM_GetId(submatrix).low, 9u);
    EXPECT_EQ(SM_GetId(submatrix).high, 1u);
    // A 32-bit id is taken as unsigned: no sign reaches the high word.
    EXPECT_TRUE(SM_SetIdLow(submatrix, -2));
    // -2 as an unsigned 32-bit number is 0xFFFFFFFE. Sign extension to 64 bits would instead have
    // filled the high word with ones.
    EXPECT_EQ(SM_GetId(submatrix).low, 0xFFFFFFFEu);
    EXPECT_EQ(SM_GetId(submatrix).high, 0u);
    // The low word is read back as a signed number, so the caller gets the -2 it passed in.
    EXPECT_EQ(SM_GetIdLow(submatrix), -2);

    // Without an instance behind the submatrix and before any call sets it, the unique id reads as
    // 0.
    EXPECT_EQ(SM_GetUniqueIdLow(submatrix), 0);
    EXPECT_TRUE(SM_SetUniqueId(submatrix, 4, 3));
    EXPECT_EQ(SM_GetUniqueId(submatrix).high, 3u);
    EXPECT_TRUE(SM_SetUniqueIdLow(submatrix, -5));
    // The unique id follows the same rule: -5 becomes 0xFFFFFFFB in the low word, and the 3 set
    // above disappears from the high word.
    EXPECT_EQ(SM_GetUniqueId(submatrix).low, 0xFFFFFFFBu);
    EXPECT_EQ(SM_GetUniqueId(submatrix).high, 0u);
    EXPECT_EQ(SM_GetUniqueIdLow(submatrix), -5);
    SM_Delete(submatrix);
}

// ---- cards -------------------------------------------------------------------------------------

TEST_F(Submatrix, CardsKeepWordsAndFreeOnlyTheOwnedBlocks)
{
    SubMat *submatrix = SM_Create(1, 0, "block");
    ERR_Reset();
    // The value for an unknown card is 0, which a card could also hold, so the report is what
    // tells the two apart. The name asked for is the text of the report.
    EXPECT_EQ(SM_GetCard(submatrix, "none"), 0);
    EXPECT_EQ(last_report(), (Reported{AO_NO_CARD, "none"}));
    // A card needs a name, so a null name is refused.
    EXPECT_FALSE(SM_SetCard(submatrix, nullptr, 1, FALSE));

    EXPECT_TRUE(SM_SetCard(submatrix, "plain", 12345, FALSE));
    EXPECT_EQ(SM_GetCard(submatrix, "plain"), 12345);
    EXPECT_STREQ(COL_GetName(submatrix->cards, TRUE), "smCardObj");
    // The mark for owned cards stays clear as long as the cards hold plain words; storing a block
    // with TRUE sets it below.
    EXPECT_EQ(submatrix->state & ivrel::sm::kOwnedCards, 0u);
    // A word wider than 32 bits is kept whole (a driver keeps addresses).
    const intptr_t wide = static_cast<intptr_t>(0x123456789LL);
    EXPECT_TRUE(SM_SetCard(submatrix, "wide", wide, FALSE));
    // 0x123456789 needs 33 bits, so a card kept in a 32-bit integer would lose its leading 1.
    EXPECT_EQ(SM_GetCard(submatrix, "wide"), wide);

    // An owned block replaced by another is freed, the last one goes with
    // the submatrix, and the plain words are never freed (the sanitizer
    // build sees both).
    auto first = reinterpret_cast<intptr_t>(std::malloc(16));
    auto second = reinterpret_cast<intptr_t>(std::malloc(16));
    EXPECT_TRUE(SM_SetCard(submatrix, "owned", first, TRUE));
    // Setting the card again under the same name replaces its word, and the first block must be
    // freed at that moment because nothing refers to it any more. The test must not free either
    // block itself.
    EXPECT_TRUE(SM_SetCard(submatrix, "owned", second, TRUE));
    EXPECT_EQ(SM_GetCard(submatrix, "owned"), second);
    EXPECT_NE(submatrix->state & ivrel::sm::kOwnedCards, 0u);
    // Two owned values were set under one name, but the count is of the owned cards present, so
    // replacing one leaves it at 1.
    EXPECT_EQ(submatrix->ownedCardCount, 1);
    // The three cards are plain, wide and owned.
    EXPECT_EQ(COL_GetCount(submatrix->cards), 3);
    SM_Delete(submatrix);
}

// ---- the column collection -----------------------------------------------------------------

TEST_F(Submatrix, ExplicitColumnsShareOneLength)
{
    SubMat *submatrix = SM_Create(1, 0, "block");
    // Inserted at the front of held_ by hand, as block() does, so that it is released after the
    // columns.
    held_.insert(held_.begin(), submatrix);
    ASSERT_TRUE(SM_AddLocalColumn(submatrix, column("a", 100), TRUE));
    ASSERT_TRUE(SM_AddLocalColumn(submatrix, column("b", 100), TRUE));
    // The first explicit column with values sets the length that later ones must match; joining it
    // also raises the maximum from its initial value to 100.
    EXPECT_EQ(submatrix->numberOfPoints, 100);
    EXPECT_EQ(submatrix->maxNumberOfPoints, 100);
    {
        // The refusal produces two reports: one naming the column and the submatrix, and a last
        // one that names just the submatrix. Reports collects them so that the earlier one can be
        // checked too, since last_report() shows the final one alone.
        Reports reports;
        EXPECT_FALSE(SM_AddLocalColumn(submatrix, column("short", 99), TRUE));
        EXPECT_TRUE(reports.has("AO_WRONG_LENGTH", "short at submatrix block"));
        EXPECT_EQ(last_report(), (Reported{AO_WRONG_NUMBER_IN_COLUMN, "block"}));
    }
    // A refused column leaves the collection and the number of points as they were.
    EXPECT_EQ(SM_GetCount(submatrix), 2);
    EXPECT_EQ(submatrix->numberOfPoints, 100);

    // An implicit column is exempt from the length rule: it joins with 2 values where the others
    // have 100. The mark has to be set before the column joins, because the length is checked at
    // that point.
    LocalColumn *implicit = column("implicit", 2);
    LC_SetImplicit(implicit, 1);
    EXPECT_TRUE(SM_AddLocalColumn(submatrix, implicit, TRUE));
    // A column without values may join too, even though it is explicit.
    EXPECT_TRUE(SM_AddLocalColumn(submatrix, column("empty", 0), TRUE));
    EXPECT_EQ(SM_GetCount(submatrix), 4);
    EXPECT_EQ(SM_GetLocalColumnCount(submatrix), 4);
    // The explicit columns are a, b and empty, which makes 3; the fourth one, implicit, is left
    // out of this count.
    EXPECT_EQ(SM_GetExplicitLocalColumnCount(submatrix), 3);

    // A copy joins in place of the column given.
    LocalColumn *model = column("copied", 100);
    // FALSE makes the submatrix copy the column, so model keeps a null back pointer and the joined
    // member is another object with the same name. It is found at the bottom because new columns
    // are appended.
    EXPECT_TRUE(SM_AddLocalColumn(submatrix, model, FALSE));
    LocalColumn *joined = SM_MoveToBottom(submatrix);
    EXPECT_NE(joined, model);
    EXPECT_STREQ(joined->name, "copied");
    EXPECT_EQ(joined->subMat, submatrix);
    EXPECT_EQ(model->subMat, nullptr);
    releaseRef(joined);
}

TEST_F(Submatrix, RemovedColumnLeavesTheSubmatrix)
{
    SubMat *submatrix = block("block", {"a", "b", "c"});
    // Takes a reference to the member itself, so its back pointer can still be read once it has
    // been removed.
    LocalColumn *b = SM_MoveAbsolute(submatrix, 1);
    ASSERT_NE(b, nullptr);
    // Another column of the same name stands for it.
    LocalColumn *namesake = column("b", 3);
    // Removal looks the column up by name, not by address. The namesake was not joined, yet it
    // makes the member b leave.
    EXPECT_TRUE(SM_RemoveColumn(submatrix, namesake));
    EXPECT_EQ(names_of(SM_ListColumns(submatrix, nullptr)), (Names{"a", "c"}));
    EXPECT_EQ(b->subMat, nullptr);
    releaseRef(b);
    EXPECT_EQ(count_of(submatrix), 3);  // the test's and the two columns'

    ERR_Reset();
    // A name that is not found still returns TRUE, with the count unchanged. A caller that needs
    // to know whether something was removed has to look at the report.
    EXPECT_TRUE(SM_RemoveColumn(submatrix, column("x", 3)));
    EXPECT_EQ(last_report(), (Reported{AO_NO_LC_FOUND, "x"}));
    EXPECT_EQ(SM_GetCount(submatrix), 2);

    // Because removal goes by name, a column without one cannot be removed, even if the very
    // member is passed. This case does return FALSE, and the count stays at 3: a, c and the
    // nameless one.
    LocalColumn *nameless = column(nullptr, 3);
    ASSERT_TRUE(SM_AddLocalColumn(submatrix, nameless, TRUE));
    ERR_Reset();
    EXPECT_FALSE(SM_RemoveColumn(submatrix, nameless));
    EXPECT_EQ(last_report(), (Reported{AO_NO_NAME, "Of the local column to remove from the submatrix"}));
    EXPECT_EQ(SM_GetCount(submatrix), 3);
}

TEST_F(Submatrix, ModifyReplacesTheColumnAtTheCursor)
{
    SubMat *submatrix = block("block", {"a", "b", "c"});
    // Called to set the cursor to index 1, since SM_ModifyColumn takes no position of its own and
    // works on the column at the cursor.
    LocalColumn *old = SM_MoveAbsolute(submatrix, 1);
    releaseRef(old);  // the test holds it still

    ERR_Reset();
    // The length rule holds for a replacement as well: 4 values against 3 points. The refusal
    // leaves b in its place, as the following replacement shows.
    EXPECT_FALSE(SM_ModifyColumn(submatrix, column("long", 4), TRUE));
    EXPECT_EQ(last_report(), (Reported{AO_WRONG_NUMBER_IN_COLUMN, "block"}));

    LocalColumn *replacement = column("new", 3, 100);
    ASSERT_TRUE(SM_ModifyColumn(submatrix, replacement, TRUE));
    // The new column takes the position of the old one rather than going to the end. Listing the
    // columns does not move the cursor either, so the next replacement again hits index 1.
    EXPECT_EQ(names_of(SM_ListColumns(submatrix, nullptr)), (Names{"a", "new", "c"}));
    EXPECT_EQ(replacement->subMat, submatrix);
    EXPECT_EQ(old->subMat, nullptr);

    // A copy takes the place; the column given stays outside.
    LocalColumn *model = column("copy", 3, 200);
    ASSERT_TRUE(SM_ModifyColumn(submatrix, model, FALSE));
    LocalColumn *member = SM_GetColumn(submatrix, TRUE);
    ASSERT_NE(member, nullptr);
    EXPECT_NE(member, model);
    EXPECT_STREQ(member->name, "copy");
    EXPECT_EQ(member->subMat, submatrix);
    EXPECT_EQ(model->subMat, nullptr);
    // The second replacement hit the first one, which has now left the submatrix and lost its back
    // pointer.
    EXPECT_EQ(replacement->subMat, nullptr);
    releaseRef(member);
    // The caller and three columns: 1 + 3 = 4. Each replaced column gave back its reference to the
    // submatrix as the new one took its own.
    EXPECT_EQ(count_of(submatrix), 4);
}

TEST_F(Submatrix, CursorMovesHandOutColumns)
{
    SubMat *submatrix = block("block", {"a", "b", "c"});
    struct Case {
        const char *what;
        std::function<LocalColumn *()> move;
        const char *expected;  // nullptr: none, with AO_EVENT
    };
    // The rows depend on their order, since each move starts from where the one before left the
    // cursor. From c at index 2, a step of +1 fails and must leave the cursor there, which is why
    // the following -1 arrives at b. The failed absolute move to 3 is followed by a move to the
    // bottom, so it does not affect the last rows.
    const Case cases[] = {
        {"top", [&] { return SM_MoveToTop(submatrix); }, "a"},
        {"relative +2", [&] { return SM_MoveRelative(submatrix, 2); }, "c"},
        {"relative +1 past the end", [&] { return SM_MoveRelative(submatrix, 1); }, nullptr},
        {"relative -1", [&] { return SM_MoveRelative(submatrix, -1); }, "b"},
        {"absolute 0", [&] { return SM_MoveAbsolute(submatrix, 0); }, "a"},
        {"absolute 3", [&] { return SM_MoveAbsolute(submatrix, 3); }, nullptr},
        {"bottom", [&] { return SM_MoveToBottom(submatrix); }, "c"},
        {"current", [&] { return SM_GetColumn(submatrix, TRUE); }, "c"},
    };
    for (const Case &c : cases) {
        ERR_Reset();
        LocalColumn *found = c.move();
        if (c.expected) {
            ASSERT_NE(found, nullptr) << c.what;
            EXPECT_STREQ(found->name, c.expected) << c.what;
            EXPECT_FALSE(ERR_isOccured()) << c.what;
        } else {
            EXPECT_EQ(found, nullptr) << c.what;
            EXPECT_TRUE(ERR_isOccured()) << c.what;
        }
        // A successful move returns a reference that has to be given back. The line is reached
        // with a null pointer too, for the rows that expect no column.
        releaseRef(found);
    }
    // Without a reference, a copy of the column at the cursor.
    LocalColumn *copy = SM_GetColumn(submatrix, FALSE);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->name, "c");
    // The cursor is on c, the third column, whose values start at 21, so the copy brings its
    // values with it.
    EXPECT_EQ(long_at(copy, 0), 21);
    LocalColumn *member = SM_GetColumn(submatrix, TRUE);
    EXPECT_NE(copy, member);
    releaseRef(member);
    releaseRef(copy);

    SubMat *empty = SM_Create(2, 0, "empty");
    ERR_Reset();
    // Without columns there is nothing at the cursor: null is returned and an error is raised.
    EXPECT_EQ(SM_GetColumn(empty, TRUE), nullptr);
    EXPECT_TRUE(ERR_isOccured());
    SM_Delete(empty);
}

TEST_F(Submatrix, ColumnByName)
{
    SubMat *submatrix = block("block", {"Speed", "Torque"});
    // The nameless column comes last, so a search that finds no match has to go past it and must
    // not report its lack of a name.
    ASSERT_TRUE(SM_AddLocalColumn(submatrix, column(nullptr, 3), TRUE));
    struct Case {
        const char *name;
        int32_t mode;
        const char *expected;
    };
    // The modes mean the same as in SM_CompareName: 0 is exact, 1 ignores case and 2 takes a
    // pattern. In mode 0 the star in "S*" is an ordinary character, so nothing matches.
    const Case cases[] = {
        {"Torque", 0, "Torque"}, {"torque", 0, nullptr}, {"torque", 1, "Torque"},
        {"S*", 2, "Speed"},      {"S*", 0, nullptr},     {"Power", 0, nullptr},
    };
    for (const Case &c : cases) {
        ERR_Reset();
        LocalColumn *found = SM_GetColumnByName(submatrix, c.name, c.mode, TRUE);
        if (c.expected) {
            ASSERT_NE(found, nullptr) << c.name;
            EXPECT_STREQ(found->name, c.expected) << c.name;
        } else {
            EXPECT_EQ(found, nullptr) << c.name;
        }
        // No match is no failure, also past a nameless column.
        EXPECT_FALSE(ERR_isOccured()) << c.name;
        releaseRef(found);
    }
    // TRUE returns the member and FALSE a separate copy. Both are references the caller must give
    // back.
    LocalColumn *member = SM_GetColumnByName(submatrix, "Speed", 0, TRUE);
    LocalColumn *copy = SM_GetColumnByName(submatrix, "Speed", 0, FALSE);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, member);
    // Speed is the first column and holds 1, 2, 3, so index 1 is 2.
    EXPECT_EQ(long_at(copy, 1), 2);
    releaseRef(copy);
    releaseRef(member);
}

TEST_F(Submatrix, ListsOfColumnsAndNames)
{
    SubMat *submatrix = block("block", {"Temp", "Speed", "Torque"});
    // Marks the middle column as independent and gives its reference back at once. The reference
    // count checked in the loop assumes that no cursor reference is left over.
    LocalColumn *speed = SM_MoveAbsolute(submatrix, 1);
    LC_SetIndependent(speed, 1);
    releaseRef(speed);
    struct Case {
        const char *pattern;
        Names expected;
    };
    const Case cases[] = {
        {nullptr, {"Temp", "Speed", "Torque"}},
        {"*", {"Temp", "Speed", "Torque"}},
        {"T*", {"Temp", "Torque"}},
        {"x*", {}},
    };
    for (const Case &c : cases) {
        const char *what = c.pattern ? c.pattern : "<null>";
        ObjectList *list = SM_ListColumns(submatrix, c.pattern);
        // Even a pattern without a match, such as "x*", gives a list object, with a count of 0.
        // The list of names behaves differently, as checked further down.
        ASSERT_NE(list, nullptr) << what;
        if (list->count > 0) {
            EXPECT_EQ(count_of(list->objects[0]), 3) << what;  // the test's, the collection's, the list's
        }
        // This deletes the list, so the check of the reference count has to come before it.
        EXPECT_EQ(names_of(list), c.expected) << what;

        ERR_Reset();
        StringList *names = SM_ListColumnNames(submatrix, c.pattern);
        Names listed;
        // names is null when nothing matches, so the loop tests it first; a null list then leaves
        // listed empty and equal to the expected empty names.
        for (int32_t i = 0; names && i < names->count; ++i)
            listed.emplace_back(names->stream[i]);
        EXPECT_EQ(listed, c.expected) << what;
        // No match means a null list of names and no error, in contrast to the list of columns,
        // which is empty but not null.
        EXPECT_EQ(names == nullptr, c.expected.empty()) << what;
        EXPECT_FALSE(ERR_isOccured()) << what;
        StringListDelete(names);
    }
    EXPECT_EQ(names_of(SM_ListIndependentColumns(submatrix)), (Names{"Speed"}));

    SubMat *empty = SM_Create(2, 0, "empty");
    // At level 0 without a trace file the line goes nowhere: the program's
    // standard error is not the trace.
    EXPECT_EQ(ivtest::stderr_of([&] { EXPECT_EQ(SM_ListIndependentColumns(empty), nullptr); }), "");
    // Set up after the check of standard error on purpose: once the trace is captured, the line
    // goes into it, and the earlier check needs the state without a trace.
    TraceCapture trace;
    ERR_Reset();
    EXPECT_EQ(SM_ListIndependentColumns(empty), nullptr);
    EXPECT_TRUE(ERR_isOccured());
    EXPECT_EQ(trace.count("No columns found for  (0).\n"), 1);
    // For a submatrix without columns a full listing gives an empty list and not null, while the
    // search for independent columns above returns null with an error.
    ObjectList *none = SM_ListColumns(empty, nullptr);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->count, 0);
    ObjectListDelete(none);
    SM_Delete(empty);
}

// ---- points ------------------------------------------------------------------------------------

TEST_F(Submatrix, PointsFallBackOnTheMaximum)
{
    SubMat *submatrix = SM_Create(1, 0, "block");
    EXPECT_EQ(SM_GetNumberOfPoints(submatrix), 0);
    // As long as no column has fixed the number of points, the maximum stands in for it, so both
    // calls return 250 below.
    EXPECT_TRUE(SM_SetMaxNumberOfPoints(submatrix, 250));
    EXPECT_EQ(SM_GetNumberOfPoints(submatrix), 250);
    EXPECT_EQ(SM_GetMaxNumberOfPoints(submatrix), 250);
    EXPECT_EQ(SM_GetFirstPoint(submatrix), 0);
    // The first explicit column fixes the points; the maximum stays.
    ASSERT_TRUE(SM_AddLocalColumn(submatrix, column("a", 40), TRUE));
    EXPECT_EQ(SM_GetNumberOfPoints(submatrix), 40);
    EXPECT_EQ(SM_GetMaxNumberOfPoints(submatrix), 250);
    // The column still holds a reference at this point, but the caller's is the last one beside
    // it, so this ends the submatrix. The column itself lives on in held_.
    SM_Delete(submatrix);
}

// ---- elements of the columns ---------------------------------------------------------------

TEST_F(Submatrix, ElementsOfAColumnByIndex)
{
    SubMat *submatrix = block("block", {"a", "b"});
    // The temporary vector is gone after this statement, so the column must have copied the three
    // doubles.
    LocalColumn *doubles = LC_Create("d", DT_DOUBLE, 3, std::vector<double>{0.5, 1.5, 2.5}.data());
    held_.push_back(doubles);
    ASSERT_TRUE(SM_AddLocalColumn(submatrix, doubles, TRUE));
    // Puts the cursor on the first column; the element calls below address columns by index and
    // must leave it there. Only the move matters, so the reference is given back at once.
    releaseRef(SM_MoveToTop(submatrix));

    EXPECT_EQ(SM_GetDataTypeOfElement(submatrix, 2), DT_DOUBLE);
    EXPECT_EQ(*static_cast<double *>(SM_GetElement(submatrix, 2, 1)), 1.5);
    // The arguments are column index and then element index, both counted from 0: column 1 starts
    // at 11, so its element 2 is 13.
    EXPECT_EQ(*static_cast<int32_t *>(SM_GetElement(submatrix, 1, 2)), 13);
    ValueStruct *element = SM_GetElementStruct(submatrix, 1, 0);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->dataType, DT_LONG);
    EXPECT_EQ(*static_cast<int32_t *>(element->values), 11);
    // The struct belongs to the caller and a single free gives it back. Its values pointer is not
    // freed separately.
    std::free(element);

    const int32_t seven = 7, eight = 8;
    EXPECT_TRUE(SM_SetElement(submatrix, 0, 1, &seven));
    EXPECT_TRUE(SM_ModifyElement(submatrix, 0, 2, &eight));
    EXPECT_EQ(*static_cast<int32_t *>(SM_GetElement(submatrix, 0, 1)), 7);
    EXPECT_EQ(*static_cast<int32_t *>(SM_GetElement(submatrix, 0, 2)), 8);
    const double quarter = 0.25;
    // Describes one value of type DT_DOUBLE. The const_cast is there because the struct holds a
    // plain pointer, although the value is only read here.
    ValueStruct value{DT_DOUBLE, 1, const_cast<double *>(&quarter)};
    EXPECT_TRUE(SM_SetElementStruct(submatrix, 2, 0, &value));
    EXPECT_EQ(*static_cast<double *>(SM_GetElement(submatrix, 2, 0)), 0.25);

    // The cursor stays on the column it was on.
    LocalColumn *current = SM_GetColumn(submatrix, TRUE);
    EXPECT_STREQ(current->name, "a");
    releaseRef(current);

    struct Case {
        const char *what;
        std::function<bool()> failed;
    };
    // Valid columns are 0 to 2 and valid elements 0 to 2, so the rows step past both ends: column
    // 3 and element 3 are the first ones beyond, and -1 covers the lower side. Every failure must
    // also raise an error, since a null or 0 alone says little.
    const Case cases[] = {
        {"type of a column beyond the last", [&] { return SM_GetDataTypeOfElement(submatrix, 3) == 0; }},
        {"element of a negative column", [&] { return SM_GetElement(submatrix, -1, 0) == nullptr; }},
        {"element beyond the points", [&] { return SM_GetElement(submatrix, 0, 3) == nullptr; }},
        {"struct of a missing column", [&] { return SM_GetElementStruct(submatrix, 9, 0) == nullptr; }},
        {"set in a missing column", [&] { return !SM_SetElement(submatrix, 9, 0, &seven); }},
        {"set struct in a missing column", [&] { return !SM_SetElementStruct(submatrix, 9, 0, &value); }},
        {"modify in a missing column", [&] { return !SM_ModifyElement(submatrix, 9, 0, &seven); }},
    };
    for (const Case &c : cases) {
        ERR_Reset();
        EXPECT_TRUE(c.failed()) << c.what;
        EXPECT_TRUE(ERR_isOccured()) << c.what;
    }
}

// ---- failures of the arguments and of a missing collection ----------------------------------

TEST_F(Submatrix, ObjectChecksNameTheSubmatrixAsEachRoutineDoes)
{
    // A live object of another kind, so its type can be read from its header while it is still not
    // a submatrix.
    LocalColumn *wrong = column("not a submatrix", 1);
    const uint32_t type = getObjType(wrong);
    // The routines do not agree on the first letter of this message, and callers may see either
    // form, so the table records which routine uses which text. The number is the type of the
    // object passed in.
    const std::string lower = "expected: SM, input: " + std::to_string(type);
    const std::string upper = "Expected: SM, input: " + std::to_string(type);
    struct Case {
        const char *what;
        // Calls the routine and returns true when it gave its failure value. For getters such as
        // SM_GetCount or SM_GetIdLow that value is 0, also an ordinary result, so the report is
        // the stronger check.
        std::function<bool(SubMat *)> failed;
        const char *missing;
        // A reference to lower or upper, which therefore have to outlive the table.
        const std::string &wrongText;
    };
    // Some rows pass null for further arguments as well, for instance the column in
    // SM_RemoveColumn. The report must still name the submatrix, which fixes the order of the
    // checks: the submatrix comes first.
    const Case cases[] = {
        {"SM_Copy", [](SubMat *s) { return SM_Copy(s) == nullptr; }, "SubMat", lower},
        {"SM_CompareName", [](SubMat *s) { return SM_CompareName(s, "x", 0) == -999; }, "Submatrix", upper},
        {"SM_SetName", [](SubMat *s) { return !SM_SetName(s, "x"); }, "SubMat", lower},
        {"SM_GetIdLow", [](SubMat *s) { return SM_GetIdLow(s) == 0; }, "SubMat", lower},
        {"SM_SetId", [](SubMat *s) { return !SM_SetId(s, 1, 0); }, "SubMat", lower},
        {"SM_SetIdLow", [](SubMat *s) { return !SM_SetIdLow(s, 1); }, "SubMat", lower},
        {"SM_GetUniqueIdLow", [](SubMat *s) { return SM_GetUniqueIdLow(s) == 0; }, "SubMat", lower},
        {"SM_SetUniqueIdLow", [](SubMat *s) { return !SM_SetUniqueIdLow(s, 1); }, "SubMat", lower},
        {"SM_GetCard", [](SubMat *s) { return SM_GetCard(s, "x") == 0; }, "Submatrix", lower},
        {"SM_SetCard", [](SubMat *s) { return !SM_SetCard(s, "x", 1, FALSE); }, "Submatrix", lower},
        {"SM_RemoveColumn", [](SubMat *s) { return !SM_RemoveColumn(s, nullptr); }, "SubMat", lower},
        {"SM_ModifyColumn", [](SubMat *s) { return !SM_ModifyColumn(s, nullptr, TRUE); }, "SubMat", lower},
        {"SM_GetColumn", [](SubMat *s) { return SM_GetColumn(s, TRUE) == nullptr; }, "SubMat", lower},
        {"SM_GetColumnByName", [](SubMat *s) { return SM_GetColumnByName(s, "x", 0, TRUE) == nullptr; }, "SubMat",
         lower},
        {"SM_MoveAbsolute", [](SubMat *s) { return SM_MoveAbsolute(s, 0) == nullptr; }, "SubMat", lower},
        {"SM_MoveRelative", [](SubMat *s) { return SM_MoveRelative(s, 1) == nullptr; }, "SubMat", lower},
        {"SM_MoveToTop", [](SubMat *s) { return SM_MoveToTop(s) == nullptr; }, "SubMat", lower},
        {"SM_MoveToBottom", [](SubMat *s) { return SM_MoveToBottom(s) == nullptr; }, "SubMat", lower},
        {"SM_GetCount", [](SubMat *s) { return SM_GetCount(s) == 0; }, "SubMat", lower},
        {"SM_GetLocalColumnCount", [](SubMat *s) { return SM_GetLocalColumnCount(s) == 0; }, "SubMat", lower},
        {"SM_GetExplicitLocalColumnCount", [](SubMat *s) { return SM_GetExplicitLocalColumnCount(s) == 0; }, "SubMat",
         lower},
        {"SM_ListColumns", [](SubMat *s) { return SM_ListColumns(s, nullptr) == nullptr; }, "Submatrix", upper},
        {"SM_ListColumnNames", [](SubMat *s) { return SM_ListColumnNames(s, nullptr) == nullptr; }, "Submatrix", lower},
        {"SM_ListIndependentColumns", [](SubMat *s) { return SM_ListIndependentColumns(s) == nullptr; }, "Submatrix",
         upper},
        {"SM_GetFirstPoint", [](SubMat *s) { return SM_GetFirstPoint(s) == 0; }, "SubMat", lower},
        {"SM_SetMaxNumberOfPoints", [](SubMat *s) { return !SM_SetMaxNumberOfPoints(s, 1); }, "Submatrix", lower},
        {"SM_GetDataTypeOfElement", [](SubMat *s) { return SM_GetDataTypeOfElement(s, 0) == 0; }, "SubMat", lower},
        {"SM_GetElement", [](SubMat *s) { return SM_GetElement(s, 0, 0) == nullptr; }, "SubMat", lower},
        {"SM_GetElementStruct", [](SubMat *s) { return SM_GetElementStruct(s, 0, 0) == nullptr; }, "SubMat", lower},
        {"SM_SetElement", [](SubMat *s) { return !SM_SetElement(s, 0, 0, nullptr); }, "SubMat", lower},
        {"SM_SetElementStruct", [](SubMat *s) { return !SM_SetElementStruct(s, 0, 0, nullptr); }, "SubMat", lower},
        {"SM_ModifyElement", [](SubMat *s) { return !SM_ModifyElement(s, 0, 0, nullptr); }, "SubMat", lower},
    };
    // Runs each routine twice, once with null and once with the column disguised as a submatrix,
    // and resets the error state in between so that the second check cannot see the first report.
    for (const Case &c : cases) {
        ERR_Reset();
        EXPECT_TRUE(c.failed(nullptr)) << c.what;
        EXPECT_EQ(last_report(), (Reported{AO_NO_OBJECT, c.missing})) << c.what;
        ERR_Reset();
        EXPECT_TRUE(c.failed(reinterpret_cast<SubMat *>(wrong))) << c.what;
        EXPECT_EQ(last_report(), (Reported{AO_WRONG_OBJECT, c.wrongText})) << c.what;
    }

    // A column argument of another kind, or none.
    SubMat *submatrix = SM_Create(1, 0, "block");
    // Here the roles are swapped: the submatrix is valid, and it is also passed as the column
    // argument, where its type is wrong.
    auto *notAColumn = reinterpret_cast<LocalColumn *>(submatrix);
    const std::string notColumn = "expected: LC, input: " + std::to_string(getObjType(submatrix));
    for (LocalColumn *argument : {static_cast<LocalColumn *>(nullptr), notAColumn}) {
        const Reported expected =
            argument ? Reported{AO_WRONG_OBJECT, notColumn} : Reported{AO_NO_OBJECT, "LocalColumn"};
        // The plus signs turn the lambdas into plain function pointers. Without them each lambda
        // has its own type and the loop's initializer list could not be formed.
        for (auto call : {+[](SubMat *s, LocalColumn *c) { return SM_AddLocalColumn(s, c, TRUE); },
                          +[](SubMat *s, LocalColumn *c) { return SM_RemoveColumn(s, c); },
                          +[](SubMat *s, LocalColumn *c) { return SM_ModifyColumn(s, c, TRUE); }}) {
            ERR_Reset();
            EXPECT_FALSE(call(submatrix, argument));
            EXPECT_EQ(last_report(), expected);
        }
    }
    SM_Delete(submatrix);
}

TEST_F(Submatrix, RoutinesThatNeedTheColumnCollectionSaySoWithoutIt)
{
    SubMat *submatrix = block("bare", {});
    // A collection lost to a failed creation.
    Collection *columns = submatrix->columns;
    submatrix->columns = nullptr;
    // Two forms of the report: most routines name the missing collection with the submatrix name
    // alone, while the three listing routines report a lack of columns with a longer text.
    const Reported noCollection{AO_NO_COLLECTION, "bare"};
    const Reported noColumn{AO_NO_COLUMN, "Submatrix bare"};
    struct Case {
        const char *what;
        std::function<bool()> failed;  // the failure value (or true where it says so)
        Reported expected;
    };
    // SM_RemoveColumn is the odd one out: it reports the missing collection but returns TRUE, like
    // removing a name that is not there. The lambdas run inside the loop, so the columns m and r
    // are created only when their row is reached.
    const Case cases[] = {
        {"SM_GetCount", [&] { return SM_GetCount(submatrix) == 0; }, noCollection},
        {"SM_GetExplicitLocalColumnCount", [&] { return SM_GetExplicitLocalColumnCount(submatrix) == 0; },
         noCollection},
        {"SM_GetColumn", [&] { return SM_GetColumn(submatrix, TRUE) == nullptr; }, noCollection},
        {"SM_GetColumnByName", [&] { return SM_GetColumnByName(submatrix, "x", 0, TRUE) == nullptr; }, noCollection},
        {"SM_MoveToTop", [&] { return SM_MoveToTop(submatrix) == nullptr; }, noCollection},
        {"SM_GetFirstPoint", [&] { return SM_GetFirstPoint(submatrix) == 0; }, noCollection},
        {"SM_GetNumberOfPoints", [&] { return SM_GetNumberOfPoints(submatrix) == 0; }, noCollection},
        {"SM_GetElement", [&] { return SM_GetElement(submatrix, 0, 0) == nullptr; }, noCollection},
        {"SM_ModifyColumn", [&] { return !SM_ModifyColumn(submatrix, column("m", 0), TRUE); }, noCollection},
        {"SM_RemoveColumn (true)", [&] { return SM_RemoveColumn(submatrix, column("r", 0)) == TRUE; }, noCollection},
        {"SM_ListColumns", [&] { return SM_ListColumns(submatrix, nullptr) == nullptr; }, noColumn},
        {"SM_ListColumnNames", [&] { return SM_ListColumnNames(submatrix, nullptr) == nullptr; }, noColumn},
        {"SM_ListIndependentColumns", [&] { return SM_ListIndependentColumns(submatrix) == nullptr; }, noColumn},
    };
    for (const Case &c : cases) {
        ERR_Reset();
        EXPECT_TRUE(c.failed()) << c.what;
        EXPECT_EQ(last_report(), c.expected) << c.what;
    }
    // A column that joins makes the collection again.
    EXPECT_TRUE(SM_AddLocalColumn(submatrix, column("a", 2), TRUE));
    // The count is 1 because the new collection starts empty; the one set aside is not put back.
    EXPECT_EQ(SM_GetCount(submatrix), 1);
    EXPECT_STREQ(COL_GetName(submatrix->columns, TRUE), "smValueObj");
    // The submatrix now points to its new collection, so nothing else would release the old one.
    releaseRef(columns);
}

}  // namespace

// ---- the store, the budget and the instances --------------------------------------------

namespace {

// The store of the test's driver: it fills a submatrix's columns with rows
// values each (column i holds i + 1 in every row), and counts its loads.
struct Store {
    // Static because the driver table takes a plain function, which can carry no object with it.
    // The values therefore outlive a test, and SetUp has to reset them.
    static inline int loads = 0;
    static inline bool refuse = false;
    static inline int32_t rows = 4;
    static inline bool reenter = false;  // the load asks SM_Load again
    static inline ivbool reentered = FALSE;

    static ivbool get_object(Environment *, void *object)
    {
        // Counted before the refusal, so that an attempt that fails still shows up as a request to
        // the store.
        ++loads;
        if (refuse || getObjType(object) != OBJ_SUBMAT)
            return FALSE;
        auto *submatrix = static_cast<SubMat *>(object);
        // Asks for a load in the middle of a load. SM_Load must notice this and not call the
        // driver again; otherwise this function would call itself without end.
        if (reenter)
            reentered = SM_Load(submatrix);
        ObjectList *columns = SM_ListColumns(submatrix, nullptr);
        bool filled = columns != nullptr;
        for (int32_t i = 0; columns && i < columns->count; ++i) {
            std::vector<int32_t> values(static_cast<size_t>(rows), i + 1);
            // LC_SetValue stands to the left of the && so that it runs for every column even after
            // an earlier one has failed; filled then stays false.
            filled = LC_SetValue(static_cast<LocalColumn *>(columns->objects[i]), rows, values.data()) && filled;
        }
        ObjectListDelete(columns);
        return filled ? TRUE : FALSE;
    }
};

// The members are filled by position, so get_object has to keep its place between the null
// entries. It is the one operation this driver offers.
const DriverTable kStoreTable = {"submatrix-store", {}, nullptr, nullptr, Store::get_object, nullptr, nullptr, nullptr};

// A root with a memory budget, a service and its environment holding an
// element "Measurement" (driven by the store) and the submatrix elements
// "Rows" (virtual) and "Stored", each with the attributes Id (base "id"),
// Name (base "name") and Number (base "number_of_rows").
class SubmatrixStore : public Submatrix {
protected:
    void SetUp() override
    {
        Submatrix::SetUp();
        // The store's switches are shared by the whole program, so each test sets them to their
        // defaults before anything can call the driver.
        Store::loads = 0;
        Store::refuse = false;
        Store::rows = 4;
        Store::reenter = false;
        Store::reentered = FALSE;
        root_ = AC_Create(nullptr);
        ASSERT_NE(root_, nullptr);
        ASSERT_TRUE(AC_SetSysVarValue(root_, "MAX_LC_MEMORY", "10"));
        // The order matters below: bases_[0] is the measurement base element and bases_[1] the
        // submatrix one.
        for (auto [name, id] : {std::pair{"AoMeasurement", 3}, std::pair{"AoSubmatrix", 38}}) {
            BaseElem *base = BE_Create(name);
            ASSERT_TRUE(BE_SetId(base, id) && AC_AddBaseElem(root_, base));
            bases_.push_back(base);
        }
        service_ = SRV_Create("S", root_);
        environment_ = ENV_Create("E", service_);
        ASSERT_NE(environment_, nullptr);
        driver_ = DRV_Create(&kStoreTable);
        ASSERT_NE(driver_, nullptr);
        measurementElement_ = element("Measurement", bases_[0]);
        virtualElement_ = element("Rows", bases_[1]);
        storedElement_ = element("Stored", bases_[1]);
        // The driver is attached to the measurement element alone. A submatrix is loaded through
        // the measurement instance set on it, not through the submatrix elements.
        ASSERT_TRUE(AE_SetDriver(measurementElement_, driver_));
        ASSERT_TRUE(AE_SetVirtual(virtualElement_, TRUE));
        measurement_ = instance(measurementElement_, 1, "run");
        // Drops any error left by the setup, so that a test's own checks start from a clean state.
        ERR_Reset();
    }
    // Takes things down from the users to what they use: submatrices and columns first, then the
    // root's list of loaded columns, the instances, the elements with their attributes, the
    // driver, the environment, the service and the base elements, with the root near the end.
    void TearDown() override
    {
        Submatrix::TearDown();
        if (root_->loadedColumns) {
            COL_DeleteAllObjects(root_->loadedColumns);
            DetachObject(root_->loadedColumns);
        }
        for (auto it = instances_.rbegin(); it != instances_.rend(); ++it)
            releaseRef(*it);
        // Runs backwards, so the attributes go before the element they were added to, and an
        // attribute before its base attribute.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            releaseRef(*it);
        releaseRef(driver_);
        releaseRef(environment_);
        releaseRef(service_);
        for (BaseElem *base : bases_)
            releaseRef(base);
        AC_Delete(root_);
        SysDestroyEnv();
    }

    ApplElem *element(const char *name, BaseElem *base)
    {
        ApplElem *made = AE_Create(name, base);
        made_.push_back(made);
        // The order is relied on elsewhere: Id is created first and so sits at position 0, where
        // instance() writes the id. Its type DT_LONGLONG matches the int64_t used there.
        for (auto [attribute, baseName, type] :
             {std::tuple{"Id", "id", DT_LONGLONG}, std::tuple{"Name", "name", DT_STRING},
              std::tuple{"Number", "number_of_rows", DT_LONG}}) {
            BaseAttr *baseAttribute = BA_Create(baseName);
            ApplAttr *made_attribute = AA_Create(attribute, baseAttribute);
            EXPECT_TRUE(AA_SetDataType(made_attribute, type));
            EXPECT_TRUE(AE_AddAttribute(made, made_attribute, TRUE));
            made_.push_back(baseAttribute);
            made_.push_back(made_attribute);
        }
        EXPECT_TRUE(ENV_AddApplElem(environment_, made));
        return made;
    }

    // An instance of the element with its id and name, in the element's pool.
    InstElem *instance(ApplElem *of, int64_t id, const char *name)
    {
        InstElem *made = IE_Create(of);
        // Gives the new instance one attribute for each attribute of its element. The local
        // references are given back right after use, because IE_AddAttribute was called with TRUE
        // and the instance keeps its own.
        for (int32_t i = 0; i < AE_GetApplAttrCount(of); ++i) {
            ApplAttr *attribute = AE_GetApplAttrByPos(of, i);
            InstAttr *value = IA_Create(nullptr, attribute);
            releaseRef(attribute);
            EXPECT_TRUE(IE_AddAttribute(made, value, TRUE));
            releaseRef(value);
        }
        // Position 0 is Id, thanks to the order in which element() adds the attributes.
        InstAttr *idAttribute = IE_GetInstAttrByPos(made, 0);
        EXPECT_TRUE(IA_SetValue(idAttribute, &id));
        releaseRef(idAttribute);
        EXPECT_TRUE(IE_SetName(made, name));
        EXPECT_TRUE(AE_AddInstElem(of, made, TRUE));
        instances_.insert(instances_.begin(), made);
        return made;
    }

    // A submatrix of the measurement with loadable columns of those names
    // and rows values each, not loaded.
    SubMat *stored_block(std::initializer_list<const char *> names, int32_t rows = 4)
    {
        // Placed at the front of held_, like in block(), so the base TearDown releases it after
        // its columns.
        SubMat *submatrix = SM_Create(5, 0, "block");
        held_.insert(held_.begin(), submatrix);
        // Links the submatrix to the measurement, whose element has the driver. Without this
        // instance a load fails before it reaches the store.
        EXPECT_TRUE(SM_SetInstElem(submatrix, measurement_));
        for (const char *n : names) {
            // A row count without values: the column knows how many rows to expect and what memory
            // they need, but nothing is held yet. With rows set to 0 even the count is unknown.
            LocalColumn *made = LC_Create(n, DT_LONG, rows, nullptr);
            held_.push_back(made);
            LC_SetLoadable(made, 1);
            EXPECT_TRUE(SM_AddLocalColumn(submatrix, made, TRUE)) << n;
        }
        return submatrix;
    }

    // Number of columns the root currently lists as loaded. The list may not exist yet, which
    // counts as 0.
    int32_t listed() const { return root_->loadedColumns ? COL_GetCount(root_->loadedColumns) : 0; }

    AsamC *root_ = nullptr;
    Service *service_ = nullptr;
    Environment *environment_ = nullptr;
    Driver *driver_ = nullptr;
    ApplElem *measurementElement_ = nullptr;
    ApplElem *virtualElement_ = nullptr;
    ApplElem *storedElement_ = nullptr;
    InstElem *measurement_ = nullptr;
    std::vector<BaseElem *> bases_;
    std::vector<void *> made_;
    std::vector<InstElem *> instances_;
};

TEST_F(SubmatrixStore, LoadAndUnloadAsAWholeCountEachColumnOnce)
{
    SubMat *submatrix = stored_block({"a", "b"});
    // The references are given back two lines below, yet a and b stay usable throughout the test
    // because held_ also keeps the columns.
    LocalColumn *a = SM_MoveToTop(submatrix);
    LocalColumn *b = SM_MoveToBottom(submatrix);
    releaseRef(a);
    releaseRef(b);
    EXPECT_EQ(SM_GetRequiredMemory(submatrix), LC_GetRequiredMemory(a) + LC_GetRequiredMemory(b));
    EXPECT_GT(LC_GetRequiredMemory(a), 0);

    ASSERT_TRUE(SM_Load(submatrix));
    EXPECT_EQ(Store::loads, 1);
    EXPECT_TRUE(LC_IsLoaded(a));
    // The store fills column i with i + 1, so b, at index 1, holds 2 in every row.
    EXPECT_EQ(long_at(b, 3), 2);
    EXPECT_EQ(listed(), 2);
    // Two columns of four 32-bit values: 2 * 4 * 4 = 32 bytes.
    EXPECT_EQ(root_->memoryInUse, 32);
    EXPECT_EQ(SM_GetUsedMemory(submatrix), LC_GetUsedMemory(a) + LC_GetUsedMemory(b));
    EXPECT_EQ(SM_GetUsedMemory(submatrix), 32);

    // Loaded already: no second load, no report.
    ERR_Reset();
    // FALSE without an error means that nothing had to be loaded, so a caller must look at the
    // error state before treating it as a failure.
    EXPECT_FALSE(SM_Load(submatrix));
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_EQ(Store::loads, 1);

    EXPECT_TRUE(SM_UnLoad(submatrix));
    EXPECT_FALSE(LC_IsLoaded(a));
    EXPECT_FALSE(LC_IsLoaded(b));
    // Unloading drops the values but keeps the row count, so the memory a later load needs can
    // still be worked out.
    EXPECT_EQ(LC_GetRawCount(a), 4);
    EXPECT_EQ(listed(), 0);
    EXPECT_EQ(root_->memoryInUse, 0);  // given back once per column

    ASSERT_TRUE(SM_Load(submatrix));
    EXPECT_EQ(Store::loads, 2);
    EXPECT_EQ(root_->memoryInUse, 32);
}

TEST_F(SubmatrixStore, LoadFailuresLeaveTheSubmatrixUnloaded)
{
    SubMat *submatrix = stored_block({"a"});
    Store::refuse = true;
    ERR_Reset();
    EXPECT_FALSE(SM_Load(submatrix));
    EXPECT_TRUE(ERR_isOccured());
    // Both marks must be clear after a refusal: the submatrix is neither loaded nor still being
    // loaded.
    EXPECT_EQ(submatrix->state & (ivrel::sm::kLoaded | ivrel::sm::kLoading), 0u);
    EXPECT_EQ(Store::loads, 1);

    SubMat *orphan = block("orphan", {"x"});  // no measurement instance
    ERR_Reset();
    // Fails for lack of a measurement instance, and before the driver is asked: the load count
    // stays at the 1 of the refused attempt above.
    EXPECT_FALSE(SM_Load(orphan));
    EXPECT_TRUE(ERR_isOccured());
    EXPECT_EQ(Store::loads, 1);
}

TEST_F(SubmatrixStore, LoadRunningIsNotStartedAgain)
{
    SubMat *submatrix = stored_block({"a"});
    Store::reenter = true;
    ASSERT_TRUE(SM_Load(submatrix));
    // A call made during a running load returns TRUE without doing anything, unlike a call after a
    // finished load, which returns FALSE.
    EXPECT_TRUE(Store::reentered);
    EXPECT_EQ(Store::loads, 1);
}

TEST_F(SubmatrixStore, MaximumNoColumnKnowsIsReadFromTheStore)
{
    SubMat *submatrix = stored_block({"a", "b"}, 0);
    Store::rows = 6;
    // The columns were created with 0 rows, so no one in memory knows the maximum. Asking for it
    // makes the store load the submatrix once, and the 6 rows it delivers become the answer.
    EXPECT_EQ(SM_GetMaxNumberOfPoints(submatrix), 6);
    EXPECT_EQ(Store::loads, 1);
    EXPECT_EQ(SM_GetNumberOfPoints(submatrix), 6);
    EXPECT_EQ(Store::loads, 1);  // kept
}

TEST_F(SubmatrixStore, ChangedStoreDropsTheLoadedValues)
{
    SubMat *submatrix = stored_block({"a", "b"});
    EXPECT_TRUE(SM_SetChanged(submatrix));  // not loaded: nothing to do
    ASSERT_TRUE(SM_Load(submatrix));
    ASSERT_EQ(listed(), 2);
    EXPECT_TRUE(SM_SetChanged(submatrix));
    // After the store has changed, the loaded values are out of date. The mark is cleared, both
    // columns leave the root's list and their 32 bytes are given back, so the next SM_Load fetches
    // fresh values.
    EXPECT_EQ(submatrix->state & ivrel::sm::kLoaded, 0u);
    EXPECT_EQ(listed(), 0);
    EXPECT_EQ(root_->memoryInUse, 0);
    LocalColumn *a = SM_MoveToTop(submatrix);
    EXPECT_FALSE(LC_IsLoaded(a));
    releaseRef(a);

    SubMat *empty = block("empty", {});
    // Set by hand to get past the early return for a submatrix that is not loaded; with no columns
    // to reset, the call then fails with an error.
    empty->state |= ivrel::sm::kLoaded;
    ERR_Reset();
    EXPECT_FALSE(SM_SetChanged(empty));
    EXPECT_TRUE(ERR_isOccured());
}

TEST_F(SubmatrixStore, NewNumberOfRowsEmptiesTheLoadableExplicitColumns)
{
    SubMat *submatrix = stored_block({"a"}, 3);
    ASSERT_TRUE(SM_Load(submatrix));
    LocalColumn *fixed = column("fixed", 3);  // explicit, not loadable
    LocalColumn *implicit = column("implicit", 2);
    LC_SetImplicit(implicit, 1);
    ASSERT_TRUE(SM_AddLocalColumn(submatrix, fixed, TRUE));
    ASSERT_TRUE(SM_AddLocalColumn(submatrix, implicit, TRUE));
    // The instance that stands for the submatrix itself. Its Number attribute must receive the new
    // row count, as checked at the end.
    InstElem *own = instance(virtualElement_, 40, "5");
    ASSERT_TRUE(SM_SetVirtualInstElem(submatrix, own));

    // Of the three columns only a is both explicit and loadable, so it alone gets the new count of
    // 500 and loses its values. The other two must keep theirs.
    ASSERT_TRUE(SM_UpdateNumberOfPoints(submatrix, 500));
    LocalColumn *a = SM_MoveToTop(submatrix);
    EXPECT_EQ(LC_GetRawCount(a), 500);
    EXPECT_FALSE(LC_IsLoaded(a));
    EXPECT_TRUE(LC_IsLoadable(a));
    EXPECT_EQ(SEQ_GetValue(a->rawValues), nullptr);
    releaseRef(a);
    EXPECT_EQ(LC_GetRawCount(fixed), 3);
    // The values 1, 2, 3 are still there, so index 2 gives 3.
    EXPECT_EQ(long_at(fixed, 2), 3);
    EXPECT_EQ(LC_GetRawCount(implicit), 2);
    // The fixed number of points is dropped back to 0 while the maximum becomes 500, so the
    // maximum answers until a later load sets the number again.
    EXPECT_EQ(submatrix->numberOfPoints, 0);
    EXPECT_EQ(SM_GetMaxNumberOfPoints(submatrix), 500);
    EXPECT_EQ(submatrix->state & ivrel::sm::kLoaded, 0u);
    InstAttr *rows = IE_GetAttrByBaseAttrName(own, "number_of_rows", 0);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(*static_cast<const int32_t *>(IA_GetValue(rows)), 500);
    releaseRef(rows);
    // Detaches the instance so that the submatrix no longer refers to it when the fixture starts
    // to release things.
    EXPECT_TRUE(SM_SetVirtualInstElem(submatrix, nullptr));
}

TEST_F(SubmatrixStore, StoredMarksReachTheOwnInstance)
{
    SubMat *submatrix = stored_block({"a"});
    InstElem *own = instance(virtualElement_, 41, "5");
    // Starts from an instance marked as new, so that the first SM_SetStored has something to
    // change and the second has to turn it back.
    IE_SetStored(own, FALSE);
    ASSERT_TRUE(IE_IsNew(own));
    ASSERT_TRUE(SM_SetVirtualInstElem(submatrix, own));
    EXPECT_TRUE(SM_SetStored(submatrix, TRUE));
    EXPECT_FALSE(IE_IsNew(own));
    EXPECT_TRUE(SM_SetStored(submatrix, FALSE));
    EXPECT_TRUE(IE_IsNew(own));
    // The own instance's id is the unique id once asked for.
    EXPECT_EQ(SM_GetUniqueIdLow(submatrix), 41);
    EXPECT_TRUE(SM_SetVirtualInstElem(submatrix, nullptr));
}

TEST_F(SubmatrixStore, NewIdRenamesTheVirtualInstanceOnly)
{
    SubMat *submatrix = stored_block({"a"});
    // Both instances have id 77 and the name "5", one under the virtual element and one under the
    // stored element, so the difference in the result can come only from the kind of element.
    InstElem *named = instance(virtualElement_, 77, "5");
    InstElem *stored = instance(storedElement_, 77, "5");
    // The unique id is what ties the submatrix to these instances; SM_SetId uses it to find the
    // one to rename.
    ASSERT_TRUE(SM_SetUniqueId(submatrix, 77, 0));
    EXPECT_TRUE(SM_SetId(submatrix, 9, 0));
    // The name of the virtual instance is the decimal text of the new id.
    EXPECT_STREQ(IE_GetName(named), "9");
    EXPECT_STREQ(IE_GetName(stored), "5");
    // A 64-bit id is written whole.
    EXPECT_TRUE(SM_SetId(submatrix, 1, 1));
    // High word 1 and low word 1 make 4294967296 + 1 = 4294967297.
    EXPECT_STREQ(IE_GetName(named), "4294967297");

    SubMat *unnamed = stored_block({"b"});  // no unique id: nothing renamed
    EXPECT_TRUE(SM_SetId(unnamed, 3, 0));
    EXPECT_STREQ(IE_GetName(named), "4294967297");
}

TEST_F(SubmatrixStore, MemoryBeyondTwoGibibytesIsCountedWhole)
{
    SubMat *submatrix = SM_Create(1, 0, "huge");
    held_.insert(held_.begin(), submatrix);
    // A 64-bit sum, because the expected total does not fit into 32 bits.
    int64_t sum = 0;
    for (const char *name : {"x", "y"}) {
        // Counts without values: nothing of that size is allocated.
        LocalColumn *made = LC_Create(name, DT_DOUBLE, 200'000'000, nullptr);
        held_.push_back(made);
        ASSERT_TRUE(SM_AddLocalColumn(submatrix, made, TRUE));
        sum += LC_GetRequiredMemory(made);
    }
    // Each column needs at least 200,000,000 * 8 = 1,600,000,000 bytes, which still fits into a
    // signed 32-bit integer. The two together reach 3,200,000,000, beyond its limit of
    // 2,147,483,647, so a 32-bit total would overflow in the addition.
    EXPECT_GE(sum, int64_t{3'200'000'000});
    EXPECT_EQ(SM_GetRequiredMemory(submatrix), sum);
}

}  // namespace

}  // namespace submatrix_test
