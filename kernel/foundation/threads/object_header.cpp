// The common object header: type names and the generic reference routines
// (the argument checks of the typed functions: object_checks.cpp).
#include <cstdio>

#include "ivrel_error.h"
#include "ivrel_object.h"

namespace {

// Forwards reference counting to the function pointers in an object's header and turns its type
// code into a name. The header is read by a plain cast, so a non-null argument must point to an
// object that begins with an ObjectHeader. Null is accepted throughout, but only getObjTypeName
// reports it.
const ObjectHeader *header_of(const void *object) { return static_cast<const ObjectHeader *>(object); }

// Names of the kernel's kinds (1000...) and of the API library's (2000...);
// nullptr where a code has no name.
const char *const kKernelNames[] = {
    "ApplAttr",          "ApplElem",  "ApplRef",     "AsamC",   "BaseAttr", "BaseElem", "BaseRef",  "Blob",
    "Collection",        "Driver",    "Environment", "EnumDef", "Generic",  "InstAttr", "InstElem", "InstRef",
    "LocalColumn",       "Sequence",  "Service",     "SubMat",  "ValMat",   "Variable", "View",     "ViewItem",
    "AccessControlList", "Selection", "UserGroup",
};

// Indexed by the code's distance from OBJ_API_FIRST, so a nameless code keeps its slot: entry 18
// is null and NameValueUnitIterator stays at 19.
const char *const kApiNames[] = {
    "BaseStructure",
    "BaseElement",
    "BaseAttribute",
    "BaseRelation",
    "ApplicationStructure",
    "ApplicationElement",
    "ApplicationAttribute",
    "ApplicationRelation",
    "InstanceElement",
    "Column",
    "SMatLink",
    "ValueMatrix",
    "MeaView",
    "AoFactory",
    "AoSession",
    "AoService",
    "NameIterator",
    "NameValueIterator",
    nullptr,  // NameValueUnitIdIterator has no name here
    "NameValueUnitIterator",
    "InstanceElementIterator",
    "ElemResultSetExtSeqIterator",
    "ApplElemAccess",
    "EnumerationDefinition",
    nullptr,  // nor has ApplicationRelationInstanceElementSeq
};

template <size_t N>
const char *name_in(const char *const (&table)[N], uint32_t first, uint32_t code)
{
    // Codes below first are turned away before the unsigned subtraction can wrap. With the 27
    // kernel names, first + 26 gives UserGroup and first + 27 gives nullptr.
    return code >= first && code - first < N ? table[code - first] : nullptr;
}

}  // namespace

extern "C" IVREL_API ivbool releaseRef(void *object) noexcept
{
    // Having nothing to call counts as success.
    if (!object || !header_of(object)->deleteObj)
        return TRUE;
    return header_of(object)->deleteObj(object);
}

extern "C" IVREL_API void increaseRef(void *object) noexcept
{
    if (object && header_of(object)->increaseRef)
        header_of(object)->increaseRef(object);
}

extern "C" IVREL_API uint32_t getObjType(const void *object) noexcept
{
    // The 0 for null lies below the first kind, so kind_ops finds no operations and owner_of
    // returns 0.
    return object ? header_of(object)->ObjType : 0;
}

extern "C" IVREL_API const char *getObjTypeName(const void *object) noexcept
{
    if (!object) {
        IVREL_REPORT(AO_NO_OBJECT, "Expect VoidObj");
        return nullptr;
    }
    const uint32_t code = header_of(object)->ObjType;
    const char *name = name_in(kKernelNames, OBJ_APPLATTR, code);
    if (!name)
        name = name_in(kApiNames, OBJ_API_FIRST, code);
    // Also reached through the null entries of kApiNames.
    if (!name) {
        char text[64];
        snprintf(text, sizeof text, "Unsupported object type %d", static_cast<int>(code));
        IVREL_REPORT(AO_NOT_IMPLEMENTED, text);
    }
    return name;
}
