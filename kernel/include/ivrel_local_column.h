/* Local columns (kernel object type 1016): one channel of a submatrix, the
 * values of one measurement quantity over the submatrix's points.
 *
 * The routines that take a column report AO_NO_OBJECT for a missing column
 * and AO_WRONG_OBJECT for another kind, and then return false, 0 or NULL. */
#ifndef IVREL_LOCAL_COLUMN_H
#define IVREL_LOCAL_COLUMN_H

#include "ivrel_base.h"
#include "ivrel_generic.h"
#include "ivrel_identifier.h"
#include "ivrel_object_list.h"
#include "ivrel_sequence.h"
#include "ivrel_stream.h"
#include "ivrel_string_list.h"

IVREL_EXTERN_C_BEGIN

typedef struct LocalColumn LocalColumn;
struct InstElem;
struct ApplElem;
struct SubMat;
struct Service;
struct Environment;

/* A new column with one reference, the caller's, a copy of the name (or
 * none), the data type and a Sequence of the count raw values (copied; none:
 * not loaded), attached to the creating thread.  NULL with AO_EVENT when
 * memory runs out or the Sequence cannot be made. */
IVREL_API LocalColumn *LC_Create(const char *name, int32_t dataType, int32_t count, const void *values) IVREL_NOEXCEPT;
/* Gives back one reference; destroys the column when only its internal
 * references remain, giving back what it holds.  In multi-threaded mode, once
 * the delete thread runs, another thread hands the destruction to it
 * (releaseRefThread).  True, also for a column already being destroyed. */
IVREL_API ivbool LC_Delete(LocalColumn *column) IVREL_NOEXCEPT;
/* Adds one reference; true.  A missing column is named "Local column". */
IVREL_API ivbool LC_IncreaseRef(LocalColumn *column) IVREL_NOEXCEPT;
/* A new column (one reference, the caller's, attached to the calling thread)
 * with the source's name, data type and raw values (the source is loaded on
 * demand; an unloaded source gives a copy without values), a clone of its
 * flags, its loaded bit, its submatrix (shared), independent and implicit
 * words and representation.  A loaded copy is registered with the memory
 * budget of the source's root object and stamped; a copy is never loadable.
 * Ids, quantity, unit, instances, views, cards, window, parameters,
 * expanded values and service are not copied.  The source is attached.  NULL
 * after AO_EVENT. */
IVREL_API LocalColumn *LC_Copy(LocalColumn *column) IVREL_NOEXCEPT;
/* Writes "LocalColumn Name = <name> from <first> to <points>" (or
 * "LocalColumn: no name from ..."), the quantity and unit ids when set, and
 * then the raw values to the trace; attaches.  The result of the raw values'
 * print; false with "LC_Print: No Object." / "LC_Print: Wrong Object Type."
 * traced, or AO_NO_MEMORY. */
IVREL_API ivbool LC_Print(LocalColumn *column) IVREL_NOEXCEPT;
/* 0 when the name matches the key (mode bit 0x2 wildcards, else bit 0x1
 * without regard to case, else exactly), nonzero otherwise.  A nameless column
 * matches a NULL key and "*"; another key gives -999 with AO_NO_NAME.  A NULL
 * key for a named column gives -999.  -999 after the object check (wrong
 * kind: "Expected: LC, input: %d"). */
IVREL_API int32_t LC_CompareName(LocalColumn *column, const char *key, int32_t mode) IVREL_NOEXCEPT;

/* ---- ids and name -------------------------------------------------------------------------- */

/* The id (of the column's AoLocalColumn instance); attaches.  0 after a
 * report (missing: "local column"). */
IVREL_API T_LONGLONG LC_GetId(LocalColumn *column) IVREL_NOEXCEPT;
/* The id as a 32-bit number (AO_IdToInt4); 0 after a report ("local
 * column"). */
IVREL_API int32_t LC_GetIdLow(LocalColumn *column) IVREL_NOEXCEPT;
/* The id as decimal text, cached and owned by the column (valid until the id
 * changes or the column goes); NULL with AO_EVENT when it cannot be made. */
IVREL_API char *LC_GetIdString(LocalColumn *column) IVREL_NOEXCEPT;
/* Stores the id and forgets the cached text; attaches; true. */
IVREL_API ivbool LC_SetId(LocalColumn *column, uint32_t idLow, uint32_t idHigh) IVREL_NOEXCEPT;
/* LC_SetId with the 32-bit number widened (Int4ToAO_Id); true; missing:
 * "Local column". */
IVREL_API ivbool LC_SetIdLow(LocalColumn *column, int32_t id) IVREL_NOEXCEPT;
/* Replaces the name by a copy of the given one (NULL: nameless); attaches.
 * True; false with AO_EVENT when the copy fails (the old name stays). */
IVREL_API ivbool LC_SetName(LocalColumn *column, const char *name) IVREL_NOEXCEPT;

/* Makes the instance (NULL: none) the AoLocalColumn instance that stands
 * for the column: the old one drops the column from its back-references
 * and is given back; the new one is held with a reference and registers
 * the column among its back-references (IE_AddReference), whose result is
 * the result (true for NULL and for the same instance again).  The column
 * is attached to the calling thread; the caller detaches it.  False after
 * the report of a bad column or instance ("expected: IE, input: %d"). */
IVREL_API ivbool LC_SetVirtualInstElem(LocalColumn *column, struct InstElem *instance) IVREL_NOEXCEPT;
/* Makes the instance (NULL: none) the column's AoMeasurementQuantity
 * instance, held and registered as LC_SetVirtualInstElem does, and keeps its
 * id; the unit id becomes the id its reference attribute to AoUnit (base
 * element 13) holds, the quantity id the one its reference attribute to
 * AoQuantity (11) holds, and without a unit id of its own the unit id of
 * that quantity instance (the reference's target).  Reference values of
 * type DT_LONG are read as signed 32-bit numbers and widened, DT_LONGLONG
 * values whole.  The column counts as linked (NULL clears that).  True;
 * false after the report of a bad argument.  The column is attached to the
 * calling thread; the caller detaches it. */
IVREL_API ivbool LC_SetMeasurementQty(LocalColumn *column, struct InstElem *instance) IVREL_NOEXCEPT;

/* The measurement instance of the column with a reference for the caller:
 * the father of its
 * measurement-quantity instance, else its submatrix's measurement instance
 * (SM_GetInstElem), else the father of the father of its own instance.
 * NULL with AO_EVENT when there is none. */
IVREL_API struct InstElem *LC_GetMeaInstElem(LocalColumn *column) IVREL_NOEXCEPT;

/* The column's own AoLocalColumn instance with a reference for the caller;
 * NULL without a report when there is none.  One waiting for deletion is
 * dropped (it drops the column from its back-references and the column its
 * reference) and NULL returned.  Attaches. */
IVREL_API struct InstElem *LC_GetAvailableVirtualInstElem(LocalColumn *column) IVREL_NOEXCEPT;
/* Finds or makes the column's own instance in the AoLocalColumn element
 * (base element 39) and returns it with a reference for the caller; the
 * column keeps it (with a reference and a back-reference) and is its source
 * object.  An own instance not waiting for deletion is returned at once; one
 * waiting is dropped first.  In a stored element the instance of the
 * column's id is taken, or, for a column without id, the one instance of
 * the column's name under its submatrix's instance (made or found in the
 * element's father, SM_CreateVirtualInstElem).  In a virtual element the
 * pooled instance of the column's id is taken, or, for a column without id,
 * the pooled instance of its name whose reference to AoSubmatrix holds the
 * submatrix's unique id (an instance without id gets a new virtual id, the
 * column too); an instance of its name whose reference is empty but whose
 * target carries the submatrix's name gives the column its id without
 * being taken.  The element's selection state is left as found.  Otherwise
 * a new instance is made with one attribute per application attribute,
 * filled by its base attribute (or base relation) name: "id" (DT_LONG, no
 * value), "name" (the column's name), "independent" (DT_SHORT),
 * "sequence_representation" (DT_LONG), "submatrix" (DT_LONG, the
 * submatrix's unique id; a column without id in a virtual element takes a
 * virtual id from it), "measurement_quantity" (DT_LONG, the id of
 * LC_GetMeasurementQty); "values" (the sequence code of the column's type,
 * the raw count, with the column's unit), "global_flag" (DT_SHORT) and
 * "flags" (a stream of 15 per raw value made first for a column that is not
 * loadable and has raw values but no flags) bound to the column
 * (IA_SetValueObject); "generation_parameters" (DS_DOUBLE, the raw count)
 * bound for an implicit column and for the raw representations (4, 5, 8 to
 * 11); any other attribute without value.  The instance gets the column's
 * id.  Attaches.  NULL after AO_EVENT when no instance can be made, or
 * after the report of a bad column or element ("Application element",
 * "expected: AE, input: %d"). */
IVREL_API struct InstElem *LC_CreateVirtualInstElem(LocalColumn *column, struct ApplElem *element) IVREL_NOEXCEPT;
/* Takes into the column what a client wrote into its AoLocalColumn
 * instance.  The instance must be of base element 39, else
 * AO_INVALID_BASETYPE ("expected 39 got %d") and false.  A column that is
 * not loaded is loaded first unless the instance is new (LC_Load).  Then,
 * while the steps succeed, each attribute not yet bound to this column is
 * taken and bound (IA_SetValueObject): "values" (a column without type of
 * its own takes the attribute's element type; the values in that type, or
 * none with count 0 without a defined value), "global_flag" (the value of a
 * defined one-value attribute, 0 for several values, 0xFFFF when
 * undefined), "flags" (a copy of the defined values; none without; an
 * undefined attribute drops the flags and stays unbound),
 * "generation_parameters" (the defined values, else none); then, bound or
 * not, "independent" (the defined 16-bit value, else 0) and
 * "sequence_representation" (the defined one-value code, else 0); and a
 * defined reference to AoMeasurementQuantity that names another quantity
 * than the column's makes its target the column's measurement quantity.
 * Attaches.  False after AO_EVENT when a step fails, or after the report of
 * a bad column or instance ("Instance element", "expected: IE, input:
 * %d"). */
IVREL_API ivbool LC_UpdateValuesFromInstElem(LocalColumn *column, struct InstElem *instance) IVREL_NOEXCEPT;
/* Links the column to its AoMeasurementQuantity instance, once: a linked
 * column answers true at once.  The environment's measurement element group
 * is attached with the column first (LC_AttachApplElems).  The target of the own
 * instance's reference to AoMeasurementQuantity (base element 4) is taken
 * first (LC_SetMeasurementQty).  Else the measurement instance is found:
 * through the submatrix (LC_GetMeaInstElem), or for a column without one
 * through the father of its own instance (the AoSubmatrix instance, whose
 * submatrix the column then takes) and that father's father; in the
 * measurement's environment a column with an id but no own instance takes
 * the instance of that id of the first stored element of base element 39;
 * then, in the first element of base element 4, the instance of the
 * remembered measurement-quantity id, else the instance selected by the
 * column's name (taken literally) under the measurement instance (the
 * element's selection state put aside for it and restored).  The column is
 * marked linked also when nothing was found (then AO_EVENT and false), so
 * the search is not repeated; true when the column has a measurement
 * quantity afterwards (one it held already counts). */
IVREL_API ivbool LC_Link(LocalColumn *column) IVREL_NOEXCEPT;
/* The measurement-quantity instance with a reference for the caller, linking
 * the column first when it is not linked (a link that finds none reports
 * AO_EVENT); NULL when there is none.  Attaches. */
IVREL_API struct InstElem *LC_GetMeasurementQty(LocalColumn *column) IVREL_NOEXCEPT;
/* The id of the measurement-quantity instance: while it is 0 and the column
 * is not linked, the column is linked first (one that finds none reports
 * AO_EVENT); while still 0, the id of the linked instance is taken and kept.
 * Attaches. */
IVREL_API T_LONGLONG LC_GetMeasurementQtyId(LocalColumn *column) IVREL_NOEXCEPT;
/* A new text (the caller frees it) with the name of the column's unit,
 * linking the column first when it is not linked (a failed link gives NULL).
 * With a measurement-quantity instance and a unit or quantity id, both ids
 * are read again from the quantity instance's references to AoQuantity (11)
 * and AoUnit (13).  With a unit id the name is that of the target of the
 * measurement quantity's AoUnit reference; without one, that of the target
 * of the AoUnit reference of its quantity (the target of the AoQuantity
 * reference).  An empty text when the column has neither id, no
 * measurement-quantity instance, or a reference has no target; NULL when the
 * instance that should hold the AoUnit reference has none (after the
 * lookup's report), or the copy cannot be made (AO_EVENT).  Attaches;
 * AO_NO_OBJECT names a missing column "local column". */
IVREL_API char *LC_GetUnitName(LocalColumn *column) IVREL_NOEXCEPT;

/* ---- loading and the memory budget ---------------------------------------------------------- */

/* Makes the raw values present; attaches.  True at once for a loaded column
 * (not restamped).  A view column (the first view of its list holds an item
 * for it over another local column, its source) takes its window from the
 * source: a source that is implicit or of texts, dates, byte strings or
 * blobs is loaded for it, any other serves only when loaded already.  By the
 * source's representation (LC_GetSequenceRepresentation, so determined now
 * when nobody asked for it yet) the source gives its raw values (explicit,
 * external component), its expanded values (implicit 1 to 3), or its raw
 * values together with a copy of its generation parameters for the column
 * (raw representations); any other code gives none.  The column gets its own
 * copy of its number of points from its first point (number of points 0:
 * its raw count; that 0 too: every point from the first), as far as the
 * source holds values, values of varying size as whole entries; a first
 * point beyond them leaves it empty after AO_OUT_OF_RANGE "First point %d
 * beyond the %d values of the source of local column %s".  An implicit view
 * column becomes explicit.  So loaded, the column is marked loaded and
 * registered with its root's budget: true.  A view column whose source
 * holds the values but whose window cannot be taken (AO_NO_MEMORY) is left
 * not loaded: false after that report and AO_EVENT.  A view column that
 * gets nothing from its source is loaded as any other.  True at once for a column whose
 * own instance is not stored yet (nothing to load; it stays not loaded).
 * Otherwise, with the loading bit set, the
 * environment's local-column elements are attached together, the root
 * object's budget makes room (AC_CheckLocalColumnMemory) and the driver is
 * asked through the element of the column's measurement instance
 * (AE_LoadObject) to fill the column through the value setters.  An implicit
 * column (representation 1 to 3) the driver left without raw values gets one
 * raw value per generation parameter in its raw type (else its data type,
 * else the measurement quantity's "datatype"): DT_SHORT, DT_BYTE and DT_LONG
 * truncated toward zero, DT_FLOAT narrowed, DT_DOUBLE as is; another type
 * reports AO_IMPLEMENTATION_PROBLEM "Unable to convert generation parameters
 * to datatype %s" per parameter.  Success marks the column loaded and
 * registers it with its root's budget.  False after the report of a missing
 * measurement instance (AO_EVENT), element (AO_NO_APPLELEM), environment
 * (AO_NO_ENVIRONMENT), service (AO_NO_SERVICE) or root object, of the
 * budget's refusal (AO_NO_MEMORY) or of the driver, followed by AO_EVENT
 * twice.  The loading bit is cleared in every case.  Missing column: "Local
 * column". */
IVREL_API ivbool LC_Load(LocalColumn *column) IVREL_NOEXCEPT;
/* Unloads a loaded, loadable column that is not being loaded; attaches.  The
 * expanded values alone go when there are any; else the raw values (the
 * count stays), the flags and the raw unit, and the column leaves the loaded
 * list of the root that holds it (its counted memory given back once) with
 * stamp 0 (the removal's result; false when the values cannot be dropped).  Values converted into
 * another unit are dropped in both cases.  A column being loaded is restamped
 * instead; any other column is left alone (true). */
IVREL_API ivbool LC_UnLoad(LocalColumn *column) IVREL_NOEXCEPT;
/* Hands a column's values to a reader that keeps them all, so that they are
 * read from the store once and held once.  A column that is not loaded (nor
 * being loaded: its next use loads it), no view column and not shown by a
 * view, not implicit, of a representation whose raw values are its values
 * (explicit, external component) is loaded (LC_Load, within its root's
 * budget); when
 * it then holds values of a fixed size (DT_SHORT, DT_FLOAT, DT_BOOLEAN,
 * DT_BYTE, DT_LONG, DT_DOUBLE, DT_LONGLONG, DT_COMPLEX, DT_DCOMPLEX) in its
 * own data type and unit, its raw buffer becomes the caller's: *values (a
 * malloc'ed block of *count values; the caller frees it), *flags its flag
 * stream (the caller's, ShortStreamDelete; NULL without one: every point
 * then has *flag, the global flag, 15 when unknown or mixed).  The column is
 * left as LC_UnLoad leaves it: not loaded, its raw count kept, without
 * flags, out of its root's loaded list with stamp 0, and loadable (its
 * values are the store's: a new number of rows of its submatrix reaches
 * it, and its next use loads them).  Any other column is
 * left as it is (one loaded here stays loaded): true with *values NULL, and
 * the caller reads it as usual.  Attaches.  False after the load's report
 * (*values NULL), with AO_BAD_PARAMETER "LC_TakeValues" for a missing
 * result pointer, and after the object check (missing: "Local column"). */
IVREL_API ivbool LC_TakeValues(LocalColumn *column, void **values, int32_t *count, ShortStream **flags,
                               uint16_t *flag) IVREL_NOEXCEPT;
/* The bytes the column will need when loaded, in 64 bits: (bytes per value
 * + 2) x the raw count (1 when the count is 0), the 2 being each point's flag.
 * Bytes per value: the size of one value of the raw type; for DT_STRING,
 * DT_DATE, DT_BYTESTR and DT_BLOB the decimal text of the service
 * information key "MAXSTRLEN", "MAXDATELEN", "MAXBYTESTRLEN" or "MAXBLOBLEN"
 * of the column's service, 254, 24, 254 or 254 when the service lacks it (the
 * default is then stored in the service as text; a failure to store reports
 * AO_EVENT and the default still counts) or the column has no service.
 * Cached until the count changes; attaches when computing.  0 with
 * AO_NO_SEQUENCE (the column's name); missing: "local column". */
IVREL_API int64_t LC_GetRequiredMemory(LocalColumn *column) IVREL_NOEXCEPT;
/* The bytes the loaded column holds, in 64 bits: raw values plus 2 per flag
 * (expanded values and generation parameters are not counted), cached until
 * the values or flags change.  0 with AO_NO_SEQUENCE; missing: "local
 * column". */
IVREL_API int64_t LC_GetUsedMemory(LocalColumn *column) IVREL_NOEXCEPT;
/* The first column's stamp minus the second's (the order of last use, oldest
 * first).  -999 after AO_NO_OBJECT ("LocalColumn"; the second: "LocalColumn
 * (CMP)") or AO_WRONG_OBJECT ("Expected: LC, input: %d"; the second:
 * "Expected: LC (cmp), input: %d"). */
IVREL_API int32_t LC_CompareTimestamp(LocalColumn *column, LocalColumn *other) IVREL_NOEXCEPT;
/* The last-use stamp; below 1 (not registered) also the warning
 * AO_NO_TIMESTAMP with the column's name. */
IVREL_API int32_t LC_GetTimestamp(LocalColumn *column) IVREL_NOEXCEPT;
/* Lowers the stamp by the amount; an amount not below the stamp sets it to 1,
 * warns AO_NO_TIMESTAMP and answers false. */
IVREL_API ivbool LC_SubtractTimestamp(LocalColumn *column, int32_t amount) IVREL_NOEXCEPT;
/* The loaded bit (missing: "local column"). */
IVREL_API ivbool LC_IsLoaded(LocalColumn *column) IVREL_NOEXCEPT;
/* Sets or clears the loaded bit; attaches.  Setting registers the column in
 * its root's loaded list and stamps it; clearing takes it out with stamp 0.
 * The same state again changes nothing.  True. */
IVREL_API ivbool LC_SetLoaded(LocalColumn *column, uint8_t flag) IVREL_NOEXCEPT;
/* The loadable bit: the driver can load the values again (missing: "local
 * column"). */
IVREL_API ivbool LC_IsLoadable(LocalColumn *column) IVREL_NOEXCEPT;
/* Sets (bit 0 of flag) or clears the loadable bit; attaches; true. */
IVREL_API ivbool LC_SetLoadable(LocalColumn *column, int32_t flag) IVREL_NOEXCEPT;
/* Marks the column's own instance stored or not (IE_SetStored) after the
 * driver stored the column; true without an own instance, false with
 * AO_EVENT when the instance refuses. */
IVREL_API ivbool LC_SetStored(LocalColumn *column, int32_t flag) IVREL_NOEXCEPT;
/* The stored values changed: a loaded column drops its values (the count
 * stays) and what was computed from them, is no longer loaded and leaves its
 * root's loaded list with stamp 0, so that the next read loads it again;
 * attaches.  True, also for a column that is not loaded; false with AO_EVENT
 * when the values cannot be dropped.  Missing: "Local column". */
IVREL_API ivbool LC_SetChanged(LocalColumn *column) IVREL_NOEXCEPT;
/* Attaches the local-column element group of the column's environment (found
 * through its own instance's element, else through its submatrix's
 * measurement instance) together with the column to the calling thread
 * (ENV_AttachLocalColumnApplElems).  A submatrix without measurement
 * instance: AO_EVENT; a column with neither own instance nor submatrix:
 * nothing.  Missing: "local column". */
IVREL_API void LC_AttachApplElems(LocalColumn *column) IVREL_NOEXCEPT;

/* share nonzero: the column's own text (valid while the column lives); 0: a
 * new copy the caller frees.  NULL with AO_NO_NAME for a column without name,
 * with AO_EVENT when the copy fails. */
IVREL_API char *LC_GetName(LocalColumn *column, ivbool share) IVREL_NOEXCEPT;

/* ---- plain fields ------------------------------------------------------------------------- */

/* The data type given at creation, or, when that is 0, the raw values' type.
 * 0 with AO_NO_SEQUENCE (the column's name) without raw sequence. */
IVREL_API int32_t LC_GetDataType(LocalColumn *column) IVREL_NOEXCEPT;
/* The static name of the raw values' type; NULL with AO_NO_SEQUENCE. */
IVREL_API const char *LC_GetDataTypeName(LocalColumn *column) IVREL_NOEXCEPT;
/* Sets the type of the raw value sequence (not the type given at creation);
 * attaches.  False with AO_NO_SEQUENCE, or AO_EVENT when the sequence refuses
 * the type. */
IVREL_API ivbool LC_SetDataType(LocalColumn *column, int32_t dataType) IVREL_NOEXCEPT;
/* The number of values: an implicit column's submatrix's number of points;
 * else the raw count.  A raw count of 0 in a submatrix of n > 0 points becomes
 * n (the raw sequence gets that count without values).  0 with
 * AO_NO_SEQUENCE. */
IVREL_API int32_t LC_GetCount(LocalColumn *column) IVREL_NOEXCEPT;
/* The count of the raw value sequence; attaches.  0 with AO_NO_SEQUENCE. */
IVREL_API int32_t LC_GetRawCount(LocalColumn *column) IVREL_NOEXCEPT;
/* The byte size of the raw values (SEQ_GetSize).  0 with AO_NO_SEQUENCE. */
IVREL_API int32_t LC_GetRawSize(LocalColumn *column) IVREL_NOEXCEPT;
/* The "independent" word as stored (0 or 1); attaches; missing: "local
 * column". */
IVREL_API int32_t LC_GetIndependent(LocalColumn *column) IVREL_NOEXCEPT;
/* Stores the "independent" word; attaches; true. */
IVREL_API ivbool LC_SetIndependent(LocalColumn *column, int32_t independent) IVREL_NOEXCEPT;
/* The id of the quantity (AoQuantity) of the measurement quantity, as stored
 * in the column, which is linked first when it is not (LC_Link); attaches.
 * 0 after a report ("local column"). */
IVREL_API T_LONGLONG LC_GetQuantityId(LocalColumn *column) IVREL_NOEXCEPT;
/* Writes the quantity id into the measurement quantity's attribute that
 * refers to AoQuantity (base element 11; IA_SetValue, as 32 bits for a
 * DT_LONG attribute) when the column has a measurement quantity, then stores
 * it in the column; attaches; true (a quantity without such an attribute
 * leaves the lookup's report).  A column that is not linked is linked first
 * (LC_Link) unless noLink is nonzero. */
IVREL_API ivbool LC_SetQuantityId(LocalColumn *column, uint32_t idLow, uint32_t idHigh, uint8_t noLink) IVREL_NOEXCEPT;
/* The id of the unit (AoUnit) of the measurement quantity, as stored in the
 * column, which is linked first when it is not (LC_Link); attaches.  0 after
 * a report ("local column"). */
IVREL_API T_LONGLONG LC_GetUnitId(LocalColumn *column) IVREL_NOEXCEPT;
/* An id of 0 or equal to the current one changes nothing; else the id is
 * stored, written into the measurement quantity's attribute that refers to
 * AoUnit (base element 13) as LC_SetQuantityId does, and the linked bit is
 * cleared; attaches; true.  A column that is not linked is linked first
 * unless noLink is nonzero, as for LC_SetQuantityId. */
IVREL_API ivbool LC_SetUnitId(LocalColumn *column, uint32_t idLow, uint32_t idHigh, uint8_t noLink) IVREL_NOEXCEPT;
/* The column's service with a reference for the caller: the one set, else
 * that of the own instance's environment, else that of the submatrix's
 * measurement; NULL when none ("local column" when the column is missing). */
IVREL_API struct Service *LC_GetService(LocalColumn *column) IVREL_NOEXCEPT;
/* The column takes over the caller's reference to the service (the old one is
 * given back); attaches; true ("Local column" when missing). */
IVREL_API ivbool LC_SetService(LocalColumn *column, struct Service *service) IVREL_NOEXCEPT;
/* The column's submatrix with a reference for the caller; NULL when it has
 * none.  A column without one takes, and keeps, the submatrix of its own
 * instance's father (an AoSubmatrix instance, IE_GetSubMatFromInstElem),
 * remembering its name when it has none; else, knowing a submatrix name and
 * its measurement quantity, the submatrix of that name under the quantity's
 * father (the measurement, IE_GetSubMatByName). */
IVREL_API struct SubMat *LC_GetSubMat(LocalColumn *column) IVREL_NOEXCEPT;
/* Makes the submatrix (held with a reference; NULL: none) the column's and
 * remembers its name; a loaded column is then registered with the memory
 * budget of its root object (room made first) and restamped; attaches;
 * true ("Local column" when missing). */
IVREL_API ivbool LC_SetSubMat(LocalColumn *column, struct SubMat *submatrix) IVREL_NOEXCEPT;
/* Sets (bit 0 of flag) or clears the linked bit; attaches; true. */
IVREL_API ivbool LC_SetLinked(LocalColumn *column, int32_t flag) IVREL_NOEXCEPT;
/* The word of the card of exactly that name; 0 with the warning AO_NO_CARD
 * (the name) when there is none, AO_EVENT for a card without word. */
IVREL_API intptr_t LC_GetCard(LocalColumn *column, const char *name) IVREL_NOEXCEPT;
/* Stores the word in the card of that name (made when new).  owned nonzero:
 * the word is a heap block the column frees when the card gets another word
 * or the column goes (only the words stored so; an owned block replaced by
 * another word is freed).  True; false for a NULL name (no report) or with
 * AO_EVENT ("Local Column" when the column is missing). */
IVREL_API ivbool LC_SetCard(LocalColumn *column, const char *name, intptr_t word, ivbool owned) IVREL_NOEXCEPT;

/* The thread that owns the column, 0 when free (or on a missing or wrong
 * object); the setter stores the id and answers true.  No lock of their own,
 * no attach (object ownership uses them). */
IVREL_API uint32_t LC_GetUsedByThread(LocalColumn *column) IVREL_NOEXCEPT;
IVREL_API ivbool LC_SetUsedByThread(LocalColumn *column, uint32_t threadId) IVREL_NOEXCEPT;

/* ---- values ------------------------------------------------------------------------------

 * The routines below attach the column to the calling thread (not
 * LC_CreateArray, LC_StrPrintFlag, LC_StrPrintValue); those that need the raw
 * value sequence report AO_NO_SEQUENCE (the column's name) without one.  To
 * restamp is to give a loaded column the next stamp of its root object's
 * clock.  Pointers handed out point into the column and are valid until the
 * column's values change.  Values stay in the column's own unit except
 * those LC_GetValueInUnit hands out. */

/* The values as callers see them: restamped, unit-checked, loaded on demand,
 * expanded for the representations that compute them.  NULL with AO_EVENT. */
IVREL_API void *LC_GetValue(LocalColumn *column) IVREL_NOEXCEPT;
/* A new value struct (the caller frees the struct only) of the values
 * LC_GetValue gives: the raw sequence's {type, count, values}, or for
 * computed representations the expanded sequence's; after a failed
 * expansion the raw type with count 0.  NULL after a report. */
IVREL_API ValueStruct *LC_GetValueStruct(LocalColumn *column) IVREL_NOEXCEPT;
/* The values of LC_GetValue converted into the unit through the
 * environment's unit conversion, in a buffer the column keeps beside its own
 * values: owned by the column, replaced by the next conversion, dropped when
 * the values change or are unloaded.  The column's values stay in its unit.
 * Values already in that unit are the column's own.  When the values cannot
 * be expanded, the raw values unconverted.  NULL after a report. */
IVREL_API void *LC_GetValueInUnit(LocalColumn *column, uint32_t unitLow, uint32_t unitHigh,
                                  struct Environment *environment) IVREL_NOEXCEPT;
/* Element index of the buffer the last LC_GetValueInUnit filled (SEQ_GetElement
 * of it: owned by the column until the next conversion or change of values).
 * Without such a buffer, element index of the values LC_GetValueInUnit hands
 * out unconverted (the expanded values of a computed representation, else the
 * raw ones), the column loaded first (failure: AO_EVENT, NULL).  NULL with
 * AO_NO_SEQUENCE and the column's name without a raw value sequence,
 * AO_OUT_OF_RANGE for an index outside the values. */
IVREL_API void *LC_GetValueInUnitElement(LocalColumn *column, int32_t index) IVREL_NOEXCEPT;
/* The raw buffer itself: no load, no expansion, no restamp.  NULL with
 * AO_EVENT without one. */
IVREL_API void *LC_GetValuePtr(LocalColumn *column) IVREL_NOEXCEPT;
/* Copies count raw values (NULL: the values are dropped, the count kept);
 * given values mark the column loaded and register it with the memory budget.
 * True; false with AO_EVENT. */
IVREL_API ivbool LC_SetValue(LocalColumn *column, int32_t count, const void *values) IVREL_NOEXCEPT;
/* The raw sequence takes over the buffer (size bytes, malloc'ed; count = size
 * / element size); then as LC_SetValue. */
IVREL_API ivbool LC_SetValuePtr(LocalColumn *column, int32_t size, void *buffer) IVREL_NOEXCEPT;
/* The raw buffer handed over to the caller, who frees it with free(): the
 * column keeps its count without values, as LC_SetValue with NULL leaves it.
 * *size receives the bytes of the values in it (0 for none).  NULL (*size 0)
 * when the column holds no raw buffer (none was set, or its values are
 * texts), with AO_EVENT without a raw sequence.  Allocates nothing: a writer
 * that lends a buffer of its own with LC_SetValuePtr takes it back to use it
 * again. */
IVREL_API void *LC_TakeValuePtr(LocalColumn *column, size_t *size) IVREL_NOEXCEPT;
/* As LC_SetValue from a struct (its type becomes the raw type); NULL drops
 * the values (count 0), clears the memory caches and leaves the column not
 * loaded. */
IVREL_API ivbool LC_SetValueStruct(LocalColumn *column, const ValueStruct *value) IVREL_NOEXCEPT;
/* Replaces the raw values by a zeroed array (empty texts) of the current
 * count; false with AO_EVENT for a count below 1. */
IVREL_API ivbool LC_CreateArray(LocalColumn *column) IVREL_NOEXCEPT;
/* The raw values become copies of the texts (type DT_STRING unless DT_DATE)
 * and their count the list's; marks the column loaded without registering it
 * in the root object's loaded list, without restamping.  False without a list
 * (no report), or with AO_EVENT when the texts cannot be copied (the values
 * stay). */
IVREL_API ivbool LC_SetStringList(LocalColumn *column, const StringList *list) IVREL_NOEXCEPT;

/* Element index (SEQ_GetElement: a pointer into the values, the text for
 * texts, a new record the caller frees for byte strings and blobs): of the
 * expanded values for an implicit column of a computed representation
 * (expanded first), else of the raw values; loads on demand; restamps.  An
 * index outside 0 .. count - 1 of the values read is refused
 * (AO_OUT_OF_RANGE "index <index> max <count>"), as is a sequence without values
 * (AO_NO_VALUE); NULL then, and after two AO_EVENT for a failed load,
 * AO_NO_SEQUENCE with the column's name without raw values, AO_EVENT when
 * the expansion gives no values. */
IVREL_API void *LC_GetElement(LocalColumn *column, int32_t index) IVREL_NOEXCEPT;
/* As LC_GetElement, as a new struct {type, 1, pointer} (SEQ_GetElementStruct:
 * the caller frees the struct, and for byte strings and blobs the record it
 * points at). */
IVREL_API ValueStruct *LC_GetElementStruct(LocalColumn *column, int32_t index) IVREL_NOEXCEPT;
/* Stores a copy of the value at index of the raw values; marks the column
 * loaded and registers it; restamps. */
IVREL_API ivbool LC_SetElement(LocalColumn *column, int32_t index, const void *value) IVREL_NOEXCEPT;
/* Copies the struct's values into the raw values from index on; marks the
 * column loaded without registering; restamps. */
IVREL_API ivbool LC_SetElementStruct(LocalColumn *column, int32_t index, const ValueStruct *value) IVREL_NOEXCEPT;
/* Overwrites one numeric raw element in place (SEQ_ModifyElement); restamps. */
IVREL_API ivbool LC_ModifyElement(LocalColumn *column, int32_t index, const void *value) IVREL_NOEXCEPT;
/* The first raw element at or after start equal to the value: its index in
 * *found (the count when none) and in the raw cursor; false with AO_EVENT when
 * none matches. */
IVREL_API ivbool LC_FindElement(LocalColumn *column, int32_t start, const void *value, int32_t *found) IVREL_NOEXCEPT;
/* The text of the current element of the moved sequence (the expanded values
 * for computed representations, else the raw ones); restamps. */
IVREL_API char *LC_GetCurrent(LocalColumn *column) IVREL_NOEXCEPT;
/* The text of the raw sequence's current element; restamps. */
IVREL_API char *LC_GetCurrentRaw(LocalColumn *column) IVREL_NOEXCEPT;
/* Cursor moves of the moved sequence (see LC_GetCurrent), or of the raw one
 * (...Raw); the text of the new current element, NULL with AO_OUT_OF_RANGE
 * "index %ld max %ld" (or AO_NO_SEQUENCE and AO_EVENT when nothing can be
 * expanded).  The last word is not read. */
IVREL_API char *LC_MoveAbsolute(LocalColumn *column, int32_t index, int32_t unused) IVREL_NOEXCEPT;
IVREL_API char *LC_MoveRelative(LocalColumn *column, int32_t offset, int32_t unused) IVREL_NOEXCEPT;
IVREL_API char *LC_MoveToTop(LocalColumn *column, int32_t unused) IVREL_NOEXCEPT;
IVREL_API char *LC_MoveToBottom(LocalColumn *column, int32_t unused) IVREL_NOEXCEPT;
IVREL_API char *LC_MoveAbsoluteRaw(LocalColumn *column, int32_t index, int32_t unused) IVREL_NOEXCEPT;
IVREL_API char *LC_MoveRelativeRaw(LocalColumn *column, int32_t offset, int32_t unused) IVREL_NOEXCEPT;
IVREL_API char *LC_MoveToTopRaw(LocalColumn *column, int32_t unused) IVREL_NOEXCEPT;
IVREL_API char *LC_MoveToBottomRaw(LocalColumn *column, int32_t unused) IVREL_NOEXCEPT;
/* Calls the routine for the raw elements first to end - 1 (end 0 or beyond
 * the count: the count), with the context; true; false on any failure. */
IVREL_API ivbool LC_Loop(LocalColumn *column, SeqLoopFunc routine, void *context, int32_t first,
                         int32_t end) IVREL_NOEXCEPT;
/* Sorts numeric raw values in place with the comparison; cursor 0; false on
 * any failure (texts: AO_NOT_IMPLEMENTED). */
IVREL_API ivbool LC_Sort(LocalColumn *column, SeqCompareFunc compare) IVREL_NOEXCEPT;

/* The raw sequence's own print format and items per line; NULL with AO_EVENT
 * when it has none. */
IVREL_API char *LC_GetFormat(LocalColumn *column, int32_t *itemsPerLine) IVREL_NOEXCEPT;
/* Replaces the raw sequence's print format (NULL clears it). */
IVREL_API ivbool LC_SetFormat(LocalColumn *column, const char *format, int32_t itemsPerLine) IVREL_NOEXCEPT;
/* The text of all raw values (owned by the raw sequence); loads on demand;
 * restamps.  Missing column: "AO_LocalColumn". */
IVREL_API char *LC_StrPrintValue(LocalColumn *column) IVREL_NOEXCEPT;
/* The flags as text, owned by the column until the next call: "NULL" without
 * flags, "15" for an empty stream, else "%d" joined by ", " with a line feed
 * before every tenth.  Loads on demand.  Missing column: "AO_LocalColumn". */
IVREL_API char *LC_StrPrintFlag(LocalColumn *column) IVREL_NOEXCEPT;

/* ---- flags --------------------------------------------------------------------------------- */

/* The flag stream (owned by the column), made from the global flag when
 * there is none (an unknown global flag becomes 15); loads on demand.  A
 * stream read while the global flag is unknown makes it the flag all points
 * share, mixed (0xFFFF) only when they differ.  NULL with AO_EVENT when the
 * flags are mixed without a stream. */
IVREL_API ShortStream *LC_GetFlags(LocalColumn *column) IVREL_NOEXCEPT;
/* Flag index: without stream the global flag (15 when it is unknown or
 * mixed); a one-flag stream's flag for every index; beyond the stream the
 * last flag of an implicit column, else 0 with AO_OUT_OF_RANGE "Index = %ld
 * Max %ld".  Loads on demand. */
IVREL_API int16_t LC_GetFlagElement(LocalColumn *column, int32_t index) IVREL_NOEXCEPT;
/* Replaces the flags by a clone of the stream (NULL or empty: none); the
 * global flag becomes unknown unless mixed.  The column's own stream is kept
 * (AO_IS_SAME_POINTER).  True; false with AO_EVENT. */
IVREL_API ivbool LC_SetFlags(LocalColumn *column, const ShortStream *flags) IVREL_NOEXCEPT;
/* The flag of all points (computed when unknown): 0xFFFF when they differ,
 * 15 without flags.  0xFFFE after a report. */
IVREL_API uint16_t LC_GetGlobalFlag(LocalColumn *column) IVREL_NOEXCEPT;
/* The address of the global flag word (computed first when unknown); NULL
 * when the flags are mixed, or after a report. */
IVREL_API uint16_t *LC_GetGlobalFlagPtr(LocalColumn *column) IVREL_NOEXCEPT;
/* Stores the flag word unchanged; restamps; true. */
IVREL_API ivbool LC_SetGlobalFlag(LocalColumn *column, uint16_t flag) IVREL_NOEXCEPT;

/* ---- views and the access window ------------------------------------------------------------ */

/* Views of the column.
 * LC_AddView: appends the view (a View) to the column's view list
 * "usedInViews", made by the first call, with a reference that the view
 * counts among its own (it is destroyed when only such entries hold it);
 * attaches.  True; a missing column or view AO_NO_OBJECT ("LocalColumn" /
 * "View"), another kind than a view AO_WRONG_OBJECT "expected: VI, input:
 * %d", a list that cannot be made AO_NO_COLLECTION with the column's name, a
 * failed append AO_EVENT: false.
 * LC_RemoveView: takes the first entry that is this very view out of the
 * list (held by the calling thread meanwhile), giving back its reference;
 * attaches.  The deletion's result; false without a report when the view is
 * not there, false with AO_NO_COLLECTION (the column's name) without a list;
 * missing: "Local column" / "View", wrong: "Expected: LC, input: %d" /
 * "Expected: VI, input: %d".
 * LC_ListViews: a new object list (ObjectListDelete) of the column's views
 * in order, each with a reference for the caller; NULL without a report when
 * the column has none, with AO_EVENT when the list cannot be made; attaches.
 * Missing: "Local column".
 * LC_IsView: the view bit (set on the value-less copies of view items); 0
 * after a report (missing: "Submatrix").
 * LC_SetIsView: sets (bit 0 of flag) or clears the view bit; true.
 * LC_GetViewReference: the column that the view column stands for, with a
 * reference for the caller.  NULL without a report for a column whose view
 * bit is clear.  A column with views: in the order of its views, the
 * reference object of the first view item whose view copy is this very
 * column (NULL when none is).  A column without views (one of a view
 * submatrix): the column of exactly its name (SM_GetColumnByName, by
 * reference) in the submatrix that its submatrix stands for
 * (SM_GetViewReference); NULL when there is none.  Missing: "local
 * column".  NULL does not tell "none" from a lookup that failed (views or
 * columns that could not be listed): LC_FindViewReference
 * (ivrel_view_reference.h) does. */
IVREL_API ivbool LC_AddView(LocalColumn *column, void *view) IVREL_NOEXCEPT;
IVREL_API ivbool LC_RemoveView(LocalColumn *column, void *view) IVREL_NOEXCEPT;
IVREL_API ObjectList *LC_ListViews(LocalColumn *column) IVREL_NOEXCEPT;
IVREL_API ivbool LC_IsView(LocalColumn *column) IVREL_NOEXCEPT;
IVREL_API ivbool LC_SetIsView(LocalColumn *column, int32_t flag) IVREL_NOEXCEPT;
IVREL_API LocalColumn *LC_GetViewReference(LocalColumn *column) IVREL_NOEXCEPT;

/* The access window (set through SetAccess, ivrel_access_window.h); both
 * attach.  LC_GetFirstPoint: the window's first point.  LC_GetNumberOfPoints:
 * its number of points, or the raw count when that is 0 (all points).  0
 * with AO_NO_COLLECTION (the column's name) for a column without raw value
 * sequence. */
IVREL_API int32_t LC_GetFirstPoint(LocalColumn *column) IVREL_NOEXCEPT;
IVREL_API int32_t LC_GetNumberOfPoints(LocalColumn *column) IVREL_NOEXCEPT;

/* Writes the points of a view column back into the column it shows (the
 * target), by mode: 1 removes the window's points (its number of points from
 * its first point on, as far as the target reaches), 2 inserts the view
 * column's points before the target's point at the first point, 8
 * overwrites the target's points from the first point on with them (the
 * target grows when they reach past its end).  The window is the view
 * column's (LC_GetFirstPoint, LC_GetNumberOfPoints); its points are those
 * the view column holds of it (LC_GetRawValue, which loads them), never more.
 * Texts (DT_STRING, DT_DATE) are merged text by text, byte strings
 * (DT_BYTESTR) entry by entry; DT_SHORT, DT_FLOAT,
 * DT_BYTE, DT_LONG, DT_DOUBLE, DT_COMPLEX and DT_DCOMPLEX element by element.
 * The new values become the target's raw values, which marks the target
 * loaded (as LC_SetValue does); a target left without points gets count 0
 * and no values.  Attaches both.  An implicit target needs nothing: true.
 * True; false, with the target unchanged, after:
 * AO_NO_OBJECT "LocalColumn" for a missing column; AO_WRONG_OBJECT
 * ("expected: LC, input: %d" for the target, "expected: lc, input: %d" for
 * the view column); AO_NO_SEQUENCE (the target's name) for a target without
 * raw value sequence; AO_EVENT when the target's values cannot be had
 * (loaded on demand) or modes 2 and 8 find no view values (also for a view
 * column without any point); AO_INVALID_DATATYPE
 * "different datatype, lcObj = %d viLCObj = %d" (the target's and the view
 * column's data types, or raw data types) when they differ;
 * AO_UNSUPPORTED_MODE "mode = %d" for another mode; AO_NOT_IMPLEMENTED
 * "Datatype %s for update values of localcolumn" for another type;
 * AO_OUT_OF_RANGE "First point %d beyond the %d values of local column %s"
 * for a negative first point, and in modes 2 and 8 for one past the target's
 * end (mode 1 removes nothing there), and AO_OUT_OF_RANGE "LC_ApplyView"
 * when the merged values would not fit 2 GiB or 2^31 points; AO_NO_MEMORY. */
IVREL_API ivbool LC_ApplyView(LocalColumn *target, LocalColumn *viewColumn, int32_t mode) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
