// AoService: the readers of the option texts, a service made as a new user
// makes it (a store by odsqlite-init, an INI catalog naming it, the options
// of AoService_Create), its services listed, factories asked for, and its
// header operations, trace lines and argument checks.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "internal/frame.h"
#include "internal/options.h"
#include "internal/session.h"
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_string_list.h"
#include "ivrel_variable.h"
#include "support/test_support.h"
#include "varnek_blob.h"
#include "varnek_service.h"

namespace service_test {

namespace {

namespace fs = std::filesystem;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// ---- the readers ---------------------------------------------------------------

Pairs options_of(const char *text)
{
    // The result owns copies of the names and values, so the comparison does not depend on how
    // long the walk's views stay valid.
    Pairs pairs;
    varnek::OptionWalk walk(text);
    std::string_view name, value;
    while (walk.next(&name, &value))
        pairs.emplace_back(name, value);
    return pairs;
}

// The same loop over the second reader. It is kept apart from options_of because the two walks
// split the same text differently: "A=1 B=2" is two pairs here, while OptionWalk would read the
// blank and what follows it as part of A's value.
Pairs pairs_of(const char *text)
{
    Pairs pairs;
    varnek::PairWalk walk(text);
    std::string_view name, value;
    while (walk.next(&name, &value))
        pairs.emplace_back(name, value);
    return pairs;
}

// One input and what the walk must yield. A null text is a valid input and gives no pairs.
// OptionWalk must match the pairs exactly; in the factory test the entries with an empty value are
// dropped before the comparison.
struct WalkCase {
    const char *what;
    const char *text;
    Pairs pairs;
};

TEST(ServiceOptions, OptionWalkAndValueRule)
{
    // Two rules explain most rows. An unquoted value runs to the next comma or control character,
    // so "A = 1 , B=2" gives "1 " with its trailing blank. A name runs to the next equals sign, so
    // "word, A=1" is a single option named "word, A". Blanks before a name and around the equals
    // sign are skipped.
    const WalkCase cases[] = {
        {"no text", nullptr, {}},
        {"empty text", "", {}},
        {"only separators", " \t,\n", {}},
        {"one option", "A=1", {{"A", "1"}}},
        {"blanks around the equals sign", "  NAME \t=\t value", {{"NAME", "value"}}},
        {"a blank before the comma stays in the value", "A = 1 , B=2", {{"A", "1 "}, {"B", "2"}}},
        {"an unquoted value holds blanks", "A=one two,B=3", {{"A", "one two"}, {"B", "3"}}},
        {"quotes hold commas and blanks", "A='x, y', B=\"p = q\"", {{"A", "x, y"}, {"B", "p = q"}}},
        {"a quote of the other kind is text", "A=\"it's\",B=1", {{"A", "it's"}, {"B", "1"}}},
        {"an unclosed quote runs to the end", "A='open, B=2", {{"A", "open, B=2"}}},
        {"empty quotes", "A='',B=2", {{"A", ""}, {"B", "2"}}},
        {"only blanks after the equals sign", "A=   ", {{"A", ""}}},
        {"a value that ends at once at a comma", "A=,B=2", {{"A", ""}, {"B", "2"}}},
        {"a control character ends a value", "A=1\nB=2\tC=3", {{"A", "1"}, {"B", "2"}, {"C", "3"}}},
        {"a word without equals sign begins the next name", "word, A=1", {{"word, A", "1"}}},
        {"a last word without equals sign is ignored", "A=1, last", {{"A", "1"}}},
        {"an equals sign first gives an empty name", "=x, B=2", {{"", "x"}, {"B", "2"}}},
        {"several commas", "A=1,,, ,B=2,", {{"A", "1"}, {"B", "2"}}},
        {"the catalog and the error device",
         "INIFILE=/data/cat.ini, ERR_DEVICE=FILE",
         {{"INIFILE", "/data/cat.ini"}, {"ERR_DEVICE", "FILE"}}},
    };
    for (const WalkCase &c : cases)
        EXPECT_EQ(options_of(c.text), c.pairs) << c.what;
}

TEST(ServiceOptions, FactoryPairWalk)
{
    // This reader knows no quotes, and a blank ends a value: "A='x y'" gives A the value 'x and
    // leaves y' as a name with nothing after it. A comma separates pairs after a value but is an
    // ordinary character inside a name, as "A,B=1" shows.
    const WalkCase cases[] = {
        {"no text", nullptr, {}},
        {"one pair", "A=1", {{"A", "1"}}},
        {"blanks and commas alike separate pairs",
         "A=1 B=2,C=3 , D=4",
         {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}}},
        {"a blank separates name and value", "A 1", {{"A", "1"}}},
        {"blanks and equals signs between", "A = = 1", {{"A", "1"}}},
        {"an empty value sets nothing", "A=, B=2", {{"B", "2"}}},
        {"a value at the end missing", "B=2 A=", {{"B", "2"}}},
        {"an empty name sets nothing", "=1 B=2", {{"B", "2"}}},
        {"a comma belongs to a name", "A,B=1", {{"A,B", "1"}}},
        {"quotes are text", "A='x y'", {{"A", "'x"}, {"y'", ""}}},
    };
    for (const WalkCase &c : cases) {
        // A row may list a name without a value to show how the text was split. Such a pair sets
        // nothing, so it is removed from the expectation: the quotes row leaves just A with 'x.
        Pairs expected = c.pairs;
        std::erase_if(expected, [](const auto &p) { return p.second.empty(); });
        EXPECT_EQ(pairs_of(c.text), expected) << c.what;
    }
    // The names are given without their values, whichever separator was used. The trace prints
    // this form, so a password in the text must not show up in it.
    EXPECT_EQ(varnek::pair_names("USER=u, PASSWORD=secret REOPEN 1"), "USER, PASSWORD, REOPEN");
}

// Options go into the kernel's table alone; a refused name is left out and
// the others still count.
TEST(ServiceOptions, OptionsReachTheKernelTableOnly)
{
    ivtest::SavedEnv saved({"VARNEK_SVC_A", "VARNEK_SVC_B"});
    // B gets a process value first, so that the checks below can tell an override in the kernel's
    // table from a change of the process environment.
    plat::env_set("VARNEK_SVC_B", "from the process");
    varnek::ServiceOptions taken;
    // The call succeeds although two entries are refused: one has an empty name, the other a
    // control character in its name. INIFILE appears twice and the later one wins. In the literal,
    // \x01 ends at the N because N is no hex digit; a letter from A to F in that place would be
    // read as part of the escape.
    EXPECT_TRUE(varnek::apply_service_options(
        "VARNEK_SVC_A='a, b', =x, BAD\x01NAME=y, VARNEK_SVC_B=override, INIFILE=cat.ini, INIFILE=other.ini", &taken));
    EXPECT_EQ(ivtest::take(SysGetEnv("VARNEK_SVC_A", nullptr)), "a, b");
    EXPECT_EQ(ivtest::take(SysGetEnv("VARNEK_SVC_B", nullptr)), "override");
    EXPECT_EQ(ivtest::env_value("VARNEK_SVC_A"), std::nullopt) << "an option entered the process environment";
    EXPECT_EQ(ivtest::env_value("VARNEK_SVC_B"), "from the process");
    EXPECT_EQ(ivtest::env_value("INIFILE"), std::nullopt);
    EXPECT_EQ(ivtest::take(SysGetEnv("BAD\x01NAME", nullptr)), std::nullopt);
    EXPECT_TRUE(taken.iniFileGiven);
    EXPECT_EQ(taken.iniFile, "other.ini");
    // None of the options concerns the error facility, so no restart is asked for.
    EXPECT_FALSE(taken.restartErrors);
    // The table is reached without a service or a root, so the values set here would otherwise
    // still be there for the next test.
    SysDestroyEnv();
}

// ---- a service over a store ----------------------------------------------------

std::vector<std::string> names_of(StringList *list)
{
    // Takes over the list and deletes it, so a call's result can be passed in directly. A null
    // list and an empty one both give an empty vector; a test that must tell them apart compares
    // the pointer itself. A null entry becomes an empty string.
    std::vector<std::string> names;
    if (!list)
        return names;
    for (int32_t i = 0; i < list->count; ++i)
        names.emplace_back(list->stream[i] ? list->stream[i] : "");
    StringListDelete(list);
    return names;
}

// A store made by odsqlite-init and a catalog with two services over it.
class ServiceTest : public ivtest::KernelTest {
protected:
    static void SetUpTestSuite()
    {
        // Made once and shared by the tests of the suite, which therefore must leave the store and
        // the catalog as they found them. If the store cannot be made, the ASSERT leaves the
        // function before a catalog is written.
        dir_ = new ivtest::TempDir("varnek-service");
        ASSERT_EQ(ivtest::run_init(IVREL_DATA "/examples/example_model.txt", *dir_ / "example.sqlite"), 0);
        // DATABASE is a bare file name, and the store lies beside the catalog. The order of the
        // two sections matters, since the listing test expects Store before Archive.
        ivtest::write_file(*dir_ / "catalog.ini",
                           "[IVREL]\nBASE_MODEL_URL = " IVREL_DATA
                           "/asam_ods_base_model.htm\n"
                           "\n[SERVICE Store]\nDRIVER = odsqlite\nDATABASE = example.sqlite\n"
                           "\n[SERVICE Archive]\nDRIVER = odsqlite\nDATABASE = example.sqlite\nOPENMODE = r\n");
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override
    {
        KernelTest::SetUp();
        // Both registries are pointed into the suite's directory, at names that the suite's setup
        // does not create, so settings on the machine running the tests cannot influence the
        // result.
        plat::env_set("IVREL_REGISTRY_USER", (*dir_ / "user-registry").c_str());
        plat::env_set("IVREL_REGISTRY_MACHINE", (*dir_ / "machine-registry").c_str());
    }
    // Drops the INIFILE that AoService_Create put into the kernel's table. Otherwise the test that
    // creates a service without options could find the catalog of an earlier test there and pass
    // without reading IVREL_INI.
    void TearDown() override { SysDestroyEnv(); }

    static std::string catalog() { return (*dir_ / "catalog.ini").string(); }
    static std::string options() { return "INIFILE=" + catalog(); }

    // As a member it is built before SetUp and destroyed after TearDown, so it spans the changes
    // both make. IVREL_INI is listed because one of the tests sets it.
    ivtest::SavedEnv saved_{"IVREL_REGISTRY_USER", "IVREL_REGISTRY_MACHINE", "IVREL_INI"};
    // A pointer, so that the directory is made and removed in the suite's own setup and teardown
    // and not during static initialisation and exit.
    static inline ivtest::TempDir *dir_ = nullptr;
};

TEST_F(ServiceTest, ServicesOfTheCatalogAreListed)
{
    AoService *service = AoService_Create(options().c_str());
    ASSERT_NE(service, nullptr) << ivtest::last_report();
    EXPECT_EQ(ERR_GetProgName(), std::string("Varnek"));
    EXPECT_EQ(names_of(AoService_ListServices(service, nullptr)), (std::vector<std::string>{"Store", "Archive"}));
    {
        // The capture starts after the first listing, so the counts below cover exactly the two
        // calls in this block.
        ivtest::TraceCapture trace;
        ivtest::DebugLevel level(5);
        EXPECT_EQ(names_of(AoService_ListServices(service, "Arch*")), (std::vector<std::string>{"Archive"}));
        // Clears older reports, so that the code read below can come from the next call alone.
        ERR_Reset();
        // A pattern that matches no service is reported as an error and gives null, not an empty
        // list.
        EXPECT_EQ(AoService_ListServices(service, "None*"), nullptr);
        EXPECT_EQ(ERR_GetLast(), AO_NO_SRV_FOUND);
        const std::string text = trace.text();
        // The line break right after the parentheses keeps the return lines out of the count,
        // because those go on with a colon. Two calls therefore give 2.
        EXPECT_EQ(trace.count("AoService_ListServices()\n"), 2);
        EXPECT_NE(text.find("Use object AoService ("), std::string::npos);
        EXPECT_NE(text.find("pattern: Arch*\n"), std::string::npos);
        EXPECT_NE(text.find("Return AoService_ListServices():\n"), std::string::npos);
        EXPECT_NE(text.find("Archive"), std::string::npos);
        EXPECT_NE(text.find("Return AoService_ListServices(): null\n"), std::string::npos);
    }
    // The catalog's name is the kernel's variable, not the process's.
    EXPECT_EQ(ivtest::take(SysGetEnv("INIFILE", nullptr)), catalog());
    EXPECT_EQ(ivtest::env_value("INIFILE"), std::nullopt);
    EXPECT_TRUE(AoService_Delete(service));
}

TEST_F(ServiceTest, WithoutOptionsTheCatalogComesFromIvrelIni)
{
    // This goes into the process environment, unlike an INIFILE option, which stays in the
    // kernel's table.
    plat::env_set("IVREL_INI", catalog().c_str());
    AoService *service = AoService_Create(nullptr);
    ASSERT_NE(service, nullptr) << ivtest::last_report();
    EXPECT_EQ(names_of(AoService_ListServices(service, "Store")), (std::vector<std::string>{"Store"}));
    AoService_Delete(service);
}

// The error facility starts again after the options, with their ERR_DEVICE
// and ERR_PATH: its log appears in the folder the options name.
TEST_F(ServiceTest, ErrorDeviceRestartsErrorReporting)
{
    // The options redirect error reporting for the whole process, which would affect the tests
    // that follow, so the body runs in a process of its own.
    if (ivtest::ran_in_own_process())
        return;
    const fs::path logs = *dir_ / "logs";
    // Made beforehand, so the test does not depend on the error facility creating folders.
    fs::create_directories(logs);
    const std::string text = options() + ", ERR_DEVICE=FILE, ERR_PATH=" + logs.string();
    AoService *service = AoService_Create(text.c_str());
    ASSERT_NE(service, nullptr) << ivtest::last_report();
    EXPECT_TRUE(fs::exists(logs / "asam_err.log"));
    EXPECT_EQ(ivtest::env_value("ERR_DEVICE"), std::nullopt);
    AoService_Delete(service);
}

TEST_F(ServiceTest, NewFactoryStoresItsPairsAndRefusesAnUnknownService)
{
    AoService *service = AoService_Create(options().c_str());
    ASSERT_NE(service, nullptr) << ivtest::last_report();
    // The capture lasts longer than the raised debug level, which covers the one call. The
    // variables are read back at the former level, so the search for their values below judges the
    // lines of AoService_NewFactory.
    ivtest::TraceCapture trace;
    {
        ivtest::DebugLevel level(5);
        ERR_Reset();
        // The text mixes the separators on purpose: an equals sign, a blank and a comma. The pairs
        // are stored before the service is looked up, so they stay on the root although the call
        // fails.
        EXPECT_EQ(AoService_NewFactory(service, "Nowhere", "VSVC_ONE=first VSVC_TWO second,VSVC_EMPTY="), nullptr);
    }
    EXPECT_EQ(ERR_GetLast(), AO_NOT_FOUND);
    EXPECT_EQ(ivtest::last_parameter(), "Service not found in inifile: <Nowhere>");
    EXPECT_EQ(ivtest::take(AC_GetSysVarValue(service->root, "VSVC_ONE")), "first");
    EXPECT_EQ(ivtest::take(AC_GetSysVarValue(service->root, "VSVC_TWO")), "second");
    // A name with an empty value must not create a variable, and a null list shows that none
    // exists.
    StringList *empty = AC_GetSysVarValueList(service->root, "VSVC_EMPTY");
    EXPECT_EQ(empty, nullptr);
    StringListDelete(empty);
    const std::string text = trace.text();
    EXPECT_NE(text.find("AoService_NewFactory()"), std::string::npos);
    EXPECT_NE(text.find("serviceName: Nowhere"), std::string::npos);
    // The line break directly after VSVC_TWO proves that VSVC_EMPTY is not listed: the walk skips
    // a pair without a value, so its name does not reach the trace either.
    EXPECT_NE(text.find("options: VSVC_ONE, VSVC_TWO\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("first"), std::string::npos) << "a value reached the trace";
    EXPECT_EQ(text.find("second"), std::string::npos) << "a value reached the trace";
    EXPECT_NE(text.find("Return AoService_NewFactory():"), std::string::npos);
    AoService_Delete(service);
}

TEST_F(ServiceTest, CopySharesTheRootAndOutlivesTheSource)
{
    AoService *service = AoService_Create(options().c_str());
    ASSERT_NE(service, nullptr);
    AoService *copy = AoService_Copy(service);
    ASSERT_NE(copy, nullptr);
    // The copy is a new object with a count of its own that starts at 1; what the two have in
    // common is the root.
    EXPECT_EQ(copy->root, service->root);
    EXPECT_EQ(copy->header.refCount, 1);
    // releaseRef and increaseRef reach the service's own operations.
    increaseRef(service);
    EXPECT_EQ(service->header.refCount, 2);
    {
        ivtest::TraceCapture trace;
        ivtest::DebugLevel level(16);
        // The count goes from 2 to 1 here and to 0 with the next call. Both calls print the first
        // trace line, but just the second prints the deleting line. After that the service pointer
        // must not be used.
        EXPECT_TRUE(releaseRef(service));
        EXPECT_TRUE(AoService_Delete(service));
        EXPECT_EQ(trace.count("AoService_Delete: adres "), 2);
        EXPECT_EQ(trace.count("AoService_Delete: deleting adres "), 1);
    }
    // The source is gone, so this listing works only if the copy holds its own reference on the
    // root.
    EXPECT_EQ(names_of(AoService_ListServices(copy, "Store")), (std::vector<std::string>{"Store"}));
    EXPECT_TRUE(AoService_Delete(copy));
}

// ---- checks and prints ---------------------------------------------------------

TEST_F(ServiceTest, AnotherKindIsRefusedWithItsCode)
{
    Blob *blob = Blob_Create("h", nullptr);
    ASSERT_NE(blob, nullptr);
    // Any kernel object begins with a header that tells its kind. The service functions must look
    // at it before they touch a field of their own, since the memory behind this pointer is not
    // laid out as a service.
    auto *wrong = reinterpret_cast<AoService *>(blob);
    const std::string expected = "expected: AoService, input: " + std::to_string(OBJ_BLOB);
    // Each row names a call, the value it must return and the code and parameter it must report. A
    // wrong object is reported with the expected kind and the number of the kind found; a null one
    // just with the expected kind.
    const ivtest::FailingCall calls[] = {
        ivtest::failing_call(
            "Delete", [&] { return AoService_Delete(wrong); }, FALSE, AO_WRONG_OBJECT, expected.c_str()),
        ivtest::failing_call(
            "IncreaseRef", [&] { return AoService_IncreaseRef(wrong); }, FALSE, AO_WRONG_OBJECT, expected.c_str()),
        ivtest::failing_call(
            "Copy", [&] { return AoService_Copy(wrong); }, nullptr, AO_WRONG_OBJECT, expected.c_str()),
        ivtest::failing_call(
            "ListServices", [&] { return AoService_ListServices(wrong, nullptr); }, nullptr, AO_WRONG_OBJECT,
            expected.c_str()),
        ivtest::failing_call(
            "NewFactory", [&] { return AoService_NewFactory(wrong, "Store", nullptr); }, nullptr, AO_WRONG_OBJECT,
            expected.c_str()),
        ivtest::failing_call(
            "Delete none", [] { return AoService_Delete(nullptr); }, FALSE, AO_NO_OBJECT, "AoService"),
    };
    ivtest::expect_failing_calls(calls);
    // Had the refused IncreaseRef or Delete acted on the header before checking it, the count
    // would no longer be 1.
    EXPECT_EQ(blob->header.refCount, 1) << "the blob was changed";
    Blob_Delete(blob);
}

TEST_F(ServiceTest, PrintReportsItsArgumentOnlyFromLevel21)
{
    // The two levels lie on either side of the limit. The trace line is printed at both, while the
    // error report appears at 21 and not at 20. The reset in each round keeps an earlier report
    // from counting.
    for (const int32_t level : {20, 21}) {
        ivtest::DebugLevel debug(level);
        ERR_Reset();
        const std::string text = ivtest::trace_text([] { EXPECT_FALSE(AoService_Print(nullptr)); });
        EXPECT_NE(text.find("No object expect AoService.\n"), std::string::npos) << level;
        EXPECT_EQ(ERR_isOccured() != 0, level == 21) << level;
        if (level == 21) {
            EXPECT_EQ(ERR_GetLast(), AO_NO_OBJECT);
        }
    }
}

// ---- the library frame -----------------------------------------------------------

// A host that cleans up and goes on: the lock is gone and comes back with
// the next service.
TEST_F(ServiceTest, CleanVarnekThenCreateWorks)
{
    // Clean_Varnek takes down state that the whole process shares, so this must not happen beside
    // other tests.
    if (ivtest::ran_in_own_process())
        return;
    AoService *first = AoService_Create(options().c_str());
    ASSERT_NE(first, nullptr);
    // The service is given back before the cleanup, so no object is left that would still need the
    // library's lock.
    AoService_Delete(first);
    EXPECT_TRUE(Clean_Varnek());
    EXPECT_EQ(varnek::library_lock_if_any(), nullptr);
    AoService *service = AoService_Create(options().c_str());
    ASSERT_NE(service, nullptr) << ivtest::last_report();
    EXPECT_NE(varnek::library_lock_if_any(), nullptr);
    EXPECT_EQ(names_of(AoService_ListServices(service, "Store")), (std::vector<std::string>{"Store"}));
    AoService_Delete(service);
}

}  // namespace

}  // namespace service_test
