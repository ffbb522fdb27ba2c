// Local-column values in the store: what a put of a column or submatrix
// writes and a load gives back, flags, parameters and representation beside
// the values, long values in several blocks, deletes, stores made before
// the value table, and stored rows that are not what they claim.
#include <algorithm>
#include <string>

#include "driver_values_support.h"
#include "ivrel_stream.h"
#include "ivrel_view.h"

namespace driver_column_values_test {

namespace {

using namespace sqdrvtest;

// Each test gets a fresh fixture and so its own directory and store. The usual path is to write in
// an inner scope with a session opened "w", let that session and its objects go, then open "r" and
// fill columns made with DT_UNKNOWN and no values. Direct SQL on the store file checks the rows in
// between or damages them on purpose.
class SqliteDriverColumnValues : public testing::Test {
protected:
    TempDir dir;
    // Built from dir, so it must stay declared after it: members are constructed in this order and
    // destroyed in reverse, which keeps the directory in place for as long as the store is used.
    ValuesStore values{dir};
};

// The packed values of a few texts (each NUL-ended).
std::vector<unsigned char> texts(std::initializer_list<std::string_view> items)
{
    // An empty text still takes one byte: "alpha" and "" pack into 6 + 1 = 7 bytes. A NUL inside
    // an item would read back as the end of a text.
    std::vector<unsigned char> out;
    for (std::string_view item : items) {
        out.insert(out.end(), item.begin(), item.end());
        out.push_back(0);
    }
    return out;
}

// The four bytes are taken in the machine's own order, so 3 becomes 03 00 00 00 on a little-endian
// machine.
void append_u32(std::vector<unsigned char> &out, uint32_t value)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(&value);
    out.insert(out.end(), bytes, bytes + 4);
}

// Callers name T themselves, because a plain list such as {-3, 0, 32767} would deduce int and pack
// 12 bytes in place of the 6 that three shorts take.
template <typename T>
std::vector<unsigned char> bytes_of(std::initializer_list<T> items)
{
    std::vector<unsigned char> out(items.size() * sizeof(T));
    std::memcpy(out.data(), std::data(items), out.size());
    return out;
}

struct TypeCase {
    const char *what;
    int32_t type;
    // Counts values, not the elements in packed: two complex values are four floats, and one
    // external reference is three texts.
    int32_t count;
    std::vector<unsigned char> packed;
};

std::vector<TypeCase> type_cases()
{
    // A byte string is a four-byte length followed by that many bytes, so a zero byte may stand
    // inside it. These two take 4 + 3 and 4 + 0, 11 bytes in all.
    std::vector<unsigned char> byte_strings;
    append_u32(byte_strings, 3);
    byte_strings.insert(byte_strings.end(), {'a', 0, 'b'});
    append_u32(byte_strings, 0);
    // A blob is two parts, each with its own length in front. The first blob has parts of 3 and 2
    // bytes, the second has two empty parts, which makes 13 + 8 = 21 bytes.
    std::vector<unsigned char> blobs;
    append_u32(blobs, 3);
    blobs.insert(blobs.end(), {'h', 'd', 0});
    append_u32(blobs, 2);
    blobs.insert(blobs.end(), {0xff, 0x00});
    append_u32(blobs, 0);
    append_u32(blobs, 0);
    // The numbers sit at the edges of their types, with negative zeros and a subnormal among them,
    // so a detour through text or a wider type would show in the bytes. The lowest long is written
    // as a subtraction because 2147483648 does not fit an int literal.
    return {
        {"short", DT_SHORT, 3, bytes_of<int16_t>({-3, 0, 32767})},
        {"float", DT_FLOAT, 3, bytes_of<float>({1.5f, -0.0f, 3.4e38f})},
        {"byte", DT_BYTE, 3, bytes_of<uint8_t>({0, 255, 7})},
        {"long", DT_LONG, 2, bytes_of<int32_t>({-2147483647 - 1, 42})},
        {"double", DT_DOUBLE, 4, bytes_of<double>({0.1, -0.0, 4.9e-324, 1e308})},
        {"longlong", DT_LONGLONG, 2, bytes_of<int64_t>({-1, 0x7fffffffffffffff})},
        {"complex", DT_COMPLEX, 2, bytes_of<float>({1.0f, -2.0f, 0.5f, 0.25f})},
        {"dcomplex", DT_DCOMPLEX, 1, bytes_of<double>({1e-300, -7.5})},
        {"string", DT_STRING, 3, texts({"alpha", "", "b c \xc3\xa4"})},
        {"date", DT_DATE, 2, texts({"20240229235959", "19700101"})},
        {"external reference", DT_EXTERNALREFERENCE, 1, texts({"spectrum", "application/x-raw", "file:///a.raw"})},
        {"byte string", DT_BYTESTR, 2, byte_strings},
        {"blob", DT_BLOB, 2, blobs},
    };
}

TEST_F(SqliteDriverColumnValues, EveryDataTypeComesBackByteForByte)
{
    // Both loops walk this one list in the same order and count ids up from 101, which is what
    // ties a stored column to its case; the 13 cases end at id 113.
    const std::vector<TypeCase> cases = type_cases();
    {
        auto session = values.open("w");
        Held<InstElem> mea = measurement(*session);
        Held<SubMat> sm = submatrix(mea.get(), 10);
        uint32_t id = 100;
        for (const TypeCase &c : cases) {
            Held<LocalColumn> lc = column(sm.get(), c.what, ++id, c.type, c.count, c.packed.data());
            // Checked before the put, so that a wrong packing in the test's own column is not
            // taken for a fault of the store.
            ASSERT_EQ(raw_bytes(lc.get()), c.packed) << c.what << ": the column holds what it was given";
            EXPECT_TRUE(put(*session, lc.get(), 8))
                << c.what << " " << std::hex << last_report().code << " " << last_report().parameter;
        }
    }
    auto session = values.open("r");
    Held<InstElem> mea = measurement(*session);
    Held<SubMat> sm = submatrix(mea.get(), 10);
    uint32_t id = 100;
    for (const TypeCase &c : cases) {
        // The type and count are left open on purpose: the checks below then show that the load
        // set them.
        Held<LocalColumn> lc = column(sm.get(), c.what, ++id, DT_UNKNOWN, 0, nullptr);
        ASSERT_TRUE(LC_Load(lc.get())) << c.what << " " << std::hex << last_report().code;
        EXPECT_TRUE(LC_IsLoaded(lc.get())) << c.what;
        EXPECT_EQ(LC_GetRawDataType(lc.get()), c.type) << c.what;
        EXPECT_EQ(LC_GetRawCount(lc.get()), c.count) << c.what;
        EXPECT_EQ(raw_bytes(lc.get()), c.packed) << c.what;
    }
}

TEST_F(SqliteDriverColumnValues, FlagsParametersAndRepresentationComeBack)
{
    // Five flags that differ need an array of 10 bytes, while the ramp column gets by with one
    // global flag.
    const std::vector<int16_t> flags = {15, 0, 7, 15, 15};
    const int16_t raw[] = {10, 20, 30, 40, 50};
    const double parameters[] = {1.5, 0.25};
    const double linear[] = {5.0, 0.5};
    {
        auto session = values.open("w");
        Held<InstElem> mea = measurement(*session);
        Held<SubMat> sm = submatrix(mea.get(), 10);
        Held<LocalColumn> scaled = column(sm.get(), "scaled", 101, DT_SHORT, 5, raw);
        LC_SetSequenceRepresentation(scaled.get(), 4);
        LC_SetParaValue(scaled.get(), 2, parameters);
        ShortStream *stream = ShortStreamCreate(5);
        std::memcpy(stream->stream, flags.data(), flags.size() * sizeof(int16_t));
        LC_SetFlags(scaled.get(), stream);
        ShortStreamDelete(stream);
        Held<LocalColumn> ramp = column(sm.get(), "ramp", 102, DT_DOUBLE, 2, linear, 2);
        LC_SetGlobalFlag(ramp.get(), 7);
        ASSERT_TRUE(put(*session, sm.get(), 2)) << std::hex << last_report().code << " " << last_report().parameter;
    }
    // Column 101 has five shorts in 10 bytes, no global flag, 10 bytes of flags and two double
    // parameters in 16 bytes. Column 102 has two doubles in 16 bytes and the global flag 7, and
    // its array columns stay NULL.
    EXPECT_EQ(store_rows(values.store,
                         "SELECT LCID, SMID, DTYPE, VALCOUNT, VALBYTES, SEQREP, GFLAG, length(FLAGS), "
                         "length(PARAMS) FROM SVCLC ORDER BY LCID"),
              (std::vector<std::string>{"101|10|2|5|10|4|NULL|10|16", "102|10|7|2|16|2|7|NULL|NULL"}));

    auto session = values.open("r");
    Held<InstElem> mea = measurement(*session);
    Held<SubMat> sm = submatrix(mea.get(), 10);
    Held<LocalColumn> scaled = column(sm.get(), "scaled", 101, DT_UNKNOWN, 0, nullptr);
    // This column is made with representation 2 already, while "scaled" is made without one, so
    // its 4 below must come from the store.
    Held<LocalColumn> ramp = column(sm.get(), "ramp", 102, DT_UNKNOWN, 0, nullptr, 2);
    ASSERT_TRUE(get(*session, sm.get())) << std::hex << last_report().code << " " << last_report().parameter;

    EXPECT_EQ(LC_GetSequenceRepresentation(scaled.get()), 4);
    ASSERT_EQ(LC_GetParaCount(scaled.get()), 2);
    EXPECT_EQ(std::memcmp(LC_GetParaValue(scaled.get()), parameters, sizeof parameters), 0);
    const ShortStream *back = LC_GetFlags(scaled.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::vector<int16_t>(back->stream, back->stream + back->count), flags);
    // With an array of flags there is no single flag to report, and the column reads 0xFFFF; the
    // ramp below, with only a global flag, reads 7.
    EXPECT_EQ(LC_GetGlobalFlag(scaled.get()), 0xFFFF);

    EXPECT_EQ(LC_GetSequenceRepresentation(ramp.get()), 2);
    EXPECT_EQ(LC_GetImplicit(ramp.get()), 1);
    EXPECT_EQ(LC_GetGlobalFlag(ramp.get()), 7);
    EXPECT_EQ(LC_GetRawCount(ramp.get()), 2);
    EXPECT_EQ(std::memcmp(LC_GetValuePtr(ramp.get()), linear, sizeof linear), 0);
}

// Values longer than a block take several SVCVAL rows and come back whole.
TEST_F(SqliteDriverColumnValues, LongValuesTakeSeveralBlocks)
{
    // The block size is a setting outside the test, so the destructor calls it with 0 again on
    // every way out, also when an ASSERT returns early. Without that the small size would reach
    // the tests that run afterwards.
    struct BlockSize {
        BlockSize() { odsqlite::driver::set_value_block_bytes(1000); }
        ~BlockSize() { odsqlite::driver::set_value_block_bytes(0); }
    } small_blocks;
    std::vector<double> numbers(1000);
    for (size_t i = 0; i < numbers.size(); ++i)
        numbers[i] = static_cast<double>(i) / 7.0;
    std::vector<unsigned char> words;
    // Each word takes 5 characters, its digits and a NUL. The numbers 0 to 999 have 2890 digits,
    // so the packed form in memory is 8890 bytes.
    for (int i = 0; i < 1000; ++i) {
        const std::string word = "word " + std::to_string(i);
        words.insert(words.end(), word.begin(), word.end());
        words.push_back(0);
    }
    {
        auto session = values.open("w");
        Held<InstElem> mea = measurement(*session);
        Held<SubMat> sm = submatrix(mea.get(), 10);
        Held<LocalColumn> a = column(sm.get(), "a", 101, DT_DOUBLE, 1000, numbers.data());
        Held<LocalColumn> b = column(sm.get(), "b", 102, DT_STRING, 1000, words.data());
        ASSERT_TRUE(put(*session, sm.get(), 8));
    }
    // The doubles fill 8000 / 1000 = 8 blocks. In the store a text carries a four-byte length in
    // place of its NUL, so the words grow by 3 bytes each, from 8890 to 11890, and need 12 blocks.
    EXPECT_EQ(store_rows(values.store, "SELECT LCID, count(*), sum(length(DATA)) FROM SVCVAL GROUP BY LCID"),
              (std::vector<std::string>{"101|8|8000", "102|12|11890"}));
    auto session = values.open("r");
    Held<InstElem> mea = measurement(*session);
    Held<SubMat> sm = submatrix(mea.get(), 10);
    Held<LocalColumn> a = column(sm.get(), "a", 101, DT_UNKNOWN, 0, nullptr);
    Held<LocalColumn> b = column(sm.get(), "b", 102, DT_UNKNOWN, 0, nullptr);
    ASSERT_TRUE(get(*session, sm.get()));
    const auto *first = reinterpret_cast<const unsigned char *>(numbers.data());
    EXPECT_EQ(raw_bytes(a.get()), std::vector<unsigned char>(first, first + numbers.size() * sizeof(double)));
    // The comparison is with the NUL-ended form, so the load has to turn the stored lengths back
    // into terminators.
    EXPECT_EQ(raw_bytes(b.get()), words);
}

// A view of a stored column whose values lie in several blocks gives the
// points of its window, with their flags, whether the window starts in
// the first block, in a later one or reaches across blocks: a view of the
// column itself (whose column is not loaded) and a view of its submatrix,
// whose view columns the store fills alone; values of one size and texts.
TEST_F(SqliteDriverColumnValues, AViewLoadsTheWindowOfItsStoredPoints)
{
    // Sixteen bytes hold two doubles, so a window can begin in the middle of a block. The
    // destructor resets the size for later tests.
    struct BlockSize {
        BlockSize() { odsqlite::driver::set_value_block_bytes(16); }
        ~BlockSize() { odsqlite::driver::set_value_block_bytes(0); }
    } small_blocks;
    // Each number equals its own index, so a window that starts one point off shows at once. The
    // flags do the same apart from the first, which is 15.
    const std::vector<double> numbers = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::vector<int16_t> flags = {15, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::vector<std::string> words = {"w0", "w1", "w2", "w3", "w4", "w5", "w6", "w7", "w8", "w9"};
    std::vector<unsigned char> packed;
    for (const std::string &w : words)
        packed.insert(packed.end(), w.c_str(), w.c_str() + w.size() + 1);
    {
        auto session = values.open("w");
        Held<InstElem> mea = measurement(*session);
        Held<SubMat> sm = submatrix(mea.get(), 10);
        SM_SetMaxNumberOfPoints(sm.get(), 10);
        Held<LocalColumn> a = column(sm.get(), "a", 101, DT_DOUBLE, 10, numbers.data());
        // The stream borrows the vector's memory, hence the const_cast, and hence no
        // ShortStreamDelete, which would free memory it does not own.
        ShortStream stream{10, const_cast<int16_t *>(flags.data())};
        ASSERT_TRUE(LC_SetFlags(a.get(), &stream));
        Held<LocalColumn> b = column(sm.get(), "b", 102, DT_STRING, 10, packed.data());
        ASSERT_TRUE(put(*session, sm.get(), 8)) << std::hex << last_report().code << " " << last_report().parameter;
    }
    // Ten doubles are 80 bytes, five blocks of 16. Were they in fewer rows, the windows below
    // would not test what their names say.
    ASSERT_EQ(store_rows(values.store, "SELECT count(*) FROM SVCVAL WHERE LCID = 101"),
              (std::vector<std::string>{"5"}));
    struct Window {
        const char *what;
        // A count of 0 asks for all points from first to the end.
        int32_t first, count;
    };
    // With two numbers to a block, {1, 1} is the second half of the first block, {6, 2} is exactly
    // the fourth, and {3, 4} runs from the middle of the second into the fourth. {8, 5} asks for
    // five points where two are left.
    const Window windows[] = {
        {"inside the first block", 1, 1}, {"a later block", 6, 2}, {"across blocks", 3, 4}, {"to the end", 7, 0},
        {"past the end", 8, 5},           {"all", 0, 10},
    };
    for (const bool ofSubmatrix : {false, true}) {
        for (const Window &w : windows) {
            SCOPED_TRACE(std::string(w.what) + (ofSubmatrix ? " of the submatrix" : " of the column"));
            auto session = values.open("r");
            Held<InstElem> mea = measurement(*session);
            Held<SubMat> sm = submatrix(mea.get(), 10);
            SM_SetMaxNumberOfPoints(sm.get(), 10);
            // The columns know their type and count but hold no values, so the view has to get its
            // points from the store.
            Held<LocalColumn> a = column(sm.get(), "a", 101, DT_DOUBLE, 10, nullptr);
            Held<LocalColumn> b = column(sm.get(), "b", 102, DT_STRING, 10, nullptr);
            View *view = VI_Create("window");
            ASSERT_NE(view, nullptr);
            // The cast gives both branches the common type void *; the column pointer then
            // converts by itself.
            void *shown = ofSubmatrix ? static_cast<void *>(sm.get()) : a.get();
            ASSERT_TRUE(VI_AddObject(view, shown, w.first, w.count)) << last_report().parameter;
            ViewItem *item = VI_MoveToTop(view);
            ASSERT_NE(item, nullptr);
            void *copy = VI_GetValueObj(item);
            ASSERT_NE(copy, nullptr);
            LocalColumn *numbersCopy = nullptr;
            LocalColumn *wordsCopy = nullptr;
            if (ofSubmatrix) {
                numbersCopy = SM_GetColumnByName(static_cast<SubMat *>(copy), "a", 0, TRUE);
                wordsCopy = SM_GetColumnByName(static_cast<SubMat *>(copy), "b", 0, TRUE);
                // The two columns fetched above are used after this, on references of their own
                // that are released at the end of the round. In the other branch the copy is the
                // column itself, so it is released once, as numbersCopy.
                releaseRef(copy);
            } else {
                numbersCopy = static_cast<LocalColumn *>(copy);
            }
            ASSERT_NE(numbersCopy, nullptr);
            // For {3, 4} the end is 7 and the points are 3 to 6. For {7, 0} it is min(10, 17) =
            // 10, and for {8, 5} it is min(10, 13) = 10, which leaves points 8 and 9.
            const int32_t end = std::min(10, w.first + (w.count ? w.count : 10));
            const std::vector<double> wanted(numbers.begin() + w.first, numbers.begin() + end);
            const auto *got = static_cast<const double *>(LC_GetValue(numbersCopy));
            ASSERT_NE(got, nullptr) << std::hex << last_report().code << " " << last_report().parameter;
            EXPECT_EQ(std::vector<double>(got, got + LC_GetRawCount(numbersCopy)), wanted);
            std::vector<int16_t> gotFlags;
            for (int32_t i = 0; i < LC_GetRawCount(numbersCopy); ++i)
                gotFlags.push_back(LC_GetFlagElement(numbersCopy, i));
            EXPECT_EQ(gotFlags, std::vector<int16_t>(flags.begin() + w.first, flags.begin() + end));
            // A view of the column alone has no texts, so wordsCopy stays null there.
            if (wordsCopy) {
                std::vector<std::string> gotWords;
                const auto *text = static_cast<const char *>(LC_GetValue(wordsCopy));
                // Texts lie one behind the other, so each step skips one text and its NUL, three
                // bytes for "w3". A null pointer leaves the list empty, which fails the comparison
                // because every window has at least one point.
                for (int32_t i = 0; text && i < LC_GetRawCount(wordsCopy); ++i, text += std::strlen(text) + 1)
                    gotWords.emplace_back(text);
                EXPECT_EQ(gotWords, std::vector<std::string>(words.begin() + w.first, words.begin() + end));
                releaseRef(wordsCopy);
            }
            releaseRef(numbersCopy);
            VI_DeleteItem(item);
            VI_Delete(view);
        }
    }
}

// A put of a column whose values are not in memory keeps what the store
// holds; a submatrix load leaves a column already loaded as it is.
TEST_F(SqliteDriverColumnValues, ValuesInMemoryWinNeitherWayUnlessLoaded)
{
    const double stored[] = {1, 2, 3};
    const double changed[] = {7, 8, 9};
    {
        auto session = values.open("w");
        Held<InstElem> mea = measurement(*session);
        Held<SubMat> sm = submatrix(mea.get(), 10);
        Held<LocalColumn> a = column(sm.get(), "a", 101, DT_DOUBLE, 3, stored);
        Held<LocalColumn> b = column(sm.get(), "b", 102, DT_DOUBLE, 3, stored);
        ASSERT_TRUE(put(*session, sm.get(), 2));
        // A second object for the same stored submatrix, with id 10 again, whose column 101 has a
        // count but no values.
        Held<SubMat> again = submatrix(mea.get(), 10, "again");
        Held<LocalColumn> unloaded = column(again.get(), "a", 101, DT_DOUBLE, 3, nullptr);
        ASSERT_FALSE(LC_IsLoaded(unloaded.get()));
        ASSERT_TRUE(put(*session, unloaded.get(), 8));
        // Not loaded and not stored: the count alone is written.
        Held<LocalColumn> counted = column(again.get(), "c", 103, DT_DOUBLE, 3, nullptr);
        ASSERT_TRUE(put(*session, counted.get(), 8));
    }
    // Column 101 still has its 3 * 8 = 24 bytes after the put without values. For 103 the size is
    // NULL and not 0, which keeps "values not known" apart from "no values".
    EXPECT_EQ(store_rows(values.store, "SELECT LCID, VALCOUNT, VALBYTES FROM SVCLC ORDER BY LCID"),
              (std::vector<std::string>{"101|3|24", "102|3|24", "103|3|NULL"}));
    EXPECT_EQ(store_rows(values.store, "SELECT count(*) FROM SVCVAL WHERE LCID = 103"),
              (std::vector<std::string>{"0"}));
    auto session = values.open("r");
    Held<InstElem> mea = measurement(*session);
    Held<SubMat> sm = submatrix(mea.get(), 10);
    // Column a enters the load with values of its own and b with none, so one load of the
    // submatrix shows both outcomes.
    Held<LocalColumn> a = column(sm.get(), "a", 101, DT_DOUBLE, 3, changed);
    Held<LocalColumn> b = column(sm.get(), "b", 102, DT_UNKNOWN, 0, nullptr);
    ASSERT_TRUE(get(*session, sm.get()));
    EXPECT_EQ(std::memcmp(LC_GetValuePtr(a.get()), changed, sizeof changed), 0);
    EXPECT_EQ(std::memcmp(LC_GetValuePtr(b.get()), stored, sizeof stored), 0);
    // Column 103 was stored under submatrix 10 and is asked for here under 11; the column's own id
    // is enough to find it.
    Held<SubMat> other = submatrix(mea.get(), 11, "other");
    Held<LocalColumn> c = column(other.get(), "c", 103, DT_UNKNOWN, 0, nullptr);
    ASSERT_TRUE(get(*session, c.get()));
    EXPECT_EQ(LC_GetRawDataType(c.get()), DT_DOUBLE);
    EXPECT_EQ(LC_GetRawCount(c.get()), 3);
    // The load succeeds and brings type and count, yet the column does not count as loaded, since
    // no values were stored for it.
    EXPECT_FALSE(LC_IsLoaded(c.get()));
}

// A column whose store keeps no values (count 0) is loaded with count 0,
// whatever count it held before the load.
TEST_F(SqliteDriverColumnValues, AStoredCountOfNoValuesReplacesTheCountHeld)
{
    {
        auto session = values.open("w");
        Held<InstElem> mea = measurement(*session);
        Held<SubMat> sm = submatrix(mea.get(), 10);
        Held<LocalColumn> none = column(sm.get(), "none", 101, DT_DOUBLE, 0, nullptr);
        ASSERT_TRUE(put(*session, none.get(), 8)) << last_report().parameter;
    }
    // The count is written as 0 and not left NULL, so the store does say that there are no values.
    ASSERT_EQ(store_rows(values.store, "SELECT LCID, VALCOUNT FROM SVCLC ORDER BY LCID"),
              (std::vector<std::string>{"101|0"}));
    auto session = values.open("r");
    Held<InstElem> mea = measurement(*session);
    Held<SubMat> sm = submatrix(mea.get(), 10);
    Held<LocalColumn> none = column(sm.get(), "none", 101, DT_DOUBLE, 3, nullptr);
    // Makes sure the column really starts with 3; otherwise the 0 at the end would prove nothing.
    ASSERT_EQ(LC_GetRawCount(none.get()), 3);
    ASSERT_TRUE(get(*session, none.get())) << last_report().parameter;
    EXPECT_EQ(LC_GetRawCount(none.get()), 0);
}

TEST_F(SqliteDriverColumnValues, DeletesTakeRowsAndBlocksOut)
{
    const double numbers[] = {1, 2};
    auto session = values.open("w");
    Held<InstElem> mea = measurement(*session);
    Held<SubMat> sm = submatrix(mea.get(), 10);
    Held<LocalColumn> a = column(sm.get(), "a", 101, DT_DOUBLE, 2, numbers);
    Held<LocalColumn> b = column(sm.get(), "b", 102, DT_DOUBLE, 2, numbers);
    // Column 103 belongs to another submatrix and is the control: it must outlive both deletes
    // below.
    Held<SubMat> other = submatrix(mea.get(), 11, "other");
    Held<LocalColumn> c = column(other.get(), "c", 103, DT_DOUBLE, 2, numbers);
    ASSERT_TRUE(put(*session, sm.get(), 2));
    ASSERT_TRUE(put(*session, other.get(), 2));

    // Mode 1 deletes, here a single column; b of the same submatrix has to stay.
    ASSERT_TRUE(put(*session, a.get(), 1));
    // UNION merges the ids of both tables, so an id left behind in either the rows or the blocks
    // would appear. The query runs while the session is still open, so the delete must be readable
    // by then.
    EXPECT_EQ(store_rows(values.store, "SELECT LCID FROM SVCLC UNION SELECT LCID FROM SVCVAL ORDER BY 1"),
              (std::vector<std::string>{"102", "103"}));
    // The submatrix of unique id 10 in memory without column b: its delete
    // takes out every stored column of the submatrix all the same.
    Held<SubMat> without = submatrix(mea.get(), 10, "without");
    ASSERT_TRUE(put(*session, without.get(), 1));
    EXPECT_EQ(store_rows(values.store, "SELECT LCID FROM SVCLC UNION SELECT LCID FROM SVCVAL ORDER BY 1"),
              (std::vector<std::string>{"103"}));
    // A column the store does not hold is deleted without complaint.
    EXPECT_TRUE(put(*session, a.get(), 1));
}

// A store made before the value table opens, and its columns have no
// stored values; the first put of values adds the table.
TEST_F(SqliteDriverColumnValues, StoreWithoutValueTableReportsNoValuesUntilItsFirstPut)
{
    // Dropped before the session opens, so the driver meets a store that lacks the table from the
    // start.
    store_sql(values.store, "DROP TABLE SVCLC");
    const double numbers[] = {4, 5, 6};
    auto session = values.open("w");
    Held<InstElem> mea = measurement(*session);
    Held<SubMat> sm = submatrix(mea.get(), 10);
    Held<LocalColumn> empty = column(sm.get(), "a", 101, DT_UNKNOWN, 0, nullptr);
    // A missing table is reported just like a missing row, as AO_NOT_FOUND with the column's id in
    // the text, and not as a damaged store.
    EXPECT_FALSE(get(*session, empty.get()));
    EXPECT_EQ(last_report().code, AO_NOT_FOUND);
    EXPECT_NE(last_report().parameter.find("Values of Local column with Id 101"), std::string::npos)
        << last_report().parameter;
    EXPECT_FALSE(get(*session, sm.get()));
    EXPECT_FALSE(LC_IsLoaded(empty.get()));
    // A delete needs no table.
    EXPECT_TRUE(put(*session, empty.get(), 1));

    // The put goes through the session that has already found the table missing, so that finding
    // must not stick: the same session has to add the table and read from it below.
    Held<SubMat> written = submatrix(mea.get(), 11, "written");
    Held<LocalColumn> full = column(written.get(), "b", 102, DT_DOUBLE, 3, numbers);
    ASSERT_TRUE(put(*session, full.get(), 8)) << std::hex << last_report().code << " " << last_report().parameter;
    Held<LocalColumn> back = column(sm.get(), "b", 102, DT_UNKNOWN, 0, nullptr);
    ASSERT_TRUE(get(*session, back.get()));
    EXPECT_EQ(std::memcmp(LC_GetValuePtr(back.get()), numbers, sizeof numbers), 0);
    // SQLite leaves user_version to the application; the store has to read 2 once the table is
    // back.
    EXPECT_EQ(store_rows(values.store, "PRAGMA user_version"), (std::vector<std::string>{"2"}));
}

TEST_F(SqliteDriverColumnValues, RefusedPutsAndLoads)
{
    const double numbers[] = {1};
    {
        auto session = values.open("w");
        Held<InstElem> mea = measurement(*session);
        Held<SubMat> sm = submatrix(mea.get(), 10);
        // Id 0 counts as no id. Both directions refuse it, since the id is what a stored column is
        // found by.
        Held<LocalColumn> without_id = column(sm.get(), "x", 0, DT_DOUBLE, 1, numbers);
        EXPECT_FALSE(put(*session, without_id.get(), 8));
        EXPECT_EQ(last_report().code, AO_NO_ID);
        EXPECT_FALSE(get(*session, without_id.get()));
        EXPECT_EQ(last_report().code, AO_NO_ID);
        // Mode 4 is not offered for a submatrix and has to be reported as such, not quietly
        // accepted.
        EXPECT_FALSE(put(*session, sm.get(), 4));
        EXPECT_EQ(last_report().code, AO_NOT_IMPLEMENTED);
    }
    auto session = values.open("r");
    Held<InstElem> mea = measurement(*session);
    Held<SubMat> sm = submatrix(mea.get(), 10);
    Held<LocalColumn> lc = column(sm.get(), "a", 101, DT_DOUBLE, 1, numbers);
    // A session opened "r" refuses a write and, further down, a delete with the same code.
    EXPECT_FALSE(put(*session, lc.get(), 8));
    EXPECT_EQ(last_report().code, AO_ACCESS_DENIED);
    EXPECT_FALSE(put(*session, sm.get(), 1));
    EXPECT_EQ(last_report().code, AO_ACCESS_DENIED);
}

// Stored rows and blocks that are not what they claim are refused with a
// report; the column stays without values.
TEST_F(SqliteDriverColumnValues, StoredValuesThatLieAreRefused)
{
    // Stored as count 3 and 24 bytes in a single block with SEQ 0; the cases for id 101 each
    // depart from this.
    const double numbers[] = {1, 2, 3};
    // Stored as 11 bytes: 02000000 "ab" 01000000 "c". The damaged blocks for id 102 are variations
    // of these bytes.
    const std::vector<unsigned char> words = texts({"ab", "c"});
    {
        auto session = values.open("w");
        Held<InstElem> mea = measurement(*session);
        Held<SubMat> sm = submatrix(mea.get(), 10);
        Held<LocalColumn> a = column(sm.get(), "a", 101, DT_DOUBLE, 3, numbers);
        Held<SubMat> texts_sm = submatrix(mea.get(), 11, "texts");
        Held<LocalColumn> b = column(texts_sm.get(), "b", 102, DT_STRING, 2, words.data());
        ASSERT_TRUE(put(*session, sm.get(), 8));
        ASSERT_TRUE(put(*session, texts_sm.get(), 8));
    }
    struct Case {
        // May hold more than one statement, as the case does that changes a block together with
        // its size.
        const char *sql;
        uint32_t id;
    };
    // The numbers contradict each other or the type. A count of 4 doubles needs 32 bytes where 24
    // are stored, 3000000000 does not fit an int32_t, three bytes are no whole number of 16-bit
    // flags, and 70000 is beyond 16 bits. A text length of 9 has only 7 bytes behind it. The case
    // with a byte left over also sets VALBYTES to 12, so that the sizes agree and only the reading
    // of the texts can notice it.
    const Case cases[] = {
        {"UPDATE SVCLC SET VALBYTES = 32 WHERE LCID = 101", 101},
        {"UPDATE SVCLC SET VALCOUNT = 4 WHERE LCID = 101", 101},
        {"UPDATE SVCLC SET VALCOUNT = -1 WHERE LCID = 101", 101},
        {"UPDATE SVCLC SET VALCOUNT = 3000000000 WHERE LCID = 101", 101},
        {"UPDATE SVCLC SET DTYPE = 99 WHERE LCID = 101", 101},
        {"UPDATE SVCLC SET DTYPE = 0 WHERE LCID = 101", 101},
        {"UPDATE SVCLC SET VALBYTES = -8 WHERE LCID = 101", 101},
        // a size the values cannot have is refused before memory is taken
        {"UPDATE SVCLC SET VALCOUNT = 1000000000, VALBYTES = 8000000000 WHERE LCID = 101", 101},
        {"UPDATE SVCLC SET FLAGS = x'010203' WHERE LCID = 101", 101},
        {"UPDATE SVCLC SET FLAGS = 'text' WHERE LCID = 101", 101},
        {"UPDATE SVCLC SET PARAMS = x'0102' WHERE LCID = 101", 101},
        {"UPDATE SVCLC SET GFLAG = 70000 WHERE LCID = 101", 101},
        {"UPDATE SVCLC SET SEQREP = -2 WHERE LCID = 101", 101},
        {"UPDATE SVCVAL SET SEQ = 1 WHERE LCID = 101", 101},
        {"UPDATE SVCVAL SET DATA = 'twenty-four characters!' WHERE LCID = 101", 101},
        {"UPDATE SVCVAL SET DATA = x'00' WHERE LCID = 101", 101},
        {"DELETE FROM SVCVAL WHERE LCID = 101", 101},
        {"INSERT INTO SVCVAL (LCID, SEQ, DATA) VALUES (101, 1, x'00')", 101},
        // texts: a length past the end, bytes left over, a NUL in a text
        {"UPDATE SVCVAL SET DATA = x'0900000061620100000063' WHERE LCID = 102", 102},
        {"UPDATE SVCVAL SET DATA = x'020000006162010000006300' WHERE LCID = 102;"
         "UPDATE SVCLC SET VALBYTES = 12 WHERE LCID = 102",
         102},
        {"UPDATE SVCVAL SET DATA = x'0200000061000100000063' WHERE LCID = 102", 102},
        {"UPDATE SVCLC SET VALCOUNT = 3 WHERE LCID = 102", 102},
    };
    // Copied after the writing session has ended, so the file holds the finished store.
    const fs::path good = dir / "good.sqlite";
    fs::copy_file(values.store, good);
    for (const Case &c : cases) {
        // Every case starts from the undamaged copy, so damage does not add up and a refusal
        // belongs to its own statement. The target exists by now, and copy_file would fail without
        // overwrite_existing.
        fs::copy_file(good, values.store, fs::copy_options::overwrite_existing);
        store_sql(values.store, c.sql);
        auto session = values.open("r");
        Held<InstElem> mea = measurement(*session);
        Held<SubMat> sm = submatrix(mea.get(), 10);
        // Column 102 was stored under submatrix 11 but is hung under 10 here, which serves for
        // both ids because the load goes by the column's id.
        Held<LocalColumn> lc = column(sm.get(), "x", c.id, DT_UNKNOWN, 0, nullptr);
        EXPECT_FALSE(get(*session, lc.get())) << c.sql;
        // Each kind of damage must give this one code, which sets a broken store apart from
        // AO_NOT_FOUND for values that are simply absent.
        EXPECT_EQ(last_report().code, AO_SVCTABLE_ERROR) << c.sql << ": " << last_report().parameter;
        // Some damage shows only once the blocks are read; even then the column must not be left
        // counted as loaded.
        EXPECT_FALSE(LC_IsLoaded(lc.get())) << c.sql;
    }
}

}  // namespace

}  // namespace driver_column_values_test
