// Storage drivers made by the tests: driver tables whose entries run in the
// test program and count their calls.  Their connect gives the service an
// environment (ENV_Create, SRV_AddEnvironment); their open builds the
// model the service's key MODEL names through the kernel's constructors:
//   (absent)  "Plant" of base element 1 and "Test" of base element 10, whose
//             reference attribute "plant" names "Plant" as its target;
//   "root"    the one element "Site" of base element 1;
//   "none"    no element at all.
// The base elements come from the service's root (base ids 1 and 10; see
// add_base_elements).  Every entry answers false when the kernel refuses a
// step (also when memory runs out).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_object.h"
#include "ivrel_service.h"
#include "ivrel_thread.h"

namespace ivtest::drivers {

// What the entries of the test drivers saw, process-wide.
struct Calls {
    int connects = 0;
    bool multiThreadedAtConnect = false;  // the kernel's mode when connect was last called
    int opens = 0;
    int closes = 0;
    int disconnects = 0;
    std::string openMode;
    std::vector<std::pair<std::string, int32_t>> puts;  // element name, mode
    std::string refusedPut;                             // a put of this element answers false
};

inline Calls &calls()
{
    static Calls seen;
    return seen;
}

// Adds base elements 1 ("AoEnvironment") and 10 ("AoAny") to the root.
inline bool add_base_elements(AsamC *root)
{
    bool added = true;
    for (int32_t id : {1, 10}) {
        BaseElem *base = BE_Create(id == 1 ? "AoEnvironment" : "AoAny");
        added = base && BE_SetId(base, id) && AC_AddBaseElem(root, base) && added;
        releaseRef(base);
    }
    return added;
}

// A new element of the service's base element with that id, pooled in the
// environment (which keeps the only reference); none when a step fails.
inline ApplElem *pooled_element(Environment *environment, Service *service, const char *name, int32_t baseId)
{
    BaseElem *base = SRV_GetBaseElemById(service, baseId);
    ApplElem *element = base ? AE_Create(name, base) : nullptr;
    releaseRef(base);
    const bool pooled = element && ENV_AddApplElem(environment, element);
    releaseRef(element);
    return pooled ? element : nullptr;
}

// Gives the element a reference attribute that names the target by name.
inline bool add_reference(ApplElem *element, const char *name, const char *target)
{
    ApplAttr *attribute = AA_Create(name, nullptr);
    ApplRef *reference = AR_Create(name, target);
    bool added = attribute && reference && AR_SetRelationType(reference, 1) && AR_SetRelationship(reference, 2) &&
                 AE_AddAttribute(element, attribute, TRUE) && AA_SetReference(attribute, reference);
    releaseRef(reference);
    releaseRef(attribute);
    return added;
}

inline ivbool connect(Service *service)
{
    ++calls().connects;
    calls().multiThreadedAtConnect = isMultithreaded();
    Environment *environment = ENV_Create("Provisional", service);
    const ivbool added = environment && SRV_AddEnvironment(service, environment, TRUE);
    releaseRef(environment);
    return added;
}

inline ivbool open(Environment *environment, const char *mode)
{
    ++calls().opens;
    calls().openMode = mode ? mode : "<none>";
    Service *service = ENV_GetService(environment);
    char *model = SRV_GetInfo(service, "MODEL");
    const std::string kind = model ? model : "";
    std::free(model);
    bool built = true;
    if (kind == "root") {
        built = pooled_element(environment, service, "Site", 1) != nullptr;
    } else if (kind != "none") {
        built = pooled_element(environment, service, "Plant", 1) != nullptr;
        ApplElem *test = built ? pooled_element(environment, service, "Test", 10) : nullptr;
        built = test && add_reference(test, "plant", "Plant");
    }
    releaseRef(service);
    return built ? TRUE : FALSE;
}

inline ivbool put(Environment *, void *object, int32_t mode)
{
    const char *name = AE_GetName(static_cast<ApplElem *>(object), TRUE);
    try {
        calls().puts.emplace_back(name ? name : "", mode);
    } catch (const std::bad_alloc &) {
        return FALSE;  // a driver that runs out of memory refuses the put
    }
    return calls().refusedPut == (name ? name : "") ? FALSE : TRUE;
}

inline ivbool close(Environment *)
{
    ++calls().closes;
    return TRUE;
}

inline ivbool disconnect(Service *)
{
    ++calls().disconnects;
    return TRUE;
}

inline ivbool refuse_connect(Service *)
{
    ++calls().connects;
    return FALSE;
}

// The driver "fake": every entry but GetObject.
inline const DriverTable kFake = {"fake", {}, connect, open, nullptr, put, close, disconnect};
// The driver "refusing": its connect answers false.
inline const DriverTable kRefusing = {"refusing", {}, refuse_connect, open, nullptr, put, close, disconnect};

}  // namespace ivtest::drivers
