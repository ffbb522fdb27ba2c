// The INI catalog: the reading of single lines, and what AC_LoadInitFile
// builds of a whole file in a root object.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "model/services/asamc.h"
#include "model/services/ini_catalog.h"
#include "ivrel_asamc.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_sequence.h"
#include "ivrel_service.h"
#include "ivrel_string_list.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_variable.h"
#include "support/test_support.h"

namespace ini_catalog_test {

namespace {

using namespace ivtest;
using ivrel::ini::CatalogLine;
using ivrel::ini::LineKind;
using ivrel::ini::scan_line;
using ivrel::ini::Section;

// ---- single lines ----------------------------------------------------------------------

struct KeyCase {
    const char *line;
    const char *key;
    const char *value;
    DataType type;
    bool readOnly;
};

// Key lines: quotes protect ';', '[', ']' and '=' and come off the value
// (one at each end, each on its own) before the trailing words are read;
// "readonly" needs no blank before it, a type word does; the words take the
// blanks before them and one quote before those.
TEST(CatalogLines, KeyLinesGiveKeyValueTypeAndReadOnlyMark)
{
    const KeyCase cases[] = {
        {"DIRECTORY = \"C:\\drivers;new\"\n", "DIRECTORY", "C:\\drivers;new", DT_STRING, false},
        {"DIRECTORY = C:\\drivers;new\n", "DIRECTORY", "C:\\drivers", DT_STRING, false},
        {"KEY = myreadonly\n", "KEY", "my", DT_STRING, true},
        {"KEY = \"two words\" readonly\n", "KEY", "two words", DT_STRING, true},
        {"KEY = 5 DT_LONG\n", "KEY", "5", DT_LONG, false},
        {"KEY = DT_LONG\n", "KEY", "DT_LONG", DT_STRING, false},
        {"KEY = 100 dt_long READONLY\r\n", "KEY", "100", DT_LONG, true},
        {"KEY = 2.5 real8 readonly", "KEY", "2.5", DT_DOUBLE, true},
        // A quote directly before "readonly" goes, the blank before it stays.
        {"KEY = a \"readonly\"", "KEY", "a ", DT_STRING, true},
        {"KEY = \"x DT_LONG\"", "KEY", "x", DT_LONG, false},
        {"KEY = \"a b\" DT_SHORT", "KEY", "a b", DT_SHORT, false},
        {"KEY = one two", "KEY", "one two", DT_STRING, false},
        {"KEY = readonly", "KEY", "", DT_STRING, true},
        {"KEY = \"only\"\"", "KEY", "only\"", DT_STRING, false},
        {"\t KEY\v =\f value \t\r\n", "KEY", "value", DT_STRING, false},
        {"\"A=B\" = c;d", "\"A=B\"", "c", DT_STRING, false},
        {"A = b = c", "A", "b = c", DT_STRING, false},
        {"EMPTY =", "EMPTY", "", DT_STRING, false},
        // A quote left open hides what follows it: '=' and ';' included.
        {"K = \"x;y = z", "K", "x;y = z", DT_STRING, false},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.line);
        const CatalogLine line = scan_line(c.line);
        EXPECT_EQ(line.kind, LineKind::Key);
        EXPECT_EQ(line.key, c.key);
        EXPECT_EQ(line.value, c.value);
        EXPECT_EQ(line.type, c.type);
        EXPECT_EQ(line.readOnly, c.readOnly);
    }
}

struct OtherCase {
    const char *line;
    LineKind kind;
    Section section;   // Header
    const char *text;  // Header: the name; Other: the element
};

// Headers are delimited by the last '[' and the last ']' after some '['
// outside quotes, whatever else the line holds; a header of fewer than two
// characters, an empty line and a comment line are ignored; any other line
// is a list element from its first non-blank character, without the line end
// and a carriage return before it.
TEST(CatalogLines, HeadersCommentsAndOtherLines)
{
    const OtherCase cases[] = {
        {"[IVREL]\n", LineKind::Header, Section::Ivrel, ""},
        {"[IVREL ignored name]", LineKind::Header, Section::Ivrel, "ignored name"},
        {"  [ service  \"My Service\" ]  \r\n", LineKind::Header, Section::Service, "My Service"},
        {"[SERVICE My Service]", LineKind::Header, Section::Service, "My Service"},
        {"[SERVICE]", LineKind::Header, Section::Service, ""},
        {"[SERVICE \"half]", LineKind::Other, Section::None, "[SERVICE \"half]"},
        {"[List \"L\"] ; a list", LineKind::Header, Section::List, "L"},
        {"[LIST \"Q]\"]", LineKind::Header, Section::List, "Q]"},
        {"[LIST \"]", LineKind::Other, Section::None, "[LIST \"]"},
        {"KEY = [abc]", LineKind::Header, Section::None, ""},
        {"[a] x [LIST b]", LineKind::Header, Section::List, "b"},
        {"[[IVREL]]", LineKind::Header, Section::None, ""},
        {"[IVRELX]", LineKind::Header, Section::None, ""},
        // What a ']' before the last '[' would delimit is empty.
        {"[a] [IVREL", LineKind::Ignored, Section::None, ""},
        {"[X]", LineKind::Ignored, Section::None, ""},
        {"[  X  ]", LineKind::Ignored, Section::None, ""},
        {"[IVREL;]", LineKind::Other, Section::None, "[IVREL"},
        {"; [IVREL]", LineKind::Ignored, Section::None, ""},
        {"  \t\r\n", LineKind::Ignored, Section::None, ""},
        {"", LineKind::Ignored, Section::None, ""},
        {"A\n", LineKind::Other, Section::None, "A"},
        {"  B\r\n", LineKind::Other, Section::None, "B"},
        {" C  \r\n", LineKind::Other, Section::None, "C  "},
        {"D ; comment\r\n", LineKind::Other, Section::None, "D "},
        {"\"[x] = y\"", LineKind::Other, Section::None, "\"[x] = y\""},
        // A quote left open makes the rest of the line quoted: no '=' there.
        {"A \"x = y", LineKind::Other, Section::None, "A \"x = y"},
    };
    for (const OtherCase &c : cases) {
        SCOPED_TRACE(c.line);
        const CatalogLine line = scan_line(c.line);
        EXPECT_EQ(line.kind, c.kind);
        if (c.kind == LineKind::Header) {
            EXPECT_EQ(line.section, c.section);
            EXPECT_EQ(line.name, c.text);
        } else if (c.kind == LineKind::Other) {
            EXPECT_EQ(line.element, c.text);
        }
    }
}

// ---- whole files -----------------------------------------------------------------------

// Holds one reference of a kernel object and gives it back at the end of
// its scope.
class Held {
public:
    explicit Held(void *object = nullptr) : object_(object) {}
    ~Held() { releaseRef(object_); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    template <typename T = void>
    T *get() const
    {
        return static_cast<T *>(object_);
    }
    explicit operator bool() const { return object_ != nullptr; }

private:
    void *object_;
};

// One report echoed to the trace: the code's name, the reporting file and
// the parameter.
struct Echo {
    std::string name;
    std::string file;
    std::string parameter;
};

// The reports made while it lives, echoed to a trace file.
class ReportEcho {
public:
    ReportEcho() { ERR_SetLogErrors(3); }
    ~ReportEcho() { ERR_SetLogErrors(0); }

    std::vector<Echo> reports() const
    {
        static const std::regex echo(
            R"(Message: ., (\w+) \(\d+\), file: (\S+) +rev: .*? line: \d+(?: parameter: (.*))?)");
        std::vector<Echo> found;
        for (const std::string &call : trace_.calls()) {
            std::smatch m;
            if (std::regex_search(call, m, echo))
                found.push_back({m[1], m[2], m[3]});
        }
        return found;
    }

    // The parameters of the reports of that code's name.
    std::vector<std::string> parameters(const std::string &name) const
    {
        std::vector<std::string> found;
        for (const Echo &e : reports())
            if (e.name == name)
                found.push_back(e.parameter);
        return found;
    }

    // How often the catalog reader itself reported the code.
    int by_reader(const std::string &name) const
    {
        int n = 0;
        for (const Echo &e : reports())
            n += e.name == name && e.file.find("ini_catalog.cpp") != std::string::npos;
        return n;
    }

private:
    TraceCapture trace_;
};

class IniCatalog : public KernelTest {
protected:
    void TearDown() override
    {
        for (AsamC *root : roots_)
            AC_Delete(root);
    }

    std::string write_catalog(const std::string &text, const char *name = "catalog.ini")
    {
        const std::string path = (dir_ / name).string();
        write_file(path, text);
        return path;
    }

    // A root without catalog, deleted at the end of the test.
    AsamC *bare_root()
    {
        AsamC *root = AC_Create(nullptr);
        EXPECT_NE(root, nullptr);
        roots_.push_back(root);
        ERR_Reset();
        return root;
    }

    // A bare root into which the catalog text was loaded.
    AsamC *loaded(const std::string &text)
    {
        AsamC *root = bare_root();
        EXPECT_TRUE(AC_LoadInitFile(root, write_catalog(text).c_str()));
        return root;
    }

    // The variable of that name in the collection, with a reference.
    static Variable *member(Collection *collection, const char *name)
    {
        ObjectList *all = COL_GetObjectList(collection, 0, 0);
        DetachObject(collection);
        Variable *found = nullptr;
        for (int32_t i = 0; all && i < all->count && !found; ++i) {
            auto *v = static_cast<Variable *>(all->objects[i]);
            if (v && VAR_CompareName(v, name, 0) == 0) {
                found = v;
                VAR_IncreaseRef(v);
            }
        }
        ObjectListDelete(all);
        return found;
    }

    // The system variable of that name as the catalog made it (no
    // environment lookup), with a reference.
    static Variable *variable(AsamC *root, const char *name) { return member(root->systemVariables, name); }

    static std::optional<std::string> sysvar(AsamC *root, const char *name)
    {
        return take(AC_GetSysVarValue(root, name));
    }

    static std::optional<std::string> key(AsamC *root, const char *service, const char *name)
    {
        Held srv(AC_GetService(root, service, TRUE));
        if (!srv)
            return std::nullopt;
        return take(SRV_GetInfo(srv.get<Service>(), name));
    }

    static std::vector<std::string> service_names(AsamC *root)
    {
        std::vector<std::string> names;
        StringList *list = AC_ListServices(root, "*");
        for (int32_t i = 0; list && i < list->count; ++i)
            names.push_back(list->stream[i]);
        StringListDelete(list);
        return names;
    }

    static std::vector<std::string> list_of(AsamC *root, const char *name)
    {
        std::vector<std::string> texts;
        StringList *list = AC_GetSysVarValueList(root, name);
        for (int32_t i = 0; list && i < list->count; ++i)
            texts.push_back(list->stream[i] ? list->stream[i] : "<null>");
        StringListDelete(list);
        return texts;
    }

    SavedEnv env_{"IVREL_ROOT"};
    TempDir dir_{"ini-catalog"};
    std::vector<AsamC *> roots_;
};

// The system variables of '[IVREL]' hold Generics of the line's type, and
// the read-only mark refuses a later value.
TEST_F(IniCatalog, IvrelKeysBecomeTypedSystemVariables)
{
    AsamC *root = loaded(
        "[IVREL]\n"
        "DIRECTORY = \"C:\\drivers;new\"\n"
        "PLAIN = C:\\drivers;new\n"
        "MINE = myreadonly\n"
        "WORDS = \"two words\" readonly\n"
        "COUNT = 5 DT_LONG\n"
        "NAMED = DT_LONG\n"
        "RATIO = 0.5 DT_DOUBLE readonly\n");
    struct Case {
        const char *name;
        const char *text;
        DataType type;
        bool readOnly;
    };
    const Case cases[] = {
        {"DIRECTORY", "C:\\drivers;new", DT_STRING, false},
        {"PLAIN", "C:\\drivers", DT_STRING, false},
        {"MINE", "my", DT_STRING, true},
        {"WORDS", "two words", DT_STRING, true},
        {"COUNT", nullptr, DT_LONG, false},
        {"NAMED", "DT_LONG", DT_STRING, false},
        {"RATIO", nullptr, DT_DOUBLE, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Held var(variable(root, c.name));
        ASSERT_TRUE(var);
        EXPECT_EQ(VAR_GetDataType(var.get<Variable>()), c.type);
        EXPECT_EQ(VAR_IsReadOnly(var.get<Variable>()), c.readOnly ? TRUE : FALSE);
        if (c.text) {
            EXPECT_EQ(sysvar(root, c.name), c.text);
        }
    }
    Held count(variable(root, "COUNT"));
    Held countValue(VAR_GetValue(count.get<Variable>(), TRUE));
    EXPECT_EQ(*static_cast<int32_t *>(GEN_GetValue(countValue.get<Generic>())), 5);
    Held ratio(variable(root, "RATIO"));
    Held ratioValue(VAR_GetValue(ratio.get<Variable>(), TRUE));
    EXPECT_EQ(*static_cast<double *>(GEN_GetValue(ratioValue.get<Generic>())), 0.5);
}

// A repeated key replaces the earlier value unless that one is read-only;
// OSTYPE, made read-only by the root, keeps the kernel's value.  Each refusal
// is reported, and the load still succeeds after one AO_EVENT.
TEST_F(IniCatalog, ReadOnlyValuesStay)
{
    AsamC *root = bare_root();
    const std::optional<std::string> ostype = sysvar(root, "OSTYPE");
    ASSERT_TRUE(ostype);
    ReportEcho echo;
    ERR_Reset();
    EXPECT_TRUE(AC_LoadInitFile(root, write_catalog("[IVREL]\n"
                                                    "AGAIN = one\n"
                                                    "AGAIN = two\n"
                                                    "FIRST = kept readonly\n"
                                                    "FIRST = lost\n"
                                                    "OSTYPE = mine\n")
                                          .c_str()));
    EXPECT_EQ(sysvar(root, "AGAIN"), "two");
    EXPECT_EQ(sysvar(root, "FIRST"), "kept");
    EXPECT_EQ(sysvar(root, "OSTYPE"), ostype);
    EXPECT_EQ(echo.parameters("AO_IS_READONLY").size(), 2u);
    EXPECT_EQ(echo.by_reader("AO_EVENT"), 1);
}

// A value that does not convert to its type leaves the variable without a
// value (an earlier value included); all such lines give one AO_EVENT.
TEST_F(IniCatalog, ValueThatDoesNotConvertLeavesTheVariableWithoutValue)
{
    AsamC *root = bare_root();
    ReportEcho echo;
    EXPECT_TRUE(AC_LoadInitFile(root, write_catalog("[IVREL]\n"
                                                    "BAD = 5 DS_LONG\n"
                                                    "WAS = 1\n"
                                                    "WAS = 2 DS_LONG\n"
                                                    "GOOD = 3\n")
                                          .c_str()));
    for (const char *name : {"BAD", "WAS"}) {
        SCOPED_TRACE(name);
        Held var(variable(root, name));
        ASSERT_TRUE(var);
        Held value(VAR_GetValue(var.get<Variable>(), TRUE));
        EXPECT_FALSE(value);
    }
    EXPECT_EQ(sysvar(root, "GOOD"), "3");
    EXPECT_EQ(echo.by_reader("AO_EVENT"), 1);
}

// Services: a header word in any case with a quoted name opens a service;
// '[SERVICE]' without a name returns to the current service; a second
// section of a name (ignoring case) is merged into the first after
// AO_DUPLICATE_NAME, its keys replacing equal ones.
TEST_F(IniCatalog, ServiceSectionsBuildAndMergeServices)
{
    AsamC *root = bare_root();
    ReportEcho echo;
    EXPECT_TRUE(AC_LoadInitFile(root, write_catalog("  [ service  \"My Service\" ]  \n"
                                                    "DRIVER = first\n"
                                                    "[IVREL]\n"
                                                    "BETWEEN = 1\n"
                                                    "[SERVICE]\n"
                                                    "USER = someone\n"
                                                    "[SERVICE Other]\n"
                                                    "DRIVER = other\n"
                                                    "[SERVICE MY SERVICE]\n"
                                                    "DRIVER = second\n"
                                                    "TYPE = 7 DT_LONG readonly\n")
                                          .c_str()));
    EXPECT_EQ(service_names(root), (std::vector<std::string>{"My Service", "Other"}));
    EXPECT_EQ(key(root, "My Service", "DRIVER"), "second");
    EXPECT_EQ(key(root, "My Service", "USER"), "someone");
    EXPECT_EQ(key(root, "Other", "DRIVER"), "other");
    EXPECT_EQ(key(root, "Other", "USER"), std::nullopt);
    EXPECT_EQ(sysvar(root, "BETWEEN"), "1");
    EXPECT_EQ(echo.parameters("AO_DUPLICATE_NAME"),
              (std::vector<std::string>{"Service with name <MY SERVICE> in ini-file."}));
    EXPECT_EQ(echo.by_reader("AO_EVENT"), 0);

    Held srv(AC_GetService(root, "my service", TRUE));
    ASSERT_TRUE(srv);
    Held keys(SRV_GetCollection(srv.get<Service>()));
    DetachObject(keys.get());
    EXPECT_EQ(COL_GetCount(keys.get<Collection>()), 3);
    Held type(member(keys.get<Collection>(), "TYPE"));
    ASSERT_TRUE(type);
    EXPECT_EQ(VAR_GetDataType(type.get<Variable>()), DT_LONG);
    EXPECT_TRUE(VAR_IsReadOnly(type.get<Variable>()));
}

// Keys of a '[SERVICE]' section before any service was opened have nowhere
// to go: each is reported, the load succeeds after one AO_EVENT.
TEST_F(IniCatalog, ServiceKeysWithoutServiceAreDropped)
{
    AsamC *root = bare_root();
    ReportEcho echo;
    EXPECT_TRUE(AC_LoadInitFile(root, write_catalog("[SERVICE]\nA = 1\nB = 2\n").c_str()));
    EXPECT_TRUE(service_names(root).empty());
    EXPECT_EQ(echo.parameters("AO_NO_OBJECT"), (std::vector<std::string>{"Service", "Service"}));
    EXPECT_EQ(echo.by_reader("AO_EVENT"), 1);
}

// Lists: a line without '=' is an element from its first non-blank character
// (trailing blanks stay, the line end and a carriage return go), a key line
// gives its key; a second section of the name appends to the first.  After
// loading, a list with elements is a string Sequence, an empty one stays an
// empty Collection.
TEST_F(IniCatalog, ListSectionsBecomeStringSequences)
{
    AsamC *root = bare_root();
    ReportEcho echo;
    EXPECT_TRUE(AC_LoadInitFile(root, write_catalog("[LIST L]\n"
                                                    "A\n"
                                                    "  B\n"
                                                    "C = D\n"
                                                    "E\r\n"
                                                    " F \r\n"
                                                    "\r\n"
                                                    "; comment\n"
                                                    "[LIST Empty]\n"
                                                    "[IVREL]\n"
                                                    "NOT_IN_LIST\n"
                                                    "[list L]\n"
                                                    "G\n")
                                          .c_str()));
    EXPECT_EQ(list_of(root, "L"), (std::vector<std::string>{"A", "B", "C", "E", "F ", "G"}));
    EXPECT_EQ(echo.parameters("AO_DUPLICATE_NAME"), (std::vector<std::string>{"List with name <L> in ini-file."}));
    EXPECT_EQ(echo.by_reader("AO_EVENT"), 0);

    Held list(variable(root, "L"));
    Held sequence(VAR_GetValue(list.get<Variable>(), TRUE));
    ASSERT_EQ(getObjType(sequence.get()), static_cast<uint32_t>(OBJ_SEQUENCE));
    EXPECT_EQ(SEQ_GetDataType(sequence.get<Sequence>()), DT_STRING);
    EXPECT_EQ(SEQ_GetCount(sequence.get<Sequence>()), 6);
    int32_t perLine = 0;
    EXPECT_STREQ(SEQ_GetFormat(sequence.get<Sequence>(), &perLine), "\"%s\", ");
    EXPECT_EQ(perLine, 10);

    Held empty(variable(root, "Empty"));
    Held collection(VAR_GetValue(empty.get<Variable>(), TRUE));
    ASSERT_EQ(getObjType(collection.get()), static_cast<uint32_t>(OBJ_COLLECTION));
    EXPECT_EQ(COL_GetCount(collection.get<Collection>()), 0);
}

// A list section merged into a variable that holds no list drops its lines
// (reported), and the variable keeps its value.
TEST_F(IniCatalog, ListOfAVariableWithoutListDropsItsLines)
{
    AsamC *root = bare_root();
    ReportEcho echo;
    EXPECT_TRUE(AC_LoadInitFile(root, write_catalog("[IVREL]\nL = text\n[LIST L]\nA\n").c_str()));
    EXPECT_EQ(sysvar(root, "L"), "text");
    EXPECT_EQ(echo.parameters("AO_WRONG_OBJECT"), (std::vector<std::string>{"expected: COL, input: 1012"}));
    EXPECT_EQ(echo.by_reader("AO_EVENT"), 1);
}

// Lines before the first header, and the lines of a section whose first word
// is none of the three (a key line with a bracketed value is such a header),
// are ignored.
TEST_F(IniCatalog, LinesOutsideKnownSectionsAreIgnored)
{
    AsamC *root = loaded(
        "BEFORE = 0\n"
        "[IVREL]\n"
        "A = 1\n"
        "[X]\n"
        "B = 2\n"
        "KEY = [abc]\n"
        "C = 3\n"
        "[ivrel]\n"
        "D = 4\n");
    for (const char *name : {"BEFORE", "KEY", "C"}) {
        Held var(variable(root, name));
        EXPECT_FALSE(var) << name;
    }
    EXPECT_EQ(sysvar(root, "A"), "1");
    EXPECT_EQ(sysvar(root, "B"), "2");  // "[X]" is too short to change the section
    EXPECT_EQ(sysvar(root, "D"), "4");
}

// A line longer than 1023 characters is read in pieces: the rest is a line
// of its own.
TEST_F(IniCatalog, LongLinesAreReadInPieces)
{
    AsamC *root =
        loaded("[LIST L]\n" + std::string(1500, 'a') + "\n[IVREL]\nK = " + std::string(1019, 'x') + "NEXT = y\n");
    const std::vector<std::string> elements = list_of(root, "L");
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0], std::string(1023, 'a'));
    EXPECT_EQ(elements[1], std::string(477, 'a'));
    EXPECT_EQ(sysvar(root, "K"), std::string(1019, 'x'));
    EXPECT_EQ(sysvar(root, "NEXT"), "y");
}

// An empty file, or one of comments only, is read: true, nothing built.
TEST_F(IniCatalog, EmptyAndCommentOnlyFilesBuildNothing)
{
    for (const char *text : {"", "; nothing\n\n   ; at all\r\n"}) {
        SCOPED_TRACE(text);
        AsamC *root = bare_root();
        const int32_t before = COL_GetCount(root->systemVariables);
        const std::string path = write_catalog(text);
        EXPECT_TRUE(AC_LoadInitFile(root, path.c_str()));
        EXPECT_EQ(last_report(), (Reported{AO_FILE_OPEN, "Inifile \"" + path + "\" successfully opened."}));
        EXPECT_EQ(COL_GetCount(root->systemVariables), before);
        EXPECT_EQ(COL_GetCount(root->services), 0);
    }
}

// The root and the file are checked; a file that cannot be opened or read
// gives false.
TEST_F(IniCatalog, RootAndFileAreChecked)
{
    AsamC *root = bare_root();
    Held other(COL_Create("other"));
    const std::string missing = (dir_ / "missing.ini").string();
    const std::string folder = dir_.string();
    const FailingCall calls[] = {
        failing_call(
            "no root", [&] { return AC_LoadInitFile(nullptr, missing.c_str()); }, FALSE, AO_NO_OBJECT, "ASAM C"),
        failing_call(
            "collection", [&] { return AC_LoadInitFile(other.get<AsamC>(), missing.c_str()); }, FALSE, AO_WRONG_OBJECT,
            "expected: AC, input: 1008"),
        failing_call(
            "no path", [&] { return AC_LoadInitFile(root, nullptr); }, FALSE, AO_UNABLE_OPEN_FILE, " "),
        failing_call(
            "empty path", [&] { return AC_LoadInitFile(root, ""); }, FALSE, AO_UNABLE_OPEN_FILE, ""),
        failing_call(
            "missing file", [&] { return AC_LoadInitFile(root, missing.c_str()); }, FALSE, AO_UNABLE_OPEN_FILE,
            missing.c_str()),
        failing_call(
            "folder", [&] { return AC_LoadInitFile(root, folder.c_str()); }, FALSE, AO_UNABLE_OPEN_FILE,
            folder.c_str()),
    };
    expect_failing_calls(calls);
}

// Opening the catalog, and failing to, is traced above level 5.
TEST_F(IniCatalog, OpeningIsTracedAboveLevelFive)
{
    AsamC *root = bare_root();
    const std::string path = write_catalog("");
    const std::string missing = (dir_ / "missing.ini").string();
    const std::string opened = "Info:\tInifile \"" + path + "\" successfully opened.\n";
    const std::string failed = "Error:\tUnable to open INI-file: \"" + missing + "\"\n";
    for (int32_t level : {5, 6}) {
        SCOPED_TRACE(level);
        TraceCapture trace;
        {
            DebugLevel debug(level);
            AC_LoadInitFile(root, path.c_str());
            AC_LoadInitFile(root, missing.c_str());
        }
        EXPECT_EQ(trace.count(opened), level > 5 ? 1 : 0);
        EXPECT_EQ(trace.count(failed), level > 5 ? 1 : 0);
    }
}

// LOG_MAX_LINES of the catalog, its leading integer, becomes the trace
// file's line limit.
TEST_F(IniCatalog, LogMaxLinesLimitsTheTraceFile)
{
    TraceCapture trace;
    loaded("[IVREL]\nLOG_MAX_LINES = 3 lines\n");
    for (int i = 0; i < 5; ++i)
        IVREL_Debug("line %d\n", 0, i);
    IVREL_Debug_Flush();
    EXPECT_TRUE(std::filesystem::exists(trace.file().string() + ".bak"));
    IVREL_Debug_SetMaxLines(32768);
}

// AC_Create reads the catalog it is given.
TEST_F(IniCatalog, RootCreationReadsTheCatalog)
{
    AsamC *root = AC_Create(write_catalog("[IVREL]\nFROM_FILE = yes\n[SERVICE S]\nDRIVER = d\n").c_str());
    ASSERT_NE(root, nullptr);
    roots_.push_back(root);
    EXPECT_EQ(sysvar(root, "FROM_FILE"), "yes");
    EXPECT_EQ(key(root, "S", "DRIVER"), "d");
}

}  // namespace

}  // namespace ini_catalog_test
