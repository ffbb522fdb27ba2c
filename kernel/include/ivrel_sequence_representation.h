/* Sequence representations of local columns: how the values a column's
 * users see arise from its raw values and generation parameters, and the
 * expansion that computes them.
 *
 * Representation codes (names: Sequence_representation2String):
 *   0 explicit                       the raw values are the values
 *   1 implicit_constant              raw[0] = c: every value is c
 *   2 implicit_linear                raw[0] = start, raw[1] = increment
 *   3 implicit_saw                   raw[0] = start, raw[1] = increment,
 *                                    raw[2] = end: the values restart after
 *                                    (end - start) / increment points
 *   4 raw_linear                     raw * p1 + p0
 *   5 raw_polynomial                 sum of p[k] * raw^k
 *   6 formula                        not computed: the raw values, with the
 *                                    warning AO_NOT_IMPLEMENTED
 *   7 external_component             as 0
 *   8, 9, 11                         as 4, 5 and 10 (the storage driver
 *                                    reads the raw values from outside)
 *   10 raw_linear_calibrated         (raw * p1 + p0) * p2
 * Every other code is handled as 6; -1 means not yet determined.
 *
 * Implicit values are of the column's data type (DT_SHORT, DT_FLOAT,
 * DT_BYTE, DT_LONG or DT_DOUBLE) and expand into that type; raw rules read
 * DT_SHORT, DT_FLOAT, DT_BYTE, DT_LONG or DT_DOUBLE raw values, compute in
 * double precision and store the values in the data type of the column's
 * measurement quantity (its attribute of base name "datatype"): DT_DOUBLE
 * as computed, DT_FLOAT rounded, DT_LONG, DT_SHORT and DT_BYTE truncated
 * toward zero keeping their low 32, 16 or 8 bits (a value beyond the 64-bit
 * range, or NaN, gives 0).  The number of expanded values is the column's
 * access window when it is in a view and has one, else its submatrix's
 * number of points.  The expansion is made once and kept in the column until
 * its raw values, generation parameters or representation change, or its
 * values are unloaded.
 *
 * An expansion that cannot be made leaves the value getters without values
 * (NULL), after a report of why: fewer implicit values than the rule reads,
 * or fewer raw values than points (AO_NO_VALUE); no generation parameters,
 * or fewer than the rule reads (linear 2, calibrated 3, polynomial 1), or of
 * a type not read (AO_IMPLEMENTATION_PROBLEM, AO_NOT_IMPLEMENTED); a saw
 * curve with an increment or period of 0, or a period beyond 32 bits
 * (AO_IMPLEMENTATION_PROBLEM); a raw polynomial whose work (parameters
 * times points) is beyond 2^24 terms and that has more than 64 parameters
 * (AO_IMPLEMENTATION_PROBLEM naming the column, its degree and its points,
 * nothing computed); memory that runs out (AO_NO_MEMORY); a raw
 * column without a measurement quantity or its "datatype" (no report).  The
 * raw values are handed out instead for an implicit or raw type, or a
 * result type, that has no rule (AO_NOT_IMPLEMENTED), for an implicit
 * column whose data type is not that of its raw values
 * (AO_INVALID_DATATYPE), and for representation 6 and unknown codes.
 *
 * Every routine takes the column first; a missing one reports AO_NO_OBJECT
 * ("LocalColumn"; "local column" for LC_GetSequenceRepresentation and
 * LC_GetImplicit, "AO_LocalColumn" for LC_StrPrintPara), another kind
 * AO_WRONG_OBJECT ("expected: LC, input: %d"), and the routine then returns
 * 0, false or NULL.  All but LC_GetParaDataType, LC_GetRawDataType and
 * LC_StrPrintPara attach the column to the calling thread when another
 * thread owns it. */
#ifndef IVREL_SEQUENCE_REPRESENTATION_H
#define IVREL_SEQUENCE_REPRESENTATION_H

#include "ivrel_base.h"
#include "ivrel_datatypes.h"
#include "ivrel_generic.h"
#include "ivrel_local_column.h"
#include "ivrel_sequence.h"

IVREL_EXTERN_C_BEGIN

/* ---- representation ---------------------------------------------------- */

/* The representation code.  One not yet determined is taken from the
 * attribute of base name "sequence_representation" of the column's own
 * AoLocalColumn instance; failing that, an implicit column is loaded and
 * chosen by its number of raw values (1, 2, 3: codes 1, 2, 3; any other
 * count: 0), any other column is explicit (0).  The code found is kept.  0
 * after a report. */
IVREL_API int32_t LC_GetSequenceRepresentation(LocalColumn *column) IVREL_NOEXCEPT;
/* Stores the code and sets the implicit word (1 for codes 1 to 3, else 0).
 * Another code than the column's drops its expanded values.  True. */
IVREL_API ivbool LC_SetSequenceRepresentation(LocalColumn *column, int32_t representation) IVREL_NOEXCEPT;
/* The implicit word (nonzero: implicit representation); 0 after a report. */
IVREL_API int32_t LC_GetImplicit(LocalColumn *column) IVREL_NOEXCEPT;
/* Stores the implicit word; true. */
IVREL_API ivbool LC_SetImplicit(LocalColumn *column, int32_t implicit) IVREL_NOEXCEPT;

/* ---- generation parameters --------------------------------------------- */

/* The number of generation parameters; 0 without a parameter sequence
 * (AO_NO_SEQUENCE with the column's name when the representation is neither
 * 0 nor 7 and the debug level is above 1).  Does not derive them. */
IVREL_API int32_t LC_GetParaCount(LocalColumn *column) IVREL_NOEXCEPT;
/* The data type of the parameter sequence (normally DT_DOUBLE); 0 without
 * one, reported as LC_GetParaCount does.  Does not attach. */
IVREL_API DataType LC_GetParaDataType(LocalColumn *column) IVREL_NOEXCEPT;
/* The parameter values, owned by the column (valid until the parameters
 * change or the column goes).  A column of a representation other than 0
 * and 7 that has none is loaded first; an implicit one then derives them
 * from its raw values, each converted to double (AO_NO_VALUE
 * "generation_parameters for LocalColumn %s" without raw values,
 * AO_NOT_IMPLEMENTED "Generation parameters from datatype <%s>" for another
 * type).  NULL without parameters (AO_NO_SEQUENCE with the name when the
 * representation is neither 0 nor 7 and the debug level is above 1), with
 * AO_NO_VALUE "Generation_parameters of Localcolumn %s" for a parameter
 * sequence without values, with AO_EVENT when the load fails. */
IVREL_API void *LC_GetParaValue(LocalColumn *column) IVREL_NOEXCEPT;
/* A new value struct {data type, count, the column's parameter values}
 * (derived first as LC_GetParaValue does when the column has none or is not
 * loaded); the caller frees the struct, not the values.  NULL with
 * AO_NO_SEQUENCE without parameters, AO_NO_MEMORY when the struct cannot be
 * made. */
IVREL_API ValueStruct *LC_GetParaValueStruct(LocalColumn *column) IVREL_NOEXCEPT;
/* Sets the generation parameters to a copy of the count doubles.  Without a
 * parameter sequence one of DT_DOUBLE is made (nothing else changes: the
 * load state stays).  With one, its values are replaced; a count different
 * from its count clears the required-memory cache, the used-memory cache is
 * cleared, and given values mark a column not loaded as loaded and register
 * it with its root object's loaded columns.  Either way the expanded values
 * are dropped.  True; false with AO_EVENT when the sequence cannot be made
 * or set. */
IVREL_API ivbool LC_SetParaValue(LocalColumn *column, int32_t count, const double *values) IVREL_NOEXCEPT;
/* As LC_SetParaValue with the data type, count and values of the struct
 * (the trace lines "Create sequence for generation parameters for
 * localcolumn %s" or "Update sequence for generation parameters for
 * localcolumn %s" at debug level 1 and above).  NULL empties an existing parameter
 * sequence (count 0) and changes nothing when there is none; true then. */
IVREL_API ivbool LC_SetParaValueStruct(LocalColumn *column, const ValueStruct *value) IVREL_NOEXCEPT;
/* Text of the parameters (SEQ_StrPrint), owned by the parameter sequence;
 * derived first as LC_GetParaValueStruct does.  NULL with AO_NO_SEQUENCE
 * "Generation_paramters for localcolumn %s" when there are none. */
IVREL_API char *LC_StrPrintPara(LocalColumn *column) IVREL_NOEXCEPT;

/* ---- raw values --------------------------------------------------------- */

/* The data type of the raw value sequence; 0 with AO_NO_SEQUENCE (the
 * column's name) without one.  Does not attach. */
IVREL_API DataType LC_GetRawDataType(LocalColumn *column) IVREL_NOEXCEPT;
/* The raw values, owned by the column: values held in a foreign unit are
 * unloaded first (LC_CheckUnit), a column not loaded is loaded.  NULL with
 * AO_NO_SEQUENCE without a raw value sequence, AO_NO_VALUE "Localcolumn %s"
 * without values, AO_EVENT when the load fails. */
IVREL_API void *LC_GetRawValue(LocalColumn *column) IVREL_NOEXCEPT;
/* A new value struct {raw data type, count, the raw values}, checked and
 * loaded as LC_GetRawValue does; the caller frees the struct only.  NULL
 * with AO_NO_SEQUENCE, or AO_EVENT when the unit check or the load fails. */
IVREL_API ValueStruct *LC_GetRawValueStruct(LocalColumn *column) IVREL_NOEXCEPT;
/* Makes the sequence (NULL: none) the column's raw value sequence, with a
 * reference of the column's own (the caller keeps its reference); the old
 * one is given back, the expanded values and the used-memory cache are
 * dropped.  A sequence given marks a column not loaded as loaded and
 * registers it with its root object's loaded columns.  True. */
IVREL_API ivbool LC_SetRawValueSeq(LocalColumn *column, Sequence *sequence) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
