/* Units of an environment: the instances of its unit element (base element
 * 13, AoUnit), each with a factor, an offset and a reference to its
 * physical-dimension instance (base element 15).  A value v in unit A is
 * v * factor(A) + offset(A) in the dimension's base unit.
 *
 * Every routine checks the environment first: a missing one reports
 * AO_NO_OBJECT ("Environment"), another kind AO_WRONG_OBJECT ("Expected:
 * ENV, input: %d"); the routine then answers its failure value.  The unit
 * element itself is found with ENV_GetAoUnitApplElem (ivrel_env_lookup.h). */
#ifndef IVREL_ENV_UNITS_H
#define IVREL_ENV_UNITS_H

#include "ivrel_base.h"
#include "ivrel_identifier.h"
#include "ivrel_service.h" /* Environment */

IVREL_EXTERN_C_BEGIN

/* The id of the unit instance of exactly that name in the unit element
 * (AE_GetInstElemByName, mode 0, which may load it through the driver).
 * Both words 0 when there is no such unit: the instance lookup left
 * AO_NO_INSTELEM as the thread's last code, or it answered from a pool
 * that holds every unit without a word, and then AO_NO_INSTELEM (the name)
 * is reported here.  Both words 0xffffffff (-1) when the model has no
 * unit element, on any other failure (a missing name, a failed load) and
 * on a bad environment. */
IVREL_API T_LONGLONG ENV_GetUnitId(Environment *environment, const char *unitName) IVREL_NOEXCEPT;

/* The factor and offset that convert a value from unit `from` to unit `to`:
 * a value in `to` is v * factor + offset.  True when both outputs were set.
 *
 * Both units are looked up by id in the unit element (AE_GetInstElemById).
 * The same instance, also when neither id is found, gives factor 1.0 and
 * offset 0.0.  Otherwise both must refer to the same physical-dimension
 * instance, else AO_FOUND_DIFFERENCE ("The units <%s> and <%s> have
 * different physical dimension", from's and to's name); factor =
 * factor(from) / factor(to) and offset = (offset(from) - offset(to)) /
 * factor(to), the values read as floats when from's factor (offset)
 * attribute is DT_FLOAT, as doubles otherwise.  A unit without an offset
 * value, or a unit element without an attribute derived from "offset",
 * counts as offset 0.  A unit whose factor is 0 gives no conversion:
 * AO_DIVISION_BY_ZERO ("The unit <%s> has the factor 0"), false.
 *
 * A missing output place reports AO_WRONG_ARGUMENTS ("ENV_GetUnitConvert");
 * no unit element, one of two different units missing, no dimension
 * reference, no factor attribute or value: AO_EVENT.  Every failure answers
 * false and leaves both outputs unchanged. */
IVREL_API ivbool ENV_GetUnitConvert(Environment *environment, T_LONGLONG from, T_LONGLONG to, double *factor,
                                    double *offset) IVREL_NOEXCEPT;

/* The id of the unit of that name that has the same physical dimension as
 * the unit of the given id; both words 0 when there is none.  The unit
 * element's value lists are loaded (AE_LoadAttrValueList: the driver, or the
 * kernel's evaluation) for a selection "AltUnit" of its attribute derived
 * from "id" where the attribute derived from "name" equals the name and,
 * when the given unit has a defined reference to a physical dimension, that
 * reference equals the given unit's (without one the name alone decides).
 * The unit element's selection state is saved before and restored after
 * (its select item, selection, user group and select-by-reference instance
 * do not restrict the search).  Exactly one id found: that id.  None:
 * AO_NOT_FOUND ("Unit <%s> not found, for the same PhysicalDimension", the
 * name), 0; several: AO_NOT_UNIQUE ("Unit <%s> , for the same
 * PhysicalDimension"), 0.  No unit element, no unit of the given id, a
 * unit element without attributes derived from "id" and "name", a state that
 * cannot be saved, a selection that cannot be built or loaded: AO_EVENT, 0.
 * The calling thread gives the unit element up at the end unless it held it
 * before. */
IVREL_API T_LONGLONG ENV_GetAltUnitId(Environment *environment, T_LONGLONG unitId, const char *unitName) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
