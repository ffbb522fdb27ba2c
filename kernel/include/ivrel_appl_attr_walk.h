/* For readers of a whole application model: walks over the elements of an
 * environment and over the attributes of an element that lend them, where
 * listing them (ENV_ListApplElems, AE_ListAttributes) would take and give
 * back one reference per object and make and free one object list per
 * listing; the fields of a plain attribute read in one step instead of one
 * getter each; and the report of a reference search by name that the
 * reader knows to miss, and what finding an inverse does to the pair, for
 * a reader that found it among the references it has seen.
 *
 * Lent objects carry no reference for the caller, who reads them only while
 * their holder (the environment's pool, the element) holds them (the model
 * does not change meanwhile, e.g. while the caller holds its environment
 * attached). */
#ifndef IVREL_APPL_ATTR_WALK_H
#define IVREL_APPL_ATTR_WALK_H

#include "ivrel_appl_elem.h"
#include "ivrel_base.h"
#include "ivrel_datatypes.h"
#include "ivrel_identifier.h"

IVREL_EXTERN_C_BEGIN

#ifndef IVREL_TYPE_APPLATTR
#define IVREL_TYPE_APPLATTR
typedef struct ApplAttr ApplAttr;
#endif
#ifndef IVREL_TYPE_APPLREF
#define IVREL_TYPE_APPLREF
typedef struct ApplRef ApplRef;
#endif

#ifndef IVREL_TYPE_ENVIRONMENT
#define IVREL_TYPE_ENVIRONMENT
typedef struct Environment Environment;
#endif

/* The elements of the environment's pool in pool order (ENV_ListApplElems'
 * order), each lent, written to room[0], room[1], ... as far as `size`
 * reaches (room may be NULL when size is 0); empty slots are passed over.
 * The result is the number of elements in the pool, which may exceed
 * `size`: the caller then asks again with that much room.  The room is a
 * copy: a later change of the pool's order (a lookup by name may sort it)
 * leaves it as it was.  The pool is attached to the calling thread for the
 * walk and detached at its end, as ENV_ListApplElems attaches it.  An
 * environment without pool or with an empty one: 0 after AO_NO_APPLELEMS
 * (the environment's name), as ENV_ListApplElems reports it; a missing
 * environment or another kind: -1 after AO_NO_OBJECT ("Environment") or
 * AO_WRONG_OBJECT ("expected: ENV, input: <type>").  Nothing is allocated;
 * no reference count changes. */
IVREL_API int32_t ENV_LendApplElems(Environment *environment, ApplElem **room, int32_t size) IVREL_NOEXCEPT;

/* The attributes of the element, in order and each lent, written to
 * room[0], room[1], ... as far as `size` reaches (room may be NULL when
 * size is 0); empty slots are passed over.  The result is the number of
 * attributes the element has in its list (empty slots not counted), which
 * may exceed `size`: the caller then asks again with that much room.  In
 * multi-threaded mode (and for a list with holes left by removals, which
 * the walk closes) the attribute list is attached to the calling thread for
 * the walk, as AE_ListAttributes attaches it, and detached at its end
 * (unless the thread owned it before); else it is read in place.  -1 for an element without attribute list (nothing
 * reported), and for a missing element or another kind, after AO_NO_OBJECT
 * ("Application element") or AO_WRONG_OBJECT ("Expected: AE, input:
 * <type>").  Nothing is allocated; no reference count changes. */
IVREL_API int32_t AE_LendAttributes(ApplElem *element, ApplAttr **room, int32_t size) IVREL_NOEXCEPT;

/* A hint for a reader that reads many elements one after another (their
 * names, AE_GetName, and their attributes, AE_LendAttributes): asks the
 * processor to fetch the element's name and the record of its attribute
 * list, which the element's own record points to, a few elements before the
 * reader reaches it (the element's record is best asked for, e.g. by a
 * prefetch, a few elements earlier still).  Reads the element's record only;
 * a missing element or another kind is passed over (nothing reported).
 * Nothing is allocated; nothing changes; no reference count changes. */
IVREL_API void AE_AskAhead(ApplElem *element) IVREL_NOEXCEPT;

/* The fields of an attribute as its getters give them (AA_GetFields). */
typedef struct ApplAttrFields {
    ivbool hasReference; /* AA_GetReference would give a reference part */
    /* These five only for an attribute with a reference part: */
    ApplRef *reference;        /* the reference part, lent */
    ivbool ownReference;       /* its attribute is this one (AR_GetApplAttr) */
    ApplElem *target;          /* its stored target, lent; NULL when none is stored
                                * (AR_GetAvailableTargetApplElem) */
    const char *referenceName; /* the reference part's relation name
                                * (AR_GetName(reference, TRUE)), lent; NULL
                                * for none */
    const char *ownName;       /* the attribute's name as AA_CompareName
                                * compares it in exact mode (a name set, or
                                * one made before), lent; NULL when it has
                                * none of its own yet (AA_GetName would make
                                * it) or one AA_CompareName does not compare
                                * as text */
    /* The rest only for an attribute without reference part: */
    const char *name;     /* the name, lent; NULL while AA_GetName would make
                           * it or report its absence (the caller asks it) */
    const char *baseName; /* AA_GetBaseAttrName(attribute, TRUE), lent */
    DataType dataType;    /* AA_GetDataType */
    int32_t length;       /* AA_GetLength */
    ivbool isObligatory;  /* AA_IsObligatory */
    ivbool isUnique;      /* AA_IsUnique */
    ivbool unitIdKnown;   /* false while AA_GetUnitId would look the unit up
                           * by its name (the caller asks it) */
    T_LONGLONG unitId;    /* AA_GetUnitId, when known */
} ApplAttrFields;

/* Fills *fields from the attribute: for an attribute with a reference part
 * hasReference (true) and the five fields of the reference part, nothing
 * else read; else every other field, with what
 * the getters named there report (the base attribute's name may report
 * AO_NO_ATTROBJ, as AA_GetBaseAttrName does), and nothing that a getter
 * would look up or make.  True; false for a missing fields record (nothing
 * reported), and for a missing attribute or another kind, after
 * AO_NO_OBJECT ("Application attribute") or AO_WRONG_OBJECT ("expected: AA,
 * input: <type>").  Nothing is allocated; no reference count changes. */
IVREL_API ivbool AA_GetFields(ApplAttr *attribute, ApplAttrFields *fields) IVREL_NOEXCEPT;

/* Reports what AE_GetApplRefByName reports when no reference of the element
 * bears the name: AO_NOT_FOUND "Refence <name> at element <element>", from
 * the same place, without searching: for a caller that has seen every
 * reference of the element and found none named so.  Before it, the element
 * is checked as AE_GetApplRefByName checks it (AO_NO_OBJECT "Application
 * element", AO_WRONG_OBJECT "expected: AE, input: <type>"), and an element
 * without attribute list reports AO_NO_ATTROBJ instead.  Nothing is
 * allocated; no reference count changes. */
IVREL_API void AE_ReportNoApplRefByName(ApplElem *element, const char *name) IVREL_NOEXCEPT;

/* What AR_GetInvReference does to a reference and the inverse it found:
 * of a pair whose relation ranges both have their maximum set (not taken
 * from a base reference) and whose attributes are both present and neither
 * virtual yet, the inverse's attribute becomes virtual when the reference's
 * maximum is not many (65535), else the reference's own attribute when the
 * inverse's maximum is not many; anything else stays.  For a caller that
 * found the inverse as AR_GetInvReference finds it (debug level below 14,
 * where that routine traces nothing).  A missing reference or inverse, or
 * another kind: AO_NO_OBJECT ("ApplRef") or AO_WRONG_OBJECT ("expected:
 * AR, input: <type>"), nothing changed.  Nothing is allocated; no
 * reference count changes. */
IVREL_API void AR_PairWithInverse(ApplRef *ref, ApplRef *inverse) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif /* IVREL_APPL_ATTR_WALK_H */
