/* Linking the loaded instances of an element: the ids (or names) that
 * reference attributes hold become object links between the instances. */
#ifndef IVREL_INSTANCE_LINKING_H
#define IVREL_INSTANCE_LINKING_H

#include "ivrel_appl_elem.h"
#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

/* Links the pooled instances of the element in both directions, attaching
 * the element first when another thread owns it.  Nothing is done (true)
 * when the element has no attributes, is linked already or being linked, or
 * has no pool.  The elements connected to it (AE_GetConnected) are attached
 * in one step; the element is marked as being linked for the pass.
 *
 * Forward, for each reference attribute at position p with a target
 * element T: the key attribute of T is its attribute of base name "name"
 * for a DT_STRING reference, else the one of base name "id".  When T is not
 * all loaded, only DT_LONG and DT_LONGLONG references are linked, and only
 * when T has the key attribute: the pooled instances whose attribute at p
 * has no usable target yet (IA_GetAvailableTargetInstElem) are linked
 * against T's instances listed under one in-set selection of the distinct
 * ids they hold other than 0 (T's selection state is put aside for the
 * listing and restored; nothing listed: AO_EVENT and the pass fails).  When
 * T is all loaded, every pooled instance is linked against T's listing
 * under its own selection state (nothing listed fails the pass).  Each
 * instance is linked as IE_LinkInstance links it (a failed link is reported
 * with AO_EVENT and does not fail the pass; sequences of ids link every id
 * found and keep their stored ids whole), the candidates indexed once by
 * id and name.  A reference whose relationship is none of 0 to 3 reports
 * AO_INVALID_RELATION ("from %s to %s": this element, T) and links nothing.
 *
 * Backward, when the pass has not failed: the pooled instances not yet
 * linked (IE_IsLinked) are the candidates of every model reference among
 * the objects that refer to the element (relationship 0 to 3, with an
 * attribute): the instances of the attribute's element whose attribute
 * holds one of their ids (DT_LONG ids when the element's id data type is
 * DT_LONG, else DT_LONGLONG) are listed under one in-set selection (that
 * element's selection state put aside and restored) and linked to them.
 * Afterwards every one of those instances is marked linked, also when
 * nothing refers to the element.
 *
 * The element ends marked linked, also after a failed pass; the next add to
 * its pool, or AE_SetLinked(element, 0), makes the next call link again.
 * The result is false after AO_NO_MEMORY or a failed listing as above.  A
 * missing element reports AO_NO_OBJECT ("Application element"), another kind
 * AO_WRONG_OBJECT ("Expected: AE, input: %d"); false. */
IVREL_API ivbool AE_LinkInstElems(ApplElem *element) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
