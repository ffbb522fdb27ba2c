// What the name-value records and the name iterators share inside the
// library: the iterators' records, the checks of the print operations and
// the trace lines of the iterators' routines.
#pragma once

#include <cstdint>

#include "internal/frame.h"
#include "internal/values.h"
#include "ivrel_identifier.h"
#include "ivrel_object_list.h"
#include "ivrel_sequence.h"
#include "ivrel_stream.h"
#include "ivrel_string_list.h"
#include "ivrel_trace.h"
#include "varnek_name_iterator.h"
#include "varnek_name_value.h"

// The iterators, fields in the order every iterator has always had them.
// `deleting` is set when the last reference has gone and the teardown runs.
struct NameIterator {
    ObjectHeader header;
    int32_t deleting;
    StringList *list;  // owned, may be absent
    int32_t position;
    char *texts;                // owned, may be absent: then the list's entries point into it (or at constant texts)
    varnek::SessionMark *mark;  // held: the mark of the session that handed it out, or none
};

struct NameValueIterator {
    ObjectHeader header;
    int32_t deleting;
    NameValueStream *stream;  // owned with its elements' names and values, may be absent
    int32_t position;
    varnek::SessionMark *mark;  // held: the mark of the session that handed it out, or none
};

namespace varnek {
struct RestRows;
}

struct NameValueUnitIdIterator {
    ObjectHeader header;
    int32_t deleting;
    int32_t position;
    char *name;  // owned attribute name
    T_LONGLONG unitId;
    Sequence *sequence;         // one reference held, may be absent
    varnek::RestRows *rest;     // held until the first read gives the sequence, or none
    int32_t restColumn;         // the column of the rest rows
    varnek::SessionMark *mark;  // held: the mark of the session that handed it out, or none
};

namespace varnek {
// A rest iterator of a query result over column `column` of the rows still
// to be read (internal/rest_rows.h): it holds the rows and reads them on its
// first GetCount, NextOne, NextN or copy.  None after AO_NO_MEMORY.
NameValueUnitIdIterator *pending_rest_iterator(const char *attributeName, const T_LONGLONG *unitId, RestRows *rows,
                                               int32_t column) noexcept;
}  // namespace varnek

struct NameValueUnitIterator {
    ObjectHeader header;
    int32_t deleting;
    int32_t count;          // kept by Destroy
    NameValueUnit **array;  // owned, one reference per record, may be absent
    int32_t position;
    varnek::SessionMark *mark;  // held: the mark of the session that handed it out, or none
};

// The header operations of the iterators that are not exported: the copy
// (a new empty iterator with AO_NOT_IMPLEMENTED; for NameValueUnitIdIterator
// a full copy at the same position) and the print ("NameIterator (<address>)").
extern "C" {
NameIterator *NameIterator_Copy(NameIterator *it) noexcept;
ivbool NameIterator_Print(NameIterator *it) noexcept;
NameValueIterator *NameValueIterator_Copy(NameValueIterator *it) noexcept;
ivbool NameValueIterator_Print(NameValueIterator *it) noexcept;
NameValueUnitIdIterator *NameValueUnitIdIterator_Copy(NameValueUnitIdIterator *it) noexcept;
ivbool NameValueUnitIdIterator_Print(NameValueUnitIdIterator *it) noexcept;
NameValueUnitIterator *NameValueUnitIterator_Copy(NameValueUnitIterator *it) noexcept;
ivbool NameValueUnitIterator_Print(NameValueUnitIterator *it) noexcept;
}

namespace varnek {

// A new iterator over the list, whose entries point into `texts` (names
// packed in one block) or at constant texts: it takes over the list and the
// block, and frees the block whole, never an entry.  None after AO_NO_MEMORY
// (both then stay the caller's).
NameIterator *name_iterator_over_texts(StringList *list, char *texts) noexcept;

// The same for an object: the given missing line, AO_NO_OBJECT and
// AO_WRONG_OBJECT, reported always or only above trace level 20.
bool print_check_object(const void *object, uint32_t type, const char *kind, const char *missingLine,
                        bool alwaysReport) noexcept;

// The trace of an iterator's routine.  The quick routines (GetCount, Reset,
// Destroy) write their entry line above level 2 and the iterator above 4,
// NextOne and NextN both above 6; their result lines follow from level 4 on,
// or 7 on.
enum class Pace { Quick, Next };

void trace_entry(const char *routine, Pace pace, ObjPrintFunc print, void *iterator) noexcept;
bool traces_result(Pace pace) noexcept;

// The number of entries NextN hands out from the position: n clipped to the
// rest (0 at the end or beyond it); below 1 for n below 1.
int32_t clipped(int32_t position, int32_t count, int32_t n) noexcept;

// A new object list of count 0 without entries (what NextN gives at the
// end); nullptr when memory runs out.
ObjectList *empty_object_list() noexcept;

}  // namespace varnek
