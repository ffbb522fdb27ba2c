// The world of the session-rounds programs (the heap test in this folder and
// bench/session_rounds_bench): a store of one measurement with two local
// columns, a user and a group, made under a temporary folder and opened
// through an INI catalog as a client opens it, and the work of one round.
#pragma once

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

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace rounds {

// The text is a template: make_store fills %SECURITY% and %ACL% in both Measurement and
// LocalColumn before it is parsed. Names and ids are used elsewhere and have to change together:
// kInstances sets the attributes and references by name, and session_work queries element id 8,
// MeasurementQuantity, and looks up Measurement by name.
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

// session_work depends on these rows: it logs in as the user bob, asks for the measurement
// "single" and expects exactly the two local columns, time and speed. Group 10 is the one named in
// the acl line of make_store, and the link puts user 1, bob, into it. Each column holds five
// values, matching number_of_rows=5 of its submatrix.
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

// Replaces each occurrence of key and works on its own copy of the text. The search starts again
// from the beginning after each replacement, so by must not contain key and key must not be empty,
// or the loop would not end.
inline std::string replaced(std::string text, const std::string &key, const std::string &by)
{
    for (size_t at; (at = text.find(key)) != std::string::npos;)
        text.replace(at, key.size(), by);
    return text;
}

// A store made for the rounds: its folder (the caller removes it) and the
// options for AoService_Create; empty options when no folder could be made.
struct Store {
    std::filesystem::path folder;
    // Test this for empty before using the store; folder is empty in that case too.
    std::string options;
};

// Makes the store and its catalog under a new temporary folder: THREADS
// false puts the service in single-threaded mode, SECURITY true puts the
// measurements and local columns under access-control lists that let the
// group read them.
inline Store make_store(bool threads, bool security)
{
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/session-rounds-XXXXXX";
    if (!mkdtemp(pattern))
        return {};
    const std::filesystem::path dir = pattern;
    const std::string store = (dir / "store.sqlite").string();
    // The placeholder directly follows the table name, so the replacement brings its own space:
    // MEASUREMENT%SECURITY% becomes "MEASUREMENT security 1", or plain MEASUREMENT without
    // security.
    std::string model = replaced(kModel, "%SECURITY%", security ? " security 1" : "");
    model = replaced(model, "%ACL%", security ? "  acl 10 1" : "");
    odsqlite::write_store(odsqlite::parse_description(model, "rounds model"), store, true,
                          odsqlite::parse_instances(kInstances, "rounds instances"));
    const std::string catalog = (dir / "catalog.ini").string();
    // The stream is a temporary, closed at the end of this statement, so the catalog is written
    // out before the options naming it are returned. The service name Store is the one
    // service_round asks for.
    std::ofstream(catalog) << "[IVREL]\nBASE_MODEL_URL = " << IVREL_DATA
                           << "/asam_ods_base_model.htm\n\n[SERVICE Store]\nDRIVER = odsqlite\nDIRECTORY = "
                           << ODSQLITE_DRIVER_DIR << "\nDATABASE = " << store << "\n"
                           << (threads ? "" : "RUN_SINGLETHREADED = yes\n");
    return {dir, "INIFILE=" + catalog};
}

// One session's work: a query of the measurement quantities' names, and the
// measurement's value matrix read whole.  False when a step failed.
inline bool session_work(AoFactory *factory)
{
    AoSession *session = AoFactory_NewSession(factory, "USER=bob,PASSWORD=hunter2");
    if (!session)
        return false;
    bool ok = false;
    if (ApplElemAccess *access = AoSession_GetApplElemAccess(session)) {
        T_LONGLONG element{8, 0};
        // The query parts are locals that point at one another, from query through items, item and
        // name to element, and live until the call below has returned.
        AIDName name{&element, const_cast<char *>("name")};
        AIDNameUnitId item{&name, nullptr};
        AIDNameUnitIdSequence items{1, &item};
        QueryStructure query{};
        query.anuSeq = &items;
        ElemResultSetSequence *result = ApplElemAccess_GetInstances(access, &query, 0);
        // Counts result sets, one for the one element queried, not the two rows in it.
        ok = result && result->count == 1;
        if (result)
            ElemResultSetSequenceDelete(result);
        ApplElemAccess_Delete(access);
    }
    // Each step runs only if the one before gave an object, so a failure leaves the later pointers
    // null and falls through to the cleanup. A failed query above skips the whole chain.
    ApplicationStructure *structure = ok ? AoSession_GetApplicationStructure(session) : nullptr;
    ApplicationElement *element = structure ? ApplicationStructure_GetElementByName(structure, "Measurement") : nullptr;
    InstanceElement *measurement = element ? ApplicationElement_GetInstanceByName(element, "single") : nullptr;
    ValueMatrix *matrix = measurement ? Measurement_GetValueMatrix(measurement) : nullptr;
    ObjectList *columns = matrix ? ValueMatrix_GetColumns(matrix, "*") : nullptr;
    NameValueSeqUnitStream *values = columns ? ValueMatrix_GetValue(matrix, columns, 0, 0) : nullptr;
    // Overwriting ok loses nothing: after a failed query values is null, so the result is still
    // false. The two entries are the columns time and speed.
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
        // The structure is detached from the session and deleted while the session is still open.
        ApplicationStructure_SetSession(structure, nullptr);
        ApplicationStructure_Delete(structure);
    }
    // There is no return between the null check on session and this point, so the session is
    // closed and deleted whichever step failed.
    AoSession_Close(session);
    AoSession_Delete(session);
    return ok;
}

// A full round creates and deletes its own service and factory around one session; calling
// session_work alone repeats just the session on a factory the caller keeps. False when a step
// failed.
inline bool service_round(const std::string &options)
{
    AoService *service = AoService_Create(options.c_str());
    AoFactory *factory = service ? AoService_NewFactory(service, "Store", nullptr) : nullptr;
    const bool ok = factory && session_work(factory);
    // The factory came from the service, so it is given back first.
    if (factory)
        AoFactory_Delete(factory);
    if (service)
        AoService_Delete(service);
    return ok;
}

}  // namespace rounds
