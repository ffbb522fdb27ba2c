/* Submatrices (kernel object type 1019): sets of local columns of equal
 * length under one measurement instance.
 *
 * The routines that take a submatrix report AO_NO_OBJECT for a missing
 * submatrix ("SubMat", or "Submatrix" where a routine says so) and
 * AO_WRONG_OBJECT for another kind ("expected: SM, input: <type>"), and then
 * return false, 0 or NULL; a column argument of another kind reports
 * "expected: LC, input: <type>", a missing one AO_NO_OBJECT "LocalColumn".
 * Routines that need the column collection and find none report
 * AO_NO_COLLECTION with the submatrix's name unless they say otherwise.
 *
 * Each column of the submatrix holds one reference to it and its column
 * collection one reference to each column: the submatrix is destroyed when
 * only its columns' references remain.  The routines that walk the columns
 * attach the collection (and, where they say so, every column) to the
 * calling thread and detach them afterwards. */
#ifndef IVREL_SUBMATRIX_H
#define IVREL_SUBMATRIX_H

#include "ivrel_base.h"
#include "ivrel_generic.h"
#include "ivrel_identifier.h"
#include "ivrel_object_list.h"
#include "ivrel_string_list.h"

IVREL_EXTERN_C_BEGIN

typedef struct SubMat SubMat;
struct ApplElem;
struct InstElem;

/* A new submatrix with one reference, the caller's, of the id, with a copy of
 * the name (or none) and an empty column collection (left detached).  NULL
 * when memory runs out: AO_NO_MEMORY, or AO_EVENT when the name or the
 * collection cannot be made. */
IVREL_API SubMat *SM_Create(uint32_t idLow, uint32_t idHigh, const char *name) IVREL_NOEXCEPT;
/* Gives back one reference; destroys the submatrix when only its columns'
 * references remain: every column leaves it, and what it holds is given back
 * (its column collection through releaseRefThread).  In multi-threaded mode,
 * once the delete thread runs, another thread hands the destruction to it.
 * True, also for a submatrix already being destroyed. */
IVREL_API ivbool SM_Delete(SubMat *submatrix) IVREL_NOEXCEPT;
/* Adds one reference; true. */
IVREL_API ivbool SM_IncreaseRef(SubMat *submatrix) IVREL_NOEXCEPT;

/* The submatrix's 64-bit id; 0 after a report. */
IVREL_API T_LONGLONG SM_GetId(SubMat *submatrix) IVREL_NOEXCEPT;
/* The id of the submatrix's own AoSubmatrix instance as stored.  While it
 * is 0: a submatrix with a measurement instance but no own instance first
 * gets one in the environment's element of base id 38
 * (SM_CreateVirtualInstElem); then the own instance's id is taken and kept.
 * 0 while still not known, and after a report. */
IVREL_API T_LONGLONG SM_GetUniqueId(SubMat *submatrix) IVREL_NOEXCEPT;
/* Stores the id of the own AoSubmatrix instance; true. */
IVREL_API ivbool SM_SetUniqueId(SubMat *submatrix, uint32_t idLow, uint32_t idHigh) IVREL_NOEXCEPT;
/* Whether the submatrix is a view's (state bit 0x40); false after a report
 * ("Submatrix"). */
IVREL_API ivbool SM_IsView(SubMat *submatrix) IVREL_NOEXCEPT;
/* Whether the submatrix is selected (state bit 0x20, set when it is made);
 * false after a report ("Submatrix"). */
IVREL_API ivbool SM_IsSelected(SubMat *submatrix) IVREL_NOEXCEPT;
/* Makes the instance (NULL: none) the submatrix's own AoSubmatrix instance:
 * the old one drops the submatrix from its back-references and is given
 * back; the new one is held with a reference and registers the submatrix
 * among its back-references (IE_AddReference), whose result is the result
 * (true for NULL and for the same instance again).  False after the report
 * of a bad argument. */
IVREL_API ivbool SM_SetVirtualInstElem(SubMat *submatrix, struct InstElem *instance) IVREL_NOEXCEPT;
/* The AoSubmatrix instance of the submatrix in `element`, found or made,
 * with a reference for the caller.  A held own instance that is not waiting
 * for deletion is returned as it is (one waiting is dropped).  Otherwise the
 * element (its selection state saved and restored, its user group switched
 * off meanwhile) is searched: a stored element by the unique id, or by the
 * submatrix name and reference to the measurement instance (the found id
 * becomes the unique id); a virtual element's pool by the unique id, or by
 * the exact name and the measurement id in the reference to AoMeasurement
 * (an instance id 0 is replaced by AE_GetVirtualIeId and given to the
 * instance).  When none is found a new instance is made with one attribute
 * per application attribute: "id" (DT_LONG, no value), "name" (the name; a
 * nameless submatrix takes its id, or with id 0 its 1-based position under
 * the measurement (IE_GetSubMatPos), which also becomes its id, printed
 * with "%ld"; one not among the measurement's submatrices gets no name and
 * keeps id 0), "number_of_rows" (the maximum
 * number of points), "Measurement"/"measurement" (the measurement id; on a
 * virtual element with unique id 0 the unique id becomes AE_GetVirtualIeId)
 * and plain attributes for the rest; it gets the unique id.  The instance
 * becomes the own instance (SM_SetVirtualInstElem) and takes the submatrix
 * as source object.  NULL with AO_EVENT when the instance cannot be made;
 * missing or wrong arguments as the other SM_ and AE_ functions. */
IVREL_API struct InstElem *SM_CreateVirtualInstElem(SubMat *submatrix, struct ApplElem *element) IVREL_NOEXCEPT;
/* Makes the instance (NULL: none) the submatrix's measurement instance,
 * held with a reference, and keeps its id; true (also for the same instance
 * again).  A missing submatrix is named "Submatrix". */
IVREL_API ivbool SM_SetInstElem(SubMat *submatrix, struct InstElem *instance) IVREL_NOEXCEPT;

struct LocalColumn;
/* share nonzero: the name's own text (valid while the submatrix keeps it); 0:
 * a new copy the caller frees.  NULL with AO_NO_NAME ("Submatrix") for a
 * nameless submatrix, AO_EVENT when the name is empty or cannot be copied. */
IVREL_API char *SM_GetName(SubMat *submatrix, ivbool share) IVREL_NOEXCEPT;
/* The number of points: the one set, else the maximum number of points.
 * While the measurement instance is being updated (IE_IsUpdating), a
 * submatrix whose own instance belongs to a stored (not virtual) element
 * drops it, fetches it again (SM_CreateVirtualInstElem) and takes its
 * "number_of_rows" value as the number of points.  0 with AO_NO_COLLECTION
 * when the submatrix has no column collection. */
IVREL_API int32_t SM_GetNumberOfPoints(SubMat *submatrix) IVREL_NOEXCEPT;
/* The maximum number of points: kept once known, else the largest count of
 * the explicit columns; when none has one, the submatrix is loaded
 * (SM_Load, with its reports when that fails) and the count of its first
 * explicit column taken.  0 while nothing tells the count.  An explicit
 * column without values, whose count is the submatrix's number of points,
 * counts 0 while the maximum is being determined, so a submatrix whose
 * explicit columns all lack values and cannot be loaded has 0 points. */
IVREL_API int32_t SM_GetMaxNumberOfPoints(SubMat *submatrix) IVREL_NOEXCEPT;
/* The measurement instance with a reference for the caller (without one,
 * the father of the own AoSubmatrix instance becomes it); NULL with the
 * information AO_NO_INSTELEM ("Submatrix: <name> with Id <unique id>") when
 * there is none. */
IVREL_API struct InstElem *SM_GetInstElem(SubMat *submatrix) IVREL_NOEXCEPT;
/* The id of the measurement instance (SM_GetInstElem, which keeps it);
 * 0 with AO_EVENT when there is none.  A missing submatrix is named
 * "SubMat", another kind "expected: SM, input: %d". */
IVREL_API T_LONGLONG SM_GetInstElemId(SubMat *submatrix) IVREL_NOEXCEPT;
/* Links every column of the submatrix to its measurement quantity.  While
 * a link of the submatrix runs (its linking bit), and for a submatrix
 * without column collection, true at once.  The measurement quantities of
 * the submatrix's measurement instance are listed (the first element of
 * base element 4 of its environment, selected by reference to the
 * measurement; its selection state put aside and restored); in their order
 * each becomes the measurement quantity (LC_SetMeasurementQty) of the
 * columns of exactly its name not matched yet.  Every other column is
 * linked on its own (LC_Link).  The result is that of the last of those
 * calls (true without any); false when the columns cannot be listed; false
 * also reports AO_EVENT.  A missing
 * submatrix is named "Submatrix". */
IVREL_API ivbool SM_Link(SubMat *submatrix) IVREL_NOEXCEPT;
/* Adds the column (byRef nonzero: with a reference; 0: a copy of it) and
 * makes the submatrix its submatrix.  Without a number of points an explicit
 * column sets it (and the maximum when 0) to its count; with one, an
 * explicit column of another nonzero count is refused: AO_WRONG_LENGTH
 * ("<column> at submatrix <name>"), AO_WRONG_NUMBER_IN_COLUMN (the name),
 * false.  Implicit and empty columns join whatever their count.  False with
 * AO_NO_COLLECTION or AO_EVENT when the column cannot join. */
IVREL_API ivbool SM_AddLocalColumn(SubMat *submatrix, struct LocalColumn *column, ivbool byRef) IVREL_NOEXCEPT;

/* ---- copy, print, name, ids ---- */

/* A new submatrix (one reference, the caller's, and one of each of its
 * columns) with the source's id, a copy of its name, a copy of every column
 * (LC_Copy; each copy made a column of the new submatrix and left detached),
 * its loaded and selected bits and its maximum number of points.  It has no
 * instances, views or cards.  Releasing the caller's reference destroys it.
 * NULL after AO_NO_MEMORY or AO_EVENT (a part that cannot be copied). */
IVREL_API SubMat *SM_Copy(SubMat *submatrix) IVREL_NOEXCEPT;
/* Writes the name and then the column collection (with every column's
 * print) to the trace; true, also without columns.  False after "SM_Print: No Object.\n", "SM_Print: Wrong
 * Object Type.\n" or, for a nameless submatrix, "SM_Print: No SM name.\n"
 * (each also traced), or when a print fails. */
IVREL_API ivbool SM_Print(SubMat *submatrix) IVREL_NOEXCEPT;
/* 0 when the name matches the key (mode 0 exact, bit 0x1 ignoring case, bit
 * 0x2 with wildcards), else nonzero.  A nameless submatrix matches a NULL key
 * and "*", and gives -999 with AO_NO_NAME ("Submatrix") for any other key.
 * -999 also on the object check ("Submatrix"; "Expected: SM, input:
 * <type>"). */
IVREL_API int32_t SM_CompareName(SubMat *submatrix, const char *key, int32_t mode) IVREL_NOEXCEPT;
/* Replaces the name by a copy of the text (NULL: the submatrix becomes
 * nameless); true.  False with AO_EVENT when the copy cannot be made (the
 * old name kept). */
IVREL_API ivbool SM_SetName(SubMat *submatrix, const char *name) IVREL_NOEXCEPT;
/* The low word of the id (AO_IdToInt4); 0 after a report. */
IVREL_API int32_t SM_GetIdLow(SubMat *submatrix) IVREL_NOEXCEPT;
/* Stores the id.  When the submatrix knows its own instance's id, the
 * instance of that id in every virtual element of base element
 * AoSubmatrix of the measurement's environment is renamed to the new id
 * (decimal text), since a virtual submatrix instance is named after the
 * submatrix id.  True; false only after the object check. */
IVREL_API ivbool SM_SetId(SubMat *submatrix, uint32_t idLow, uint32_t idHigh) IVREL_NOEXCEPT;
/* SM_SetId with the number zero-extended (Int4ToAO_Id); false with AO_EVENT
 * when that fails. */
IVREL_API ivbool SM_SetIdLow(SubMat *submatrix, int32_t id) IVREL_NOEXCEPT;
/* The low word of SM_GetUniqueId; 0 after a report. */
IVREL_API int32_t SM_GetUniqueIdLow(SubMat *submatrix) IVREL_NOEXCEPT;
/* SM_SetUniqueId with the number zero-extended; false with AO_EVENT when
 * that fails. */
IVREL_API ivbool SM_SetUniqueIdLow(SubMat *submatrix, int32_t id) IVREL_NOEXCEPT;

/* ---- cards ---- */

/* The word of the card of that exact name.  0 with AO_NO_CARD (the name)
 * when the submatrix has no such card, with AO_EVENT for a card without a
 * word.  A missing submatrix is named "Submatrix". */
IVREL_API intptr_t SM_GetCard(SubMat *submatrix, const char *name) IVREL_NOEXCEPT;
/* Stores the word under the name in the "smCardObj" collection (made by the
 * first card), replacing the word of a card of that exact name.  owned
 * nonzero: the word is a heap block (malloc) handed to the submatrix, which
 * frees it when the card gets another word or the submatrix is destroyed;
 * only blocks handed over as owned are ever freed.  True; false without a
 * report for a NULL name, with AO_EVENT when memory runs out (an owned block
 * then stays the caller's).  A missing submatrix is named "Submatrix". */
IVREL_API ivbool SM_SetCard(SubMat *submatrix, const char *name, intptr_t word, ivbool owned) IVREL_NOEXCEPT;

/* ---- columns ---- */

/* Takes out the first column whose name equals the column's name exactly
 * (a nameless member never matches); the result is that of the deletion.  A
 * nameless column: AO_NO_NAME ("Of the local column to remove from the
 * submatrix"), false.  No column of that name: AO_NO_LC_FOUND (the name),
 * true; no column collection: AO_NO_COLLECTION, true. */
IVREL_API ivbool SM_RemoveColumn(SubMat *submatrix, struct LocalColumn *column) IVREL_NOEXCEPT;
/* Replaces the column at the collection's cursor by the column (byRef
 * nonzero: with a reference; 0: a copy) and makes the submatrix its
 * submatrix; the old column leaves the submatrix.  The column's count must
 * equal the number of points: else AO_WRONG_NUMBER_IN_COLUMN (the name),
 * false.  AO_EVENT, false, when the column cannot take the place. */
IVREL_API ivbool SM_ModifyColumn(SubMat *submatrix, struct LocalColumn *column, ivbool byRef) IVREL_NOEXCEPT;
/* The column at the collection's cursor (every column attached to the
 * calling thread first): byRef nonzero with a reference for the caller, 0 a
 * new copy (LC_Copy).  NULL with AO_EVENT when there is none. */
IVREL_API struct LocalColumn *SM_GetColumn(SubMat *submatrix, ivbool byRef) IVREL_NOEXCEPT;
/* The first column whose LC_CompareName with the name in the mode gives 0:
 * byRef nonzero with a reference for the caller, 0 a new copy.  NULL without
 * a report when no column matches; AO_NO_LC_FOUND (the name) when the walk
 * met an empty slot or the copy failed. */
IVREL_API struct LocalColumn *SM_GetColumnByName(SubMat *submatrix, const char *name, int32_t mode,
                                                 ivbool byRef) IVREL_NOEXCEPT;
/* Cursor moves over the column collection (absolute index from 0, relative
 * step, first, last): the column moved to with a reference for the caller.
 * NULL with AO_EVENT when there is none (the cursor stays). */
IVREL_API struct LocalColumn *SM_MoveAbsolute(SubMat *submatrix, int32_t index) IVREL_NOEXCEPT;
IVREL_API struct LocalColumn *SM_MoveRelative(SubMat *submatrix, int32_t step) IVREL_NOEXCEPT;
IVREL_API struct LocalColumn *SM_MoveToTop(SubMat *submatrix) IVREL_NOEXCEPT;
IVREL_API struct LocalColumn *SM_MoveToBottom(SubMat *submatrix) IVREL_NOEXCEPT;
/* The number of columns (SM_GetLocalColumnCount is the same); 0 with
 * AO_NO_COLLECTION when there is no column collection. */
IVREL_API int32_t SM_GetCount(SubMat *submatrix) IVREL_NOEXCEPT;
IVREL_API int32_t SM_GetLocalColumnCount(SubMat *submatrix) IVREL_NOEXCEPT;
/* The number of explicit columns (implicit word 0). */
IVREL_API int32_t SM_GetExplicitLocalColumnCount(SubMat *submatrix) IVREL_NOEXCEPT;
/* The columns whose name matches the pattern with wildcards (NULL or "*":
 * all), in order, in a new object list the caller gives back with
 * ObjectListDelete, each with a reference for the caller; a list of count 0
 * when none matches.  No column collection: AO_NO_COLUMN ("Submatrix
 * <name>"), NULL; AO_EVENT, NULL, when the list cannot be made.  A missing
 * submatrix is named "Submatrix", another kind "Expected: SM, input:
 * <type>". */
IVREL_API ObjectList *SM_ListColumns(SubMat *submatrix, const char *pattern) IVREL_NOEXCEPT;
/* New copies of the names of the columns that match the pattern with
 * wildcards (NULL: all; a nameless column's name is ""), in order, in a new string list the caller gives back
 * with StringListDelete.  NULL without a report when none matches; with
 * AO_NO_COLUMN ("Submatrix <name>") when there is no column collection, with
 * AO_NO_MEMORY when memory runs out.  A missing submatrix is named
 * "Submatrix". */
IVREL_API StringList *SM_ListColumnNames(SubMat *submatrix, const char *pattern) IVREL_NOEXCEPT;
/* The columns whose independent word is nonzero, as SM_ListColumns gives
 * them (a list of count 0 when there is none).  A submatrix without columns
 * traces "No columns found for <measurement name> (<address>).\n" and gives
 * NULL with AO_EVENT; no column collection: AO_NO_COLUMN ("Submatrix
 * <name>"), NULL.  The object check as SM_ListColumns. */
IVREL_API ObjectList *SM_ListIndependentColumns(SubMat *submatrix) IVREL_NOEXCEPT;

/* ---- points, loading, memory, state ---- */

/* The first point of the access window; 0 with AO_NO_COLLECTION when there
 * is no column collection. */
IVREL_API int32_t SM_GetFirstPoint(SubMat *submatrix) IVREL_NOEXCEPT;
/* Stores the maximum number of points (the number of rows); true.  A missing
 * submatrix is named "Submatrix". */
IVREL_API ivbool SM_SetMaxNumberOfPoints(SubMat *submatrix, int32_t number) IVREL_NOEXCEPT;
/* The number of rows changed to `rows`: a loaded submatrix is unloaded;
 * every explicit loadable column is unloaded and left with `rows` values
 * without data, not loaded and loadable; the own instance's
 * "number_of_rows" becomes `rows`.  Number of points 0, maximum `rows`.
 * False with AO_EVENT when a step fails (the columns after a failed one are
 * left as they were).  A missing submatrix is named "Submatrix". */
IVREL_API ivbool SM_UpdateNumberOfPoints(SubMat *submatrix, int32_t rows) IVREL_NOEXCEPT;
/* Loads the values of all columns at once: room is made in the local-column
 * budget of the root object above the measurement instance (SM_GetInstElem)
 * for the whole submatrix (AC_CheckLocalColumnMemory), then the driver of
 * the measurement's element loads it (AE_LoadObject); the loaded bit is set.
 * False without a report when the submatrix is loaded already; true at once,
 * without asking the budget or the driver again, while a load of it runs.
 * False with AO_EVENT when there is no measurement instance (after
 * SM_GetInstElem's information), no element, environment, service or root,
 * no room is made or the driver fails.  A missing submatrix is named
 * "Submatrix". */
IVREL_API ivbool SM_Load(SubMat *submatrix) IVREL_NOEXCEPT;
/* Unloads every column (LC_UnLoad, which gives its memory back to the
 * budget, once), each held with a reference meanwhile, and clears the loaded
 * bit.  True when every column was unloaded (also without columns); false
 * when one was not (the others are unloaded still).  A missing submatrix is
 * named "Submatrix". */
IVREL_API ivbool SM_UnLoad(SubMat *submatrix) IVREL_NOEXCEPT;
/* The bytes the columns' values need loaded (sum of LC_GetRequiredMemory),
 * and the bytes they use now (sum of LC_GetUsedMemory); 0 without column
 * collection (no report).  A missing submatrix is named "Submatrix". */
IVREL_API int64_t SM_GetRequiredMemory(SubMat *submatrix) IVREL_NOEXCEPT;
IVREL_API int64_t SM_GetUsedMemory(SubMat *submatrix) IVREL_NOEXCEPT;
/* The stored values changed: a loaded submatrix loses its loaded bit and
 * every column is marked changed (LC_SetChanged: its values go and it leaves
 * the budget's list).  True for a submatrix that is not loaded, and when
 * every column was marked; false with AO_EVENT when one was not (the others
 * are marked still) or there are no columns, and when the columns cannot be
 * listed (memory runs out; the submatrix then stays loaded).  A missing
 * submatrix is named "Submatrix". */
IVREL_API ivbool SM_SetChanged(SubMat *submatrix) IVREL_NOEXCEPT;
/* Marks the own instance (IE_SetStored) and then every column (LC_SetStored)
 * stored (flag nonzero) or not, stopping at the first failure: false with
 * AO_EVENT. */
IVREL_API ivbool SM_SetStored(SubMat *submatrix, ivbool stored) IVREL_NOEXCEPT;

/* ---- elements of the columns ---- */

/* The data type (LC_GetDataType) of the column at that index (from 0) of
 * the collection; 0 with AO_EVENT when there is no such column. */
IVREL_API int32_t SM_GetDataTypeOfElement(SubMat *submatrix, int32_t columnIndex) IVREL_NOEXCEPT;
/* LC_GetElement, LC_GetElementStruct, LC_SetElement, LC_SetElementStruct and
 * LC_ModifyElement on the column at that index (from 0) at the point index;
 * their result (ownership as theirs).  NULL or false with AO_EVENT when there
 * is no such column or the column routine fails. */
IVREL_API void *SM_GetElement(SubMat *submatrix, int32_t columnIndex, int32_t pointIndex) IVREL_NOEXCEPT;
IVREL_API ValueStruct *SM_GetElementStruct(SubMat *submatrix, int32_t columnIndex, int32_t pointIndex) IVREL_NOEXCEPT;
IVREL_API ivbool SM_SetElement(SubMat *submatrix, int32_t columnIndex, int32_t pointIndex,
                               const void *value) IVREL_NOEXCEPT;
IVREL_API ivbool SM_SetElementStruct(SubMat *submatrix, int32_t columnIndex, int32_t pointIndex,
                                     const ValueStruct *value) IVREL_NOEXCEPT;
IVREL_API ivbool SM_ModifyElement(SubMat *submatrix, int32_t columnIndex, int32_t pointIndex,
                                  const void *value) IVREL_NOEXCEPT;

/* ---- views ---- */

/* SM_AddView: appends the view (a View) to the submatrix's view list
 * "usedInViews", made by the first call, with a reference that the view
 * counts among its own (it is destroyed when only such entries hold it).
 * True; a missing submatrix or view AO_NO_OBJECT ("SubMat" / "View"), a
 * wrong one AO_WRONG_OBJECT ("expected: SM, input: %d" / "expected: VI,
 * input: %d"), a list that cannot be made AO_NO_COLLECTION
 * with the submatrix's name, a failed append AO_EVENT: false.
 * SM_RemoveView: takes the first entry that is this very view out of the
 * list (held by the calling thread meanwhile), giving back its reference.
 * The deletion's result; false without a report when the view is not there,
 * false with AO_NO_COLLECTION (the submatrix's name) without a list;
 * missing: "Submatrix" / "View", wrong: "Expected: SM, input: %d" /
 * "Expected: VI, input: %d".
 * SM_ListViews: a new object list (ObjectListDelete) of the submatrix's
 * views in order, each with a reference for the caller; NULL without a
 * report when it has none, with AO_EVENT when the list cannot be made.
 * Missing: "Submatrix".
 * SM_SetIsView: sets (bit 0 of flag) or clears the view bit 0x40; true.
 * SM_GetViewReference: the submatrix that the view submatrix stands for,
 * with a reference for the caller.  NULL without a report for a submatrix
 * whose view bit is clear.  A submatrix with views: in the order of its
 * views, the reference object of the first view item whose view copy is
 * this very submatrix (NULL when none is).  One without views (one of a view
 * instance): the submatrix of its name (IE_GetSubMatByName, by reference,
 * with that routine's reports) under the instance that its measurement
 * instance stands for (IE_GetViewReference); NULL for a nameless submatrix,
 * one without measurement instance, or when there is none.  Missing: "local
 * column". */
IVREL_API ivbool SM_AddView(SubMat *submatrix, void *view) IVREL_NOEXCEPT;
IVREL_API ivbool SM_RemoveView(SubMat *submatrix, void *view) IVREL_NOEXCEPT;
IVREL_API ObjectList *SM_ListViews(SubMat *submatrix) IVREL_NOEXCEPT;
IVREL_API ivbool SM_SetIsView(SubMat *submatrix, int32_t flag) IVREL_NOEXCEPT;
IVREL_API SubMat *SM_GetViewReference(SubMat *submatrix) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
