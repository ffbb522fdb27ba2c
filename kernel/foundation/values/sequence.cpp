// Sequences: the record, its life cycle, its whole values and its settings,
// and the helpers that the element and text routines share.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/values/format_check.h"
#include "foundation/values/generic_record.h"
#include "objects/kind.h"
#include "objects/object_check.h"
#include "foundation/values/packed_entries.h"
#include "objects/report.h"
#include "foundation/values/sequence_record.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_sequence.h"
#include "ivrel_string.h"

using ivrel::type_name;
using ivrel::seq::drop_string_list;
using ivrel::seq::drop_values;
using ivrel::seq::element_size;
using ivrel::seq::is_flat_type;
using ivrel::seq::is_text_type;
using ivrel::seq::keeps_byte_size;
using ivrel::seq::kMissing;
using ivrel::seq::pack_pending;
using ivrel::seq::set_values;
using ivrel::seq::texts_per_element;

// ---- shared helpers ---------------------------------------------------------

namespace ivrel::seq {

// The factor between elements and the NUL-terminated texts that store them: 4 external references
// are 12 texts. The 0 for other types has a use of its own: it makes to_string_list refuse the
// type, and Walk::next end instead of stepping over nothing.
int32_t texts_per_element(DataType type) noexcept
{
    switch (type) {
    case DT_STRING:
    case DT_DATE: return 1;
    case DT_EXTERNALREFERENCE: return 3;
    default: return 0;
    }
}

// Asked without values, so the answer rests on the type alone. A result below 1 means no usable
// fixed size; take_values, SEQ_CreateArray and SEQ_SetValuePtr test for that before they multiply
// or divide by it.
int32_t element_size(DataType type) noexcept { return GEN_TypeToSize(type, nullptr); }

// Gatekeeper of resize_fixed: only the types listed here may have their buffer resized by count
// times element size. A type that is not listed is refused there, even if element_size knows a
// size for it.
bool has_plain_layout(DataType type) noexcept
{
    switch (type) {
    case DT_SHORT:
    case DT_FLOAT:
    case DT_BOOLEAN:
    case DT_BYTE:
    case DT_LONG:
    case DT_DOUBLE:
    case DT_LONGLONG:
    case DT_COMPLEX:
    case DT_DCOMPLEX: return true;
    default: return false;
    }
}

// Takes ownership of values, which must come from malloc, calloc or realloc because it is later
// released with std::free. Everything derived from the old buffer goes with it: capacity 0 (no
// spare room known), the remembered walk position and the offset table. Keeping any of these would
// make locate jump to offsets of a buffer that is gone. The count, cursor and string list are left
// to the caller.
void set_values(Sequence *s, void *values, int32_t byteSize) noexcept
{
    // Passing the buffer already held only renews the bookkeeping; freeing it here would leave
    // values dangling.
    if (s->values != values)
        std::free(s->values);
    s->values = values;
    s->byteSize = byteSize;
    s->capacity = 0;
    s->walkIndex = -1;
    s->walkOffset = 0;
    std::free(s->offsets);
    s->offsets = nullptr;
    s->offsetCount = 0;
}

// Moves the buffer out to the caller, who must free it, and reports its size in bytes. Packed
// types use the stored byteSize, the others count times element size, so spare capacity from
// resize_fixed is not included. Texts still pending in the string list are not looked at.
void *take_values(Sequence *s, size_t &bytes) noexcept
{
    void *values = s->values;
    bytes = 0;
    if (!values)
        return nullptr;
    if (keeps_byte_size(s->dataType))
        bytes = s->byteSize > 0 ? static_cast<size_t>(s->byteSize) : 0;
    else if (s->count > 0 && element_size(s->dataType) > 0)
        bytes = static_cast<size_t>(s->count) * static_cast<size_t>(element_size(s->dataType));
    // Cleared before set_values, which would otherwise free the buffer that is about to be
    // returned.
    s->values = nullptr;
    set_values(s, nullptr, 0);
    s->cursor = 0;
    return values;
}

namespace {
// One counter per thread, so it needs no lock; bytes_moved reports only what the calling thread
// has added.
thread_local uint64_t t_bytesMoved = 0;
}  // namespace

uint64_t bytes_moved() noexcept { return t_bytesMoved; }

void count_bytes_moved(uint64_t bytes) noexcept { t_bytesMoved += bytes; }

// Sets the count of a fixed-size Sequence and grows the buffer if it must. Elements added at the
// end are not initialised, so the caller has to fill them. On false nothing has changed: realloc
// leaves the old block valid when it fails, and the count is stored only afterwards.
bool resize_fixed(Sequence *s, int32_t count) noexcept
{
    const int32_t one = has_plain_layout(s->dataType) ? element_size(s->dataType) : 0;
    if (one < 1 || count < 0 || s->stringList)
        return false;
    const size_t held = s->values ? static_cast<size_t>(s->count > 0 ? s->count : 0) * static_cast<size_t>(one) : 0;
    const size_t need = static_cast<size_t>(count) * static_cast<size_t>(one);
    // Capacity 0 means that no spare room was recorded, so the buffer is taken to hold just count
    // elements. After a shrink this may be less than the real block, which costs an earlier
    // realloc but never a write past the end.
    const size_t room = s->capacity ? s->capacity : held;
    // Example with 8-byte elements: 10 held without spare room, 11 wanted. Need is 88 bytes, room
    // 80, so 132 bytes are allocated, enough for 16 elements; the next growth comes at 17 (136
    // bytes). Without a buffer this branch is taken even for count 0, so success always leaves
    // values non-null.
    if (need > room || !s->values) {
        // Half as much again as is needed: the copies a move makes add up to
        // a bounded multiple of the bytes the steps add.
        const size_t grown = need + need / 2;
        const size_t keep = held < need ? held : need;
        // At least 1 byte is asked for, because realloc with size 0 may free the block or return
        // null, which would look like a lack of memory.
        void *values = std::realloc(s->values, grown ? grown : 1);
        if (!values)
            return false;
        // Counted only when the address changed: a block that grew in place copied nothing.
        if (values != s->values)
            t_bytesMoved += keep;
        s->values = values;
        s->capacity = grown ? grown : 1;
    }
    s->count = count;
    // The walk state and the offset table describe the element layout before the change, so they
    // are dropped as in set_values.
    s->walkIndex = -1;
    s->walkOffset = 0;
    std::free(s->offsets);
    s->offsets = nullptr;
    s->offsetCount = 0;
    return true;
}

void drop_string_list(Sequence *s) noexcept
{
    StringListDelete(s->stringList);
    s->stringList = nullptr;
}

// Takes ownership of text, which is later released with std::free. The capacity is forced to 0
// when there is no text, so the two fields cannot disagree.
void set_text(Sequence *s, char *text, int32_t capacity) noexcept
{
    if (s->text != text)
        std::free(s->text);
    s->text = text;
    s->textCapacity = text ? capacity : 0;
}

// Text values live in one of two forms: a string list, or one packed buffer in values. Routines
// that read the buffer call this first to turn a pending list into the packed form. Without a list
// it does nothing and succeeds, even if there are no values at all. If packing fails the list
// stays, so no text is lost.
bool pack_pending(Sequence *s) noexcept
{
    if (!s->stringList)
        return true;
    int32_t size = 0;
    char *packed = StringList2StringSequence(s->stringList, &size);
    if (!packed) {
        IVREL_EVENT();
        return false;
    }
    drop_string_list(s);
    set_values(s, packed, size);
    return true;
}

// Packs pending texts and then insists on a buffer. AO_NO_VALUE is reported at the caller's source
// position and only for missing values; a failed pack has already raised its event in
// pack_pending.
bool packed_values(Sequence *s, const char *source, int32_t line) noexcept
{
    if (!pack_pending(s))
        return false;
    if (!s->values)
        ivrel::report(AO_NO_VALUE, source, line);
    return s->values != nullptr;
}

// The reverse of pack_pending: afterwards the list holds exactly texts_per_element times count
// entries and the packed buffer is gone. If no list can be made, the values stay as they were.
bool to_string_list(Sequence *s) noexcept
{
    if (s->stringList)
        return true;
    // Computed in 64 bits because three texts per element can exceed 32 bits. A count of 0 or a
    // type without texts gives 0 and is refused as out of range.
    const int64_t wanted = static_cast<int64_t>(texts_per_element(s->dataType)) * s->count;
    if (wanted < 1 || wanted > INT32_MAX) {
        IVREL_REPORT(AO_OUT_OF_RANGE, "Sequence");
        return false;
    }
    StringList *unpacked = nullptr;
    if (s->values && s->byteSize > 0)
        unpacked = StringSequence2StringList(static_cast<const char *>(s->values), s->byteSize);
    StringList *list = unpacked;
    if (!unpacked || unpacked->count != wanted) {
        // The buffer holds more or fewer texts than the count asks for: keep
        // the first ones, leave the others absent.
        list = StringListCreate(static_cast<int32_t>(wanted));
        if (!list) {
            StringListDelete(unpacked);
            IVREL_REPORT(AO_NO_MEMORY, "Sequence");
            return false;
        }
        for (int32_t i = 0; unpacked && i < unpacked->count && i < list->count; ++i) {
            // Each text changes owner: its old slot is cleared, so that deleting the unpacked list
            // frees only the surplus texts and not the ones just handed over. With 2 texts
            // unpacked and 5 wanted, slots 0 and 1 are filled and 2 to 4 stay absent.
            list->stream[i] = unpacked->stream[i];
            unpacked->stream[i] = nullptr;
        }
        StringListDelete(unpacked);
    }
    // Only now, with the list complete, does the packed buffer go; freeing it earlier would lose
    // the values when the allocation above fails.
    drop_values(s);
    s->stringList = list;
    return true;
}

// The number shown after "max" is the count itself, one more than the highest valid index. Source
// and line are the caller's, so the report points at the routine that was given the index.
void report_index(int32_t index, int32_t count, const char *source, int32_t line) noexcept
{
    char parameter[64];
    std::snprintf(parameter, sizeof parameter, "index %d max %d", index, count);
    ivrel::report(AO_OUT_OF_RANGE, source, line, parameter);
}

// Borrows the buffer without copying, so it must outlive the walk and every Entry taken from it. A
// null buffer gets size 0, whatever size was given.
Walk::Walk(DataType type, const void *buffer, size_t size) noexcept
    : type_(type), buffer_(static_cast<const unsigned char *>(buffer)), size_(buffer ? size : 0)
{
}

// Steps over one whole element and describes it as a start and a length. On false neither the
// entry nor the offset has changed, so the offset still marks the end of the last whole element;
// elements_within relies on that for its size.
bool Walk::next(Entry &entry) noexcept
{
    if (!buffer_)
        return false;
    const size_t start = offset_;
    size_t at = start;
    if (is_flat_type(type_)) {
        // Bounded by the rest of the buffer; a blob's header must also end
        // with its NUL inside the entry.
        packed::Reader reader(buffer_ + start, size_ - start);
        packed::ByteEntry bytes;
        packed::BlobEntry blob;
        const bool whole =
            type_ == DT_BYTESTR ? packed::next_byte_entry(reader, bytes) : packed::next_blob_entry(reader, blob, true);
        if (!whole)
            return false;
        at = static_cast<size_t>(reader.position() - buffer_);
    } else {
        // One NUL-terminated text per round, three for an external reference. Example: the 6 bytes
        // a NUL b c NUL NUL move at to 2, 5 and 6, giving one entry of length 6 whose third text
        // is empty. If the buffer ends before the last NUL, the element is not counted as whole.
        for (int32_t i = texts_per_element(type_); i > 0; --i) {
            if (at >= size_)
                return false;
            const void *end = std::memchr(buffer_ + at, '\0', size_ - at);
            if (!end)
                return false;
            at = static_cast<size_t>(static_cast<const unsigned char *>(end) - buffer_) + 1;
        }
        // Nothing consumed means the type has no texts. Reporting success here would make loops
        // such as the one in elements_within run on without advancing.
        if (at == start)
            return false;
    }
    entry.start = buffer_ + start;
    entry.length = at - start;
    offset_ = at;
    return true;
}

namespace {

// The offsets of every whole element of the buffer; false when memory runs
// out.
bool make_offsets(Sequence *s) noexcept
{
    size_t size = 0;
    // Counted first, over the same bytes and type, so the table has the right size and walk.next
    // succeeds in each round of the loop below. Three texts of 3, 2 and 4 bytes give the offsets
    // 0, 3 and 5.
    const int32_t count = elements_within(s, INT32_MAX, size);
    // Room for at least one offset, so that a null result means lack of memory and not an empty
    // buffer.
    auto *offsets =
        static_cast<uint32_t *>(std::malloc((count > 0 ? static_cast<size_t>(count) : 1) * sizeof(uint32_t)));
    if (!offsets)
        return false;
    Walk walk(s->dataType, s->values, static_cast<size_t>(s->byteSize > 0 ? s->byteSize : 0));
    Entry entry;
    for (int32_t i = 0; i < count; ++i) {
        // Taken before the step, as it is the start of element i. Offsets fit in 32 bits because
        // byteSize is an int32_t.
        offsets[i] = static_cast<uint32_t>(walk.offset());
        walk.next(entry);
    }
    s->offsets = offsets;
    s->offsetCount = count;
    return true;
}

}  // namespace

// Counts the whole elements at the front of the packed buffer, at most limit, and sets size to the
// bytes they take. Callers use it where the count and the buffer may disagree: count 5 over a
// buffer of 3 whole texts yields 3. For a missing or empty buffer both results are 0.
int32_t elements_within(const Sequence *s, int32_t limit, size_t &size) noexcept
{
    size = 0;
    if (!s->values || s->byteSize <= 0 || limit <= 0)
        return 0;
    Walk walk(s->dataType, s->values, static_cast<size_t>(s->byteSize));
    Entry entry;
    int32_t count = 0;
    while (count < limit && walk.next(entry))
        ++count;
    size = walk.offset();
    return count;
}

// Finds element index in the packed buffer; false if the buffer ends before it. Reading forwards
// resumes from the last element found, so a front-to-back pass steps over each element only a few
// bytes at a time. The first step backwards builds the offset table, and from then on any index is
// a direct jump. Pending texts are not seen here, so pack_pending must come first.
bool locate(Sequence *s, int32_t index, Entry &entry) noexcept
{
    if (!s->values || index < 0)
        return false;
    Walk walk(s->dataType, s->values, static_cast<size_t>(s->byteSize > 0 ? s->byteSize : 0));
    // Example: after element 7 was found, a request for 3 builds the table, while a request for 7
    // or 9 goes on from the remembered position.
    if (!s->offsets && s->walkIndex > index)
        make_offsets(s);  // without memory for them the walk starts over
    if (s->offsets) {
        if (index >= s->offsetCount)
            return false;
        walk.skip_to(s->offsets[index]);
        return walk.next(entry);
    }
    int32_t i = 0;
    // The remembered position is usable only at or before the wanted element, since a walk cannot
    // go back. Otherwise it starts at element 0.
    if (s->walkIndex >= 0 && s->walkIndex <= index) {
        walk.skip_to(s->walkOffset);
        i = s->walkIndex;
    }
    for (;; ++i) {
        const size_t at = walk.offset();
        if (!walk.next(entry))
            return false;
        if (i == index) {
            // Remembers where this element starts, not where it ends, so that asking for the same
            // index again finds it in one step.
            s->walkIndex = index;
            s->walkOffset = at;
            return true;
        }
    }
}

// The reader is unbounded, so the entry must come from a walk that has already checked its length
// against the buffer. The result points into that buffer and is valid only as long as it is.
ByteStream byte_view(const Entry &entry) noexcept
{
    packed::Reader reader(entry.start);
    packed::ByteEntry bytes{};
    packed::next_byte_entry(reader, bytes);
    return packed::byte_view(bytes);
}

// Needs an entry already checked by Walk::next, for the same reason as byte_view; the NUL of the
// header was tested there and is not tested again. Header and values point into the buffer.
BlobRecord blob_view(const Entry &entry) noexcept
{
    packed::Reader reader(entry.start);
    packed::BlobEntry blob{};
    packed::next_blob_entry(reader, blob, false);
    return packed::blob_view(blob);
}

}  // namespace ivrel::seq

// ---- record -----------------------------------------------------------------

namespace {

struct SequenceKind {
    using Record = Sequence;
    using Operations = ivrel::Operations<SEQ_Copy, SEQ_Delete, SEQ_Print, SEQ_IncreaseRef>;
    static constexpr uint32_t type = OBJ_SEQUENCE;
    [[maybe_unused]] static constexpr const char *shortWord = "SEQ";
    [[maybe_unused]] static constexpr const char *missing = kMissing;

    // Frees what the record owns but not the record itself. The fields may still be null, as when
    // create gives up halfway.
    static void teardown(Sequence *s) noexcept
    {
        std::free(s->offsets);
        std::free(s->format);
        std::free(s->text);
        LongStreamDelete(s->indexList);
        StringListDelete(s->stringList);
        std::free(s->values);
    }
};
using Sequences = ivrel::Kind<SequenceKind>;

// Byte size of count values given by a caller, by the packed layout of the
// type (0 without values); fixed-size types: count elements.
size_t size_of_values(DataType type, const void *values, int32_t count)
{
    if (is_text_type(type)) {
        // Texts are counted in 64 bits before narrowing: 3 external references make 9 texts to
        // measure. A number beyond INT32_MAX gives size 0, which SEQ_SetValue treats as nothing to
        // set.
        const int64_t texts = static_cast<int64_t>(texts_per_element(type)) * count;
        if (texts > INT32_MAX)
            return 0;
        return static_cast<size_t>(
            StringSequenceCountToSize(static_cast<const char *>(values), static_cast<int32_t>(texts)));
    }
    if (type == DT_BYTESTR)
        return static_cast<size_t>(ByteStreamSeqCountToSize(values, count));
    if (type == DT_BLOB)
        return static_cast<size_t>(BlobSeqCountToSize(values, count));
    const int32_t one = GEN_TypeToSize(type, values);
    return one > 0 && count > 0 ? static_cast<size_t>(one) * static_cast<size_t>(count) : 0;
}

// Must not be called with size 0, for which malloc may return null and look like a lack of memory;
// the callers test the size first. The caller owns the copy.
void *copy_of(const void *values, size_t size)
{
    void *copy = std::malloc(size);
    if (copy)
        std::memcpy(copy, values, size);
    return copy;
}

// The format to keep: a copy of a format that fits the type.  A format that
// does not fit is reported and left out.  False when memory runs out.
bool copy_format(const char *format, DataType type, char *&copy)
{
    copy = nullptr;
    if (!format)
        return true;
    if (!ivrel::format_fits_type(format, type)) {
        ivrel::report_bad_format(format, type, __FILE__, __LINE__);
        return true;
    }
    copy = strclone(format);
    return copy != nullptr;
}

}  // namespace

// ---- life cycle ---------------------------------------------------------------

namespace {

// SEQ_Create with the byte size of the values known.
Sequence *create(DataType dataType, int32_t count, const void *values, size_t size, const char *format,
                 int32_t itemsPerLine)
{
    Sequence *s = Sequences::create();
    if (!s) {
        IVREL_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    s->dataType = dataType;
    s->count = count;
    s->walkIndex = -1;
    s->itemsPerLine = itemsPerLine ? itemsPerLine : 1;

    // Only packed types record their byte size; for the others it is worked out from the count
    // when needed.
    if (keeps_byte_size(dataType))
        s->byteSize = static_cast<int32_t>(size);
    bool ok = true;
    // Both tests are needed: for a fixed-size type the size can be positive although no values
    // were given. The Sequence then has a count but no buffer.
    if (size && values) {
        s->values = copy_of(values, size);
        ok = s->values != nullptr;
    }
    if (!ok)
        IVREL_REPORT(AO_NO_MEMORY, nullptr);
    else
        ok = copy_format(format, dataType, s->format);  // strclone reports its own failure
    // No caller has seen the record yet, so it is destroyed outright, together with a values copy
    // that may already be in it.
    if (!ok) {
        Sequences::destroy(s);
        return nullptr;
    }
    return s;
}

}  // namespace

// The byte size is measured from the values, so for packed types they must really hold count whole
// elements. Values and format are copied and stay the caller's. A format that does not fit the
// type does not stop the creation; the Sequence simply has none.
extern "C" IVREL_API Sequence *SEQ_Create(DataType dataType, int32_t count, const void *values, const char *format,
                                          int32_t itemsPerLine) noexcept
{
    return create(dataType, count, values, size_of_values(dataType, values, count), format, itemsPerLine);
}

// Builds a new record through create from the type, count, values, format and items per line, so
// the two share no buffer. The source may change its form on the way, because its pending texts
// get packed.
extern "C" IVREL_API Sequence *SEQ_Copy(Sequence *sequence) noexcept
{
    SEQ_CHECK(sequence, nullptr);
    // Texts pending in the string list are part of the values: copy them too.
    if (!pack_pending(sequence))
        return nullptr;
    // The packed buffer may hold fewer elements than the count (texts set
    // from a shorter list): only what lies within its byte size is copied.
    size_t size = 0;
    if (keeps_byte_size(sequence->dataType))
        ivrel::seq::elements_within(sequence, sequence->count, size);
    else
        size = size_of_values(sequence->dataType, sequence->values, sequence->count);
    Sequence *copy =
        create(sequence->dataType, sequence->count, sequence->values, size, sequence->format, sequence->itemsPerLine);
    if (!copy)
        IVREL_EVENT();
    return copy;
}

extern "C" IVREL_API ivbool SEQ_Delete(Sequence *sequence) noexcept
{
    SEQ_CHECK(sequence, FALSE);
    return Sequences::release(sequence);
}

extern "C" IVREL_API ivbool SEQ_IncreaseRef(Sequence *sequence) noexcept
{
    SEQ_CHECK(sequence, FALSE);
    Sequences::increase(sequence);
    return TRUE;
}

// Replaces the values with count empty elements: absent texts in a string list for text types,
// zeroed bytes for fixed-size types. A count below 1 means the present count, so -1 on a Sequence
// of 5 makes 5.
extern "C" IVREL_API ivbool SEQ_CreateArray(Sequence *sequence, int32_t count) noexcept
{
    SEQ_CHECK(sequence, FALSE);
    if (count < 1)
        count = sequence->count;
    if (count < 1) {
        char parameter[48];
        std::snprintf(parameter, sizeof parameter, "Number of elements %d", count);
        IVREL_REPORT(AO_WRONG_ARGUMENTS, parameter);
        return FALSE;
    }
    // Both forms must be gone before to_string_list runs: it would return an existing list as it
    // is, or fill the new one from the old packed texts. The count is set before it too, since the
    // list length is derived from it.
    drop_string_list(sequence);
    drop_values(sequence);
    sequence->count = count;

    const DataType type = sequence->dataType;
    char name[16];
    switch (type) {
    case DT_UNKNOWN: IVREL_REPORT(AO_INVALID_DATATYPE, "Datatype DT_UNKNOWN"); return FALSE;
    case DT_BYTESTR: IVREL_REPORT(AO_NOT_IMPLEMENTED, "Datatype DT_BYTESTR"); return FALSE;
    case DT_BLOB: IVREL_REPORT(AO_NOT_IMPLEMENTED, "Datatype DT_BLOB"); return FALSE;
    default: break;
    }
    // Types from DS_STRING upwards are refused, except the two named here, which have a form that
    // can be filled below.
    if (type >= DS_STRING && type != DT_EXTERNALREFERENCE && type != DT_ENUM) {
        char parameter[96];
        std::snprintf(parameter, sizeof parameter, "Sequence values for datatype. %s", type_name(type, name));
        IVREL_REPORT(AO_NOT_IMPLEMENTED, parameter);
        return FALSE;
    }
    if (is_text_type(type))
        return ivrel::seq::to_string_list(sequence) ? TRUE : FALSE;
    const int32_t one = element_size(type);
    if (one < 1)
        return FALSE;
    void *values = std::calloc(static_cast<size_t>(count), static_cast<size_t>(one));
    if (!values) {
        IVREL_REPORT(AO_NO_MEMORY, nullptr);
        return FALSE;
    }
    // byteSize is 0 because the types that get here have their size computed from the count.
    set_values(sequence, values, 0);
    return TRUE;
}

// ---- plain properties ---------------------------------------------------------

extern "C" IVREL_API int32_t SEQ_GetCount(Sequence *sequence) noexcept
{
    SEQ_CHECK(sequence, 0);
    return sequence->count;
}

// Only shrinks; a larger count is refused, and the present count succeeds without touching
// anything.
extern "C" IVREL_API ivbool SEQ_UpdateCount(Sequence *sequence, int32_t count) noexcept
{
    SEQ_CHECK(sequence, FALSE);
    if (count == sequence->count)
        return TRUE;
    if (count > sequence->count) {
        char parameter[96];
        std::snprintf(parameter, sizeof parameter, "SEQ_UpdateCount count %d to big for sequence count %d", count,
                      sequence->count);
        IVREL_REPORT(AO_WRONG_ARGUMENTS, parameter);
        return FALSE;
    }
    if (count < 0) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "SEQ_UpdateCount");
        return FALSE;
    }
    // Without texts only the number changes. The buffer keeps its elements beyond the count, so
    // readers of packed byte strings and blobs have to stop at the count, as SEQ_GetValueStruct
    // does through elements_within.
    if (!is_text_type(sequence->dataType)) {
        sequence->count = count;
        return TRUE;
    }
    // Packed texts are not cut; the string-list form is cut and packed.
    StringList *list = sequence->stringList;
    if (!list)
        return FALSE;
    if (count > 0) {
        const int32_t whole = list->count;
        const int32_t keep = texts_per_element(sequence->dataType) * count;
        // The list is shortened just while it is packed, so that only the kept texts are written.
        // Cutting external references to 2 keeps 6 texts. The full count is put back before the
        // result is tested, so the list is whole again both when it is deleted and when a failure
        // leaves it in place.
        list->count = keep < whole ? keep : whole;
        int32_t size = 0;
        char *packed = StringList2StringSequence(list, &size);
        list->count = whole;
        if (!packed) {
            IVREL_EVENT();
            return FALSE;
        }
        drop_string_list(sequence);
        set_values(sequence, packed, size);
    } else {
        drop_string_list(sequence);
    }
    sequence->count = count;
    return TRUE;
}

extern "C" IVREL_API DataType SEQ_GetDataType(Sequence *sequence) noexcept
{
    SEQ_CHECK(sequence, 0);
    return sequence->dataType;
}

// A real change of type discards the values in both forms, the format and the text, all of which
// belong to the old type. The count, unit and index list stay.
extern "C" IVREL_API ivbool SEQ_SetDataType(Sequence *sequence, DataType dataType) noexcept
{
    SEQ_CHECK(sequence, FALSE);
    if (sequence->dataType == dataType)
        return TRUE;
    drop_values(sequence);
    drop_string_list(sequence);
    std::free(sequence->format);
    sequence->format = nullptr;
    ivrel::seq::set_text(sequence, nullptr, 0);
    sequence->dataType = dataType;
    return TRUE;
}

// Returns the Sequence's own string, valid until the format or the data type changes. A null
// result can mean no format or a null itemsPerLine.
extern "C" IVREL_API char *SEQ_GetFormat(Sequence *sequence, int32_t *itemsPerLine) noexcept
{
    SEQ_CHECK(sequence, nullptr);
    if (!itemsPerLine)
        return nullptr;
    *itemsPerLine = sequence->itemsPerLine;
    return sequence->format;
}

// Unlike SEQ_Create, a format that does not fit the type is an error here, and the old one stays.
// A null format removes the present one and leaves the items per line alone.
extern "C" IVREL_API ivbool SEQ_SetFormat(Sequence *sequence, const char *format, int32_t itemsPerLine) noexcept
{
    SEQ_CHECK(sequence, FALSE);
    if (format && !ivrel::format_fits_type(format, sequence->dataType)) {
        ivrel::report_bad_format(format, sequence->dataType, __FILE__, __LINE__);
        return FALSE;
    }
    char *copy = nullptr;
    if (format) {
        copy = strclone(format);
        if (!copy)
            return FALSE;
    }
    // Freed only after the copy exists: the format given may be the Sequence's own, from
    // SEQ_GetFormat.
    std::free(sequence->format);
    sequence->format = copy;
    if (copy)
        sequence->itemsPerLine = itemsPerLine;
    return TRUE;
}

extern "C" IVREL_API T_LONGLONG SEQ_GetUnitId(Sequence *sequence) noexcept
{
    SEQ_CHECK(sequence, (T_LONGLONG{0, 0}));
    return sequence->unitId;
}

extern "C" IVREL_API ivbool SEQ_SetUnitId(Sequence *sequence, uint32_t low, uint32_t high) noexcept
{
    SEQ_CHECK(sequence, FALSE);
    sequence->unitId.low = low;
    sequence->unitId.high = high;
    return TRUE;
}

// The list stays the Sequence's own; SEQ_SetIndexList deletes it.
extern "C" IVREL_API LongStream *SEQ_GetIndexList(Sequence *sequence) noexcept
{
    SEQ_CHECK(sequence, nullptr);
    return sequence->indexList;
}

extern "C" IVREL_API ivbool SEQ_SetIndexList(Sequence *sequence, const LongStream *list) noexcept
{
    SEQ_CHECK(sequence, FALSE);
    // Copied before the old list goes: the list given may be the Sequence's own.
    LongStream *copy = nullptr;
    if (list) {
        copy = LongStreamClone(list);
        if (!copy) {
            IVREL_REPORT(AO_NO_MEMORY, nullptr);
            return FALSE;
        }
    }
    LongStreamDelete(sequence->indexList);
    sequence->indexList = copy;
    return TRUE;
}

// ---- whole values -------------------------------------------------------------

extern "C" IVREL_API int32_t SEQ_GetSize(Sequence *sequence) noexcept
{
    SEQ_CHECK(sequence, 0);
    // Packed types have a size only once their pending texts are in the buffer.
    if (keeps_byte_size(sequence->dataType)) {
        pack_pending(sequence);
        return sequence->byteSize;
    }
    // Worked out from the count alone, so it is not 0 merely because no values are held. The
    // 64-bit product is capped: 300000000 elements of 8 bytes would be 2400000000 and are returned
    // as INT32_MAX.
    const int64_t size = static_cast<int64_t>(element_size(sequence->dataType)) * sequence->count;
    if (size < 0)
        return 0;
    return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

// Hands out the Sequence's own buffer, not a copy; a later call that replaces the values makes the
// pointer invalid.
extern "C" IVREL_API void *SEQ_GetValue(Sequence *sequence) noexcept
{
    SEQ_CHECK(sequence, nullptr);
    if (!ivrel::seq::packed_values(sequence, __FILE__, __LINE__))
        return nullptr;
    return sequence->values;
}

// Copies count elements in. Null values are allowed and leave a Sequence that has a count but no
// buffer. Values whose size comes out as 0 are refused with AO_NOTHING_TO_SET.
extern "C" IVREL_API ivbool SEQ_SetValue(Sequence *sequence, int32_t count, const void *values) noexcept
{
    SEQ_CHECK(sequence, FALSE);
    if (values && values == sequence->values) {
        // The Sequence's own values: nothing to copy.
        IVREL_REPORT(AO_IS_SAME_POINTER, nullptr);
        sequence->cursor = 0;
        return TRUE;
    }
    const DataType type = sequence->dataType;
    const bool packed = keeps_byte_size(type);
    const size_t size = size_of_values(type, values, count);
    if (!values || size == 0) {
        if (packed)
            drop_string_list(sequence);
        // For fixed-size types with an unchanged count, the old values survive a call that had
        // nothing to set.
        if (packed || !values || count != sequence->count)
            drop_values(sequence);
        if (!values) {
            sequence->count = count;
            return TRUE;
        }
        IVREL_REPORT(AO_NOTHING_TO_SET, nullptr);
        return FALSE;
    }
    // Pointers from SEQ_GetValue and the spare capacity stay valid on this path. The move must
    // allow overlap, because the values may lie inside this very buffer.
    if (!packed && count == sequence->count && sequence->values) {
        // Same number of fixed-size elements: the buffer is kept.
        std::memmove(sequence->values, values, size);
        sequence->cursor = 0;
        return TRUE;
    }
    // Copied before the old buffer and list go: the values may lie in them.
    void *copy = copy_of(values, size);
    if (packed)
        drop_string_list(sequence);
    set_values(sequence, copy, copy && packed ? static_cast<int32_t>(size) : 0);
    if (!copy) {
        IVREL_REPORT(AO_NO_MEMORY, nullptr);
        return FALSE;
    }
    sequence->count = count;
    sequence->cursor = 0;
    return TRUE;
}

// Adopts the buffer instead of copying it: on TRUE it belongs to the Sequence and will be released
// with std::free, on FALSE it is still the caller's. The size is in bytes and the count is derived
// from it.
extern "C" IVREL_API ivbool SEQ_SetValuePtr(Sequence *sequence, int32_t size, void *buffer) noexcept
{
    SEQ_CHECK(sequence, FALSE);
    if (buffer && buffer == sequence->values)
        return TRUE;
    if (size < 0) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "SEQ_SetValuePtr");
        return FALSE;
    }
    const DataType type = sequence->dataType;
    int32_t count = 0;
    if (type == DT_STRING || type == DT_DATE) {
        count = StringSequenceSizeToCount(static_cast<const char *>(buffer), size);
    } else if (type == DT_BYTESTR) {
        count = ByteStreamSeqSizeToCount(buffer, size);
    } else if (keeps_byte_size(type)) {
        // Blobs and external references: the whole elements within the size.
        ivrel::seq::Walk walk(type, buffer, static_cast<size_t>(size));
        ivrel::seq::Entry entry;
        while (walk.next(entry))
            ++count;
    } else {
        const int32_t one = element_size(type);
        if (one < 1)
            return FALSE;  // the buffer stays the caller's
        // Bytes left over after the last whole element are not counted: 10 bytes of 4-byte
        // elements make a count of 2.
        count = size / one;
    }
    drop_string_list(sequence);
    set_values(sequence, buffer, buffer ? size : 0);
    sequence->count = count;
    return TRUE;
}

// The caller frees the struct but not its values, which are the Sequence's own buffer and go stale
// when that is replaced. Without a buffer the count is 0, whatever the Sequence's count says.
extern "C" IVREL_API ValueStruct *SEQ_GetValueStruct(Sequence *sequence) noexcept
{
    SEQ_CHECK(sequence, nullptr);
    if (!pack_pending(sequence))
        return nullptr;
    auto *value = static_cast<ValueStruct *>(std::malloc(sizeof(ValueStruct)));
    if (!value) {
        IVREL_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    value->dataType = sequence->dataType;
    value->count = sequence->values ? sequence->count : 0;
    if (sequence->values && keeps_byte_size(sequence->dataType)) {
        // Readers walk count elements: no more than the buffer holds.
        size_t size = 0;
        value->count = ivrel::seq::elements_within(sequence, sequence->count, size);
    }
    value->values = sequence->values;
    return value;
}

// Takes over type, count and a copy of the values. A null struct empties the Sequence but keeps
// its type.
extern "C" IVREL_API ivbool SEQ_SetValueStruct(Sequence *sequence, const ValueStruct *value) noexcept
{
    SEQ_CHECK(sequence, FALSE);
    if (!value) {
        drop_string_list(sequence);
        drop_values(sequence);
        sequence->count = 0;
        sequence->cursor = 0;
        return TRUE;
    }
    if (value->values && value->values == sequence->values && value->dataType == sequence->dataType) {
        // The Sequence's own values (SEQ_GetValueStruct of itself).
        IVREL_REPORT(AO_IS_SAME_POINTER, nullptr);
        sequence->cursor = 0;
        return TRUE;
    }
    const DataType type = value->dataType;
    const bool packed = keeps_byte_size(type);
    size_t size = 0;
    if (packed) {
        size = value->values ? size_of_values(type, value->values, value->count) : 0;
    } else {
        const int32_t one = GEN_TypeToSizeFromStruct(value);
        if (one > 0 && value->count > 0 && value->values)
            size = static_cast<size_t>(one) * static_cast<size_t>(value->count);
    }
    // The copy is made before anything is freed: the values may lie in them.
    void *copy = nullptr;
    if (size) {
        copy = copy_of(value->values, size);
        if (!copy)
            IVREL_REPORT(AO_NO_MEMORY, nullptr);
    }
    // The type has to change before the new buffer is stored, since it decides how the bytes are
    // read. Old values of another type are dropped and their count is cleared; the new count
    // follows once the copy is in place.
    if (type != sequence->dataType) {
        sequence->dataType = type;
        if (sequence->values) {
            drop_values(sequence);
            sequence->count = 0;
        }
    }
    drop_string_list(sequence);
    set_values(sequence, copy, copy && packed ? static_cast<int32_t>(size) : 0);
    // By now the old values are gone, so a failed copy leaves the Sequence without a buffer.
    if (size && !copy)
        return FALSE;
    if (!size) {
        sequence->cursor = 0;
        return packed ? TRUE : FALSE;
    }
    sequence->count = value->count;
    sequence->cursor = 0;
    return TRUE;
}

// Packs the texts into a buffer of its own; the list stays the caller's. Any type but DT_DATE
// becomes DT_STRING. The count is not adjusted, so it may differ from the number of texts in the
// buffer, a case that SEQ_Copy and to_string_list provide for.
extern "C" IVREL_API ivbool SEQ_SetStringList(Sequence *sequence, const StringList *list) noexcept
{
    SEQ_CHECK(sequence, FALSE);
    if (!list)
        return FALSE;
    int32_t size = 0;
    char *packed = StringList2StringSequence(list, &size);
    if (!packed) {
        IVREL_EVENT();
        return FALSE;
    }
    drop_string_list(sequence);
    if (sequence->dataType != DT_DATE)
        sequence->dataType = DT_STRING;
    set_values(sequence, packed, size);
    return TRUE;
}

// Returns a pointer into the Sequence's buffer, not a copy, and the number of bytes from element
// first to element last, both included. A last of -1 or beyond the end means the final element:
// with 5 elements, 1 to 9 becomes 1 to 4.
extern "C" IVREL_API void *SEQ_GetValueRange(Sequence *sequence, int32_t first, int32_t last, int32_t *size) noexcept
{
    SEQ_CHECK(sequence, nullptr);
    if (!size) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "SEQ_GetValueRange");
        return nullptr;
    }
    if (!pack_pending(sequence))
        return nullptr;
    const int32_t count = sequence->count;
    if (last == -1 || last >= count)
        last = count - 1;
    char parameter[96];
    if (first < 0 || first >= count) {
        std::snprintf(parameter, sizeof parameter, "first %d is outside 0 to %d", first, count);
        IVREL_REPORT(AO_OUT_OF_RANGE, parameter);
        return nullptr;
    }
    if (last < first) {
        std::snprintf(parameter, sizeof parameter, "last %d is outside %d to %d", last, first, count);
        IVREL_REPORT(AO_OUT_OF_RANGE, parameter);
        return nullptr;
    }
    if (!sequence->values) {
        IVREL_EVENT();
        return nullptr;
    }
    if (keeps_byte_size(sequence->dataType)) {
        ivrel::seq::Entry entry;
        if (!ivrel::seq::locate(sequence, first, entry)) {
            IVREL_EVENT();
            return nullptr;
        }
        const unsigned char *start = entry.start;
        size_t length = entry.length;
        ivrel::seq::Walk walk(sequence->dataType, sequence->values, static_cast<size_t>(sequence->byteSize));
        // Goes on right behind the first element with a walk of its own, adding up lengths;
        // entries lie back to back, so the sum spans the range. For texts of 3, 2 and 4 bytes,
        // range 1 to 2 starts at offset 3 and is 6 bytes long. If the buffer ends before last, the
        // size covers only the elements found.
        walk.skip_to(static_cast<size_t>(start - static_cast<unsigned char *>(sequence->values)) + entry.length);
        for (int32_t i = first + 1; i <= last && walk.next(entry); ++i)
            length += entry.length;
        *size = static_cast<int32_t>(length);
        return const_cast<unsigned char *>(start);
    }
    const int64_t one = element_size(sequence->dataType);
    // The operands are widened before the arithmetic, so a long range is caught by the test below
    // instead of wrapping around.
    const int64_t length = (static_cast<int64_t>(last) - first + 1) * one;
    if (length > INT32_MAX) {
        IVREL_REPORT(AO_OUT_OF_RANGE, "SEQ_GetValueRange");
        return nullptr;
    }
    *size = static_cast<int32_t>(length);
    return static_cast<unsigned char *>(sequence->values) + first * one;
}

// Passes the Sequence's own buffer to the conversion, with its unit id as the source unit, and
// returns that same buffer. The caller must not free it.
extern "C" IVREL_API void *SEQ_GetValueInUnit(Sequence *sequence, uint32_t unitLow, uint32_t unitHigh,
                                              struct Environment *environment) noexcept
{
    SEQ_CHECK(sequence, nullptr);
    if (!pack_pending(sequence))
        return nullptr;
    if (!sequence->values) {
        IVREL_EVENT();
        return nullptr;
    }
    ivrel::convert_to_unit(sequence->dataType, sequence->unitId, T_LONGLONG{unitLow, unitHigh}, environment,
                           sequence->values, sequence->count);
    return sequence->values;
}
