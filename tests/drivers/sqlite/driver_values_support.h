// What the tests of local-column values share: a store with a measurement,
// submatrices and columns made in memory with their ids, and the driver's
// get and put of them.
#pragma once

#include <cstring>
#include <vector>

#include "driver_model_test.h"
#include "driver_test_support.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_local_column.h"
#include "ivrel_object_list.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_submatrix.h"
#include "odsqlite_table.h"
#include "store_columns.h"

namespace sqdrvtest {

// The instances of kTestModel that a measurement needs: measurement 3 under
// subtest 2 of test 1.
inline constexpr const char *kMeasurementInstances = R"(
instances Test
  row 1 name=t1
instances SubTest
  row 2 name=s2 parent_test=1
instances Measurement
  row 3 name=m3 test=2
)";

// A store of kTestModel holding measurement 3, opened through the driver
// in this process (so that its settings are the test's), in mode "w"
// unless the test opens it otherwise.
class ValuesStore {
public:
    explicit ValuesStore(const TempDir &dir) : store(dir / "values.sqlite"), catalog(dir / "catalog.ini")
    {
        odsqlite::write_store(odsqlite::parse_description(kTestModel), store.string(), true,
                              odsqlite::parse_instances(kMeasurementInstances, "instances"));
        write_catalog(catalog, {{"Store", store.string(), ""}});
    }

    std::unique_ptr<Session> open(const char *mode = "w") const
    {
        auto session = std::make_unique<Session>(catalog, "Store", odsqlite_driver_table());
        EXPECT_TRUE(session->connect_and_open(mode))
            << std::hex << last_report().code << " " << last_report().parameter;
        return session;
    }

    fs::path store;
    fs::path catalog;
};

// The measurement instance 3 of the session's store, with a reference.
inline Held<InstElem> measurement(Session &session)
{
    return Held<InstElem>(AE_GetInstElemById(session.element("Measurement"), T_LONGLONG{3, 0}));
}

// A submatrix of the measurement with the unique id (its AoSubmatrix
// instance's), with a reference.
inline Held<SubMat> submatrix(InstElem *measurement, uint32_t unique_id, const char *name = "sm")
{
    Held<SubMat> sm{SM_Create(unique_id, 0, name)};
    SM_SetUniqueId(sm.get(), unique_id, 0);
    SM_SetInstElem(sm.get(), measurement);
    return sm;
}

// A column with the id joined to the submatrix (with a reference for the
// test); values given: loaded with them.  A representation of 0 or more is
// set before the column joins (an implicit column joins whatever its
// count).
inline Held<LocalColumn> column(SubMat *sm, const char *name, uint32_t id, int32_t type, int32_t count,
                                const void *values, int32_t representation = -1)
{
    Held<LocalColumn> lc{LC_Create(name, type, count, values)};
    LC_SetId(lc.get(), id, 0);
    if (representation >= 0)
        LC_SetSequenceRepresentation(lc.get(), representation);
    SM_AddLocalColumn(sm, lc.get(), 1);
    return lc;
}

// The driver's put and get of an object of the session's environment,
// through its entries (the last report is then the driver's own).
inline bool put(Session &session, void *object, int32_t mode)
{
    return odsqlite_driver_table()->putObject(session.environment(), object, mode);
}
inline bool get(Session &session, void *object)
{
    return odsqlite_driver_table()->getObject(session.environment(), object);
}

// The raw bytes of a loaded column.
inline std::vector<unsigned char> raw_bytes(LocalColumn *lc)
{
    const auto *values = static_cast<const unsigned char *>(LC_GetValuePtr(lc));
    const int32_t size = LC_GetRawSize(lc);
    if (!values || size <= 0)
        return {};
    return {values, values + size};
}

}  // namespace sqdrvtest
