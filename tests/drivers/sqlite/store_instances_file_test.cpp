// The instance description file: its reader, the rows the store writer puts
// into a new store from it, and the faults that leave no store behind.
#include "driver_model_test.h"
#include "driver_test_support.h"
#include "ivrel_instance_pool.h"
#include "ivrel_selection_state.h"

namespace store_instances_file_test {

namespace {

using namespace sqdrvtest;

// Element, attribute and reference names are matched without regard to case (subtest, TAGS,
// PARENT_TEST). A # starts a comment outside quotes but is plain text inside them. The links to
// tag 100 stand before its row, so a target may follow the link that names it.
constexpr const char *kInstances = R"(# instances of the test model
instances Test
  row 1 name=alpha status=running weight=1.5 code="A \"1\" #x"
  row 2 name=beta status=5            # an item by its value
  link tags 1 100
  link TAGS 2 100
instances subtest
  row 10 name=s10 PARENT_TEST=2
instances Tag
  row 100 name=red
)";

TEST(StoreInstancesFile, RowsAndLinksReachTheStoreAndTheDriverLoadsThem)
{
    TempDir dir;
    const fs::path store = dir / "store.db";
    odsqlite::write_store(odsqlite::parse_description(kTestModel), store.string(), false,
                          odsqlite::parse_instances(kInstances, "instances.txt"));
    // The item name running is stored as its value 1, and the number 5 is taken as it is. Row 2
    // gives no weight or code, so both columns are NULL.
    EXPECT_EQ(store_rows(store, "SELECT ID, name, status, weight, code FROM TEST ORDER BY ID"),
              (std::vector<std::string>{"1|alpha|1|1.5|A \"1\" #x", "2|beta|5|NULL|NULL"}));
    EXPECT_EQ(store_rows(store, "SELECT ID, parent_test FROM SUBTEST"), (std::vector<std::string>{"10|2"}));
    // Both spellings of the reference, tags and TAGS, fill the same link table.
    EXPECT_EQ(store_rows(store, "SELECT IID1, IID2 FROM TEST_tags ORDER BY IID1"),
              (std::vector<std::string>{"1|100", "2|100"}));

    write_catalog(dir / "catalog.ini", {{"Store", store.string(), ""}});
    Session session(dir / "catalog.ini", "Store", odsqlite_driver_table());
    ASSERT_TRUE(session.connect_and_open("r"));
    ApplElem *test = session.element("Test");
    // The list belongs to the caller, who deletes it below.
    ObjectList *list = AE_ListInstElems(test);
    EXPECT_EQ(ObjectListGetCount(list), 2);
    ObjectListDelete(list);
}

TEST(StoreInstancesFile, FaultsNameTheirLineAndLeaveNoStore)
{
    struct Case {
        const char *text;
        // 0 stands for a fault reported without a line: a reference or link whose target row does
        // not exist. A repeated row still has its line, that of the second row.
        int line;
        const char *says;
    };
    // Each text holds one fault, so the expected message can only come from that one. NAME=b after
    // name=a counts as the same attribute, and the code value has 13 characters.
    const Case cases[] = {
        {"row 1 name=a\n", 1, "expected instances"},
        {"instances Test\n  row 0 name=a\n", 2, "instance id"},
        {"instances Test\n  row 1 name=a\n  row x\n", 3, "instance id"},
        {"instances Test\n  row 1 name\n", 2, "NAME=VALUE"},
        {"instances Test\n  row 1 name=\"open\n", 2, "not closed"},
        {"instances Test\n  row 1 name=\"a\"b\n", 2, "blank expected"},
        {"instances Test\n  row 1 name=\"\\q\"\n", 2, "unknown escape"},
        {"instances Test\n  row 1 name=a NAME=b\n", 2, "given twice"},
        {"instances Test\n  link tags 1\n", 2, "'link' takes"},
        {"instances Test\n  fetch 1\n", 2, "expected row or link"},
        {"instances Nowhere\n  row 1\n", 2, "unknown element"},
        {"instances Test\n  row 1 colour=red\n", 2, "no attribute or reference"},
        {"instances Test\n  row 1 weight=heavy\n", 2, "real number"},
        {"instances Test\n  row 1 status=finished\n", 2, "no item of enumeration"},
        {"instances Test\n  row 1 code=ABCDEFGHIJKLM\n", 2, "longer than its length"},
        {"instances Test\n  row 1 tags=3\n", 2, "link lines"},
        {"instances Test\n  row 1 id=2\n", 2, "instance id and must equal it"},
        {"instances Test\n  row 1\n  row 1\n", 3, "refused"},
        {"instances SubTest\n  row 1 parent_test=4\n", 0, "names no stored instance"},
        {"instances Test\n  row 1\n  link tags 1 9\n", 0, "names no stored instance"},
    };
    TempDir dir;
    const fs::path store = dir / "store.db";
    // Parsed outside the try block, so a fault in the model itself cannot pass for the expected
    // error of a case.
    const odsqlite::ModelDesc model = odsqlite::parse_description(kTestModel);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        try {
            // Parsing and writing share the try block because a case may fail in either one, and
            // both must report with the file name given here.
            odsqlite::write_store(model, store.string(), false, odsqlite::parse_instances(c.text, "i.txt"));
            ADD_FAILURE() << "accepted";
        } catch (const odsqlite::Error &error) {
            EXPECT_EQ(error.line(), c.line) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
            // rfind with position 0 matches only at the start, so the message has to begin with
            // the file name, also for the faults without a line.
            EXPECT_EQ(std::string(error.what()).rfind("i.txt", 0), 0u) << error.what();
        }
        // All cases use one path, so this also shows that the next case starts without a store.
        EXPECT_FALSE(fs::exists(store));
    }
}

}  // namespace

}  // namespace store_instances_file_test
