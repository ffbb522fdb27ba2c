// Counted streams: {count, pointer to the elements} with the elements, as
// created, directly behind the head in the same block.  One delete and one
// count getter serve every kind.
#include "foundation/values/stream_trace.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_stream.h"
#include "ivrel_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {

// Every counted record starts with this head.
struct StreamHead {
    // Must stay the first member: stream_count reads it from the record's leading bytes without
    // knowing the record's type.
    int32_t count;
    // Points either directly behind the head in the same block or to a separately allocated array;
    // delete_stream tells the two apart by the address alone.
    void *stream;
};

// The create functions cast a StreamHead to the typed streams and delete_stream casts back, so a
// typed stream that gained a member would break both.
static_assert(sizeof(StreamHead) == sizeof(LongStream) && sizeof(StreamHead) == sizeof(ValueStream),
              "every counted stream shares one head");
// The elements start at exactly sizeof(StreamHead) bytes into the block, so that size has to be a
// multiple of the strictest element alignment.
static_assert(sizeof(StreamHead) % alignof(StreamValueRecord) == 0 && sizeof(StreamHead) % alignof(IvrelDComplex) == 0,
              "inline elements directly behind the head must be aligned");

// Computes the address from the head and never reads head->stream, which lets delete_stream use it
// as the value to compare with.
void *inline_elements(StreamHead *head) { return reinterpret_cast<char *>(head) + sizeof(StreamHead); }

// Head and count zeroed elements of the given width in one block.
StreamHead *create_inline(int32_t count, size_t width)
{
    // Also keeps a negative count from turning into a huge size_t in the multiplication below.
    if (count < 1)
        return nullptr;
    // One allocation covers head and elements: with a 16-byte head, 3 elements of 4 bytes take 16
    // + 3 * 4 = 28 bytes. Because calloc clears it, unset elements read as zero.
    auto *head = static_cast<StreamHead *>(std::calloc(1, sizeof(StreamHead) + static_cast<size_t>(count) * width));
    if (!head)
        return nullptr;
    head->count = count;
    head->stream = inline_elements(head);
    return head;
}

// Head with a separately allocated array of count pointers.
StreamHead *create_pointer_stream(int32_t count)
{
    if (count < 1)
        return nullptr;
    auto *head = static_cast<StreamHead *>(std::calloc(1, sizeof(StreamHead)));
    if (!head)
        return nullptr;
    // The slots start out as null pointers, which NameValueSeqUnitStreamDelete relies on to skip
    // those never filled.
    head->stream = std::calloc(static_cast<size_t>(count), sizeof(void *));
    if (!head->stream) {
        // Nothing else refers to the head yet, so it has to go here when the array cannot be had.
        std::free(head);
        return nullptr;
    }
    head->count = count;
    return head;
}

// Frees the memory of a stream of either layout. It does not look into the elements, so whatever
// they refer to must be released before the call.
void delete_stream(void *stream)
{
    auto *head = static_cast<StreamHead *>(stream);
    if (!head)
        return;
    // Inline elements belong to the head's block and must not be freed on their own. Any other
    // address is taken to be a heap array owned by the stream; a null one is harmless to free.
    if (head->stream != inline_elements(head))
        std::free(head->stream);
    std::free(head);
}

int32_t stream_count(const void *record)
{
    if (!record)
        return 0;
    int32_t count;
    // Copying the bytes avoids reading the record through an unrelated struct type; the only
    // demand is that it begins with a 32-bit count.
    std::memcpy(&count, record, sizeof count);
    return count;
}

// The element at index of a typed stream, or none outside the stream.
template <typename Stream>
auto *element_at(Stream *stream, int32_t index)
{
    using Element = std::remove_reference_t<decltype(*stream->stream)>;
    // With a count of 3 the valid indexes are 0 to 2. A stream of count 0, as LongStreamClone can
    // return, refuses every index, so its element address is never read.
    if (!stream || !stream->stream || index < 0 || index >= stream->count)
        return static_cast<Element *>(nullptr);
    return &stream->stream[index];
}

template <typename Stream, typename Value>
Value get_element(const Stream *stream, int32_t index)
{
    const Value *element = element_at(stream, index);
    // An index outside the stream yields 0, which a caller cannot tell from a stored 0.
    return element ? *element : 0;
}

template <typename Stream, typename Value>
ivbool set_element(Stream *stream, int32_t index, Value value)
{
    Value *element = element_at(stream, index);
    // A refused index leaves the stream unchanged, and FALSE is the only sign of it; nothing is
    // reported.
    if (!element)
        return FALSE;
    *element = value;
    return TRUE;
}

}  // namespace

// ---- creation ---------------------------------------------------------------

extern "C" IVREL_API LongStream *LongStreamCreate(int32_t count) noexcept
{
    return reinterpret_cast<LongStream *>(create_inline(count, sizeof(int32_t)));
}

extern "C" IVREL_API ShortStream *ShortStreamCreate(int32_t count) noexcept
{
    return reinterpret_cast<ShortStream *>(create_inline(count, sizeof(int16_t)));
}

extern "C" IVREL_API LongLongStream *LongLongStreamCreate(int32_t count) noexcept
{
    return reinterpret_cast<LongLongStream *>(create_inline(count, sizeof(T_LONGLONG)));
}

extern "C" IVREL_API AO_IdStream *AO_IdStreamCreate(int32_t count) noexcept { return LongLongStreamCreate(count); }

extern "C" IVREL_API ComplexStream *ComplexStreamCreate(int32_t count) noexcept
{
    static_assert(sizeof(IvrelComplex) == sizeof(T_LONGLONG), "complex numbers share the 64-bit stream");
    // The count is in complex numbers, not in floats: each one takes the place of one 64-bit
    // element.
    return reinterpret_cast<ComplexStream *>(LongLongStreamCreate(count));
}

extern "C" IVREL_API DComplexStream *DComplexStreamCreate(int32_t count) noexcept
{
    return reinterpret_cast<DComplexStream *>(create_inline(count, sizeof(IvrelDComplex)));
}

extern "C" IVREL_API ValueStream *ValueStreamCreate(int32_t count) noexcept
{
    return reinterpret_cast<ValueStream *>(create_inline(count, sizeof(StreamValueRecord)));
}

extern "C" IVREL_API NameValueStream *NameValueStreamCreate(int32_t count) noexcept
{
    NameValueStream *stream = ValueStreamCreate(count);
    if (stream) {
        // The records come zeroed from ValueStreamCreate, so the object type is the only field
        // that has to be set in each.
        for (int32_t i = 0; i < stream->count; ++i)
            stream->stream[i].header.ObjType = OBJ_NAMEVALUE;
    }
    return stream;
}

extern "C" IVREL_API NameValueSeqUnitStream *NameValueSeqUnitStreamCreate(int32_t count) noexcept
{
    // The elements are pointers to objects, hence the separate array; the caller fills the slots.
    return reinterpret_cast<NameValueSeqUnitStream *>(create_pointer_stream(count));
}

extern "C" IVREL_API NameValueUnitIdStream *NameValueUnitIdStreamCreate(int32_t count) noexcept
{
    return NameValueSeqUnitStreamCreate(count);
}

extern "C" IVREL_API NameValueUnitStream *NameValueUnitStreamCreate(int32_t count) noexcept
{
    return NameValueSeqUnitStreamCreate(count);
}

// ---- the one delete ---------------------------------------------------------

extern "C" IVREL_API void LongStreamDelete(void *stream) noexcept { delete_stream(stream); }
extern "C" IVREL_API void ShortStreamDelete(void *stream) noexcept { delete_stream(stream); }
extern "C" IVREL_API void LongLongStreamDelete(void *stream) noexcept { delete_stream(stream); }
extern "C" IVREL_API void AO_IdStreamDelete(void *stream) noexcept { delete_stream(stream); }
extern "C" IVREL_API void ComplexStreamDelete(void *stream) noexcept { delete_stream(stream); }
extern "C" IVREL_API void DComplexStreamDelete(void *stream) noexcept { delete_stream(stream); }
extern "C" IVREL_API void ValueStreamDelete(void *stream) noexcept { delete_stream(stream); }
extern "C" IVREL_API void NameValueStreamDelete(void *stream) noexcept { delete_stream(stream); }
// Frees the pointer array and the head but releases no references to the elements, unlike
// NameValueSeqUnitStreamDelete.
extern "C" IVREL_API void NameValueUnitIdStreamDelete(void *stream) noexcept { delete_stream(stream); }
extern "C" IVREL_API void NameValueUnitStreamDelete(void *stream) noexcept { delete_stream(stream); }
extern "C" IVREL_API void ACLSequenceDelete(void *sequence) noexcept { delete_stream(sequence); }

extern "C" IVREL_API void NameValueSeqUnitStreamDelete(NameValueSeqUnitStream *stream) noexcept
{
    if (!stream)
        return;
    if (stream->stream) {
        // The references must be given up while the array still exists, since delete_stream frees
        // it without looking at the slots.
        for (int32_t i = 0; i < stream->count; ++i) {
            if (stream->stream[i])
                releaseRef(stream->stream[i]);
        }
    }
    delete_stream(stream);
}

// ---- the one count getter ---------------------------------------------------

extern "C" IVREL_API int32_t LongStreamGetCount(const void *stream) noexcept { return stream_count(stream); }
extern "C" IVREL_API int32_t ShortStreamGetCount(const void *stream) noexcept { return stream_count(stream); }
extern "C" IVREL_API int32_t AccessKeyListGetCount(const void *list) noexcept { return stream_count(list); }
extern "C" IVREL_API int32_t InitialRightSequenceGetCount(const void *sequence) noexcept
{
    return stream_count(sequence);
}

// ---- long streams -----------------------------------------------------------

extern "C" IVREL_API LongStream *LongStreamClone(const LongStream *stream) noexcept
{
    // Null and empty input give a real stream of count 0, so a null result here means that memory
    // ran out.
    if (!stream || stream->count < 1) {
        // An empty stream: a head of count 0 without elements.
        auto *empty = static_cast<StreamHead *>(std::calloc(1, sizeof(StreamHead)));
        if (empty)
            empty->stream = inline_elements(empty);
        return reinterpret_cast<LongStream *>(empty);
    }
    LongStream *copy = LongStreamCreate(stream->count);
    // A source that has a count but no elements gives a copy of the same count filled with zeros.
    if (copy && stream->stream)
        std::memcpy(copy->stream, stream->stream, static_cast<size_t>(stream->count) * sizeof(int32_t));
    return copy;
}

extern "C" IVREL_API int32_t LongStreamGetElement(const LongStream *stream, int32_t index) noexcept
{
    return get_element<LongStream, int32_t>(stream, index);
}

extern "C" IVREL_API ivbool LongStreamSetElement(LongStream *stream, int32_t index, int32_t value) noexcept
{
    return set_element(stream, index, value);
}

// ---- short streams ----------------------------------------------------------

extern "C" IVREL_API ShortStream *ShortStreamClone(const ShortStream *stream) noexcept
{
    // Unlike LongStreamClone, an empty or missing source is an error here: it is reported and
    // gives no stream. A null stream is reported as length 0.
    if (!stream || stream->count < 1) {
        char parameter[64];
        std::snprintf(parameter, sizeof parameter, "input short stream with length: %d", stream ? stream->count : 0);
        IVREL_REPORT(AO_WRONG_ARGUMENTS, parameter);
        return nullptr;
    }
    if (!stream->stream) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "input short stream without stream of short (inStream->stream == NULL)");
        return nullptr;
    }
    ShortStream *copy = ShortStreamCreate(stream->count);
    if (!copy) {
        IVREL_REPORT(AO_NO_MEMORY, "ShortStreamClone");
        return nullptr;
    }
    // The copy's elements are always inline, even when the source keeps its own in a separate
    // array.
    std::memcpy(copy->stream, stream->stream, static_cast<size_t>(stream->count) * sizeof(int16_t));
    return copy;
}

extern "C" IVREL_API int16_t ShortStreamGetElement(const ShortStream *stream, int32_t index) noexcept
{
    return get_element<ShortStream, int16_t>(stream, index);
}

extern "C" IVREL_API ivbool ShortStreamSetElement(ShortStream *stream, int32_t index, int16_t value) noexcept
{
    return set_element(stream, index, value);
}

extern "C" IVREL_API void ShortStreamPrint(const ShortStream *stream) noexcept
{
    // Both checks end with a trace line of their own, so trace_elements is only called with at
    // least one element and a non-null array.
    if (!stream || stream->count < 1) {
        IVREL_Debug("ShortStream: input short stream with length: %d\n", 0, stream ? stream->count : 0);
        return;
    }
    if (!stream->stream) {
        IVREL_Debug("ShortStream: input short stream without stream of short (inStream->stream == NULL)\n", 0);
        return;
    }
    ivrel::trace_elements("ShortStream", stream, stream->stream, stream->count, 4);
}

// ---- value streams ----------------------------------------------------------

extern "C" IVREL_API ValueStream *ValueStreamClone(const ValueStream *stream) noexcept
{
    // Returns null without a report, so the caller cannot tell an empty source from a lack of
    // memory.
    if (!stream || stream->count < 1 || !stream->stream)
        return nullptr;
    ValueStream *copy = ValueStreamCreate(stream->count);
    if (copy)
        std::memcpy(copy->stream, stream->stream, static_cast<size_t>(stream->count) * sizeof(StreamValueRecord));
    return copy;
}
