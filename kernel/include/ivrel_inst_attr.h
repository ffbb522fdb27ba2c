/* Instance attributes (kernel object type 1013): the value of one attribute
 * in one instance element.  A model attribute belongs to an application
 * attribute of the instance's element and takes its data type and, unless
 * named itself, its name object from it; an instance attribute proper has a
 * name of its own and no application attribute.
 *
 * An instance owns its attributes through its attribute collection
 * (IE_AddAttribute); each attribute holds one reference to its owner.
 *
 * The routines report AO_NO_OBJECT ("Instance attribute") for a missing
 * attribute and AO_WRONG_OBJECT ("expected: IA, input: %d") for another kind,
 * and then return false or NULL. */
#ifndef IVREL_INST_ATTR_H
#define IVREL_INST_ATTR_H

#include "ivrel_appl_attr.h"
#include "ivrel_base.h"
#include "ivrel_inst_elem.h"

IVREL_EXTERN_C_BEGIN

/* InstAttr is declared in ivrel_inst_elem.h. */

/* A new attribute with one reference, the caller's: selected, one value,
 * without owner.  The application attribute (may be NULL) is kept with a
 * reference and gives the data type.  With a name the attribute gets a name
 * object of its own (a DT_STRING Generic with a copy of the text); without a
 * name it shares the name object of the application attribute (none when
 * both are missing: no name, data type 0).  NULL after AO_NO_MEMORY, or
 * after AO_EVENT when the name object cannot be made. */
IVREL_API InstAttr *IA_Create(const char *name, ApplAttr *attribute) IVREL_NOEXCEPT;
/* Gives back one reference; the last one destroys the attribute: it gives
 * back its name object, leaves its owner's attribute collection if it is
 * still there, and gives back its owner and application attribute.  True,
 * also for an attribute already being destroyed. */
IVREL_API ivbool IA_Delete(InstAttr *attribute) IVREL_NOEXCEPT;
/* Adds one reference; true. */
IVREL_API ivbool IA_IncreaseRef(InstAttr *attribute) IVREL_NOEXCEPT;

/* The owning instance with a reference for the caller (given back with
 * releaseRef); NULL without a report when the attribute has none. */
IVREL_API InstElem *IA_GetInstElem(InstAttr *attribute) IVREL_NOEXCEPT;
/* Makes the instance (NULL: none) the attribute's owner.  The same owner:
 * nothing.  Otherwise the old owner first drops the attribute from its
 * attribute collection (which gives back that collection's reference: the
 * caller must hold one of its own) and the attribute gives back its
 * reference to the old owner; then it takes one to the new owner.  The
 * attribute is not added to the new owner's collection (IE_AddAttribute
 * does both).  True; false after the report of a bad attribute or of an
 * instance argument that is not an instance ("expected: IE, input: %d"). */
IVREL_API ivbool IA_SetInstElem(InstAttr *attribute, InstElem *instance) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
