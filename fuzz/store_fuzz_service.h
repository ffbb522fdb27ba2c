// Shared by the targets that open stores through a service: the catalog
// that names the store and the service of one root made for the run.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "ivrel_asamc.h"
#include "ivrel_service.h"
#include "odsqlite_table.h"

namespace fuzz {

// A catalog in the target's own temporary folder names the store (read
// through the in-process SQLite driver, without security); one root is made
// for the run (reading the base model is the slow part of making one), and
// its service is what each input connects, opens and disconnects.  Ends the
// process when any step fails.
inline Service *store_service(const std::string &store)
{
    const std::string catalog = std::string(temporary_folder()) + "/catalog.ini";
    FILE *out = std::fopen(catalog.c_str(), "w");
    if (!out)
        std::abort();
    std::fprintf(out,
                 "[IVREL]\nBASE_MODEL_URL = %s/asam_ods_base_model.htm\n\n[SERVICE Fuzz]\nDRIVER = odsqlite\n"
                 "NOSECURITYACTIVE = YES\nDATABASE = %s\n",
                 IVREL_DATA, store.c_str());
    std::fclose(out);
    AsamC *root = AC_Create(catalog.c_str());
    if (!root || !AC_SetDriver(root, odsqlite_driver_table()))
        std::abort();
    Service *service = AC_GetService(root, "Fuzz", TRUE);
    if (!service)
        std::abort();
    return service;
}

}  // namespace fuzz
