#include "ivrel_convert_file.h"
#include "ivrel_error.h"
#include "ivrel_identifier.h"
#include "ivrel_stream.h"
#include "ivrel_trace.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace convert_files_test {

namespace fs = std::filesystem;

namespace {

using namespace ivtest;

const std::string kServerFile = std::string(IVREL_FIXTURES) + "/convert/server.cvt";

// Text translation: the result as a string, or "<unchanged>" when the given
// pointer came back.
std::string translate(const std::string &file, const char *section, const char *text, int32_t direction)
{
    std::vector<char> value(text, text + std::strlen(text) + 1);
    void *result = ConvertIvrelToServer(file.c_str(), section, value.data(), direction);
    if (result == value.data())
        return "<unchanged>";
    return result ? static_cast<const char *>(result) : "<null>";
}

class ConvertFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ConvertIvrelToServerFree();
        ERR_Reset();
    }
    void TearDown() override { ConvertIvrelToServerFree(); }

    // A convert file "<name>" in the test folder with one text section S
    // mapping key to value.
    std::string text_file(const std::string &name, const std::string &key, const std::string &value)
    {
        const fs::path path = dir_ / name;
        write_file(path, "[S]\n" + key + " = " + value + "\n");
        return path.string();
    }

    TempDir dir_{"convert_files_test"};
};

struct TextCase {
    const char *section;
    int32_t direction;
    const char *value;
    const char *expected;
};

TEST_F(ConvertFiles, TranslatesTextsThroughSectionsInFileOrder)
{
    const TextCase cases[] = {
        {"Names", 0, "kernel_a", "server_a"},  // no DATATYPE line: the first data line is an entry
        {"names", 0, "alpha", "beta"},         // section names ignore case; the first section wins
        {"NAMES", 1, "beta", "alpha"},
        {"Names", 0, "gamma", "delta"},  // the second section of the same name is searched next
        {"Names", 1, "shadowed", "alpha"},
        {"Names", 7, "delta", "gamma"},      // any nonzero direction is server to kernel
        {"Names", 0, "zzz", "<unchanged>"},  // blank lines are no entries that match everything
        {"Names", 1, "zzz", "<unchanged>"},
        {"Names", 0, "lonely", "<unchanged>"},  // a line with one token is no entry
        {"Names", 0, ";", "<unchanged>"},       // indented comments are comments
        {"Names", 0, "stray", "<unchanged>"},   // lines before the first section are not read
        {"Nowhere", 0, "alpha", "<unchanged>"},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(std::string(c.section) + " " + c.value);
        EXPECT_EQ(translate(kServerFile, c.section, c.value, c.direction), c.expected);
    }
}

TEST_F(ConvertFiles, TranslatesTypedValuesIntoCachedCells)
{
    const char *file = kServerFile.c_str();
    int32_t two = 2;
    const void *unit = ConvertIvrelToServer(file, "units", &two, 0);
    ASSERT_NE(unit, &two);
    EXPECT_STREQ(static_cast<const char *>(unit), "s");
    // The translation belongs to the cache: the same text every time.
    EXPECT_EQ(ConvertIvrelToServer(file, "UNITS", &two, 0), unit);

    char metre[] = "m";
    const void *code = ConvertIvrelToServer(file, "Units", metre, 1);
    ASSERT_NE(code, static_cast<void *>(metre));
    EXPECT_EQ(*static_cast<const int32_t *>(code), 1);

    int16_t seven = 7;  // DATATYPE with aliases Int2 / Double, after a blank line
    const void *measure = ConvertIvrelToServer(file, "Measures", &seven, 0);
    ASSERT_NE(measure, &seven);
    EXPECT_EQ(*static_cast<const double *>(measure), 2.5);

    double thousand = 1000.0;
    const void *back = ConvertIvrelToServer(file, "Measures", &thousand, 1);
    ASSERT_NE(back, &thousand);
    EXPECT_EQ(*static_cast<const int16_t *>(back), -3);

    uint8_t byte = 2;  // "datatype" in lower case
    const void *quarter = ConvertIvrelToServer(file, "Flags", &byte, 0);
    ASSERT_NE(quarter, &byte);
    EXPECT_EQ(*static_cast<const float *>(quarter), 0.25f);
    float half = 0.5f;
    const void *one = ConvertIvrelToServer(file, "Flags", &half, 1);
    ASSERT_NE(one, &half);
    EXPECT_EQ(*static_cast<const uint8_t *>(one), 1);

    int32_t nine = 9;
    EXPECT_EQ(ConvertIvrelToServer(file, "UNITS", &nine, 0), &nine);
}

TEST_F(ConvertFiles, CellsRefuseTypesTheyCannotHold)
{
    T_LONGLONG five{5, 0};
    EXPECT_EQ(ConvertIvrelToServer(kServerFile.c_str(), "Wide", &five, 0), &five);
    EXPECT_EQ(ERR_GetLast(), AO_NOT_IMPLEMENTED);
    EXPECT_EQ(last_parameter(), "Datatype DT_LONGLONG");
}

// A cell of a type it cannot be set from stays zero, and reads as a whole
// value of that type: as wide as a double complex, a byte-string record or
// a blob record.
TEST_F(ConvertFiles, WideCellsReadAsWholeZeroValues)
{
    const fs::path path = dir_ / "wide.cvt";
    write_file(path,
               "[C]\nDATATYPE DT_STRING DT_DCOMPLEX\nm 1\n"
               "[B]\nDATATYPE DT_STRING DT_BYTESTR\nb 1\n"
               "[L]\nDATATYPE DT_STRING DT_BLOB\nl 1\n");
    struct Case {
        const char *section;
        const char *key;
        size_t width;
    };
    const Case cases[] = {
        {"C", "m", sizeof(IvrelDComplex)}, {"B", "b", sizeof(ByteStream)}, {"L", "l", sizeof(BlobRecord)}};
    for (const Case &c : cases) {
        std::vector<char> key(c.key, c.key + std::strlen(c.key) + 1);
        const void *cell = ConvertIvrelToServer(path.c_str(), c.section, key.data(), 0);
        ASSERT_NE(cell, key.data()) << c.section;
        std::vector<unsigned char> bytes(c.width);
        std::memcpy(bytes.data(), cell, c.width);  // the whole value lies in the cell
        EXPECT_EQ(bytes, std::vector<unsigned char>(c.width, 0)) << c.section;
    }
}

TEST_F(ConvertFiles, ReadsWindowsLineEndsAndLongLinesInPieces)
{
    const fs::path crlf = dir_ / "crlf.cvt";
    write_file(crlf, "[S]\r\nkey = value\r\n[T]\r\nDATATYPE DT_STRING DT_LONG\r\nten = 10\r\n");
    EXPECT_EQ(translate(crlf.string(), "S", "key", 0), "value");
    int32_t ten = 10;
    const void *word = ConvertIvrelToServer(crlf.c_str(), "T", &ten, 1);
    ASSERT_NE(word, &ten);
    EXPECT_STREQ(static_cast<const char *>(word), "ten");

    // A line of more than 511 characters is read as several lines: the
    // piece after the first 511 characters is a line of its own.
    const fs::path longLines = dir_ / "long.cvt";
    write_file(longLines, "[S]\nfirst" + std::string(506, ' ') + "b = c\n");
    EXPECT_EQ(translate(longLines.string(), "S", "b", 0), "c");
    EXPECT_EQ(translate(longLines.string(), "S", "first", 0), "<unchanged>");
}

TEST_F(ConvertFiles, MissingArgumentsTranslateNothing)
{
    char text[] = "alpha";
    EXPECT_EQ(ConvertIvrelToServer(nullptr, "Names", text, 0), text);
    EXPECT_EQ(ConvertIvrelToServer(kServerFile.c_str(), nullptr, text, 0), text);
    EXPECT_EQ(ConvertIvrelToServer(kServerFile.c_str(), "Names", nullptr, 0), nullptr);
}

TEST_F(ConvertFiles, MissingFileIsReportedAtEachCallAndNeverCached)
{
    const fs::path path = dir_ / "later.cvt";
    for (int call = 0; call < 2; ++call) {
        ERR_Reset();
        EXPECT_EQ(translate(path.string(), "S", "k", 0), "<unchanged>");
        EXPECT_EQ(ERR_GetLast(), AO_UNABLE_OPEN_FILE);
        EXPECT_EQ(last_parameter(), path.string());
    }
    text_file("later.cvt", "k", "v");
    ERR_Reset();
    EXPECT_EQ(translate(path.string(), "S", "k", 0), "v");
    // Loading is reported as information with the file's name.
    EXPECT_EQ(last_report(), (Reported{AO_FILE_OPEN, path.string()}));
}

TEST_F(ConvertFiles, FileIsReadOnceUntilTheCacheIsFreed)
{
    const std::string path = text_file("once.cvt", "k", "old");
    EXPECT_EQ(translate(path, "S", "k", 0), "old");
    text_file("once.cvt", "k", "new");
    EXPECT_EQ(translate(path, "S", "k", 0), "old");
    ConvertIvrelToServerFree();
    EXPECT_EQ(translate(path, "S", "k", 0), "new");
}

TEST_F(ConvertFiles, CacheHoldsTenFiles)
{
    std::vector<std::string> files;
    for (int i = 0; i < 11; ++i)
        files.push_back(text_file("f" + std::to_string(i) + ".cvt", "k", std::to_string(i)));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(translate(files[i], "S", "k", 0), std::to_string(i));

    ERR_Reset();
    EXPECT_EQ(translate(files[10], "S", "k", 0), "<unchanged>");
    EXPECT_EQ(ERR_GetLast(), AO_NO_SPACE_LEFT);
    EXPECT_EQ(last_parameter(), "Entries for convert files.");

    // Cached files are not read again, even when gone from disk.
    fs::remove(files[0]);
    EXPECT_EQ(translate(files[0], "S", "k", 0), "0");

    ConvertIvrelToServerFree();
    EXPECT_EQ(translate(files[10], "S", "k", 0), "10");
    ERR_Reset();
    EXPECT_EQ(translate(files[0], "S", "k", 0), "<unchanged>");
    EXPECT_EQ(ERR_GetLast(), AO_UNABLE_OPEN_FILE);
}

TEST_F(ConvertFiles, FileNamesAreNativePathsComparedExactly)
{
    const std::string lower = text_file("case.cvt", "k", "lower");
    const std::string upper = text_file("CASE.cvt", "k", "upper");
    EXPECT_EQ(translate(lower, "S", "k", 0), "lower");
    EXPECT_EQ(translate(upper, "S", "k", 0), "upper");

    // A configured Windows-style name reaches the same file.
    std::string windows = "C:" + lower;
    for (char &c : windows)
        if (c == '/')
            c = '\\';
    EXPECT_EQ(translate(windows, "S", "k", 0), "lower");

    ERR_Reset();
    EXPECT_EQ(translate("\\\\host\\share\\x.cvt", "S", "k", 0), "<unchanged>");
    EXPECT_EQ(ERR_GetLast(), AO_UNABLE_OPEN_FILE);
}

TEST_F(ConvertFiles, OpeningIsTracedAboveLevelFive)
{
    const std::string present = text_file("traced.cvt", "k", "v");
    const std::string missing = (dir_ / "absent.cvt").string();
    for (int32_t level : {5, 6}) {
        SCOPED_TRACE(level);
        ConvertIvrelToServerFree();
        DebugLevel debug(level);
        TraceCapture trace;
        translate(present, "S", "k", 0);
        translate(missing, "S", "k", 0);
        const std::string text = trace.text();
        const bool traced = level > 5;
        EXPECT_EQ(text.find("Open file: " + present + "\n") != std::string::npos, traced) << text;
        EXPECT_EQ(text.find("Error:\tUnable to open convert-file \"" + missing + "\"\n") != std::string::npos, traced)
            << text;
    }
}

}  // namespace

}  // namespace convert_files_test
