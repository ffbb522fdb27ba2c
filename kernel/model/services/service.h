// The service's record, shared by the files that make up services (their
// life, keys and environment in service.cpp, their connection to a driver
// in service_connect.cpp).
#pragma once

#include <atomic>
#include <cstdint>

#include "ivrel_asamc.h"
#include "ivrel_collection.h"
#include "ivrel_object.h"
#include "ivrel_service.h"

struct Driver;

struct Service {
    ObjectHeader header;
    AsamC *root;                         // counted, may be absent
    struct Driver *driver;               // counted; none until connected
    Collection *keys;                    // the keys (Variables); its name is the service's
    Environment *environment;            // counted, may be absent
    std::atomic<int32_t> driverFactor;   // DRIVER_FACTOR; 0 not read
    std::atomic<int32_t> loadSubmatrix;  // LOAD_SUBMATRIX: 0 not read, 1 no, 2 yes
    uintptr_t userValue;
    std::atomic<uint32_t> flags;
};

namespace ivrel {

// SRV_GetInfo of a checked service and key, which also tells a key that is
// there but whose text could not be made (memory, a reference cycle;
// reported) from an absent one: `failed` is set for the former.
char *service_key(Service *service, const char *key, bool &failed) noexcept;

// Records whether the catalog's NOSECURITYACTIVE switches kernel security
// off for the service (the catalog reader, ini_catalog.cpp).
void service_set_catalog_security_off(Service *service, bool off) noexcept;

}  // namespace ivrel
