// The record of the InstanceElement object and its kind.
#pragma once

#include <cstdint>

#include "internal/frame.h"
#include "ivrel_collection.h"
#include "ivrel_identifier.h"
#include "ivrel_inst_elem.h"
#include "varnek_instance_element.h"

inline constexpr uint32_t kInstanceDeleting = 0x2;
inline constexpr uint32_t kInstanceInPool = 0x4;

struct InstanceElement {
    ObjectHeader header;
    InstElem *instance;           // with a reference, or none
    ApplicationElement *element;  // with a reference while bound, or none
    Collection *links;            // "SubMatLink": links holding a reference back, or none
    int32_t baseId;               // base element number; -1 not yet known
    T_LONGLONG id;                // 0 until known
    char *name;                   // owned copy, or none
    char *elementName;            // owned copy, or none
    uint32_t flags;               // kInstanceDeleting, kInstanceInPool (atomic access)
};

namespace varnek {
struct InstanceElementKind {
    using Record = InstanceElement;
    using Operations = ivrel::Operations<InstanceElement_Copy, InstanceElement_Delete, InstanceElement_Print,
                                         InstanceElement_IncreaseRef>;
    static constexpr uint32_t type = OBJ_API_INSTANCEELEMENT;
    static constexpr const char *shortWord = "InstanceElement";
    static constexpr const char *missing = "InstanceElement";
    // The submatrix links, each holding a reference back.
    static int32_t internal_references(InstanceElement *instance) noexcept;
    static void teardown(InstanceElement *instance) noexcept;
    static void trace_release(InstanceElement *instance, int32_t count, int32_t internal, bool last) noexcept;
    static void trace_increase(InstanceElement *instance, int32_t count) noexcept;
};
using InstanceElements = ivrel::Kind<InstanceElementKind>;
}  // namespace varnek
