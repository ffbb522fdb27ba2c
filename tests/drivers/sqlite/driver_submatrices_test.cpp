// The submatrices of a measurement from the store: its AoSubmatrix
// instances, each with the columns of its AoLocalColumn instances, whose
// values SVCLC holds by the column's id and which load when first read.
#include "driver_values_support.h"
#include "ivrel_env_instances.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_selection_state.h"

namespace driver_submatrices_test {

namespace {

using namespace sqdrvtest;

// kTestModel with a submatrix element under the measurement and a column
// element under the submatrix.
std::string model_with_submatrices()
{
    return std::string(kTestModel) + R"(
element Submatrix base AoSubmatrix id 20 table SUBMATRIX
  attribute id type longlong base id column ID
  attribute name type string base name length 50 obligatory
  attribute rows type long base number_of_rows
  reference measurement to Measurement base measurement inverse submatrices range 1 1 obligatory

element LocalColumn base AoLocalColumn id 21 table LOCALCOLUMN
  attribute id type longlong base id column ID
  attribute name type string base name length 50 obligatory
  reference submatrix to Submatrix base submatrix inverse local_columns range 1 1 obligatory
)";
}

// model_with_submatrices() whose column element has the attribute lines
// given (each "  attribute ...\n") before its reference to the submatrix.
std::string model_with_column_attributes(const char *attributes)
{
    std::string model = model_with_submatrices();
    model.insert(model.rfind("  reference submatrix to Submatrix"), attributes);
    return model;
}

constexpr const char *kInstances = R"(
instances Test
  row 1 name=t1
instances SubTest
  row 2 name=s2 parent_test=1
instances Measurement
  row 3 name=m3 test=2
  row 4 name=m4 test=2
instances Submatrix
  row 10 name=first rows=3 measurement=3
  row 11 name=second rows=2 measurement=3
instances LocalColumn
  row 101 name=time submatrix=10
  row 102 name=volts submatrix=10
  row 103 name=speed submatrix=11
)";

// The values of the first submatrix's columns "time" and "volts", put into
// the store of the catalog as the kernel puts a submatrix.
void put_first_submatrix(const fs::path &catalog, const double (&time)[3], const int32_t (&volts)[3])
{
    Session session(catalog, "Store", odsqlite_driver_table());
    ASSERT_TRUE(session.connect_and_open("w")) << std::hex << last_report().code;
    Held<InstElem> mea = measurement(session);
    ASSERT_TRUE(mea);
    Held<SubMat> sm = submatrix(mea.get(), 10, "first");
    Held<LocalColumn> a = column(sm.get(), "time", 101, DT_DOUBLE, 3, time);
    Held<LocalColumn> b = column(sm.get(), "volts", 102, DT_LONG, 3, volts);
    ASSERT_TRUE(put(session, sm.get(), 2)) << std::hex << last_report().code << " " << last_report().parameter;
    SM_SetInstElem(sm.get(), nullptr);
    ASSERT_TRUE(session.close());
}

TEST(SqliteDriverSubmatrices, AMeasurementGivesItsStoredSubmatricesWithTheirColumns)
{
    TempDir dir;
    const fs::path store = dir / "store.sqlite";
    odsqlite::write_store(odsqlite::parse_description(model_with_submatrices()), store.string(), true,
                          odsqlite::parse_instances(kInstances, "instances"));
    write_catalog(dir / "catalog.ini", {{"Store", store.string(), ""}});
    const double time[3] = {0.5, 1.5, 2.5};
    const int32_t volts[3] = {7, 8, 9};
    put_first_submatrix(dir / "catalog.ini", time, volts);
    if (HasFatalFailure())
        return;

    Session session(dir / "catalog.ini", "Store", odsqlite_driver_table());
    ASSERT_TRUE(session.connect_and_open("r"));
    Held<InstElem> mea = measurement(session);
    ASSERT_TRUE(mea);
    ObjectList *listed = IE_ListSubMats(mea.get());
    ASSERT_NE(listed, nullptr) << std::hex << last_report().code << " " << last_report().parameter;
    ASSERT_EQ(listed->count, 2);
    auto *first = static_cast<SubMat *>(listed->objects[0]);
    auto *second = static_cast<SubMat *>(listed->objects[1]);
    EXPECT_STREQ(SM_GetName(first, TRUE), "first");
    EXPECT_STREQ(SM_GetName(second, TRUE), "second");
    EXPECT_EQ(SM_GetUniqueIdLow(first), 10);
    EXPECT_EQ(SM_GetMaxNumberOfPoints(second), 2);
    EXPECT_EQ(SM_GetCount(first), 2);
    EXPECT_EQ(SM_GetCount(second), 1);

    // The stored values come with the first read.
    Held<LocalColumn> t{SM_GetColumnByName(first, "time", 0, TRUE)};
    Held<LocalColumn> v{SM_GetColumnByName(first, "volts", 0, TRUE)};
    ASSERT_TRUE(t && v);
    ASSERT_TRUE(SM_Load(first)) << std::hex << last_report().code << " " << last_report().parameter;
    ASSERT_EQ(LC_GetRawCount(t.get()), 3);
    EXPECT_EQ(std::memcmp(LC_GetValuePtr(t.get()), time, sizeof time), 0);
    ASSERT_EQ(LC_GetRawDataType(v.get()), DT_LONG);
    EXPECT_EQ(std::memcmp(LC_GetValuePtr(v.get()), volts, sizeof volts), 0);
    ObjectListDelete(listed);

    // A second list asks the store no more; a measurement without stored
    // submatrices has an empty list.
    EXPECT_EQ(IE_GetSubMatCount(mea.get()), 2);
    Held<InstElem> other{AE_GetInstElemById(session.element("Measurement"), T_LONGLONG{4, 0})};
    ASSERT_TRUE(other);
    ObjectList *none = IE_ListSubMats(other.get());
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->count, 0);
    ObjectListDelete(none);
    EXPECT_TRUE(session.close());
}

// The "values" attribute of a column instance, bound to its column, hands
// out the column's raw values: a put of the instance stores them in the
// attribute's table column only when they are of the attribute's type; raw
// values of another type are refused, nothing of them read beyond the
// column's values or stored as values of the attribute's type.
TEST(SqliteDriverSubmatrices, ABoundValuesAttributeIsStoredOnlyAsValuesOfItsOwnType)
{
    TempDir dir;
    const fs::path store = dir / "store.sqlite";
    const std::string model = model_with_column_attributes("  attribute values type ds_double base values\n");
    odsqlite::write_store(odsqlite::parse_description(model), store.string(), true,
                          odsqlite::parse_instances(kInstances, "instances"));
    write_catalog(dir / "catalog.ini", {{"Store", store.string(), ""}});
    const double doubles[3] = {0.5, -0.0, 1.5};
    const int32_t longs[3] = {7, -8, 9};
    struct Case {
        const char *what;
        int32_t type;
        const void *values;
        bool stored;
        std::string row;
    };
    const Case cases[] = {
        {"raw values of the attribute's type", DT_DOUBLE, doubles, true,
         "blob:000000000000E03F0000000000000080000000000000F83F"},
        // Refused: the row keeps what the first put stored.
        {"raw values of another type", DT_LONG, longs, false, "blob:000000000000E03F0000000000000080000000000000F83F"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Session session(dir / "catalog.ini", "Store", odsqlite_driver_table());
        ASSERT_TRUE(session.connect_and_open("w")) << std::hex << last_report().code;
        Held<InstElem> instance{AE_GetInstElemById(session.element("LocalColumn"), T_LONGLONG{101, 0})};
        ASSERT_TRUE(instance);
        Held<LocalColumn> lc{LC_Create("time", c.type, 3, c.values)};
        Held<InstAttr> values{IE_GetAttrByBaseAttrName(instance.get(), "values", 1)};
        ASSERT_TRUE(values);
        ASSERT_TRUE(IA_SetValueObject(values.get(), lc.get()));
        // Twice: the first put reads the raw values, which must not make the
        // second take them for values of the attribute's type.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ERR_Reset();
            EXPECT_EQ(put(session, instance.get(), 8), c.stored);
            if (!c.stored) {
                EXPECT_EQ(last_report().code, AO_WRONG_ARGUMENTS);
                EXPECT_NE(last_report().parameter.find("values of type DS_LONG for an attribute of type DS_DOUBLE"),
                          std::string::npos)
                    << last_report().parameter;
            }
        }
        EXPECT_EQ(
            store_rows(store, "SELECT typeof(\"values\") || ':' || hex(\"values\") FROM LOCALCOLUMN WHERE ID = 101"),
            std::vector<std::string>{c.row});
        EXPECT_TRUE(session.close());
    }
}

// A column's values written, then its instance (the "values" attribute of
// the row holds a copy of them), then changed and written again through the
// submatrix (of this one column) or the column alone: after the reopening
// the column has the new values, not the copy the instance's row kept of the
// old ones.
TEST(SqliteDriverSubmatrices, AColumnPutSupersedesTheValuesItsInstanceRowHeld)
{
    TempDir dir;
    const fs::path store = dir / "store.sqlite";
    const std::string model = model_with_column_attributes("  attribute values type ds_double base values\n");
    write_catalog(dir / "catalog.ini", {{"Store", store.string(), ""}});
    const double before[3] = {0.5, 1.5, 2.5};
    const double after[3] = {-1.0, 0x1p-1074, 3.25};
    struct Case {
        const char *what;
        bool whole_submatrix;
    };
    const Case cases[] = {{"ENV_PutSubMat", true}, {"ENV_PutLocalColumn", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        odsqlite::write_store(odsqlite::parse_description(model), store.string(), true,
                              odsqlite::parse_instances(kInstances, "instances"));
        {
            Session session(dir / "catalog.ini", "Store", odsqlite_driver_table());
            ASSERT_TRUE(session.connect_and_open("w")) << std::hex << last_report().code;
            Held<InstElem> instance{AE_GetInstElemById(session.element("LocalColumn"), T_LONGLONG{103, 0})};
            ASSERT_TRUE(instance);
            Held<LocalColumn> lc{IE_GetLocalColumnFromInstElem(instance.get())};
            ASSERT_TRUE(lc) << std::hex << last_report().code << " " << last_report().parameter;
            ASSERT_TRUE(LC_SetDataType(lc.get(), DT_DOUBLE) && LC_SetValue(lc.get(), 3, before));
            Held<InstAttr> values{IE_GetAttrByBaseAttrName(instance.get(), "values", 1)};
            ASSERT_TRUE(values);
            Held<LocalColumn> bound{IA_GetLocalColumn(values.get())};
            ASSERT_EQ(bound.get(), lc.get());
            Held<SubMat> sm{LC_GetSubMat(lc.get())};
            ASSERT_TRUE(sm);
            ASSERT_TRUE(ENV_PutSubMat(session.environment(), sm.get(), 8))
                << std::hex << last_report().code << " " << last_report().parameter;
            ASSERT_TRUE(ENV_PutInstElem(session.environment(), instance.get(), 8))
                << std::hex << last_report().code << " " << last_report().parameter;
            ASSERT_EQ(store_rows(store, "SELECT length(\"values\") > 0 FROM LOCALCOLUMN WHERE ID = 103"),
                      std::vector<std::string>{"1"});

            ASSERT_TRUE(LC_SetValue(lc.get(), 3, after));
            ASSERT_TRUE(c.whole_submatrix ? ENV_PutSubMat(session.environment(), sm.get(), 8)
                                          : ENV_PutLocalColumn(session.environment(), lc.get(), 8))
                << std::hex << last_report().code << " " << last_report().parameter;
            ASSERT_TRUE(session.close());
        }
        Session session(dir / "catalog.ini", "Store", odsqlite_driver_table());
        ASSERT_TRUE(session.connect_and_open("r"));
        Held<InstElem> instance{AE_GetInstElemById(session.element("LocalColumn"), T_LONGLONG{103, 0})};
        ASSERT_TRUE(instance);
        Held<LocalColumn> lc{IE_GetLocalColumnFromInstElem(instance.get())};
        ASSERT_TRUE(lc) << std::hex << last_report().code << " " << last_report().parameter;
        const void *read = LC_GetValue(lc.get());
        ASSERT_NE(read, nullptr) << std::hex << last_report().code << " " << last_report().parameter;
        ASSERT_EQ(LC_GetCount(lc.get()), 3);
        EXPECT_EQ(std::memcmp(read, after, sizeof after), 0)
            << static_cast<const double *>(read)[0] << " " << static_cast<const double *>(read)[2];
        EXPECT_TRUE(session.close());
    }
}

// A column or submatrix written in a commit whose later put fails: the
// rollback leaves the stored row as it was, so the column's own instance is
// not made new (a new column has nothing to load): an update leaves it
// modified, a delete stored.
TEST(SqliteDriverSubmatrices, ARolledBackCommitLeavesUpdatedAndDeletedColumnsStored)
{
    TempDir dir;
    const fs::path store = dir / "store.sqlite";
    write_catalog(dir / "catalog.ini", {{"Store", store.string(), ""}});
    const double values[3] = {1.0, 2.0, 3.0};
    struct Case {
        const char *what;
        bool whole_submatrix;
        int32_t mode;
    };
    const Case cases[] = {
        {"column update", false, 0x208}, {"submatrix update", true, 0x208}, {"column delete", false, 0x201}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        odsqlite::write_store(odsqlite::parse_description(model_with_submatrices()), store.string(), true,
                              odsqlite::parse_instances(kInstances, "instances"));
        Session session(dir / "catalog.ini", "Store", odsqlite_driver_table());
        ASSERT_TRUE(session.connect_and_open("w")) << std::hex << last_report().code;
        Held<InstElem> instance{AE_GetInstElemById(session.element("LocalColumn"), T_LONGLONG{103, 0})};
        ASSERT_TRUE(instance);
        Held<LocalColumn> lc{IE_GetLocalColumnFromInstElem(instance.get())};
        ASSERT_TRUE(lc) << std::hex << last_report().code << " " << last_report().parameter;
        ASSERT_TRUE(LC_SetDataType(lc.get(), DT_DOUBLE) && LC_SetValue(lc.get(), 3, values));
        Held<SubMat> sm{LC_GetSubMat(lc.get())};
        ASSERT_TRUE(sm);
        ASSERT_TRUE(c.whole_submatrix ? ENV_PutSubMat(session.environment(), sm.get(), c.mode)
                                      : ENV_PutLocalColumn(session.environment(), lc.get(), c.mode))
            << std::hex << last_report().code << " " << last_report().parameter;
        ASSERT_TRUE(IE_IsStored(instance.get()));

        // A test of a taken id fails the commit.
        Held<InstElem> duplicate{AE_CreateInstElem(session.element("Test"))};
        IE_SetId(duplicate.get(), T_LONGLONG{1, 0});
        IE_SetName(duplicate.get(), "duplicate");
        IE_SetNew(duplicate.get(), TRUE);
        EXPECT_FALSE(ENV_PutInstElem(session.environment(), duplicate.get(), 0x202));
        EXPECT_FALSE(IE_IsNew(instance.get())) << "the column's row is stored still";
        EXPECT_EQ(IE_IsModified(instance.get()) != FALSE, c.mode == 0x208);
        EXPECT_EQ(store_rows(store, "SELECT ID FROM LOCALCOLUMN WHERE ID = 103"), std::vector<std::string>{"103"});
        ASSERT_TRUE(session.close());
    }
}

// The same for the generation parameters of a raw_linear column, which its
// instance gave it: after new parameters were written with the submatrix
// alone, the reopened column has them before and after its values are
// loaded.
TEST(SqliteDriverSubmatrices, ASubmatrixPutSupersedesTheParametersItsInstanceRowHeld)
{
    TempDir dir;
    const fs::path store = dir / "store.sqlite";
    const std::string model = model_with_column_attributes(
        "  attribute values type ds_double base values\n"
        "  attribute parameters type ds_double base generation_parameters\n"
        "  attribute representation type long base sequence_representation\n");
    write_catalog(dir / "catalog.ini", {{"Store", store.string(), ""}});
    odsqlite::write_store(odsqlite::parse_description(model), store.string(), true,
                          odsqlite::parse_instances(kInstances, "instances"));
    const double raw[3] = {1.0, 2.0, 4.0};
    const double before[2] = {0.5, 2.0};
    const double after[2] = {-3.0, 0.125};
    {
        Session session(dir / "catalog.ini", "Store", odsqlite_driver_table());
        ASSERT_TRUE(session.connect_and_open("w")) << std::hex << last_report().code;
        Held<InstElem> instance{AE_GetInstElemById(session.element("LocalColumn"), T_LONGLONG{103, 0})};
        ASSERT_TRUE(instance);
        const int32_t raw_linear = 4;
        Held<InstAttr> representation{IE_GetAttrByBaseAttrName(instance.get(), "sequence_representation", 1)};
        ASSERT_TRUE(representation && IA_SetValue(representation.get(), &raw_linear));
        Held<InstAttr> parameters{IE_GetAttrByBaseAttrName(instance.get(), "generation_parameters", 1)};
        ASSERT_TRUE(parameters && IA_SetLength(parameters.get(), 2) && IA_SetValue(parameters.get(), before));
        Held<LocalColumn> lc{IE_GetLocalColumnFromInstElem(instance.get())};
        ASSERT_TRUE(lc) << std::hex << last_report().code << " " << last_report().parameter;
        ASSERT_TRUE(LC_SetDataType(lc.get(), DT_DOUBLE) && LC_SetValue(lc.get(), 3, raw));
        Held<SubMat> sm{LC_GetSubMat(lc.get())};
        ASSERT_TRUE(sm);
        ASSERT_TRUE(ENV_PutSubMat(session.environment(), sm.get(), 8))
            << std::hex << last_report().code << " " << last_report().parameter;
        ASSERT_TRUE(ENV_PutInstElem(session.environment(), instance.get(), 8))
            << std::hex << last_report().code << " " << last_report().parameter;
        ASSERT_EQ(store_rows(store, "SELECT length(\"parameters\") > 0 FROM LOCALCOLUMN WHERE ID = 103"),
                  std::vector<std::string>{"1"});
        ASSERT_TRUE(LC_SetParaValue(lc.get(), 2, after));
        ASSERT_TRUE(ENV_PutSubMat(session.environment(), sm.get(), 8))
            << std::hex << last_report().code << " " << last_report().parameter;
        ASSERT_TRUE(session.close());
    }
    Session session(dir / "catalog.ini", "Store", odsqlite_driver_table());
    ASSERT_TRUE(session.connect_and_open("r"));
    Held<InstElem> instance{AE_GetInstElemById(session.element("LocalColumn"), T_LONGLONG{103, 0})};
    ASSERT_TRUE(instance);
    Held<LocalColumn> lc{IE_GetLocalColumnFromInstElem(instance.get())};
    ASSERT_TRUE(lc) << std::hex << last_report().code << " " << last_report().parameter;
    for (const char *when : {"before the values are loaded", "after"}) {
        SCOPED_TRACE(when);
        const auto *read = static_cast<const double *>(LC_GetParaValue(lc.get()));
        ASSERT_NE(read, nullptr) << std::hex << last_report().code << " " << last_report().parameter;
        ASSERT_EQ(LC_GetParaCount(lc.get()), 2);
        EXPECT_EQ(std::memcmp(read, after, sizeof after), 0) << read[0] << " " << read[1];
        ASSERT_TRUE(LC_Load(lc.get())) << std::hex << last_report().code << " " << last_report().parameter;
    }
    ASSERT_EQ(LC_GetRawCount(lc.get()), 3);
    EXPECT_EQ(std::memcmp(LC_GetValuePtr(lc.get()), raw, sizeof raw), 0);
    EXPECT_TRUE(session.close());
}

// A store of model_with_submatrices() with a second column element
// (Channel, a column of the second submatrix) and the values of the first
// submatrix's columns, put as the kernel puts a submatrix.
struct StoreWithColumns {
    explicit StoreWithColumns(const TempDir &dir) : store(dir / "store.sqlite"), catalog(dir / "catalog.ini")
    {
        const std::string model = model_with_submatrices() + R"(
element Channel base AoLocalColumn id 22 table CHANNEL
  attribute id type longlong base id column ID
  attribute name type string base name length 50 obligatory
  reference submatrix to Submatrix base submatrix inverse channels range 1 1 obligatory
)";
        const std::string rows = std::string(kInstances) + "instances Channel\n  row 104 name=current submatrix=11\n";
        odsqlite::write_store(odsqlite::parse_description(model), store.string(), true,
                              odsqlite::parse_instances(rows, "instances"));
        write_catalog(catalog, {{"Store", store.string(), ""}});
        put_first_submatrix(catalog, time, volts);
    }

    // The measurement's submatrices as "name: column column ...", in order;
    // the values of the column "time" must load as they were put.
    static std::vector<std::string> listed(InstElem *mea)
    {
        std::vector<std::string> shown;
        ObjectList *list = IE_ListSubMats(mea);
        for (int32_t s = 0; s < ObjectListGetCount(list); ++s) {
            auto *sm = static_cast<SubMat *>(list->objects[s]);
            std::string line = text(SM_GetName(sm, TRUE)) + ":";
            ObjectList *columns = SM_ListColumns(sm, "*");
            for (int32_t c = 0; c < ObjectListGetCount(columns); ++c) {
                auto *lc = static_cast<LocalColumn *>(columns->objects[c]);
                line += " " + text(LC_GetName(lc, TRUE));
                if (text(LC_GetName(lc, TRUE)) == "time") {
                    const void *values = LC_GetValue(lc);
                    EXPECT_TRUE(values && LC_GetCount(lc) == 3 && std::memcmp(values, time, sizeof time) == 0)
                        << std::hex << last_report().code << " " << last_report().parameter;
                }
            }
            ObjectListDelete(columns);
            shown.push_back(line);
        }
        ObjectListDelete(list);
        return shown;
    }

    static constexpr double time[3] = {0.5, 1.5, 2.5};
    static constexpr int32_t volts[3] = {7, 8, 9};
    fs::path store;
    fs::path catalog;
};

// A load of a measurement during which the store cannot give all of its
// submatrices or columns fails with the report of what went wrong, and
// leaves the measurement without submatrices (not with the part read so
// far, which later calls would take for all) and the elements' selection
// states as they were; once the store is whole again the next load gives
// every submatrix with every column.  Each fault point is a table the
// load needs, taken away meanwhile: the submatrices; the columns of the
// first column element; those of the second, after the first submatrix
// and its columns of the first element were made.
TEST(SqliteDriverSubmatrices, ALoadThatCannotReadEverySubmatrixFailsAndLeavesNoPart)
{
    const std::vector<std::string> whole = {"first: time volts", "second: speed current"};
    for (const char *table : {"SUBMATRIX", "LOCALCOLUMN", "CHANNEL"}) {
        SCOPED_TRACE(table);
        TempDir dir;
        StoreWithColumns fixture(dir);
        Session session(fixture.catalog, "Store", odsqlite_driver_table());
        ASSERT_TRUE(session.connect_and_open("r"));
        Held<InstElem> mea = measurement(session);
        ASSERT_TRUE(mea);
        Held<InstElem> own{AE_GetInstElemById(session.element("Submatrix"), T_LONGLONG{10, 0})};
        ASSERT_TRUE(own);
        // Selection states the load must give back.
        ASSERT_TRUE(AE_SelectInstElemByName(session.element("Submatrix"), "sec*"));
        ASSERT_TRUE(AE_SelectInstElemByRef(session.element("LocalColumn"), own.get()));

        store_sql(fixture.store, std::string("ALTER TABLE ") + table + " RENAME TO AWAY");
        ERR_Reset();
        EXPECT_FALSE(AE_LoadObject(session.element("Measurement"), mea.get()));
        EXPECT_NE(last_report().parameter.find("no such table: " + std::string(table)), std::string::npos)
            << std::hex << last_report().code << " " << last_report().parameter;
        EXPECT_EQ(Held<Collection>(IE_GetAvailableSubMatPool(mea.get())).get(), nullptr);
        EXPECT_EQ(Held<void>(IE_GetSourceObj(own.get())).get(), nullptr) << "the submatrix instance stands for none";
        EXPECT_EQ(text(AE_GetSelectAttrName(session.element("Submatrix"), TRUE)), "name");
        EXPECT_EQ(Held<InstElem>(AE_GetSelectRef(session.element("LocalColumn"))).get(), own.get());

        store_sql(fixture.store, std::string("ALTER TABLE AWAY RENAME TO ") + table);
        ERR_Reset();
        EXPECT_TRUE(AE_LoadObject(session.element("Measurement"), mea.get()))
            << std::hex << last_report().code << " " << last_report().parameter;
        EXPECT_EQ(StoreWithColumns::listed(mea.get()), whole);
        EXPECT_TRUE(session.close());
    }
}

// Submatrices dropped from a loaded measurement (IE_ClearSubMat) come back
// whole with the next load, not as the empty collection their instances,
// still standing for the dropped ones, would leave.
TEST(SqliteDriverSubmatrices, DroppedSubmatricesLoadAgainWhole)
{
    TempDir dir;
    StoreWithColumns fixture(dir);
    Session session(fixture.catalog, "Store", odsqlite_driver_table());
    ASSERT_TRUE(session.connect_and_open("r"));
    Held<InstElem> mea = measurement(session);
    ASSERT_TRUE(mea);
    const std::vector<std::string> whole = {"first: time volts", "second: speed current"};
    ASSERT_EQ(StoreWithColumns::listed(mea.get()), whole);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(IE_ClearSubMat(mea.get()));
        ASSERT_EQ(Held<Collection>(IE_GetAvailableSubMatPool(mea.get())).get(), nullptr);
        EXPECT_EQ(StoreWithColumns::listed(mea.get()), whole);
    }
    EXPECT_TRUE(session.close());
}

}  // namespace

}  // namespace driver_submatrices_test
