// The Sequence's record and the helpers its value, element and text routines
// share.
//
// Value forms: the packed buffer `values` (byteSize bytes for the types that
// keep a byte size), or, for texts, the string list `stringList` with
// texts_per_element() entries per element.  At most one of the two is
// present.  Every change of `values` goes through set_values() or
// drop_values(), which also forget the positions that locate() remembers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "objects/object_check.h"
#include "ivrel_datatypes.h"
#include "ivrel_identifier.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"
#include "ivrel_stream.h"
#include "ivrel_string_list.h"

struct Sequence {
    ObjectHeader header;
    DataType dataType;
    int32_t count;
    int32_t cursor;
    void *values;            // owned packed buffer, may be absent
    LongStream *indexList;   // owned, may be absent
    StringList *stringList;  // owned editable texts, may be absent
    char *format;            // owned, may be absent
    int32_t itemsPerLine;
    char *text;        // owned text of the cursor or of the whole Sequence
    int32_t byteSize;  // size of `values` for the types that keep one
    T_LONGLONG unitId;
    int32_t textCapacity;  // bytes allocated for `text`
    int32_t walkIndex;     // element whose offset locate() remembers, -1: none
    size_t walkOffset;
    uint32_t *offsets;    // owned offset of every element of `values`, made by
    int32_t offsetCount;  // locate() on the first step backwards; may be absent
    size_t capacity;      // bytes allocated for `values` by resize_fixed(); 0: as many as the values take
};

// The object check of every Sequence routine.
#define SEQ_CHECK(s, failure) IVREL_CHECK_OBJ(s, OBJ_SEQUENCE, ::ivrel::seq::kMissing, "SEQ", failure)
// AO_OUT_OF_RANGE "index <i> max <count>" for the reporting line.
#define SEQ_INDEX_REPORT(index, count) ::ivrel::seq::report_index((index), (count), __FILE__, __LINE__)

namespace ivrel::seq {

inline constexpr const char *kMissing = "Sequence";

// Texts per element: 1 for strings and dates, 3 for external references
// (description, mime type, location), 0 for every other type.
int32_t texts_per_element(DataType type) noexcept;
inline bool is_text_type(DataType type) noexcept { return texts_per_element(type) > 0; }
// Byte strings and blobs: entries of variable size in a flat buffer.
inline bool is_flat_type(DataType type) noexcept { return type == DT_BYTESTR || type == DT_BLOB; }
// The types whose buffer size is kept in byteSize.
inline bool keeps_byte_size(DataType type) noexcept { return is_text_type(type) || is_flat_type(type); }
// Bytes of one element of a fixed-size type (GEN_TypeToSize, which warns for
// a type without a size and gives 0).
int32_t element_size(DataType type) noexcept;

// The fixed-size types whose elements are compared byte for byte and have a
// text of their own: DT_SHORT, DT_FLOAT, DT_BOOLEAN, DT_BYTE, DT_LONG,
// DT_DOUBLE, DT_LONGLONG, DT_COMPLEX, DT_DCOMPLEX.
bool has_plain_layout(DataType type) noexcept;

// Values in either form.
inline bool has_values(const Sequence *s) noexcept { return s->values || s->stringList; }

// Replaces the buffer (the old one is freed) and its byte size.
void set_values(Sequence *s, void *values, int32_t byteSize) noexcept;

// The buffer handed over to the caller (who frees it), with the bytes of the
// values in it; the Sequence keeps its count without values.  NULL (bytes 0)
// without a buffer.
void *take_values(Sequence *s, size_t &bytes) noexcept;

// Gives a Sequence of a fixed-size type `count` elements in its own buffer,
// keeping its first elements up to the old count (the ones past it are the
// caller's to fill): the buffer grows in place, by at least half of what it
// holds, so that growing a Sequence by n elements at a time costs O(n) per
// step over many steps.  The buffer stays the Sequence's, freed with it.
// False without a report, nothing changed, when the memory cannot be had,
// for a type without a fixed size and for a pending string list.
bool resize_fixed(Sequence *s, int32_t count) noexcept;
// Bytes of values that resize_fixed() has moved into a new place on the
// calling thread (a move counts the bytes kept, as if realloc copied them)
// plus what callers count with count_bytes_moved(): for tests that check an
// append's work stays that of its own values.  Only differences between two
// readings mean anything.
uint64_t bytes_moved() noexcept;
void count_bytes_moved(uint64_t bytes) noexcept;
inline void drop_values(Sequence *s) noexcept { set_values(s, nullptr, 0); }
void drop_string_list(Sequence *s) noexcept;
// Replaces the text buffer (the old one is freed).
void set_text(Sequence *s, char *text, int32_t capacity) noexcept;

// Packs a pending string list into the buffer and frees the list.  True when
// nothing is pending or packing worked; else AO_EVENT, the list stays.
bool pack_pending(Sequence *s) noexcept;
// Packs a pending string list; false after AO_NO_VALUE (reported for the
// given place) when there is no value buffer then.
bool packed_values(Sequence *s, const char *source, int32_t line) noexcept;
// Switches a text Sequence to the string-list form: the packed texts become a
// list of texts_per_element() * count entries (absent where the buffer has no
// text), or an empty list without values.  AO_NO_MEMORY and false when the
// list cannot be made.
bool to_string_list(Sequence *s) noexcept;

// Element index outside the count: AO_OUT_OF_RANGE "index <i> max <count>".
void report_index(int32_t index, int32_t count, const char *source, int32_t line) noexcept;

// One element of the packed buffer of a text, byte-string or blob Sequence.
struct Entry {
    const unsigned char *start;  // the first text, or the entry's first length word
    size_t length;               // bytes of the element, NULs and length words included
};

// Byte offset and entry of element index within the packed buffer, walking
// from the remembered position; false when the buffer ends first or an entry
// runs past it.  A step backwards makes the offsets of every element, so
// that any order of access costs the same after one walk.
bool locate(Sequence *s, int32_t index, Entry &entry) noexcept;

// The whole elements that the packed buffer of a text, byte-string or blob
// Sequence holds within its byte size, at most limit: their number, and
// their bytes through size.
int32_t elements_within(const Sequence *s, int32_t limit, size_t &size) noexcept;

// Walks the packed buffer element by element, bounded by the byte size.
class Walk {
public:
    Walk(DataType type, const void *buffer, size_t size) noexcept;
    // The next element; false at the end or on an entry that runs past it.
    bool next(Entry &entry) noexcept;
    size_t offset() const noexcept { return offset_; }
    void skip_to(size_t offset) noexcept { offset_ = offset; }

private:
    DataType type_;
    const unsigned char *buffer_;
    size_t size_;
    size_t offset_ = 0;
};

// Views of a flat entry: records that point into the buffer (bytes absent for
// a length 0, header absent for a header length 0).
ByteStream byte_view(const Entry &entry) noexcept;
BlobRecord blob_view(const Entry &entry) noexcept;

// Sorts count elements of width bytes (at most 32) with a caller's
// comparison, which need not be a consistent order: the sort never steps
// outside the array.  A merge sort with a second buffer; in place (or when
// no second buffer can be had) a heap sort.
void sort_elements(void *base, size_t count, size_t width, SeqCompareFunc compare, bool inPlace) noexcept;

}  // namespace ivrel::seq
