// The SQLite storage driver's reading of a store (its tables of elements,
// attributes, references, enumerations, access-control lists and keycodes),
// through a service as a program opens it.
//
// The input is the store file itself.  Each input is written to a file of
// this process and opened read-only through the service of a root made once
// from a fixed catalog, with the driver's table given in-process
// (AC_SetDriver); the model the open built is walked (every element's
// attributes and references), and the service is disconnected again, so
// that the leak check sees what an open or a refused open left.  Whatever the file holds, the
// driver must refuse it or build a model; names from the store reach SQL
// only as checked identifiers.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "store_fuzz_service.h"
#include "ivrel_appl_elem.h"
#include "ivrel_env_lookup.h"
#include "ivrel_asamc.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_env.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_service.h"
#include "odsqlite_table.h"

namespace {

constexpr size_t kMaxSize = 1 << 18;

std::string g_store;
Service *g_service = nullptr;

// Every element of the opened environment with its attributes and
// references, read as a program would.
void walk(Service *service)
{
    Environment *environment = SRV_GetEnvironment(service);
    if (!environment)
        return;
    ObjectList *elements = ENV_ListApplElems(environment);
    for (int32_t i = 0; elements && i < elements->count; ++i) {
        auto *element = static_cast<ApplElem *>(elements->objects[i]);
        if (!element)
            continue;
        ObjectListDelete(AE_ListAttributes(element));
        ObjectListDelete(AE_ListReferences(element));
    }
    ObjectListDelete(elements);
    releaseRef(environment);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_kernel();
    // The store lives in the target's own folder, removed at exit.
    g_store = std::string(fuzz::temporary_folder()) + "/store.sqlite";
    g_service = fuzz::store_service(g_store);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > kMaxSize)
        return 0;
    FILE *out = std::fopen(g_store.c_str(), "wb");
    if (!out)
        std::abort();
    if (size && std::fwrite(data, 1, size, out) != size)
        std::abort();
    std::fclose(out);

    if (SRV_Connect(g_service)) {
        if (SRV_OpenEnvironment(g_service, nullptr, "r"))
            walk(g_service);
        SRV_Disconnect(g_service);
    }
    return 0;
}
