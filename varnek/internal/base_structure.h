// The record of the base structure and its kind, and the records of the
// base element, base attribute and base relation objects it hands out.
#pragma once

#include <cstdint>

#include "internal/frame.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "varnek_base_attribute.h"
#include "varnek_base_element.h"
#include "varnek_base_relation.h"
#include "varnek_base_structure.h"

struct BaseStructure {
    ObjectHeader header;
    AsamC *root;                // with a reference
    bool reportEnv;             // lists include the environment's base element (id 1)
    Collection *elements;       // "Pool with base elements": one BaseElement per kernel base element asked for
    Collection *relations;      // "Pool with base relations": one BaseRelation per kernel base reference asked for
    varnek::SessionMark *mark;  // held: the mark of the session that handed it out, or none
};

namespace varnek {
struct BaseStructureKind {
    using Record = BaseStructure;
    using Operations =
        ivrel::Operations<BaseStructure_Copy, BaseStructure_Delete, BaseStructure_Print, BaseStructure_IncreaseRef>;
    static constexpr uint32_t type = OBJ_API_BASESTRUCTURE;
    static constexpr const char *shortWord = "BaseStructure";
    static constexpr const char *missing = "BaseStructure";
    // The cached base elements and relations, each holding a reference back.
    static int32_t internal_references(BaseStructure *structure) noexcept;
    static void teardown(BaseStructure *structure) noexcept;
};
using BaseStructures = ivrel::Kind<BaseStructureKind>;
}  // namespace varnek

// ---- BaseElement -----------------------------------------------------------------

struct BaseElement {
    ObjectHeader header;
    BaseElem *element;          // with a reference
    BaseStructure *structure;   // with a reference while it sits in the structure's cache, or none
    varnek::SessionMark *mark;  // held: the mark of the session that handed it out, or none
};

namespace varnek {
struct BaseElementKind {
    using Record = BaseElement;
    using Operations =
        ivrel::Operations<BaseElement_Copy, BaseElement_Delete, BaseElement_Print, BaseElement_IncreaseRef>;
    static constexpr uint32_t type = OBJ_API_BASEELEMENT;
    static constexpr const char *shortWord = "BaseElement";
    static constexpr const char *missing = "BaseElement";
    static void teardown(BaseElement *element) noexcept;
};
using BaseElements = ivrel::Kind<BaseElementKind>;
}  // namespace varnek

// ---- BaseAttribute ---------------------------------------------------------------

struct BaseAttribute {
    ObjectHeader header;
    BaseAttr *attribute;        // with a reference
    BaseElement *element;       // with a reference, or none
    varnek::SessionMark *mark;  // held: the mark of the session that handed it out, or none
};

namespace varnek {
struct BaseAttributeKind {
    using Record = BaseAttribute;
    using Operations =
        ivrel::Operations<BaseAttribute_Copy, BaseAttribute_Delete, BaseAttribute_Print, BaseAttribute_IncreaseRef>;
    static constexpr uint32_t type = OBJ_API_BASEATTRIBUTE;
    static constexpr const char *shortWord = "BaseAttribute";
    static constexpr const char *missing = "BaseAttribute";
    static void teardown(BaseAttribute *attribute) noexcept;
};
using BaseAttributes = ivrel::Kind<BaseAttributeKind>;
}  // namespace varnek

// ---- BaseRelation ----------------------------------------------------------------

struct BaseRelation {
    ObjectHeader header;
    BaseRef *reference;         // with a reference
    BaseStructure *structure;   // with a reference while it sits in the structure's cache, or none
    varnek::SessionMark *mark;  // held: the mark of the session that handed it out, or none
};

namespace varnek {
struct BaseRelationKind {
    using Record = BaseRelation;
    using Operations =
        ivrel::Operations<BaseRelation_Copy, BaseRelation_Delete, BaseRelation_Print, BaseRelation_IncreaseRef>;
    static constexpr uint32_t type = OBJ_API_BASERELATION;
    static constexpr const char *shortWord = "BaseRelation";
    static constexpr const char *missing = "BaseRelation";
    static void teardown(BaseRelation *relation) noexcept;
};
using BaseRelations = ivrel::Kind<BaseRelationKind>;
}  // namespace varnek

// The structure's object for a kernel base element, with a new reference:
// the cached one, or a new one bound to the structure and kept in its cache.
// None after a report: the warning AO_NOT_FOUND ("Base element") for a
// missing base element, AO_EVENT when the object cannot be made or kept.
BaseElement *BaseStructure_GetElementByIvrelBaseElem(BaseStructure *structure, BaseElem *element) noexcept;

// The base attributes of the element whose names match the pattern (NULL:
// all), as a new object list of new BaseAttribute objects bound to the
// element, in the kernel's order; an entry whose object cannot be made stays
// empty.  None after a report (no match: the kernel's report, then
// AO_EVENT).
ObjectList *BaseElement_GetAttributes_I(BaseElement *element, const char *pattern) noexcept;

// The structure's object for a kernel base reference, with a new reference:
// the cached one, or a new one bound to the structure and kept in its
// cache.  None after a report: AO_NO_OBJECT ("BaseRef") for a missing base
// reference, AO_EVENT when the object cannot be made or kept.
BaseRelation *BaseStructure_GetRelationByIvrelBaseRef(BaseStructure *structure, BaseRef *reference) noexcept;

// The structure's kernel root object with a new reference for the caller
// (AC_Delete); none for a missing or wrong structure (reported).
AsamC *BaseStructure_GetAsamC(BaseStructure *structure) noexcept;

// The structure the element is bound to, with a new reference for the
// caller (BaseStructure_Delete); none, without a report, for an element
// bound to none (and after the argument check's report).
BaseStructure *BaseElement_GetBaseStructure(BaseElement *element) noexcept;

// The untraced workers of the base attribute's getters: the name (a new
// text; none after the kernel's report), the data type (DT_LONGLONG for the
// base attribute "id" in any case, else the kernel's; DT_UNKNOWN on a bad
// argument), the obligatory and unique flags (false on a bad argument).
char *BaseAttribute_GetName_I(BaseAttribute *attribute) noexcept;
DataType BaseAttribute_GetDataType_I(BaseAttribute *attribute) noexcept;
ivbool BaseAttribute_IsObligatory_I(BaseAttribute *attribute) noexcept;
ivbool BaseAttribute_IsUnique_I(BaseAttribute *attribute) noexcept;
