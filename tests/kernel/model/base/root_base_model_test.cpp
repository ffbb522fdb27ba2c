// The root object's base model: its pools of base elements and enumerations
// with their lookups, built by hand and loaded from the file that the
// catalog's BASE_MODEL_URL names, and the copy of a root with its base model.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_enum_def.h"
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_service.h"
#include "ivrel_string_list.h"
#include "platform/env.h"
#include "support/test_support.h"

namespace root_base_model_test {

namespace {

using namespace ivtest;

// A base model of three elements and one enumeration in the file's tagged
// form.
const char *const kBaseModelFile = R"(<html><!-- $Date: 2003/05/12 10:00:00 $ -->
<p><AO_BASEVERSION>asam30</AO_BASEVERSION></p>
<AO_BASEELEM>
<AO_NAME>AoEnvironment</AO_NAME> <AO_ID>1</AO_ID> <AO_ZV_ID>101</AO_ZV_ID>
</AO_BASEELEM>
<AO_BASEELEM>
<AO_NAME>AoTest</AO_NAME> <AO_ID>36</AO_ID> <AO_ZV_ID>136</AO_ZV_ID>
</AO_BASEELEM>
<AO_BASEELEM>
<AO_NAME>AoSubTest</AO_NAME> <AO_ID>37</AO_ID> <AO_ZV_ID>137</AO_ZV_ID>
</AO_BASEELEM>
<AO_ENUMDEF><AO_ENUMDEFNAME>seq_rep_enum</AO_ENUMDEFNAME>
<AO_ENUMITEM><td>explicit</td><td>0</td></AO_ENUMITEM>
<AO_ENUMITEM><td>implicit_constant</td><td>1</td></AO_ENUMITEM>
</AO_ENUMDEF>
</html>
)";

// Gives a test a temporary folder with a base model file, an environment whose variables it
// controls, and root_with to build a root from a catalog in that folder. Roots, elements and
// enumerations are counted by hand: whatever a test creates or looks up it also gives back,
// normally before it deletes the root.
class RootBaseModelTest : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        // Run before the variables change and again in TearDown, so that a test does not work on
        // environment state built under other values.
        SysDestroyEnv();
        // An inherited BASE_MODEL_URL would serve catalogs that name no model, and the tests that
        // expect a root without one would fail.
        for (const char *name : {"BASE_MODEL_URL", "IVREL_ROOT"})
            plat::env_set(name, nullptr);
        // Both registry names point into the temporary folder, which keeps the user's and the
        // machine's own settings out of the results.
        plat::env_set("IVREL_REGISTRY_USER", (dir_ / "user-registry").c_str());
        plat::env_set("IVREL_REGISTRY_MACHINE", (dir_ / "machine-registry").c_str());
        write_file(modelFile_, kBaseModelFile);
    }
    void TearDown() override { SysDestroyEnv(); }

    // A root whose catalog holds the lines given and a service "Store".
    AsamC *root_with(const std::string &lines)
    {
        // A second call overwrites the same catalog.ini, so a loop can make one root after
        // another. The lines land in the [IVREL] section, and a relative model path in them is
        // taken from dir_. The caller deletes the root.
        const std::string catalog = (dir_ / "catalog.ini").string();
        write_file(catalog, "[IVREL]\n" + lines + "\n[SERVICE Store]\nDRIVER = none\n");
        return AC_Create(catalog.c_str());
    }

    // dir_ must stay declared before modelFile_: members are initialised in order of declaration,
    // and the path is built from the folder.
    TempDir dir_{"ivrel-root-base-model"};
    const std::string modelFile_ = (dir_ / "base_model.html").string();
    // Lists the four variables that SetUp changes; a further variable changed by a test belongs
    // here too.
    SavedEnv env_{"BASE_MODEL_URL", "IVREL_ROOT", "IVREL_REGISTRY_USER", "IVREL_REGISTRY_MACHINE"};
};

std::string name_of(BaseElem *element) { return take(BE_GetName(element, FALSE)).value_or("<none>"); }

// Consumes the list: the names are copied out first, then the list is deleted, so a call's result
// can be passed in directly. A null list and an empty one both give an empty vector; a test that
// must tell them apart has to look at the pointer.
std::vector<std::string> names_of(ObjectList *list)
{
    std::vector<std::string> names;
    for (int32_t i = 0; list && i < list->count; ++i)
        names.push_back(name_of(static_cast<BaseElem *>(list->objects[i])));
    ObjectListDelete(list);
    return names;
}

// Reads the count through the header at the start of the object and takes no reference itself, so
// the number is not disturbed by the check.
int32_t count_of(void *object) { return static_cast<ObjectHeader *>(object)->refCount; }

// A base element with its ASAM id and kernel id.
BaseElem *element(const char *name, int32_t id)
{
    BaseElem *e = BE_Create(name);
    BE_SetId(e, id);
    // The kernel id follows the same rule as in the model file, 100 plus the ASAM id: 36 gives
    // 136. The caller owns the reference from BE_Create.
    BE_SetIvrelId(e, 100 + id);
    return e;
}

TEST_F(RootBaseModelTest, WithoutBaseModel)
{
    AsamC *root = root_with("A = 1");
    ASSERT_NE(root, nullptr);
    // "23" is the version a root gives when no model was loaded; later tests use it as the sign
    // that loading failed.
    EXPECT_EQ(take(AC_GetBaseModelVersion(root)), "23");
    // Each entry pairs a lookup with the value it must return, the error code and the exact
    // parameter text of the report.
    const FailingCall calls[] = {
        failing_call(
            "GetBaseElem", [&] { return AC_GetBaseElem(root); }, nullptr, AO_NO_BASEELEM,
            "Asam C Service, Root of base structure"),
        failing_call(
            "GetBaseElemById", [&] { return AC_GetBaseElemById(root, 36); }, nullptr, AO_NOT_FOUND,
            "Base element with id 36"),
        failing_call(
            "GetBaseElemByName", [&] { return AC_GetBaseElemByName(root, "AoTest"); }, nullptr, AO_NOT_FOUND,
            "Base element with name AoTest"),
        failing_call(
            "GetEnumDefByName", [&] { return AC_GetEnumDefByName(root, "e"); }, nullptr, AO_NOT_FOUND,
            "Enumeration Definition with name e"),
    };
    expect_failing_calls(calls);
    // With no base elements at all the list call gives null, whereas a search that matches nothing
    // among existing elements gives an empty list.
    EXPECT_EQ(AC_ListBaseElemsByName(root, "*", 2), nullptr);
    AC_Delete(root);
}

TEST_F(RootBaseModelTest, BaseElementsBuiltByHand)
{
    AsamC *root = AC_Create(nullptr);
    ASSERT_NE(root, nullptr);
    // Measurement comes last with the smallest id but one, so the ids are not added in ascending
    // order and a lookup cannot lean on that.
    for (auto [name, id] : {std::pair{"AoEnvironment", 1}, {"AoTest", 36}, {"AoSubTest", 37}, {"AoMeasurement", 3}}) {
        BaseElem *e = element(name, id);
        ASSERT_TRUE(AC_AddBaseElem(root, e));
        EXPECT_EQ(count_of(e), 2) << "the pool holds its own reference";
        // Drops the creating reference; the element lives on through the pool's.
        BE_Delete(e);
    }

    BaseElem *top = AC_GetBaseElem(root);
    EXPECT_EQ(name_of(top), "AoEnvironment");
    BE_Delete(top);
    // One lookup serves both kinds of id: 36 and 3 are ASAM ids, 136 and 137 are kernel ids.
    struct {
        int32_t id;
        const char *name;
    } const byId[] = {{36, "AoTest"}, {136, "AoTest"}, {3, "AoMeasurement"}, {137, "AoSubTest"}};
    for (const auto &row : byId) {
        BaseElem *found = AC_GetBaseElemById(root, row.id);
        EXPECT_EQ(name_of(found), row.name) << row.id;
        BE_Delete(found);
    }
    // The search by name ignores case for base elements; the one for enumerations does not.
    BaseElem *byName = AC_GetBaseElemByName(root, "aosubtest");
    EXPECT_EQ(name_of(byName), "AoSubTest");
    EXPECT_EQ(count_of(byName), 2) << "the pool's reference and the caller's";
    BE_Delete(byName);

    // Mode 2 takes a pattern and ignores case. The star stands for nothing in AoTest and for "Sub"
    // in AoSubTest, while AoMeasurement does not end in "test". The result keeps the order in
    // which the elements were added.
    EXPECT_EQ(names_of(AC_ListBaseElemsByName(root, "ao*test", 2)), (std::vector<std::string>{"AoTest", "AoSubTest"}));
    // Mode 0 wants the exact name, case included, which is why "aotest" finds nothing below.
    EXPECT_EQ(names_of(AC_ListBaseElemsByName(root, "AoTest", 0)), (std::vector<std::string>{"AoTest"}));
    // The pointer is checked directly because names_of would hide a null list.
    ObjectList *none = AC_ListBaseElemsByName(root, "aotest", 0);
    ASSERT_NE(none, nullptr) << "no match is an empty list";
    EXPECT_EQ(none->count, 0);
    ObjectListDelete(none);
    AC_Delete(root);
}

// Ids at the ends of their range are found, and missed, without overflow in
// the comparison (the sanitizer build reports one).
TEST_F(RootBaseModelTest, BaseElementsByIdAtTheEndsOfTheRange)
{
    AsamC *root = AC_Create(nullptr);
    ASSERT_NE(root, nullptr);
    // The two ids sit at opposite ends of the range. Comparing by subtraction would overflow here:
    // 36 - INT32_MIN is 2147483684, beyond the largest value, 2147483647.
    BaseElem *lowest = BE_Create("Lowest");
    BE_SetId(lowest, INT32_MIN);
    BE_SetIvrelId(lowest, INT32_MAX);
    ASSERT_TRUE(AC_AddBaseElem(root, lowest));
    BE_Delete(lowest);
    BaseElem *other = element("AoTest", 36);
    ASSERT_TRUE(AC_AddBaseElem(root, other));
    BE_Delete(other);

    for (int32_t id : {INT32_MIN, INT32_MAX}) {
        BaseElem *found = AC_GetBaseElemById(root, id);
        EXPECT_EQ(name_of(found), "Lowest") << id;
        BE_Delete(found);
    }
    ERR_Reset();
    // One above the lowest id: a neighbour that no element holds, so the search must miss without
    // a wrapped difference passing for a match.
    EXPECT_EQ(AC_GetBaseElemById(root, INT32_MIN + 1), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_NOT_FOUND);
    ERR_Reset();
    AC_Delete(root);
}

// Beyond a few dozen members the pools answer name searches from an index,
// which must follow renames.
TEST_F(RootBaseModelTest, EnumerationsFoundByExactName)
{
    AsamC *root = AC_Create(nullptr);
    ASSERT_NE(root, nullptr);
    std::vector<EnumDef *> made;
    // Forty members are enough to pass the few dozen at which the index takes over. The vector
    // keeps the test's own references, so the pointers stay valid for comparing and renaming.
    for (int i = 0; i < 40; ++i) {
        EnumDef *e = ED_Create(("enum_" + std::to_string(i)).c_str());
        ASSERT_TRUE(AC_AddEnumDef(root, e));
        made.push_back(e);
    }
    EnumDef *found = AC_GetEnumDefByName(root, "enum_33");
    EXPECT_EQ(found, made[33]);
    ED_Delete(found);
    ERR_Reset();
    EXPECT_EQ(AC_GetEnumDefByName(root, "ENUM_33"), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NOT_FOUND, "Enumeration Definition with name ENUM_33"}));

    // The rename comes after lookups have already run, so an index built for them holds the old
    // name. The new name must now be found and the old one missed.
    ASSERT_TRUE(ED_SetName(made[33], "renamed"));
    found = AC_GetEnumDefByName(root, "renamed");
    EXPECT_EQ(found, made[33]);
    ED_Delete(found);
    EXPECT_EQ(AC_GetEnumDefByName(root, "enum_33"), nullptr);

    for (EnumDef *e : made)
        ED_Delete(e);
    AC_Delete(root);
}

TEST_F(RootBaseModelTest, BaseModelLoadedFromTheCatalogsUrl)
{
    // A native path and a file URL as a catalog written for Windows holds it
    // name the same file.
    for (const std::string &url : {modelFile_, "file:///C:" + modelFile_, "file://" + modelFile_}) {
        SCOPED_TRACE(url);
        AsamC *root = root_with("BASE_MODEL_URL = " + url);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(take(AC_GetBaseModelVersion(root)), "asam30");
        BaseElem *top = AC_GetBaseElem(root);
        EXPECT_EQ(name_of(top), "AoEnvironment");
        BE_Delete(top);

        // The service reaches the root's base model without being connected.
        Service *service = AC_GetService(root, "Store", TRUE);
        BaseElem *test = SRV_GetBaseElemById(service, 36);
        EXPECT_EQ(name_of(test), "AoTest");
        BE_Delete(test);
        SRV_Delete(service);

        EnumDef *e = AC_GetEnumDefByName(root, "seq_rep_enum");
        ASSERT_NE(e, nullptr);
        // Enumerations from the file are marked read-only and virtual.
        EXPECT_TRUE(ED_IsReadOnly(e));
        EXPECT_TRUE(ED_IsVirtual(e));
        EXPECT_EQ(ED_GetItem(e, "implicit_constant"), 1);
        ED_Delete(e);
        AC_Delete(root);
    }
}

TEST_F(RootBaseModelTest, RootWithoutTheFileGoesOn)
{
    const std::string absent = (dir_ / "absent.html").string();
    // The load fails inside AC_Create, so the last error is cleared before the root is made and
    // read straight after.
    ERR_Reset();
    AsamC *root = root_with("BASE_MODEL_URL = file://" + absent);
    ASSERT_NE(root, nullptr);
    // The report names the file and the URL it came from.
    EXPECT_EQ(last_report(),
              (Reported{AO_UNABLE_OPEN_FILE, "Base model file " + absent + " named by BASE_MODEL_URL = file://" +
                                                 absent + " cannot be read: No such file or directory"}));
    EXPECT_EQ(take(AC_GetBaseModelVersion(root)), "23");
    ERR_Reset();
    // Id 1 is in the model file of the fixture, but this root never read it.
    EXPECT_EQ(AC_GetBaseElemById(root, 1), nullptr);
    AC_Delete(root);

    // The environment's BASE_MODEL_URL serves a catalog without one.
    plat::env_set("BASE_MODEL_URL", modelFile_.c_str());
    root = root_with("A = 1");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(take(AC_GetBaseModelVersion(root)), "asam30");
    AC_Delete(root);
}

// A relative path or file URL in the catalog names a file of the catalog's
// folder, whatever the current folder; one of the environment is taken from
// the current folder.
TEST_F(RootBaseModelTest, RelativeUrlOfTheCatalogIsTakenFromItsFolder)
{
    std::filesystem::create_directories(dir_ / "conf" / "model");
    std::filesystem::copy_file(modelFile_, dir_ / "conf" / "model" / "base.html");
    const std::string catalog = (dir_ / "conf" / "catalog.ini").string();
    // If the current folder were conf, the relative names would resolve from there too and the
    // loop would prove nothing.
    ASSERT_NE(std::filesystem::current_path(), dir_ / "conf");
    // All four spellings must lead to conf/model/base.html, including the file: form without
    // slashes and the one with a backslash.
    for (const char *url : {"model/base.html", "./model/base.html", "file:model/base.html", "model\\base.html"}) {
        SCOPED_TRACE(url);
        write_file(catalog, std::string("[IVREL]\nBASE_MODEL_URL = ") + url + "\n");
        AsamC *root = AC_Create(catalog.c_str());
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(take(AC_GetBaseModelVersion(root)), "asam30") << last_report();
        AC_Delete(root);
    }

    // The environment's relative name stays with the current folder, where
    // no such file is.
    plat::env_set("BASE_MODEL_URL", "model/base.html");
    // This catalog names no model, so the environment's value applies. The file does exist beside
    // the catalog, hence a load that succeeds would mean the wrong folder was used.
    write_file(catalog, "[IVREL]\nA = 1\n");
    ERR_Reset();
    AsamC *root = AC_Create(catalog.c_str());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(take(AC_GetBaseModelVersion(root)), "23");
    EXPECT_EQ(last_report(), (Reported{AO_UNABLE_OPEN_FILE,
                                       "Base model file model/base.html named by BASE_MODEL_URL "
                                       "= model/base.html cannot be read: No such file or "
                                       "directory"}));
    AC_Delete(root);
}

// A base model the catalog names but that gives none is the first thing a
// connect of a service reports: before the driver is looked for, with the
// file, the URL and why.
TEST_F(RootBaseModelTest, UnreadableBaseModelFailsTheConnectFirst)
{
    const std::string absent = (dir_ / "absent.html").string();
    const std::string notModel = (dir_ / "not-a-model.html").string();
    // This file can be read but holds no model tags, so the reason comes from the loader and not
    // from the system's error text.
    write_file(notModel, "<html>nothing here</html>\n");
    struct Case {
        std::string url;
        std::string why;
    } const cases[] = {
        {absent, "No such file or directory"},
        {"absent.html", "No such file or directory"},
        {notModel, "it holds no base model"},
        {dir_.string(), "Is a directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        AsamC *root = root_with("BASE_MODEL_URL = " + c.url);
        ASSERT_NE(root, nullptr);
        // The report gives the resolved path but the URL as written: absent.html appears as
        // dir_/absent.html in the first place and unchanged in the second.
        const std::string path = c.url[0] == '/' ? c.url : (dir_ / c.url).string();
        const std::string text =
            "Base model file " + path + " named by BASE_MODEL_URL = " + c.url + " cannot be read: " + c.why;
        Service *service = AC_GetService(root, "Store", TRUE);
        ASSERT_NE(service, nullptr);
        // Making the root may already have left a report; clearing it ensures that the text
        // checked below comes from SRV_Connect.
        ERR_Reset();
        EXPECT_FALSE(SRV_Connect(service));
        EXPECT_EQ(last_report(), (Reported{AO_UNABLE_OPEN_FILE, text}));
        // A copy of the root refuses as well.
        AsamC *copy = AC_Copy(root);
        // The copy must carry the failed load along with the rest, so that its own service gives
        // the same text.
        Service *copied = AC_GetService(copy, "Store", TRUE);
        ERR_Reset();
        EXPECT_FALSE(SRV_Connect(copied));
        EXPECT_EQ(last_report(), (Reported{AO_UNABLE_OPEN_FILE, text}));
        SRV_Delete(copied);
        AC_Delete(copy);
        SRV_Delete(service);
        AC_Delete(root);
    }
}

TEST_F(RootBaseModelTest, CopySharesTheBaseModel)
{
    AsamC *source = root_with("BASE_MODEL_URL = " + modelFile_);
    ASSERT_NE(source, nullptr);
    AsamC *copy = AC_Copy(source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(take(AC_GetBaseModelVersion(copy)), "asam30");
    // The same pointer from both roots shows that the elements are shared and not duplicated. The
    // check for null comes first because two failed lookups would also compare equal.
    BaseElem *inSource = AC_GetBaseElemById(source, 37);
    BaseElem *inCopy = AC_GetBaseElemById(copy, 37);
    EXPECT_NE(inCopy, nullptr);
    EXPECT_EQ(inCopy, inSource);
    BE_Delete(inSource);
    BE_Delete(inCopy);
    EnumDef *e = AC_GetEnumDefByName(copy, "seq_rep_enum");
    EXPECT_NE(e, nullptr);
    ED_Delete(e);

    // Each root gives back its own references.
    AC_Delete(source);
    // With the source gone, the element survives through the copy's own reference; a copy that
    // merely borrowed the pool's pointers would fail here.
    BaseElem *stillThere = AC_GetBaseElemByName(copy, "AoSubTest");
    EXPECT_EQ(name_of(stillThere), "AoSubTest");
    BE_Delete(stillThere);
    AC_Delete(copy);
}

TEST_F(RootBaseModelTest, ArgumentChecks)
{
    AsamC *root = AC_Create(nullptr);
    ASSERT_NE(root, nullptr);
    // One object of each kind is enough to try both wrong-kind cases: each is passed, by a cast,
    // where the other is expected.
    EnumDef *e = ED_Create("e");
    BaseElem *b = BE_Create("b");
    // The report carries the kind code of the object actually passed, so the enumeration's code
    // belongs to the AC_AddBaseElem case. Both strings must outlive the table, which is given
    // their c_str pointers.
    const std::string notBaseElem = "expected: BE, input: " + std::to_string(OBJ_ENUMDEF);
    const std::string notEnumDef = "expected: ED, input: " + std::to_string(OBJ_BASEELEM);
    const FailingCall calls[] = {
        failing_call(
            "AddBaseElem without root", [&] { return AC_AddBaseElem(nullptr, b); }, FALSE, AO_NO_OBJECT, "AsamC"),
        failing_call(
            "AddBaseElem without element", [&] { return AC_AddBaseElem(root, nullptr); }, FALSE, AO_NO_OBJECT,
            "BaseElem"),
        failing_call(
            "AddBaseElem of an enumeration", [&] { return AC_AddBaseElem(root, reinterpret_cast<BaseElem *>(e)); },
            FALSE, AO_WRONG_OBJECT, notBaseElem.c_str()),
        failing_call(
            "AddEnumDef without enumeration", [&] { return AC_AddEnumDef(root, nullptr); }, FALSE, AO_NO_OBJECT,
            "EnumDef"),
        failing_call(
            "AddEnumDef of a base element", [&] { return AC_AddEnumDef(root, reinterpret_cast<EnumDef *>(b)); }, FALSE,
            AO_WRONG_OBJECT, notEnumDef.c_str()),
        failing_call(
            "GetEnumDefByName without name", [&] { return AC_GetEnumDefByName(root, nullptr); }, nullptr, AO_NO_OBJECT,
            "ASAM C"),
        failing_call(
            "GetBaseElemById without root", [&] { return AC_GetBaseElemById(nullptr, 1); }, nullptr, AO_NO_OBJECT,
            "ASAM C"),
        failing_call(
            "SRV_GetBaseElemById without service", [&] { return SRV_GetBaseElemById(nullptr, 1); }, nullptr,
            AO_NO_OBJECT, "Service"),
    };
    expect_failing_calls(calls);
    // None of the failing calls may have taken a reference, so the test still gives back just its
    // own.
    BE_Delete(b);
    ED_Delete(e);
    AC_Delete(root);
}

}  // namespace

}  // namespace root_base_model_test
