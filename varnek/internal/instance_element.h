// The record of the InstanceElement object and its kind.
#pragma once

#include <cstdint>

#include "internal/frame.h"
#include "ivrel_appl_attr.h"
#include "ivrel_collection.h"
#include "ivrel_identifier.h"
#include "ivrel_inst_elem.h"
#include "ivrel_service.h"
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
    uint32_t closedSession;       // unbound from the pool of an element of this closed session, or 0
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

// ---- workers other operations call ----------------------------------------------

// The element the object is bound to, with a new reference; none with
// AO_EVENT for an unbound object.
ApplicationElement *InstanceElement_GetApplicationElement_I(InstanceElement *instance) noexcept;
// A new T_LONGLONG (free) with the object's id, the kept one filled from the
// kernel instance while 0; none with AO_NO_MEMORY.
T_LONGLONG *InstanceElement_GetId_I(InstanceElement *instance) noexcept;

namespace varnek {

// The object's 64-bit id: the kept one, filled from the kernel instance
// (IE_GetId) while it is 0 and kept once known.
uint64_t instance_id(InstanceElement *instance) noexcept;

// ---- the steps the changing operations of an instance share ------------------

// The session of the object: through its element, the element's structure
// and the structure's session, with a reference for the caller
// (AoSession_Delete); none for an unbound object or a missing link.
AoSession *instance_session(InstanceElement *instance) noexcept;

// The rights check under the session's user group: `rights` (READ 1, UPDATE
// 2, INSERT 4, GRANT 16) on the element, the attribute and the instance
// given (any may be none).  Without a user group every check passes; a
// group that cannot be had refuses (AO_ACCESS_DENIED), as does a refused
// check (the kernel's report).
bool instance_rights(AoSession *session, ApplElem *element, ApplAttr *attribute, InstElem *instance,
                     uint32_t rights) noexcept;

// The kernel objects one call works on, attached to the calling thread
// together and detached again (and the collection "aeToAttach" deleted) when
// the set goes.  An element of base AoSubmatrix (38) or AoLocalColumn (39)
// attaches the environment's local-column group at once instead.
class AttachSet {
public:
    AttachSet() noexcept;
    ~AttachSet() noexcept;
    AttachSet(const AttachSet &) = delete;
    AttachSet &operator=(const AttachSet &) = delete;
    // Adds the element (a reference of the set's), and with `connected` the
    // elements connected with it (AE_ListConnected); false after AO_NO_MEMORY
    // or when the collection could not be made.
    bool add(ApplElem *element, bool connected = false) noexcept;
    // Adds the environment's AoUnit element and the elements connected with it.
    bool add_units(Environment *environment) noexcept;
    // Attaches every member at once.
    void attach() noexcept;

private:
    Collection *members_;
    Environment *localColumns_;  // with a reference when the local-column group was attached
    bool made_;
};

// Steps (a) to (d) of a change of an instance: the re-bind when `rebind`,
// the session of the instance (none: false, nothing changed), the rights
// check with `rights` on the instance's element and instance (0: none), an
// open transaction (AoSession_CheckTransaction: its warning
// AO_TRANSACTION_NOT_ACTIVE).  True with the session (a reference for the
// caller) when the change may go on.
bool begin_instance_change(InstanceElement *instance, bool rebind, uint32_t rights, AoSession *&session) noexcept;

}  // namespace varnek

// ---- related instances (instances/instance_relations_lookup.cpp) ------------------

// The untraced workers of InstanceElement_GetRelatedInstances and
// InstanceElement_GetRelatedInstancesByRelationship (same results, no
// AO_EVENT of their own for a missing or wrong argument).
InstanceElementIterator *InstanceElement_GetRelatedInstances_I(InstanceElement *instance, ApplicationRelation *relation,
                                                               const char *pattern) noexcept;
InstanceElementIterator *InstanceElement_GetRelatedInstancesByRelationship_I(InstanceElement *instance,
                                                                             int32_t relationship,
                                                                             const char *pattern) noexcept;
