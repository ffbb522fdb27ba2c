/* Name iterators: API objects that walk through a list the API has built and
 * hand out copies of its entries, one at a time or in blocks.
 *
 *   NameIterator             names of a string list
 *   NameValueIterator        the NameValue elements of a name-value stream
 *   NameValueUnitIdIterator  the elements of a kernel Sequence, each as a
 *                            NameValueUnitId of one attribute and unit id
 *   NameValueUnitIterator    the NameValueUnit records of a pointer stream
 *
 * Each iterator is an object with the common object header (type codes
 * OBJ_API_NAMEITERATOR ... OBJ_API_NAMEVALUEUNITITERATOR), so releaseRef and
 * increaseRef work on it; a new iterator has one reference, its creator's.
 * It owns the data it walks through (the NameValueUnitIdIterator holds one
 * reference of its Sequence; the rest iterator of a query result may get its
 * Sequence from the store on its first GetCount, NextOne, NextN or copy, see
 * ApplElemAccess_GetInstances) and a position: the number of entries handed
 * out, 0 after creation and after Reset, never beyond the count.  Every entry
 * it hands out is a new copy that belongs to the caller and owns its storage:
 * it stays valid after the iterator, and the data it came from, are gone.
 * Texts are freed with free(), string lists with StringListDelete, records
 * with their Delete, object lists with ObjectListDelete (which gives back
 * each entry's reference).
 *
 * Every routine first checks its iterator: a missing one reports
 * AO_NO_OBJECT with the iterator's name ("NameIterator", ...), another object
 * AO_WRONG_OBJECT with "expected: NameIterator, input: <type code>" (and
 * likewise for the others); the routine then gives NULL, 0 or false.
 *
 * NextN hands out n entries, or the rest when fewer are left.  Memory that
 * runs out for a result reports AO_NO_MEMORY (a failed copy of a record
 * AO_EVENT after the copy's own report): nothing is handed out and the
 * position stays, except in NameIterator_NextOne, which gives NULL and still
 * moves on.
 *
 * Destroy frees the data but not the object: afterwards NextOne and NextN
 * hand out nothing (an empty list where NextN gives one at the end), GetCount
 * gives 0 (NameValueUnitIterator: still the old count) and Reset still works.
 * The last Delete frees the data as Destroy does and then the object.
 *
 * The header's copy operation of NameIterator, NameValueIterator and
 * NameValueUnitIterator gives a new empty iterator and reports
 * AO_NOT_IMPLEMENTED; that of NameValueUnitIdIterator a full copy (its own
 * copy of the Sequence, the same position).  The header's print operation
 * writes "NameIterator (<address>)" and the like to the trace.
 *
 * Trace: GetCount, Reset and Destroy write their entry line above trace level
 * 2 and the iterator above 4, NextOne and NextN both above 6; result lines
 * follow from level 4 on (NextOne and NextN from 7 on), with the entries
 * handed out.
 *
 * Reference counts change atomically; position and data are not locked: an
 * iterator is used by one thread at a time. */
#ifndef VARNEK_NAME_ITERATOR_H
#define VARNEK_NAME_ITERATOR_H

#include "ivrel_identifier.h"
#include "ivrel_object_list.h"
#include "ivrel_sequence.h"
#include "ivrel_stream.h"
#include "ivrel_string_list.h"
#include "varnek_base.h"
#include "varnek_name_value.h"

IVREL_EXTERN_C_BEGIN

typedef struct NameIterator NameIterator;
typedef struct NameValueIterator NameValueIterator;
typedef struct NameValueUnitIdIterator NameValueUnitIdIterator;
typedef struct NameValueUnitIterator NameValueUnitIterator;

/* ---- NameIterator ---------------------------------------------------------- */

/* New iterator over the list, which it takes over (no copy; the caller no
 * longer frees it); NULL gives an iterator without data.  NULL with
 * AO_NO_MEMORY (the list then stays the caller's). */
VARNEK_API NameIterator *NameIterator_Create(StringList *list) VARNEK_NOEXCEPT;
/* The number of names of the list (not the number left); 0 without a list. */
VARNEK_API int32_t NameIterator_GetCount(NameIterator *it) VARNEK_NOEXCEPT;
/* A new copy of the name at the position (an empty entry gives ""), and the
 * position moves on by one; NULL without a list or at the end.  A copy that
 * fails reports AO_NO_MEMORY, gives NULL and the position still moves on. */
VARNEK_API char *NameIterator_NextOne(NameIterator *it) VARNEK_NOEXCEPT;
/* A new string list of copies of the next n names (the rest when fewer are
 * left), and the position moves past them.  NULL, the position unchanged,
 * without a list, at the end, or for n below 1. */
VARNEK_API StringList *NameIterator_NextN(NameIterator *it, int32_t n) VARNEK_NOEXCEPT;
/* Position 0; true. */
VARNEK_API ivbool NameIterator_Reset(NameIterator *it) VARNEK_NOEXCEPT;
/* Deletes the list (StringListDelete); true. */
VARNEK_API ivbool NameIterator_Destroy(NameIterator *it) VARNEK_NOEXCEPT;
/* Gives back one reference; the last frees the list and the object.  True.
 * The iterator's delete operation. */
VARNEK_API ivbool NameIterator_Delete(NameIterator *it) VARNEK_NOEXCEPT;
/* Adds one reference; true. */
VARNEK_API ivbool NameIterator_IncreaseRef(NameIterator *it) VARNEK_NOEXCEPT;

/* ---- NameValueIterator ------------------------------------------------------- */

/* New iterator over the stream, which it takes over with the names and value
 * references of its elements (the caller no longer frees any of them); NULL
 * gives an iterator without data.  NULL with AO_NO_MEMORY (the stream then
 * stays the caller's). */
VARNEK_API NameValueIterator *NameValueIterator_Create(NameValueStream *stream) VARNEK_NOEXCEPT;
/* The number of elements of the stream; 0 without one. */
VARNEK_API int32_t NameValueIterator_GetCount(NameValueIterator *it) VARNEK_NOEXCEPT;
/* A new NameValue (NameValue_Copy of the element at the position: its own
 * name and value), and the position moves on; NULL without a stream or at
 * the end. */
VARNEK_API NameValue *NameValueIterator_NextOne(NameValueIterator *it) VARNEK_NOEXCEPT;
/* A new object list of NameValue copies of the next n elements (the rest
 * when fewer are left), each with one reference; NULL without a stream, at
 * the end or for n below 1. */
VARNEK_API ObjectList *NameValueIterator_NextN(NameValueIterator *it, int32_t n) VARNEK_NOEXCEPT;
/* Position 0; true. */
VARNEK_API ivbool NameValueIterator_Reset(NameValueIterator *it) VARNEK_NOEXCEPT;
/* Frees the names and values of the elements (NameValueStreamFreeFields),
 * then the stream; true. */
VARNEK_API ivbool NameValueIterator_Destroy(NameValueIterator *it) VARNEK_NOEXCEPT;
/* Gives back one reference; the last frees the data and the object.  True.
 * The iterator's delete operation. */
VARNEK_API ivbool NameValueIterator_Delete(NameValueIterator *it) VARNEK_NOEXCEPT;
/* Adds one reference; true. */
VARNEK_API ivbool NameValueIterator_IncreaseRef(NameValueIterator *it) VARNEK_NOEXCEPT;

/* ---- NameValueUnitIdIterator --------------------------------------------------- */

/* New iterator over the elements of the Sequence, named by a copy of the
 * attribute name (NULL gives "") and carrying a copy of the unit id (NULL
 * gives 0); the iterator adds one reference to the Sequence, which stays the
 * caller's too.  NULL gives an iterator without data.  NULL with AO_NO_MEMORY
 * (no reference taken). */
VARNEK_API NameValueUnitIdIterator *NameValueUnitIdIterator_Create(const char *attributeName, Sequence *sequence,
                                                                   const T_LONGLONG *unitId) VARNEK_NOEXCEPT;
/* The number of elements of the Sequence (SEQ_GetCount); 0 without one. */
VARNEK_API int32_t NameValueUnitIdIterator_GetCount(NameValueUnitIdIterator *it) VARNEK_NOEXCEPT;
/* A new NameValueUnitId of the attribute name, the unit id and the element at
 * the position as a value of the Sequence's data type, length 1 and value
 * flags 15; the position moves on.  The value owns a copy of what the element
 * holds (texts, byte strings, blob parts).  An element that the Sequence
 * cannot give makes a value without data.  NULL at the end, and, with the
 * Sequence's AO_NO_OBJECT ("Sequence"), when the iterator has none. */
VARNEK_API NameValueUnitId *NameValueUnitIdIterator_NextOne(NameValueUnitIdIterator *it) VARNEK_NOEXCEPT;
/* A new object list of such records for the next n elements (the rest when
 * fewer are left), each with one reference; at the end, for n below 1 and
 * without a Sequence (after its AO_NO_OBJECT) a list of count 0. */
VARNEK_API ObjectList *NameValueUnitIdIterator_NextN(NameValueUnitIdIterator *it, int32_t n) VARNEK_NOEXCEPT;
/* Position 0; true. */
VARNEK_API ivbool NameValueUnitIdIterator_Reset(NameValueUnitIdIterator *it) VARNEK_NOEXCEPT;
/* Frees the attribute name and gives back the reference of the Sequence;
 * true. */
VARNEK_API ivbool NameValueUnitIdIterator_Destroy(NameValueUnitIdIterator *it) VARNEK_NOEXCEPT;
/* Gives back one reference; the last frees the data and the object.  True.
 * The iterator's delete operation. */
VARNEK_API ivbool NameValueUnitIdIterator_Delete(NameValueUnitIdIterator *it) VARNEK_NOEXCEPT;
/* Adds one reference; true. */
VARNEK_API ivbool NameValueUnitIdIterator_IncreaseRef(NameValueUnitIdIterator *it) VARNEK_NOEXCEPT;

/* ---- NameValueUnitIterator --------------------------------------------------- */

/* New iterator over the records of the stream: it takes over the stream's
 * count and its array of NameValueUnit pointers with the reference of each
 * record, and empties the stream (count 0, no array), whose head stays the
 * caller's (free it with NameValueUnitStreamDelete or free()).  NULL gives
 * an iterator of count 0.  NULL with AO_NO_MEMORY (the stream then stays as
 * it was). */
VARNEK_API NameValueUnitIterator *NameValueUnitIterator_Create(NameValueUnitStream *stream) VARNEK_NOEXCEPT;
/* The count taken over, also after Destroy. */
VARNEK_API int32_t NameValueUnitIterator_GetCount(NameValueUnitIterator *it) VARNEK_NOEXCEPT;
/* A new NameValueUnit (NameValueUnit_Copy of the record at the position),
 * and the position moves on; an empty slot gives NULL and moves on too.  NULL
 * without records or at the end. */
VARNEK_API NameValueUnit *NameValueUnitIterator_NextOne(NameValueUnitIterator *it) VARNEK_NOEXCEPT;
/* A new object list of NameValueUnit copies of the next n records (the rest
 * when fewer are left; an empty slot gives an empty entry), each with one
 * reference; at the end, for n below 1 and without records a list of
 * count 0. */
VARNEK_API ObjectList *NameValueUnitIterator_NextN(NameValueUnitIterator *it, int32_t n) VARNEK_NOEXCEPT;
/* Position 0; true. */
VARNEK_API ivbool NameValueUnitIterator_Reset(NameValueUnitIterator *it) VARNEK_NOEXCEPT;
/* Gives back every record's reference (NameValueUnit_Delete) and frees the
 * array; the count stays.  True. */
VARNEK_API ivbool NameValueUnitIterator_Destroy(NameValueUnitIterator *it) VARNEK_NOEXCEPT;
/* Gives back one reference; the last frees the data and the object.  True.
 * The iterator's delete operation. */
VARNEK_API ivbool NameValueUnitIterator_Delete(NameValueUnitIterator *it) VARNEK_NOEXCEPT;
/* Adds one reference; true. */
VARNEK_API ivbool NameValueUnitIterator_IncreaseRef(NameValueUnitIterator *it) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
