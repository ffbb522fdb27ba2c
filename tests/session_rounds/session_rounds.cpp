// session_rounds: the heap a long-running client keeps.  Rounds of open a
// session, query, read a value matrix, close, either on one factory
// (kind "factory") or with a service and a factory of their own each round
// (kind "service"), as a client opens them (INI catalog, AoService_Create,
// AoService_NewFactory, AoFactory_NewSession).
//
//   session_rounds factory|service THREADS SECURITY WARMUP ROUNDS
//
// THREADS 1 leaves the service free to switch the kernel to multi-threaded
// mode (releases then go through the delete thread); SECURITY 1 puts the
// local columns and the measurements under access-control lists that let
// the user's group read them.  After WARMUP rounds, and again after ROUNDS
// more, the delete thread's queue is waited for until it is worked off and
// the heap in use is read (mallinfo2: the blocks in use and the mapped
// ones).  The growth over the ROUNDS, scaled to 1,000 rounds, must stay
// under 64 KB.  The allocator's per-thread caches count as in use: the
// test runs with GLIBC_TUNABLES=glibc.malloc.tcache_count=0.
//
// Exit status: 0 when every round worked and the heap stayed within the
// bound, 1 otherwise (the figures printed), 2 for wrong arguments.
#include "ivrel_thread.h"
#include "odsqlite_store.h"
#include "varnek_appl_elem_access.h"
#include "varnek_application_element.h"
#include "varnek_application_structure.h"
#include "varnek_factory.h"
#include "varnek_instance_element.h"
#include "varnek_measurement.h"
#include "varnek_name_value.h"
#include "varnek_query_records.h"
#include "varnek_service.h"
#include "varnek_session.h"
#include "varnek_value_matrix.h"

#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr const char *kModel = R"(
element Environment base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element Test base AoTest id 5 table TEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element SubTest base AoSubTest id 6 table SUBTEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference parent_test to Test base parent_test inverse children range 1 1
element Measurement base AoMeasurement id 7 table MEASUREMENT%SECURITY%
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference test to SubTest base test inverse children range 1 1
%ACL%
element MeasurementQuantity base AoMeasurementQuantity id 8 table MEA_QUANTITY
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute datatype type enum base datatype enum datatype_enum
  reference measurement to Measurement base measurement inverse measurement_quantities range 1 1
element Submatrix base AoSubmatrix id 9 table SUBMATRIX
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute number_of_rows type long base number_of_rows
  reference measurement to Measurement base measurement inverse submatrices range 1 1
element LocalColumn base AoLocalColumn id 10 table LOCAL_COLUMN%SECURITY%
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute independent type short base independent
  attribute sequence_representation type enum base sequence_representation enum seq_rep_enum
  attribute raw_datatype type enum base raw_datatype enum datatype_enum
  attribute values type ds_double base values
  reference submatrix to Submatrix base submatrix inverse local_columns range 1 1
  reference measurement_quantity to MeasurementQuantity base measurement_quantity inverse local_columns range 1 1
%ACL%
element User base AoUser id 11 table USERS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute password type string base password length 64
element Group base AoUserGroup id 12 table GROUPS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute superuser type short base superuser_flag
  reference users to User base users inverse groups range 0 -1
)";

constexpr const char *kInstances = R"(
instances Environment
  row 1 name=rounds
instances Test
  row 1 name=test
instances SubTest
  row 1 name=sub parent_test=1
instances Measurement
  row 1 name=single test=1
instances MeasurementQuantity
  row 1 name=time datatype=7 measurement=1
  row 2 name=speed datatype=7 measurement=1
instances Submatrix
  row 1 name=s1 number_of_rows=5 measurement=1
instances User
  row 1 name=bob password=hunter2
instances Group
  row 10 name=staff superuser=0
  link users 10 1
instances LocalColumn
  row 1 name=time independent=1 sequence_representation=0 raw_datatype=7 values=0,0.5,1,1.5,2 submatrix=1 measurement_quantity=1
  row 2 name=speed independent=0 sequence_representation=0 raw_datatype=7 values=10,11,12,13,14 submatrix=1 measurement_quantity=2
)";

constexpr double kBoundPer1000Rounds = 64 * 1024;

std::string replaced(std::string text, const std::string &key, const std::string &by)
{
    for (size_t at; (at = text.find(key)) != std::string::npos;)
        text.replace(at, key.size(), by);
    return text;
}

size_t heap_in_use()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The heap once the delete thread has worked off its queue: the queue read
// empty and the heap unchanged over two of the thread's pauses in a row
// (at most about 30 s).  Single-threaded, nothing is queued.
size_t settled_heap()
{
    size_t last = heap_in_use();
    for (int tries = 0, calm = 0; tries < 100 && calm < 2; ++tries) {
        usleep(300000);
        const size_t now = heap_in_use();
        calm = GetNumberOfObjectsToDelete() == 0 && now == last ? calm + 1 : 0;
        last = now;
    }
    return last;
}

// One session's work: a query of the measurement quantities' names, and the
// measurement's value matrix read whole.  False when a step failed.
bool session_work(AoFactory *factory)
{
    AoSession *session = AoFactory_NewSession(factory, "USER=bob,PASSWORD=hunter2");
    if (!session)
        return false;
    bool ok = false;
    if (ApplElemAccess *access = AoSession_GetApplElemAccess(session)) {
        T_LONGLONG element{8, 0};
        AIDName name{&element, const_cast<char *>("name")};
        AIDNameUnitId item{&name, nullptr};
        AIDNameUnitIdSequence items{1, &item};
        QueryStructure query{};
        query.anuSeq = &items;
        ElemResultSetSequence *result = ApplElemAccess_GetInstances(access, &query, 0);
        ok = result && result->count == 1;
        if (result)
            ElemResultSetSequenceDelete(result);
        ApplElemAccess_Delete(access);
    }
    ApplicationStructure *structure = ok ? AoSession_GetApplicationStructure(session) : nullptr;
    ApplicationElement *element = structure ? ApplicationStructure_GetElementByName(structure, "Measurement") : nullptr;
    InstanceElement *measurement = element ? ApplicationElement_GetInstanceByName(element, "single") : nullptr;
    ValueMatrix *matrix = measurement ? Measurement_GetValueMatrix(measurement) : nullptr;
    ObjectList *columns = matrix ? ValueMatrix_GetColumns(matrix, "*") : nullptr;
    NameValueSeqUnitStream *values = columns ? ValueMatrix_GetValue(matrix, columns, 0, 0) : nullptr;
    ok = values && values->count == 2;
    if (values)
        NameValueSeqUnitStreamDelete(values);
    if (columns)
        ObjectListDelete(columns);
    if (matrix)
        ValueMatrix_Delete(matrix);
    if (measurement)
        InstanceElement_Delete(measurement);
    if (element)
        ApplicationElement_Delete(element);
    if (structure) {
        ApplicationStructure_SetSession(structure, nullptr);
        ApplicationStructure_Delete(structure);
    }
    AoSession_Close(session);
    AoSession_Delete(session);
    return ok;
}

bool service_round(const std::string &options)
{
    AoService *service = AoService_Create(options.c_str());
    AoFactory *factory = service ? AoService_NewFactory(service, "Store", nullptr) : nullptr;
    const bool ok = factory && session_work(factory);
    if (factory)
        AoFactory_Delete(factory);
    if (service)
        AoService_Delete(service);
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 6 || (std::strcmp(argv[1], "factory") != 0 && std::strcmp(argv[1], "service") != 0)) {
        std::fprintf(stderr, "usage: session_rounds factory|service THREADS SECURITY WARMUP ROUNDS\n");
        return 2;
    }
    const bool perService = std::strcmp(argv[1], "service") == 0;
    const bool threads = std::atoi(argv[2]) != 0;
    const bool security = std::atoi(argv[3]) != 0;
    const int warmup = std::atoi(argv[4]);
    const int rounds = std::atoi(argv[5]);
    if (warmup < 1 || rounds < 1)
        return 2;

    char pattern[] = "/tmp/session-rounds-XXXXXX";
    if (!mkdtemp(pattern))
        return 2;
    const std::filesystem::path dir = pattern;
    const std::string store = (dir / "store.sqlite").string();
    std::string model = replaced(kModel, "%SECURITY%", security ? " security 1" : "");
    model = replaced(model, "%ACL%", security ? "  acl 10 1" : "");
    odsqlite::write_store(odsqlite::parse_description(model, "rounds model"), store, true,
                          odsqlite::parse_instances(kInstances, "rounds instances"));
    const std::string catalog = (dir / "catalog.ini").string();
    std::ofstream(catalog) << "[IVREL]\nBASE_MODEL_URL = " << IVREL_DATA
                           << "/asam_ods_base_model.htm\n\n[SERVICE Store]\nDRIVER = odsqlite\nDIRECTORY = "
                           << ODSQLITE_DRIVER_DIR << "\nDATABASE = " << store << "\n"
                           << (threads ? "" : "RUN_SINGLETHREADED = yes\n");
    const std::string options = "INIFILE=" + catalog;

    AoService *service = nullptr;
    AoFactory *factory = nullptr;
    if (!perService) {
        service = AoService_Create(options.c_str());
        factory = service ? AoService_NewFactory(service, "Store", nullptr) : nullptr;
        if (!factory) {
            std::fprintf(stderr, "session_rounds: no factory\n");
            return 1;
        }
    }
    int failed = 0;
    for (int r = 0; r < warmup; ++r)
        failed += !(perService ? service_round(options) : session_work(factory));
    const size_t before = settled_heap();
    for (int r = 0; r < rounds; ++r)
        failed += !(perService ? service_round(options) : session_work(factory));
    const size_t after = settled_heap();
    const double grown = double(after) - double(before);
    const double per1000 = grown * 1000 / rounds;
    std::printf(
        "%s threads %d security %d: %zu bytes in use after %d rounds, %+.0f after %d more, %+.0f per 1,000 "
        "rounds (bound %.0f), queued %d, failed rounds %d\n",
        argv[1], threads, security, before, warmup, grown, rounds, per1000, kBoundPer1000Rounds,
        GetNumberOfObjectsToDelete(), failed);
    if (factory)
        AoFactory_Delete(factory);
    if (service)
        AoService_Delete(service);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return failed == 0 && per1000 < kBoundPer1000Rounds ? 0 : 1;
}
