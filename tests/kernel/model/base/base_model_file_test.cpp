// The base-model file reader (BE_LoadFromFile): small files written by the
// tests, loaded into a root without catalog, and the model read back through
// the root and the base-model getters.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "model/services/asamc.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_enum_def.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_trace.h"
#include "support/test_support.h"

namespace base_model_file_test {

namespace {

using namespace ivtest;

// Holds one reference of a kernel object and gives it back at the end of
// its scope.
template <typename T>
class Ref {
public:
    explicit Ref(T *object = nullptr) : object_(object) {}
    ~Ref() { releaseRef(object_); }
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    Ref(Ref &&other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    T *get() const { return object_; }
    operator T *() const { return object_; }

private:
    T *object_;
};

// One report echoed to the trace: the code's name and the parameter.
struct Echo {
    std::string name;
    std::string parameter;
    bool operator==(const Echo &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Echo &e) { return os << e.name << " \"" << e.parameter << '"'; }

// The reports made while it lives, echoed to a trace file.
class ReportEcho {
public:
    ReportEcho() { ERR_SetLogErrors(3); }
    ~ReportEcho() { ERR_SetLogErrors(0); }

    std::vector<Echo> reports() const
    {
        static const std::regex echo(
            R"(Message: ., (\w+) \(\d+\), file: \S+ +rev: .*? line: \d+(?: parameter: (.*))?)");
        std::vector<Echo> found;
        for (const std::string &call : trace_.calls()) {
            std::smatch m;
            if (std::regex_search(call, m, echo))
                found.push_back({m[1], m[2]});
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

private:
    TraceCapture trace_;
};

// An element block with an id and a name.
std::string element(const char *name, int id, const std::string &inside = "")
{
    return "<AO_BASEELEM><AO_NAME>" + std::string(name) + "</AO_NAME><AO_ID>" + std::to_string(id) + "</AO_ID>\n" +
           inside + "</AO_BASEELEM>\n";
}

// A reference block: the target tag and the cells after <AO_REFNAME>.
std::string reference(const char *tag, const char *target, const std::string &cells)
{
    return "<AO_BASEREF><" + std::string(tag) + ">" + target + "</" + tag + ">\n<AO_REFNAME>" + cells +
           "</AO_REFNAME>\n</AO_BASEREF>\n";
}

std::string cells(const char *range, const char *name, const char *inverse)
{
    return "<td>" + std::string(range) + "</td><td>" + name + "</td><td>" + inverse + "</td>";
}

class BaseModelFile : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        root_ = AC_Create(nullptr);
        ASSERT_NE(root_, nullptr);
        ERR_Reset();
    }
    void TearDown() override
    {
        releaseRef(loaded_);
        EXPECT_TRUE(AC_Delete(root_));
    }

    std::string write(const std::string &text)
    {
        const std::string path = (dir_ / "base_model.htm").string();
        write_file(path, text);
        return path;
    }

    // Loads the text; the result stays held by the fixture.
    BaseElem *load(const std::string &text)
    {
        path_ = write(text);
        loaded_ = BE_LoadFromFile(path_.c_str(), root_);
        return loaded_;
    }

    // The root's element of that name (no report when missing).
    Ref<BaseElem> elem(const char *name)
    {
        ObjectList *list = AC_ListBaseElemsByName(root_, name, 0);
        BaseElem *found = nullptr;
        if (list && list->count > 0) {
            found = static_cast<BaseElem *>(list->objects[0]);
            BE_IncreaseRef(found);
        }
        ObjectListDelete(list);
        return Ref<BaseElem>(found);
    }

    // The references of an element in order, each held.
    std::vector<BaseRef *> references(BaseElem *element)
    {
        std::vector<BaseRef *> found;
        ObjectList *list = BE_ListReferences(element);
        for (int32_t i = 0; list && i < list->count; ++i)
            found.push_back(static_cast<BaseRef *>(list->objects[i]));
        ObjectListDelete(list);
        return found;  // the element keeps them alive
    }

    int32_t pool_size() const { return COL_GetCount(root_->baseElements); }

    TempDir dir_;
    AsamC *root_ = nullptr;
    BaseElem *loaded_ = nullptr;
    std::string path_;
};

// ---- the date header ----------------------------------------------------------------------

struct DateCase {
    const char *date;
    bool accepted;
};

// Before 2000/10 is too old; a year without '/' has month 0.  A refused file
// is not read from its date line on (its tags included), and what came
// before it is still linked.
TEST_F(BaseModelFile, DatesBeforeOctober2000AreRefused)
{
    const DateCase cases[] = {
        {"2000/09/30", false}, {"2000/10/01", true}, {"2001/01/01", true}, {"1999/12/31", false},
        {"2000", false},       {"2001", true},       {"x", false},
    };
    for (const DateCase &c : cases) {
        SCOPED_TRACE(c.date);
        AC_Delete(root_);
        root_ = AC_Create(nullptr);
        releaseRef(loaded_);
        ERR_Reset();
        ReportEcho echo;
        load(element("Before", 2) + "<p>$Date: " + c.date + " $</p>" + element("Env", 1) + element("After", 3));
        EXPECT_EQ(loaded_ != nullptr, c.accepted);
        EXPECT_EQ(echo.parameters("AO_OLD_BASE_MODEL").size(), c.accepted ? 0u : 1u);
        EXPECT_EQ(pool_size(), c.accepted ? 3 : 1);
        if (!c.accepted) {
            EXPECT_EQ(echo.parameters("AO_OLD_BASE_MODEL")[0], path_);
            EXPECT_EQ(echo.parameters("AO_NO_ENV_ELEM"), std::vector<std::string>{path_});
        }
    }
}

// Only the first "$Date: " line is checked.
TEST_F(BaseModelFile, OnlyTheFirstDateLineCounts)
{
    EXPECT_NE(load("$Date: 2002/01/01 $\n$Date: 1990/01/01 $\n" + element("Env", 1)), nullptr);
}

// ---- a whole small model ------------------------------------------------------------------

// Tags in any case; the element's numbers, its attributes' cells (name in
// lower case, type, flags from 'Y'/'y'), the references with their cells,
// the links and the inverses; the enumerations read-only in the root.
TEST_F(BaseModelFile, ReadsElementsAttributesReferencesAndEnumerations)
{
    const std::string text =
        "<html><body>\n"
        "<Ao_BaseVersion>asam30</Ao_BaseVersion>\n"
        "<ao_baseelem><ao_name>AoEnvironment</ao_name><AO_ID>1</AO_ID><Ao_Zv_Id>101</Ao_Zv_Id>\n"
        "<ao_baseattr><table><tr><td>Name</td><td>DT_STRING</td><td>Yes</td><td>yes</td><td>No</td></tr>"
        "</table></ao_baseattr>\n" +
        reference("ao_child", "AoTest", cells("S[0:?]", "tests", "environment")) +
        "</ao_baseelem>\n"
        "<AO_BASEELEM><AO_NAME>AoTest</AO_NAME><AO_ID> 36</AO_ID><AO_ZV_ID>136x</AO_ZV_ID>\n"
        "<AO_BASEATTR><TD>Status</TD><TD>DT_ENUM</TD><TD>n</TD><TD>N</TD><TD>y</TD>"
        "<AO_ENUMDEFNAME>state_enum</AO_ENUMDEFNAME></AO_BASEATTR>\n" +
        reference("AO_FATHER", "AoEnvironment", cells("S[1:1]", "environment", "tests")) +
        reference("ao_info_to", "AoTest", cells("L[0:1]", "next", "previous")) +
        "</AO_BASEELEM>\n"
        "<AO_ENUMDEF><ao_enumdefname>state_enum</ao_enumdefname>\n"
        "<AO_ENUMITEM><TD>open</TD><TD>0</TD></AO_ENUMITEM>\n"
        "<AO_ENUMITEM><TD>closed</TD><TD>5</TD></AO_ENUMITEM>\n"
        "</AO_ENUMDEF>\n</body></html>\n";
    ReportEcho echo;
    BaseElem *env = load(text);
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(take(BE_GetName(env, FALSE)), "AoEnvironment");
    EXPECT_EQ(BE_GetIvrelId(env), 101);
    EXPECT_EQ(take(AC_GetBaseModelVersion(root_)), "asam30");
    EXPECT_EQ(pool_size(), 2);

    Ref<BaseElem> test = elem("AoTest");
    ASSERT_NE(test.get(), nullptr);
    EXPECT_EQ(BE_GetId(test), 36);
    EXPECT_EQ(BE_GetIvrelId(test), 136);
    Ref<BaseElem> father(BE_GetFather(test));
    EXPECT_EQ(father.get(), env);

    Ref<BaseAttr> name(BE_GetBaseAttrByName(env, "name", 0));
    ASSERT_NE(name.get(), nullptr);
    EXPECT_EQ(BA_GetDataType(name), DT_STRING);
    EXPECT_TRUE(BA_isKey(name));
    EXPECT_TRUE(BA_IsObligatory(name));
    EXPECT_FALSE(BA_IsUnique(name));
    Ref<BaseAttr> status(BE_GetBaseAttrByName(test, "status", 0));
    ASSERT_NE(status.get(), nullptr);
    EXPECT_EQ(BA_GetDataType(status), DT_ENUM);
    EXPECT_EQ(take(BA_GetEnumDefName(status, FALSE)), "state_enum");
    EXPECT_FALSE(BA_isKey(status));
    EXPECT_FALSE(BA_IsObligatory(status));
    EXPECT_TRUE(BA_IsUnique(status));

    Ref<BaseRef> tests(BE_GetBaseRefByName(env, "tests", 0));
    Ref<BaseRef> environment(BE_GetBaseRefByName(test, "environment", 0));
    Ref<BaseRef> next(BE_GetBaseRefByName(test, "next", 0));
    ASSERT_TRUE(tests.get() && environment.get() && next.get());
    EXPECT_EQ(BR_GetType(tests), 0);
    EXPECT_EQ(BR_GetRelationship(tests), 1);
    EXPECT_EQ(BR_GetRelationship(environment), 0);
    EXPECT_EQ(BR_GetType(next), 1);
    EXPECT_EQ(BR_GetRelationship(next), 2);
    EXPECT_TRUE(BR_IsObligatory(tests));
    const RelationRange *range = BR_GetRelationRange(tests);
    EXPECT_EQ(range->minimum, 0);
    EXPECT_EQ(range->maximum, 65535);
    Ref<BaseRef> inverse(BR_GetInvReference(tests));
    EXPECT_EQ(inverse.get(), environment.get());
    Ref<BaseRef> back(BR_GetInvReference(environment));
    EXPECT_EQ(back.get(), tests.get());
    // A reference to its own element is its own inverse.
    Ref<BaseRef> self(BR_GetInvReference(next));
    EXPECT_EQ(self.get(), next.get());

    Ref<EnumDef> states(AC_GetEnumDefByName(root_, "state_enum"));
    ASSERT_NE(states.get(), nullptr);
    EXPECT_TRUE(ED_IsReadOnly(states));
    EXPECT_TRUE(ED_IsVirtual(states));
    EXPECT_EQ(ED_GetItem(states, "open"), 0);
    EXPECT_EQ(ED_GetItem(states, "closed"), 5);
    EXPECT_TRUE(echo.parameters("AO_ORPHAN_BASE_ELEMENTS").empty());
}

// ---- the cells of a reference --------------------------------------------------------------

struct RefNameCase {
    const char *label;
    std::string cells;
    bool obligatory;
    uint16_t minimum, maximum;
    std::optional<std::string> name, inverseName;
    const char *report;  // the syntax code reported, or nullptr
};

// The three cells after <AO_REFNAME>, only in lower case and in this order.
// The target has no reference back, so the inverse name is the stored one.
TEST_F(BaseModelFile, ReferenceNameCells)
{
    const RefNameCase cases[] = {
        {"plain", cells("S[1:1]", "r", "inv"), true, 1, 1, "r", "inv", nullptr},
        {"optional", cells("Optional S[1:1]", "r", "inv"), false, 0, 1, "r", "inv", nullptr},
        {"optional many", cells("Optional  L[1:?]", "r", "-"), false, 0, 65535, "r", std::nullopt, nullptr},
        {"dashes", cells("L[1:?]", "-", "-"), true, 1, 65535, std::nullopt, std::nullopt, nullptr},
        {"upper-case cells", "<TD>S[1:1]</TD><TD>r</TD><TD>inv</TD>", false, 0, 0, std::nullopt, std::nullopt, nullptr},
        {"no inverse cell", "<td>S[?:?]</td><td>r</td>", true, 0, 65535, "r", std::nullopt, nullptr},
        {"unknown range", cells("X[1:1]", "r", "inv"), true, 0, 0, std::nullopt, std::nullopt, "AO_SYNTAX_BRIN"},
        {"optional alone", cells("Optional", "r", "inv"), false, 0, 0, std::nullopt, std::nullopt, "AO_SYNTAX_BRIN"},
        {"no name cell", "<td>S[0:1]</td>", true, 0, 1, std::nullopt, std::nullopt, "AO_SYNTAX_BRIN"},
        {"empty range", cells("", "r", "inv"), false, 0, 0, std::nullopt, std::nullopt, nullptr},
        {"cell not closed", "<td>S[1:1]</td><td>r", true, 1, 1, std::nullopt, std::nullopt, "AO_SYNTAX_BRIN"},
    };
    for (const RefNameCase &c : cases) {
        SCOPED_TRACE(c.label);
        AC_Delete(root_);
        root_ = AC_Create(nullptr);
        releaseRef(loaded_);
        ERR_Reset();
        ReportEcho echo;
        ASSERT_NE(load(element("Env", 1, reference("AO_INFO_TO", "Other", c.cells)) + element("Other", 2)), nullptr);
        const std::vector<BaseRef *> refs = references(loaded_);
        ASSERT_EQ(refs.size(), 1u);
        BaseRef *r = refs[0];
        EXPECT_EQ(BR_IsObligatory(r) != 0, c.obligatory);
        EXPECT_EQ(BR_GetRelationRange(r)->minimum, c.minimum);
        EXPECT_EQ(BR_GetRelationRange(r)->maximum, c.maximum);
        EXPECT_EQ(take(BR_GetName(r, FALSE)), c.name);
        EXPECT_EQ(take(BR_GetInvName(r, FALSE)), c.inverseName);
        std::vector<std::string> syntax;
        for (const Echo &e : echo.reports())
            if (e.name.rfind("AO_SYNTAX", 0) == 0)
                syntax.push_back(e.name);
        EXPECT_EQ(syntax, c.report ? std::vector<std::string>{c.report} : std::vector<std::string>{});
    }
}

// ---- attribute cells -----------------------------------------------------------------------

// A cell tag with anything else inside its brackets is no cell; cells after
// the fifth are ignored; a cell without value is reported and still counts.
TEST_F(BaseModelFile, AttributeCells)
{
    ReportEcho echo;
    const std::string attributes =
        "<AO_BASEATTR><TD class=\"c\">skipped</TD><TD>Version</TD><TD>DT_LONG</TD><TD>yes</TD><TD>No</TD>"
        "<TD>y</TD><TD>DT_DOUBLE</TD></AO_BASEATTR>\n"
        "<AO_BASEATTR><TD></TD><TD>DT_SHORT</TD><TD></TD></AO_BASEATTR>\n"
        "<AO_BASEATTR><TD>typo</TD><TD>NO_SUCH_TYPE</TD></AO_BASEATTR>\n";
    ASSERT_NE(load(element("Env", 1, attributes)), nullptr);
    Ref<BaseAttr> version(BE_GetBaseAttrByName(loaded_, "version", 0));
    ASSERT_NE(version.get(), nullptr);
    EXPECT_EQ(BA_GetDataType(version), DT_LONG);
    EXPECT_TRUE(BA_isKey(version));
    EXPECT_FALSE(BA_IsObligatory(version));
    EXPECT_TRUE(BA_IsUnique(version));

    ObjectList *all = BE_ListAttributes(loaded_);
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(all->count, 3);
    auto *unnamed = static_cast<BaseAttr *>(all->objects[1]);
    EXPECT_EQ(BA_GetDataType(unnamed), DT_SHORT);
    EXPECT_FALSE(BA_isKey(unnamed));
    ObjectListDelete(all);

    const std::vector<std::string> lines = echo.parameters("AO_SYNTAX_BAN");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "<AO_BASEATTR><TD></TD><TD>DT_SHORT</TD><TD></TD></AO_BASEATTR>");
    EXPECT_EQ(echo.parameters("AO_SYNTAX_BASK").size(), 1u);
    EXPECT_EQ(echo.parameters("AO_WRONG_BA_DATATYPE"), std::vector<std::string>{"NO_SUCH_TYPE"});
}

// ---- syntax reports ------------------------------------------------------------------------

struct SyntaxCase {
    std::string fragment;  // inside an element block that has open attribute or reference blocks
    const char *code;
};

// Each tag without value is reported with its line and skipped; reading
// goes on.
TEST_F(BaseModelFile, TagsWithoutValueAreReportedWithTheirLine)
{
    const SyntaxCase cases[] = {
        {"<AO_NAME></AO_NAME>", "AO_SYNTAX_NAME"},
        {"<AO_NAME>  <b>", "AO_SYNTAX_NAME"},
        {"<AO_NAME>no end", "AO_SYNTAX_NAME"},
        {"<AO_BASEATTR><TD> </TD>", "AO_SYNTAX_BAN"},
        {"<AO_BASEATTR><TD>a</TD><TD></TD>", "AO_SYNTAX_BADT"},
        {"<AO_BASEATTR><TD>a</TD><TD>DT_LONG</TD><TD>y</TD><TD>y</TD><TD></TD>", "AO_SYNTAX_BASK"},
        {"<AO_BASEREF><AO_FATHER></AO_FATHER>", "AO_SYNTAX_BRFN"},
        {"<AO_BASEREF><AO_CHILD></AO_CHILD>", "AO_SYNTAX_BRCN"},
        {"<AO_BASEREF><AO_INFO_TO></AO_INFO_TO>", "AO_SYNTAX_BRIN"},
        {"<AO_BASEREF><AO_INFO_FROM></AO_INFO_FROM>", "AO_SYNTAX_BRIN"},
        {"<AO_ENUMDEF><AO_ENUMDEFNAME></AO_ENUMDEFNAME></AO_ENUMDEF>", "AO_SYNTAX_NAME"},
        {"<AO_ENUMDEF><TD></TD></AO_ENUMDEF>", "AO_SYNTAX_BAN"},
        {"<AO_ENUMDEF><TD>a</TD><TD></TD></AO_ENUMDEF>", "AO_SYNTAX_BADT"},
    };
    for (const SyntaxCase &c : cases) {
        SCOPED_TRACE(c.fragment);
        AC_Delete(root_);
        root_ = AC_Create(nullptr);
        releaseRef(loaded_);
        ERR_Reset();
        ReportEcho echo;
        ASSERT_NE(load("<AO_BASEELEM><AO_ID>1</AO_ID>\n" + c.fragment + "\n</AO_BASEELEM>\n"), nullptr);
        std::vector<Echo> syntax;
        for (const Echo &e : echo.reports())
            if (e.name.rfind("AO_SYNTAX", 0) == 0)
                syntax.push_back(e);
        EXPECT_EQ(syntax, (std::vector<Echo>{{c.code, c.fragment}}));
    }
}

// ---- enumeration items ---------------------------------------------------------------------

// A value in use leaves the name waiting: a further cell before
// </AO_ENUMITEM> adds it with that value; </AO_ENUMITEM> drops it.
TEST_F(BaseModelFile, EnumerationItemsWaitForAValueNotInUse)
{
    const std::string text = element("Env", 1) +
                             "<AO_ENUMDEF><AO_ENUMDEFNAME>e</AO_ENUMDEFNAME>\n"
                             "<AO_ENUMITEM><TD>a</TD><TD>1</TD></AO_ENUMITEM>\n"
                             "<AO_ENUMITEM><TD>b</TD><TD>1</TD><TD>2</TD></AO_ENUMITEM>\n"
                             "<AO_ENUMITEM><TD>c</TD><TD>1</TD></AO_ENUMITEM>\n"
                             "<AO_ENUMITEM><TD>d</TD><TD> 3x</TD></AO_ENUMITEM>\n"
                             "<AO_ENUMITEM><TD>e</TD></AO_ENUMDEF>\n"
                             "<AO_ENUMDEF><AO_ENUMDEFNAME>f</AO_ENUMDEFNAME><TD>z</TD><TD>9</TD></AO_ENUMDEF>\n";
    ASSERT_NE(load(text), nullptr);
    Ref<EnumDef> e(AC_GetEnumDefByName(root_, "e"));
    ASSERT_NE(e.get(), nullptr);
    EXPECT_EQ(ED_GetCount(e), 3);
    EXPECT_EQ(ED_GetItem(e, "a"), 1);
    EXPECT_EQ(ED_GetItem(e, "b"), 2);
    EXPECT_EQ(ED_GetItem(e, "d"), 3);
    Ref<EnumDef> f(AC_GetEnumDefByName(root_, "f"));
    ASSERT_NE(f.get(), nullptr);
    EXPECT_EQ(ED_GetItem(f, "z"), 9);
    EXPECT_TRUE(ED_IsReadOnly(f));
}

// ---- the environment element and orphans ---------------------------------------------------

// Without an element of id 1 nothing is linked, every reference is an
// orphan, and elements and enumerations still go to the root.
TEST_F(BaseModelFile, WithoutEnvironmentElementNothingIsLinked)
{
    ReportEcho echo;
    const std::string text = element("A", 2, reference("AO_CHILD", "B", cells("S[0:?]", "b", "a"))) +
                             element("B", 3,
                                     reference("AO_FATHER", "A", cells("S[1:1]", "a", "b")) +
                                         reference("AO_INFO_TO", "B", cells("S[0:1]", "self", "self"))) +
                             "<AO_ENUMDEF><AO_ENUMDEFNAME>e</AO_ENUMDEFNAME><TD>x</TD><TD>1</TD></AO_ENUMDEF>\n";
    EXPECT_EQ(load(text), nullptr);
    EXPECT_EQ(echo.parameters("AO_NO_ENV_ELEM"), std::vector<std::string>{path_});
    EXPECT_EQ(echo.parameters("AO_ORPHAN_BASE_ELEMENTS"), std::vector<std::string>{"3"});
    EXPECT_EQ(pool_size(), 2);
    Ref<BaseElem> b = elem("B");
    ASSERT_NE(b.get(), nullptr);
    Ref<BaseElem> father(BE_GetFather(b));
    EXPECT_EQ(father.get(), nullptr);
    for (BaseRef *r : references(b)) {
        Ref<BaseElem> target(BR_GetTargetBaseElem(r));
        EXPECT_EQ(target.get(), nullptr);
    }
    Ref<EnumDef> e(AC_GetEnumDefByName(root_, "e"));
    EXPECT_NE(e.get(), nullptr);
}

// A target name no element bears leaves the reference without target: an
// orphan; the load succeeds.
TEST_F(BaseModelFile, UnknownTargetIsCountedAsOrphan)
{
    ReportEcho echo;
    const std::string text = element("Env", 1,
                                     reference("AO_CHILD", "Missing", cells("S[0:?]", "m", "-")) +
                                         reference("AO_CHILD", "A", cells("S[0:?]", "a", "env"))) +
                             element("A", 2, reference("AO_FATHER", "Env", cells("S[1:1]", "env", "a")));
    ASSERT_NE(load(text), nullptr);
    EXPECT_EQ(echo.parameters("AO_ORPHAN_BASE_ELEMENTS"), std::vector<std::string>{"1"});
    Ref<BaseRef> missing(BE_GetBaseRefByName(loaded_, "m", 0));
    Ref<BaseElem> target(BR_GetTargetBaseElem(missing));
    EXPECT_EQ(target.get(), nullptr);
}

// ---- inverse pairing -----------------------------------------------------------------------

// Two references of one element to the same other element: each pairs with
// a back reference of its own while there is one; none replaces an earlier
// pairing, and all of them live on with the root.
TEST_F(BaseModelFile, TwoReferencesToOneElementKeepTheirPairs)
{
    const std::string text = element("Env", 1,
                                     reference("AO_CHILD", "A", cells("S[0:?]", "a1", "e1")) +
                                         reference("AO_CHILD", "A", cells("S[0:?]", "a2", "e2")) +
                                         reference("AO_INFO_TO", "B", cells("S[0:?]", "b1", "-")) +
                                         reference("AO_INFO_TO", "B", cells("S[0:?]", "b2", "-"))) +
                             element("A", 2,
                                     reference("AO_FATHER", "Env", cells("S[1:1]", "e1", "a1")) +
                                         reference("AO_FATHER", "Env", cells("S[1:1]", "e2", "a2")) +
                                         reference("AO_FATHER", "A", cells("S[0:1]", "parent", "children")) +
                                         reference("AO_CHILD", "A", cells("S[0:?]", "children", "parent"))) +
                             element("B", 3,
                                     reference("AO_INFO_FROM", "Env", cells("S[0:?]", "back", "-")) +
                                         reference("AO_INFO_TO", "B", cells("S[0:1]", "next", "-")));
    ReportEcho echo;
    ASSERT_NE(load(text), nullptr);
    Ref<BaseElem> a = elem("A");
    Ref<BaseElem> b = elem("B");
    struct Pair {
        BaseElem *element;
        const char *name;
        BaseElem *otherElement;
        const char *inverse;  // nullptr: none
    };
    const Pair pairs[] = {
        {loaded_, "a1", a, "e1"},
        {loaded_, "a2", a, "e2"},
        {a, "e1", loaded_, "a1"},
        {a, "e2", loaded_, "a2"},
        {loaded_, "b1", b, "back"},
        {loaded_, "b2", b, nullptr},
        {b, "back", loaded_, "b1"},
        // The two sides of a relation of an element with itself pair with
        // each other; a lone one is its own inverse.
        {a, "parent", a, "children"},
        {a, "children", a, "parent"},
        {b, "next", b, "next"},
    };
    for (const Pair &p : pairs) {
        SCOPED_TRACE(p.name);
        Ref<BaseRef> r(BE_GetBaseRefByName(p.element, p.name, 0));
        ASSERT_NE(r.get(), nullptr);
        Ref<BaseRef> inverse(BR_GetInvReference(r));
        if (!p.inverse) {
            EXPECT_EQ(inverse.get(), nullptr);
            continue;
        }
        Ref<BaseRef> expected(BE_GetBaseRefByName(p.otherElement, p.inverse, 0));
        EXPECT_EQ(inverse.get(), expected.get());
    }
    EXPECT_EQ(references(loaded_).size(), 4u);
    EXPECT_TRUE(echo.parameters("AO_ORPHAN_BASE_ELEMENTS").empty());
}

// Circular CHILD references load and link, and the searches below the
// environment element end.
TEST_F(BaseModelFile, CircularChildReferencesLoad)
{
    const std::string text = element("Env", 1, reference("AO_CHILD", "A", cells("S[0:?]", "a", "env"))) +
                             element("A", 2, reference("AO_CHILD", "B", cells("S[0:?]", "b", "a"))) +
                             element("B", 3, reference("AO_CHILD", "A", cells("S[0:?]", "a", "b")));
    ASSERT_NE(load(text), nullptr);
    Ref<BaseElem> a = elem("A");
    Ref<BaseElem> b = elem("B");
    Ref<BaseElem> fatherOfA(BE_GetFather(a));
    Ref<BaseElem> fatherOfB(BE_GetFather(b));
    EXPECT_EQ(fatherOfA.get(), loaded_);
    EXPECT_EQ(fatherOfB.get(), a.get());
    Ref<BaseElem> none(BE_GetBaseElemByName(loaded_, "Nowhere", 0));
    EXPECT_EQ(none.get(), nullptr);
    Ref<BaseElem> byId(BE_GetBaseElemById(loaded_, 3));
    EXPECT_EQ(byId.get(), b.get());
    ObjectListDelete(BE_ListBaseElemsByName(loaded_, "*", 2));
}

// ---- the base-model version ----------------------------------------------------------------

struct VersionCase {
    std::string text;
    const char *version;
};

// The first <AO_BASEVERSION>: its value, else the rest of its line, else the
// next line that is not empty (its text before '<', else all of it).
TEST_F(BaseModelFile, BaseModelVersion)
{
    const VersionCase cases[] = {
        {"<AO_BASEVERSION>asam30</AO_BASEVERSION>\n", "asam30"},
        {"<ao_baseversion> asam31 \n", "asam31"},
        {"<AO_BASEVERSION>\n  \n  v32 <b>x</b>\n", "v32"},
        {"<AO_BASEVERSION>\n<b>v33</b>\n", "<b>v33</b>"},
        {"<AO_BASEVERSION></AO_BASEVERSION>\n", "</AO_BASEVERSION>"},
        {"<AO_BASEVERSION>a</AO_BASEVERSION><AO_BASEVERSION>b</AO_BASEVERSION>\n", "a"},
        {"<AO_BASEVERSION>\n", "23"},
        {"", "23"},
    };
    for (const VersionCase &c : cases) {
        SCOPED_TRACE(c.text);
        AC_Delete(root_);
        root_ = AC_Create(nullptr);
        releaseRef(loaded_);
        load(element("Env", 1) + c.text);
        EXPECT_EQ(take(AC_GetBaseModelVersion(root_)), c.version);
    }
}

// ---- long lines and truncated files --------------------------------------------------------

struct PieceCase {
    size_t padding;  // characters before "<AO_NAME>Env</AO_NAME>" on its line
    std::optional<std::string> name;
    const char *report;  // nullptr, or the code reported
};

// Lines are read in pieces of 511 characters: a tag or value cut by a
// piece's end is not read (the cut tag is reported), a line of exactly 511
// characters is whole, and tags in later pieces are read.
TEST_F(BaseModelFile, LongLinesAreReadInPiecesOf511)
{
    const PieceCase cases[] = {
        {489, "Env", nullptr},                  // the line is exactly 511 characters
        {505, std::nullopt, "AO_ERROR_MSG"},    // the tag is cut
        {500, std::nullopt, "AO_SYNTAX_NAME"},  // the value is cut
        {502, std::nullopt, "AO_SYNTAX_NAME"},  // the tag ends the piece
        {1100, "Env", nullptr},                 // in the third piece
    };
    for (const PieceCase &c : cases) {
        SCOPED_TRACE(c.padding);
        AC_Delete(root_);
        root_ = AC_Create(nullptr);
        releaseRef(loaded_);
        ERR_Reset();
        ReportEcho echo;
        const std::string line = std::string(c.padding, 'x') + "<AO_NAME>Env</AO_NAME>\n";
        ASSERT_NE(load("<AO_BASEELEM><AO_ID>1</AO_ID>\n" + line + "</AO_BASEELEM>\n"), nullptr);
        EXPECT_EQ(take(BE_GetName(loaded_, TRUE) ? BE_GetName(loaded_, FALSE) : nullptr), c.name);
        for (const char *code : {"AO_ERROR_MSG", "AO_SYNTAX_NAME"})
            EXPECT_EQ(echo.parameters(code).size(), c.report && std::string(c.report) == code ? 1u : 0u) << code;
    }
}

// A file that ends inside its blocks keeps what was read, says so, and
// leaves nothing behind when the root goes.
TEST_F(BaseModelFile, TruncatedFileIsReportedAndKeepsWhatWasRead)
{
    ReportEcho echo;
    ASSERT_NE(load("<AO_BASEELEM><AO_NAME>Env</AO_NAME><AO_ID>1</AO_ID>\n<AO_BASEATTR><TD>na\n"
                   "<AO_BASEREF><AO_CHILD>Env</AO_CHILD>\n<AO_ENUMDEF><AO_ENUMDEFNAME>e</AO_ENUMDEFNAME><TD>x"),
              nullptr);
    const std::vector<std::string> messages = echo.parameters("AO_ERROR_MSG");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].find(path_), std::string::npos);
    EXPECT_EQ(pool_size(), 1);
    Ref<EnumDef> e(AC_GetEnumDefByName(root_, "e"));
    EXPECT_NE(e.get(), nullptr);
}

// ---- arguments and files that cannot be opened ---------------------------------------------

TEST_F(BaseModelFile, MissingFileOrRoot)
{
    {
        ReportEcho echo;
        const std::string missing = (dir_ / "missing.htm").string();
        EXPECT_EQ(BE_LoadFromFile(missing.c_str(), root_), nullptr);
        EXPECT_EQ(echo.parameters("AO_UNABLE_OPEN_FILE"), std::vector<std::string>{missing});
        EXPECT_EQ(echo.parameters("AO_NO_ENV_ELEM"), std::vector<std::string>{missing});
    }
    const std::string path = write(element("Env", 1));
    EXPECT_EQ(BE_LoadFromFile(path.c_str(), nullptr), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NO_OBJECT, "AsamC"}));
    Ref<BaseElem> notRoot(BE_Create("x"));
    EXPECT_EQ(BE_LoadFromFile(path.c_str(), reinterpret_cast<AsamC *>(notRoot.get())), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_WRONG_OBJECT, "expected: AC, input: 1005"}));
    EXPECT_EQ(pool_size(), 0);
}

}  // namespace

}  // namespace base_model_file_test
