// TS_UnionSeq: a column of ODS values of one element type, with the packed
// and the list form of texts and byte strings and an optional index list.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "internal/values.h"
#include "ivrel_datatypes.h"
#include "ivrel_generic.h"
#include "ivrel_string.h"
#include "ivrel_string_list.h"
#include "ivrel_trace.h"
#include "varnek_ts_union_seq.h"

// The Java binding reads these fields at these places.
static_assert(offsetof(TS_UnionSeq, header) == 0);
// The asserted places pin the padding as well: ownsData takes one byte at 48 and dataType starts
// at 52, count ends at 60 and values starts at 64. The pointer fields are required to be 8 bytes
// wide, so the file compiles for 64-bit targets only.
static_assert(offsetof(TS_UnionSeq, ownsData) == 48 && sizeof(TS_UnionSeq::ownsData) == 1);
static_assert(offsetof(TS_UnionSeq, dataType) == 52 && sizeof(TS_UnionSeq::dataType) == 4);
static_assert(offsetof(TS_UnionSeq, count) == 56 && sizeof(TS_UnionSeq::count) == 4);
static_assert(offsetof(TS_UnionSeq, values) == 64 && sizeof(TS_UnionSeq::values) == 8);
static_assert(offsetof(TS_UnionSeq, list) == 72 && sizeof(TS_UnionSeq::list) == 8);
static_assert(offsetof(TS_UnionSeq, indexList) == 80 && sizeof(TS_UnionSeq::indexList) == 8);
// indexList ends at 80 + 8 = 88, so a field added to the struct breaks the build here even when
// the earlier places still match.
static_assert(sizeof(TS_UnionSeq) == 88);

namespace {

void release_values(TS_UnionSeq *seq) noexcept;

using varnek::block_of;
using varnek::Bookmark;
using varnek::UnionSeqBlock;

// The bookmark lives in the block around the sequence, not in TS_UnionSeq itself, whose layout is
// fixed by the checks above. It works only for sequences made as part of a UnionSeqBlock, as
// UnionSeqKind::allocate does; a bare TS_UnionSeq has no block to reach.
Bookmark &bookmark_of(TS_UnionSeq *seq) noexcept { return block_of(seq)->bookmark; }

// Has to run whenever the value array is freed or replaced. The bookmark recognises its array by
// address, and a later allocation may get the same address, so a stale bookmark could seem to fit
// the new array and point into the middle of a text.
void forget_bookmark(TS_UnionSeq *seq) noexcept { bookmark_of(seq) = Bookmark{}; }

void release_values(TS_UnionSeq *seq) noexcept;

// Tells the generic ivrel::Kind how to allocate, empty and free a sequence; create, copy, delete
// and reference counting below go through the resulting UnionSeqs.
struct UnionSeqKind {
    using Record = TS_UnionSeq;
    using Operations =
        ivrel::Operations<TS_UnionSeq_Copy, TS_UnionSeq_Delete, TS_UnionSeq_Print, TS_UnionSeq_IncreaseRef>;
    static constexpr uint32_t type = OBJ_TS_UNIONSEQ;
    static constexpr const char *shortWord = "TS_UnionSeq";
    static constexpr const char *missing = "TS_UnionSeq";
    static TS_UnionSeq *allocate() noexcept
    {
        auto *block = new (std::nothrow) UnionSeqBlock();
        // Callers hold the address of the inner seq, never that of the block, so deallocate must
        // go back through block_of before it deletes.
        return block ? &block->seq : nullptr;
    }
    static void deallocate(TS_UnionSeq *seq) noexcept { delete block_of(seq); }
    static void teardown(TS_UnionSeq *seq) noexcept
    {
        // The release reads dataType and count to choose how to free, so both must still describe
        // the held values here. The index list is freed separately because release_values leaves
        // it alone.
        release_values(seq);
        LongStreamDelete(seq->indexList);
        seq->indexList = nullptr;
    }
};
using UnionSeqs = ivrel::Kind<UnionSeqKind>;

constexpr ivrel::KindOps kUnionSeqOps{.type = OBJ_TS_UNIONSEQ};
IVREL_REGISTER_KIND(kUnionSeqOps)

#define CHECK_SEQ(seq, failure) IVREL_CHECK_STRUCT(seq, OBJ_TS_UNIONSEQ, "TS_UnionSeq", "TS_UnionSeq", failure)

bool is_text_type(int32_t type) noexcept { return type == DT_STRING || type == DT_DATE; }

// Texts per element in the packed form.
int32_t texts_per_element(int32_t type) noexcept { return type == DT_EXTERNALREFERENCE ? 3 : 1; }

// Bytes of one element of a flat value array; 0 for the types without one.
int32_t flat_size(int32_t type) noexcept
{
    // The size is that of the whole element, so a complex value counts as one element and not as
    // two reals. Ten DT_LONG values take 10 * 4 = 40 bytes.
    switch (type) {
    case DT_SHORT: return 2;
    case DT_FLOAT:
    case DT_LONG:
    case DT_ENUM: return 4;
    case DT_BOOLEAN:
    case DT_BYTE: return 1;
    case DT_DOUBLE:
    case DT_LONGLONG: return 8;
    case DT_COMPLEX: return static_cast<int32_t>(sizeof(T_COMPLEX));
    case DT_DCOMPLEX: return static_cast<int32_t>(sizeof(T_DCOMPLEX));
    // Texts, dates, byte strings, blobs and DT_ID end here. Copy and CopyArray test for the 0
    // before they multiply with it.
    default: return 0;
    }
}

// The format must hold exactly one %s, which takes the name; text beyond 499 characters is cut
// off.
void report_text(uint32_t code, const char *source, int32_t line, const char *format, const char *name) noexcept
{
    char text[500];
    std::snprintf(text, sizeof text, format, name);
    varnek::report(code, source, line, text);
}

// For index 7 in a sequence of 5 the report reads "index = 7, length = 5". The length passed is
// that of whichever range was missed, the index list or the values.
void report_range(int32_t index, int32_t length, const char *source, int32_t line) noexcept
{
    char text[100];
    std::snprintf(text, sizeof text, "index = %d, length = %d", static_cast<int>(index), static_cast<int>(length));
    varnek::report(AO_OUT_OF_RANGE, source, line, text);
}

// Releases the values: an owned value array (with its blob records), the
// list form; then no values, count 0, owns-data byte 0.
void release_values(TS_UnionSeq *seq) noexcept
{
    forget_bookmark(seq);
    // A borrowed array belongs to the caller and is merely dropped. An owned one goes to
    // std::free, so it must come from the malloc family, and so must the blob records, their
    // headers and their bytes.
    if (seq->ownsData && seq->values) {
        if (seq->dataType == DT_BLOB) {
            auto **records = static_cast<BlobRecord **>(seq->values);
            // Entries may be NULL, as CreateArray leaves them. The loop relies on count still
            // being the length of the record array.
            for (int32_t k = 0; k < seq->count; ++k)
                if (records[k]) {
                    std::free(records[k]->header);
                    std::free(records[k]->values);
                    std::free(records[k]);
                }
        }
        std::free(seq->values);
    }
    // A list form belongs to the sequence whatever ownsData says. Its type is known only through
    // dataType, so callers that change the type have to release first and set the new type
    // afterwards.
    if (seq->list) {
        if (is_text_type(seq->dataType) || seq->dataType == DT_EXTERNALREFERENCE)
            StringListDelete(static_cast<StringList *>(seq->list));
        else if (seq->dataType == DT_BYTESTR)
            ByteStreamListDelete(static_cast<ByteStream *>(seq->list), seq->count);
        else
            std::free(seq->list);
    }
    seq->values = nullptr;
    seq->list = nullptr;
    // Count is cleared after the frees because the blob loop and ByteStreamListDelete both need
    // it. The data type and the index list stay as they were.
    seq->count = 0;
    seq->ownsData = 0;
}

// Packs a text list form into the value array; false when the packing
// failed (the list form stays).
bool pack_texts(TS_UnionSeq *seq) noexcept
{
    // Having values already, or having neither form, counts as success. A true result therefore
    // doesn't promise an array, and callers still check seq->values for NULL.
    if (seq->values || !seq->list)
        return true;
    auto *list = static_cast<StringList *>(seq->list);
    int32_t size = 0;
    // The packed copy is complete before the list is deleted, so a failure leaves the sequence
    // readable in its list form.
    char *packed = StringList2StringSequence(list, &size);
    if (!packed)
        return false;
    StringListDelete(list);
    forget_bookmark(seq);
    seq->list = nullptr;
    seq->values = packed;
    // The packed array is the sequence's own allocation, which both lets release_values free it
    // and lets packed_text use the bookmark on it.
    seq->ownsData = 1;
    return true;
}

// Packs a byte-string list form; false when the packing failed.
bool pack_bytes(TS_UnionSeq *seq) noexcept
{
    // Works like pack_texts: nothing to do is a success, and the list is given up only once the
    // packed array exists.
    if (seq->values || !seq->list)
        return true;
    auto *list = static_cast<ByteStream *>(seq->list);
    int32_t size = 0;
    // A byte-string list carries no length of its own, so seq->count must equal the number of its
    // records, here and for the delete below.
    unsigned char *packed = ByteStreamList2ByteStreamSeq(list, seq->count, &size);
    if (!packed)
        return false;
    ByteStreamListDelete(list, seq->count);
    forget_bookmark(seq);
    seq->list = nullptr;
    seq->values = packed;
    seq->ownsData = 1;
    return true;
}

// The packing of texts and dates for the readers: AO_EVENT when it fails.
void make_value(TS_UnionSeq *seq, const char *source, int32_t line) noexcept
{
    // For other types nothing happens and nothing is reported, so it can be called without
    // checking the type first.
    if (is_text_type(seq->dataType) && !pack_texts(seq))
        varnek::report(AO_EVENT, source, line);
}

// Compares the exact type, with no conversion between related ones: asking for DT_LONG on a
// DT_ENUM sequence fails, although both have 4-byte elements.
bool check_type(TS_UnionSeq *seq, int32_t expected, const char *source, int32_t line) noexcept
{
    if (seq->dataType == expected)
        return true;
    char text[500];
    std::snprintf(text, sizeof text, "expected: %s, input: %s", varnek::type_name(expected),
                  varnek::type_name(seq->dataType));
    varnek::report(AO_WRONG_DATATYPE, source, line, text);
    return false;
}

// A macro rather than a function, so that it can return from the calling function and report that
// function's line. The structure check comes first because check_type reads seq->dataType.
#define CHECK_TYPE(seq, expected, failure)                                                                             \
    do {                                                                                                               \
        CHECK_SEQ(seq, failure);                                                                                       \
        if (!check_type((seq), (expected), __FILE__, __LINE__))                                                        \
            return failure;                                                                                            \
    } while (0)

// The typed setters: the caller's array, borrowed.
ivbool borrow(TS_UnionSeq *seq, int32_t type, int32_t count, void *array, const char *name) noexcept
{
    CHECK_SEQ(seq, FALSE);
    // The count is checked before anything is released, so a refused call leaves the old values in
    // place.
    if (count < 0) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, name);
        return FALSE;
    }
    // Must come before dataType and count are overwritten, since the release picks its way of
    // freeing by the old type and walks the old count.
    release_values(seq);
    seq->dataType = type;
    seq->count = count;
    seq->values = array;
    // With 0 here the sequence never frees the array, so the caller must keep it alive for as long
    // as the sequence refers to it.
    seq->ownsData = 0;
    return TRUE;
}

// The counterpart of borrow: the sequence takes over the array and will hand it to std::free.
// Callers have already checked the sequence and made the array, so nothing can fail once the old
// values are gone.
void hold_owned(TS_UnionSeq *seq, int32_t type, int32_t count, void *array) noexcept
{
    release_values(seq);
    seq->dataType = type;
    seq->count = count;
    seq->values = array;
    seq->ownsData = 1;
}

// A new array with a copy of `bytes` bytes; NULL when memory runs out.
void *copy_bytes(const void *source, size_t bytes) noexcept
{
    void *copy = std::malloc(bytes);
    if (copy)
        std::memcpy(copy, source, bytes);
    return copy;
}

// Copies count blob records; NULL when memory runs out (nothing left over).
BlobRecord **copy_blobs(BlobRecord *const *source, int32_t count) noexcept
{
    // Zeroed pointers mark the records not yet made, which lets the cleanup below run over the
    // full count after a failure at any point.
    auto **copy = static_cast<BlobRecord **>(std::calloc(static_cast<size_t>(count), sizeof(BlobRecord *)));
    if (!copy)
        return nullptr;
    bool made = true;
    for (int32_t k = 0; made && k < count; ++k) {
        const BlobRecord *from = source[k];
        // A missing record stays NULL in the copy, so the positions of the others don't shift.
        if (!from)
            continue;
        BlobRecord *to = static_cast<BlobRecord *>(std::calloc(1, sizeof(BlobRecord)));
        // Stored before it is filled, so that the cleanup also finds a record whose header or
        // bytes could not be copied.
        copy[k] = to;
        made = to != nullptr;
        if (made && from->header) {
            to->header = strclone(from->header);
            to->headerLength = from->headerLength;
            made = to->header != nullptr;
        }
        // A blob without bytes keeps the NULL pointer and length 0 that calloc gave it.
        if (made && from->values && from->valueLength > 0) {
            to->values = static_cast<unsigned char *>(copy_bytes(from->values, static_cast<size_t>(from->valueLength)));
            to->valueLength = from->valueLength;
            made = to->values != nullptr;
        }
    }
    if (made)
        return copy;
    // The loop above stops at the first failure; say record 2 of 5 fails, then records 0 to 2 are
    // freed as far as they exist and entries 3 and 4 are still NULL.
    for (int32_t k = 0; k < count; ++k)
        if (copy[k]) {
            std::free(copy[k]->header);
            std::free(copy[k]->values);
            std::free(copy[k]);
        }
    std::free(copy);
    return nullptr;
}

}  // namespace

extern "C" {

VARNEK_API TS_UnionSeq *TS_UnionSeq_Create(void) noexcept
{
    TS_UnionSeq *seq = UnionSeqs::create();
    if (!seq)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    return seq;
}

// Makes a deep copy that shares no values, list or index list with the source. The copy owns its
// values even where the source only borrowed them.
VARNEK_API TS_UnionSeq *TS_UnionSeq_Copy(TS_UnionSeq *seq) noexcept
{
    CHECK_SEQ(seq, nullptr);
    TS_UnionSeq *copy = UnionSeqs::create();
    if (!copy) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    copy->dataType = seq->dataType;
    copy->count = seq->count;
    bool failed = false;
    if (seq->indexList) {
        copy->indexList = LongStreamClone(seq->indexList);
        failed = copy->indexList == nullptr;
    }
    const int32_t type = seq->dataType;
    if (failed) {
        // reported below
    } else if (is_text_type(type) || type == DT_EXTERNALREFERENCE) {
        if (seq->list) {
            copy->list = StringListClone(static_cast<StringList *>(seq->list));
            failed = copy->list == nullptr;
        } else {
            // The packed form stores no total size, so it is worked out from the number of texts:
            // 2 external references count as 3 * 2 = 6 texts.
            const int32_t size =
                StringSequenceCountToSize(static_cast<const char *>(seq->values), texts_per_element(type) * seq->count);
            if (size > 0) {
                copy->values = copy_bytes(seq->values, static_cast<size_t>(size));
                failed = copy->values == nullptr;
            }
        }
    } else if (type == DT_BLOB) {
        if (seq->count >= 1 && seq->values) {
            copy->values = copy_blobs(static_cast<BlobRecord *const *>(seq->values), seq->count);
            failed = copy->values == nullptr;
        }
    } else if (type == DT_BYTESTR) {
        if (seq->list) {
            // The list form: packed for the copy, which holds the values read
            // the same way.
            auto *list = static_cast<ByteStream *>(seq->list);
            int32_t size = 0;
            // The source keeps its list form, as a copy must not change the sequence it reads
            // from.
            copy->values = ByteStreamList2ByteStreamSeq(list, seq->count, &size);
            failed = copy->values == nullptr;
        } else {
            const int32_t size = ByteStreamSeqCountToSize(seq->values, seq->count);
            if (size > 0) {
                copy->values = copy_bytes(seq->values, static_cast<size_t>(size));
                failed = copy->values == nullptr;
            }
        }
    } else if ((type >= DT_SHORT && type <= DT_ID) || type == DT_COMPLEX || type == DT_DCOMPLEX || type == DT_ENUM) {
        // The range test lets through types without a flat form, DT_ID for one. Their size is 0,
        // so no values are copied.
        const int32_t size = flat_size(type);
        if (seq->values && size > 0 && seq->count > 0) {
            copy->values = copy_bytes(seq->values, static_cast<size_t>(seq->count) * static_cast<size_t>(size));
            failed = copy->values == nullptr;
        }
    } else if (GetDebugLevel() >= 1) {
        IVREL_Debug("Not implemented TS_UnionSeq_copy of datatype: %s\n", 0, varnek::type_name(type));
    }
    if (failed) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        // After a failure the caller still gets a sequence, not NULL: it has the data type but no
        // values, and the count drops to 0 below.
        copy->values = nullptr;
        copy->list = nullptr;
    }
    // Keeps count in step with what is stored. A DT_ID source with count 5 ends up here with
    // neither values nor list, so the copy reports length 0 instead of 5 elements that can't be
    // read.
    if (copy->values)
        copy->ownsData = 1;
    else if (!copy->list)
        copy->count = 0;
    return copy;
}

VARNEK_API ivbool TS_UnionSeq_Delete(TS_UnionSeq *seq) noexcept
{
    CHECK_SEQ(seq, FALSE);
    return UnionSeqs::release(seq);
}

VARNEK_API ivbool TS_UnionSeq_IncreaseRef(TS_UnionSeq *seq) noexcept
{
    CHECK_SEQ(seq, FALSE);
    UnionSeqs::increase(seq);
    return TRUE;
}

VARNEK_API ivbool TS_UnionSeq_DeleteValue(TS_UnionSeq *seq) noexcept
{
    CHECK_SEQ(seq, FALSE);
    // Data type and index list survive, so the sequence can be filled again with CreateArray or
    // SetArray without setting the type anew.
    release_values(seq);
    return TRUE;
}

VARNEK_API int32_t TS_UnionSeq_GetDataType(TS_UnionSeq *seq) noexcept
{
    CHECK_SEQ(seq, 0);
    return seq->dataType;
}

VARNEK_API ivbool TS_UnionSeq_SetDataType(TS_UnionSeq *seq, int32_t dataType) noexcept
{
    CHECK_SEQ(seq, FALSE);
    // Setting the type it already has keeps the values. A real change drops them, because the
    // bytes would be read wrongly under the new type, and drops them first, because the release
    // goes by the old type.
    if (seq->dataType != dataType) {
        release_values(seq);
        seq->dataType = dataType;
    }
    return TRUE;
}

VARNEK_API int32_t TS_UnionSeq_GetLength(TS_UnionSeq *seq) noexcept
{
    CHECK_SEQ(seq, 0);
    // Counts the stored elements. An index list doesn't change it, so the range of valid indexes
    // for GetArrayElement can differ from this number.
    return seq->count;
}

VARNEK_API LongStream *TS_UnionSeq_GetIndexList(TS_UnionSeq *seq) noexcept
{
    CHECK_SEQ(seq, nullptr);
    // Hands out the sequence's own list, not a copy; SetIndexList frees it, which makes an earlier
    // returned pointer invalid.
    return seq->indexList;
}

VARNEK_API ivbool TS_UnionSeq_SetIndexList(TS_UnionSeq *seq, const LongStream *indexList) noexcept
{
    CHECK_SEQ(seq, FALSE);
    LongStream *copy = nullptr;
    if (indexList) {
        // Cloned before the old list is deleted, so running out of memory keeps the old list, and
        // passing in the list that GetIndexList returned works too. A NULL argument just removes
        // the list.
        copy = LongStreamClone(indexList);
        if (!copy) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            return FALSE;
        }
    }
    LongStreamDelete(seq->indexList);
    seq->indexList = copy;
    return TRUE;
}

// Makes room for count empty elements of the type set beforehand. Texts, dates and byte strings
// start in the list form, which SetArrayElement writes to; the others get a zeroed value array.
VARNEK_API ivbool TS_UnionSeq_CreateArray(TS_UnionSeq *seq, int32_t count) noexcept
{
    CHECK_SEQ(seq, FALSE);
    if (count < 1) {
        char text[64];
        std::snprintf(text, sizeof text, "Number of elements %d", static_cast<int>(count));
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, text);
        return FALSE;
    }
    const int32_t type = seq->dataType;
    if (type == DT_UNKNOWN) {
        VARNEK_REPORT(AO_INVALID_DATATYPE, "Datatype DT_UNKNOWN");
        return FALSE;
    }
    if (type >= DS_STRING || type < 0) {
        VARNEK_REPORT(AO_NOT_IMPLEMENTED, "sequence values.");
        return FALSE;
    }
    void *values = nullptr;
    void *list = nullptr;
    if (is_text_type(type)) {
        list = StringListCreate(count);
    } else if (type == DT_BYTESTR) {
        // Zeroed records mean a NULL stream and length 0, so SetArrayElement can free an entry's
        // old bytes without asking whether it was ever set.
        list = std::calloc(static_cast<size_t>(count), sizeof(ByteStream));
    } else if (type == DT_BLOB) {
        values = std::calloc(static_cast<size_t>(count), sizeof(BlobRecord *));
    } else {
        const int32_t size = GEN_TypeToSize(type, nullptr);
        if (size < 1)
            return FALSE;
        values = std::calloc(static_cast<size_t>(count), static_cast<size_t>(size));
    }
    // Exactly one of the two was tried above, so both being NULL means the allocation failed; the
    // old values are still untouched at this point.
    if (!values && !list) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return FALSE;
    }
    // Values held before would be lost: they are released (a sequence that
    // holds none is not changed by that).
    release_values(seq);
    seq->values = values;
    seq->list = list;
    seq->count = count;
    seq->ownsData = 1;
    return TRUE;
}

VARNEK_API void *TS_UnionSeq_GetArray(TS_UnionSeq *seq) noexcept
{
    CHECK_SEQ(seq, nullptr);
    const int32_t type = seq->dataType;
    // Types whose elements are themselves sequences have no single array to hand out.
    if ((type >= DS_STRING && type <= DS_BYTESTR) || type == DS_EXTERNALREFERENCE || type == DS_ENUM) {
        report_text(AO_WRONG_DATATYPE, __FILE__, __LINE__, "expected: single element datatype, input: %s",
                    varnek::type_name(type));
        return nullptr;
    }
    if (type == DT_BYTESTR || type == DT_BLOB) {
        report_text(AO_NOT_IMPLEMENTED, __FILE__, __LINE__, "Datatype %s", varnek::type_name(type));
        return nullptr;
    }
    // A list form of texts is packed here, so this getter can change the sequence. If that fails
    // the values stay NULL, and NULL is returned after the report.
    make_value(seq, __FILE__, __LINE__);
    return seq->values;
}

// Unlike the typed setters, this one takes over the array and later passes it to std::free. The
// data type isn't given but kept, so it has to be set before and must fit the array.
VARNEK_API ivbool TS_UnionSeq_SetArray(TS_UnionSeq *seq, void *array, int32_t count) noexcept
{
    CHECK_SEQ(seq, FALSE);
    if (count < 0) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, "TS_UnionSeq_SetArray");
        return FALSE;
    }
    // Tested before the release, which would otherwise free the very array being set. Type, count
    // and ownership remain as they are in this case.
    if (array == seq->values) {
        VARNEK_REPORT(AO_IS_SAME_POINTER, nullptr);
        return TRUE;
    }
    release_values(seq);
    if (!array)
        return TRUE;
    seq->values = array;
    seq->count = count;
    seq->ownsData = 1;
    return TRUE;
}

VARNEK_API ivbool TS_UnionSeq_CopyArray(TS_UnionSeq *seq, void *buffer) noexcept
{
    if (!seq || !buffer) {
        VARNEK_REPORT(AO_NO_STRUCTURE, "TS_UnionSeq");
        return FALSE;
    }
    CHECK_SEQ(seq, FALSE);
    const int32_t type = seq->dataType;
    if (!((type >= DT_SHORT && type <= DT_ID) || type == DT_COMPLEX || type == DT_DCOMPLEX) || seq->count < 1) {
        report_text(AO_WRONG_DATATYPE, __FILE__, __LINE__, "expected: single element datatype, input: %s",
                    varnek::type_name(type));
        return FALSE;
    }
    // The caller's buffer must hold count times this many bytes: three DT_DOUBLE elements write 3
    // * 8 = 24. DT_ID passes the range test above but has size 0 and is turned away next.
    const int32_t size = flat_size(type);
    if (size == 0) {
        IVREL_EVENT();
        return FALSE;
    }
    if (!seq->values)
        return FALSE;
    std::memcpy(buffer, seq->values, static_cast<size_t>(seq->count) * static_cast<size_t>(size));
    return TRUE;
}

namespace {

// Text t of the packed texts (three per external reference).  From the
// bookmark when it lies at or before t in the same owned array, so that
// reading the texts in order costs each text once; the same walk and checks
// as from the start otherwise.
char *packed_text(TS_UnionSeq *seq, int32_t t) noexcept
{
    const char *packed = static_cast<const char *>(seq->values);
    const int32_t entries = texts_per_element(seq->dataType) * seq->count;
    // A borrowed array can be changed by its owner between two calls, which would leave remembered
    // offsets wrong, so here the walk starts at the first text each time.
    if (!seq->ownsData)
        return StringSequenceGetString(packed, t, StringSequenceCountToSize(packed, entries));
    Bookmark &mark = bookmark_of(seq);
    if (mark.values != seq->values || mark.entries != entries) {
        // Measuring the array means walking all of it, so the size is kept in the bookmark and
        // computed once per array.
        mark = Bookmark{seq->values, entries, StringSequenceCountToSize(packed, entries), 0, 0};
    } else if (t == mark.entry) {
        // Reading the same text again needs no walk at all.
        return const_cast<char *>(packed + mark.offset);
    }
    // Texts can only be walked forwards, as their lengths aren't known from behind; an earlier
    // text means starting over, though the measured size stays valid.
    if (t < mark.entry) {
        mark.entry = 0;
        mark.offset = 0;
    }
    // Index and size are made relative to the bookmark. With the bookmark at text 4, offset 40, in
    // a 100-byte array, text 6 is looked up as text 2 of the remaining 60 bytes.
    char *found =
        StringSequenceGetString(packed + mark.offset, t - mark.entry, mark.size - static_cast<int32_t>(mark.offset));
    // The bookmark moves only to a text that was really found, so a failed lookup can't leave it
    // at a wrong offset.
    if (found) {
        mark.entry = t;
        mark.offset = static_cast<size_t>(found - packed);
    }
    return found;
}

// Byte string j of the packed byte strings as a new ByteStream record (the
// caller frees it, not its bytes); from the bookmark as the texts are.
ByteStream *packed_bytes(TS_UnionSeq *seq, int32_t j) noexcept
{
    if (!seq->ownsData)
        return ByteStreamSeqGetByteStream(seq->values, seq->count, j);
    const auto *packed = static_cast<const unsigned char *>(seq->values);
    Bookmark &mark = bookmark_of(seq);
    // An earlier entry resets the bookmark just as a new array does. The size field stays 0
    // because this walk doesn't use it.
    if (mark.values != seq->values || mark.entries != seq->count || j < mark.entry)
        mark = Bookmark{seq->values, seq->count, 0, 0, 0};
    // Each entry is its length word and its bytes; the array was packed by
    // this sequence, so the length words before entry j are its own.
    while (mark.entry < j) {
        uint32_t length = 0;
        // Copied with memcpy because the length word follows bytes of any number and may lie at an
        // unaligned address.
        std::memcpy(&length, packed + mark.offset, sizeof length);
        // For byte strings of 5, 0 and 2 bytes the entries start at offsets 0, 9 and 13, since
        // each adds its 4-byte length word.
        mark.offset += sizeof length + length;
        ++mark.entry;
    }
    return ByteStreamSeqGetByteStream(packed + mark.offset, seq->count - j, 0);
}

}  // namespace

// What the result points to depends on the type: into the packed texts, into the flat array or at
// the held blob record, all of which belong to the sequence. For byte strings it is a new record
// that the caller frees.
VARNEK_API void *TS_UnionSeq_GetArrayElement(TS_UnionSeq *seq, int32_t index) noexcept
{
    CHECK_SEQ(seq, nullptr);
    int32_t j = index;
    if (seq->indexList) {
        if (index < 0 || index >= seq->indexList->count || !seq->indexList->stream) {
            report_range(index, seq->indexList->count, __FILE__, __LINE__);
            return nullptr;
        }
        // The index list redirects the access: with the list 4, 0, 2 an index of 1 reads element
        // 0. Its entries are not trusted, so the range check that follows applies to the
        // redirected index.
        j = seq->indexList->stream[index];
    }
    if (j < 0 || j >= seq->count) {
        report_range(j, seq->count, __FILE__, __LINE__);
        return nullptr;
    }
    const int32_t type = seq->dataType;
    if (type >= DS_STRING && type != DT_EXTERNALREFERENCE && type != DT_ENUM) {
        report_text(AO_NOT_IMPLEMENTED, __FILE__, __LINE__, "sequence values dataType %s", varnek::type_name(type));
        return nullptr;
    }
    if (is_text_type(type) || type == DT_EXTERNALREFERENCE) {
        // The list form is converted on the first read. A failure is reported and leaves values
        // NULL, which the next test turns into a NULL result.
        if (!pack_texts(seq))
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        if (!seq->values)
            return nullptr;
        // For an external reference this is the first of its three texts: element 2 starts at text
        // 6.
        return packed_text(seq, texts_per_element(type) * j);
    }
    if (type == DT_BYTESTR) {
        if (!pack_bytes(seq))
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        if (!seq->values)
            return nullptr;
        return packed_bytes(seq, j);
    }
    if (type == DT_BLOB)
        return seq->values ? static_cast<BlobRecord **>(seq->values)[j] : nullptr;
    if (!seq->values)
        return nullptr;
    return static_cast<unsigned char *>(seq->values) + static_cast<size_t>(j) * static_cast<size_t>(flat_size(type));
}

// Copies value into the sequence; what it must point to follows the type: a text, a ByteStream or
// one flat element. The index addresses the stored elements directly, as the index list plays no
// part in writing.
VARNEK_API ivbool TS_UnionSeq_SetArrayElement(TS_UnionSeq *seq, int32_t index, const void *value) noexcept
{
    CHECK_SEQ(seq, FALSE);
    if (!value) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, "TS_UnionSeq_SetArrayElement");
        return FALSE;
    }
    if (index < 0 || index >= seq->count) {
        report_range(index, seq->count, __FILE__, __LINE__);
        return FALSE;
    }
    const int32_t type = seq->dataType;
    if (type >= DS_STRING) {
        VARNEK_REPORT(AO_NOT_IMPLEMENTED, "sequence values.");
        return FALSE;
    }
    if (type == DT_BLOB) {
        VARNEK_REPORT(AO_NOT_IMPLEMENTED, "Datatype DT_BLOB");
        return FALSE;
    }
    if (is_text_type(type)) {
        // A new text may be longer or shorter than the old one, which a packed array can't take
        // without moving the rest, so the texts are first spread out into a list.
        if (!seq->list && seq->values) {
            const char *packed = static_cast<const char *>(seq->values);
            StringList *list = StringSequence2StringList(packed, StringSequenceCountToSize(packed, seq->count));
            if (list) {
                // A borrowed array is left to its owner and not changed, as the new text goes into
                // the list.
                if (seq->ownsData)
                    std::free(seq->values);
                forget_bookmark(seq);
                seq->values = nullptr;
                seq->ownsData = 0;
                seq->list = list;
            }
        }
        auto *list = static_cast<StringList *>(seq->list);
        if (!list || index >= list->count)
            return FALSE;
        // Cloned before the old text is freed, so a lack of memory keeps the old one, and value
        // may even be that old text.
        char *copy = strclone(static_cast<const char *>(value));
        if (!copy) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            return FALSE;
        }
        std::free(list->stream[index]);
        list->stream[index] = copy;
        return TRUE;
    }
    if (type == DT_BYTESTR) {
        const auto *bytes = static_cast<const ByteStream *>(value);
        // An empty byte string is valid with or without a stream; it is stored as a NULL stream
        // with length 0.
        if (bytes->length < 0 || (bytes->length > 0 && !bytes->stream)) {
            VARNEK_REPORT(AO_WRONG_ARGUMENTS, "TS_UnionSeq_SetArrayElement");
            return FALSE;
        }
        if (!seq->list && seq->values) {
            int32_t found = 0;
            ByteStream *list =
                ByteStreamSeq2ByteStreamList(seq->values, ByteStreamSeqCountToSize(seq->values, seq->count), &found);
            if (list) {
                if (seq->ownsData)
                    std::free(seq->values);
                forget_bookmark(seq);
                seq->values = nullptr;
                seq->ownsData = 0;
                seq->list = list;
                // The count must match the list, since both the later packing and the delete walk
                // that many records.
                seq->count = found;
            }
        }
        if (!seq->list)
            return FALSE;
        // Only the entries the unpacking found are written.
        if (index >= seq->count) {
            report_range(index, seq->count, __FILE__, __LINE__);
            return FALSE;
        }
        unsigned char *copy = nullptr;
        if (bytes->length > 0) {
            copy = static_cast<unsigned char *>(copy_bytes(bytes->stream, static_cast<size_t>(bytes->length)));
            if (!copy) {
                VARNEK_REPORT(AO_NO_MEMORY, nullptr);
                return FALSE;
            }
        }
        ByteStream &entry = static_cast<ByteStream *>(seq->list)[index];
        std::free(entry.stream);
        entry.stream = copy;
        entry.length = bytes->length;
        return TRUE;
    }
    if (!seq->values)
        return FALSE;
    const int32_t size = GEN_TypeToSize(type, nullptr);
    // Written in place, so for a borrowed array the caller's own memory changes.
    if (size > 0)
        std::memcpy(static_cast<unsigned char *>(seq->values) + static_cast<size_t>(index) * static_cast<size_t>(size),
                    value, static_cast<size_t>(size));
    return TRUE;
}

VARNEK_API void TS_UnionSeq_MakeValue(TS_UnionSeq *seq) noexcept
{
    // The empty second argument makes the check return without a value, as this function is void.
    CHECK_SEQ(seq, );
    // Lets a caller force the packed form of texts and dates ahead of reading the fields directly.
    // Other types are left as they are.
    make_value(seq, __FILE__, __LINE__);
}

// ---- typed getters ---------------------------------------------------------

VARNEK_API uint8_t *TS_UnionSeq_GetBoolean(TS_UnionSeq *seq) noexcept
{
    // This getter and the other flat ones return the sequence's own array, not a copy. NULL can
    // mean a wrong type, which is reported, or a sequence without values, which isn't.
    CHECK_TYPE(seq, DT_BOOLEAN, nullptr);
    return static_cast<uint8_t *>(seq->values);
}

VARNEK_API uint8_t *TS_UnionSeq_GetByte(TS_UnionSeq *seq) noexcept
{
    CHECK_TYPE(seq, DT_BYTE, nullptr);
    return static_cast<uint8_t *>(seq->values);
}

VARNEK_API int16_t *TS_UnionSeq_GetShort(TS_UnionSeq *seq) noexcept
{
    CHECK_TYPE(seq, DT_SHORT, nullptr);
    return static_cast<int16_t *>(seq->values);
}

VARNEK_API int32_t *TS_UnionSeq_GetLong(TS_UnionSeq *seq) noexcept
{
    CHECK_TYPE(seq, DT_LONG, nullptr);
    return static_cast<int32_t *>(seq->values);
}

VARNEK_API int32_t *TS_UnionSeq_GetEnum(TS_UnionSeq *seq) noexcept
{
    CHECK_TYPE(seq, DT_ENUM, nullptr);
    return static_cast<int32_t *>(seq->values);
}

VARNEK_API float *TS_UnionSeq_GetFloat(TS_UnionSeq *seq) noexcept
{
    CHECK_TYPE(seq, DT_FLOAT, nullptr);
    return static_cast<float *>(seq->values);
}

VARNEK_API double *TS_UnionSeq_GetDouble(TS_UnionSeq *seq) noexcept
{
    CHECK_TYPE(seq, DT_DOUBLE, nullptr);
    return static_cast<double *>(seq->values);
}

VARNEK_API T_LONGLONG *TS_UnionSeq_GetLongLong(TS_UnionSeq *seq) noexcept
{
    CHECK_TYPE(seq, DT_LONGLONG, nullptr);
    return static_cast<T_LONGLONG *>(seq->values);
}

VARNEK_API char *TS_UnionSeq_GetString(TS_UnionSeq *seq) noexcept
{
    CHECK_TYPE(seq, DT_STRING, nullptr);
    // Texts set one by one are still in list form, so they are packed before the array can be
    // returned.
    make_value(seq, __FILE__, __LINE__);
    return static_cast<char *>(seq->values);
}

VARNEK_API char *TS_UnionSeq_GetDate(TS_UnionSeq *seq) noexcept
{
    CHECK_TYPE(seq, DT_DATE, nullptr);
    make_value(seq, __FILE__, __LINE__);
    return static_cast<char *>(seq->values);
}

VARNEK_API ComplexSequence *TS_UnionSeq_GetComplex(TS_UnionSeq *seq) noexcept
{
    CHECK_TYPE(seq, DT_COMPLEX, nullptr);
    // The conversion counts reals, two per complex element: 3 elements are passed as 6 floats.
    ComplexSequence *values = Real4Seq2ComplexSeq(static_cast<const float *>(seq->values), 2 * seq->count);
    if (!values)
        IVREL_EVENT();
    return values;
}

VARNEK_API DComplexSequence *TS_UnionSeq_GetDComplex(TS_UnionSeq *seq) noexcept
{
    CHECK_TYPE(seq, DT_DCOMPLEX, nullptr);
    DComplexSequence *values = Real8Seq2DComplexSeq(static_cast<const double *>(seq->values), 2 * seq->count);
    if (!values)
        IVREL_EVENT();
    return values;
}

VARNEK_API ExternalReferenceSequence *TS_UnionSeq_GetExternalReference(TS_UnionSeq *seq) noexcept
{
    CHECK_TYPE(seq, DT_EXTERNALREFERENCE, nullptr);
    // A list form, as for texts, is packed first, and the packed array remains the sequence's form
    // afterwards.
    if (!pack_texts(seq))
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    if (!seq->values)
        return nullptr;
    StringList *list = nullptr;
    if (seq->count > 0) {
        // Each reference takes three texts in a row, so 2 references unpack into a list of 6.
        list = StringSequenceCount2StringList(static_cast<const char *>(seq->values), 3 * seq->count);
        if (!list) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            return nullptr;
        }
    }
    ExternalReferenceSequence *values = StringList2ExternalReferenceSeq(list);
    // The list was just a step of the conversion; the sequence itself keeps its packed texts.
    StringListDelete(list);
    return values;
}

// ---- typed setters ---------------------------------------------------------

VARNEK_API ivbool TS_UnionSeq_SetBoolean(TS_UnionSeq *seq, int32_t count, uint8_t *array) noexcept
{
    // As with the other setters that go through borrow, the array isn't copied and the sequence's
    // type changes to the one named here.
    return borrow(seq, DT_BOOLEAN, count, array, "TS_UnionSeq_SetBoolean");
}

VARNEK_API ivbool TS_UnionSeq_SetByte(TS_UnionSeq *seq, int32_t count, uint8_t *array) noexcept
{
    return borrow(seq, DT_BYTE, count, array, "TS_UnionSeq_SetByte");
}

VARNEK_API ivbool TS_UnionSeq_SetShort(TS_UnionSeq *seq, int32_t count, int16_t *array) noexcept
{
    return borrow(seq, DT_SHORT, count, array, "TS_UnionSeq_SetShort");
}

VARNEK_API ivbool TS_UnionSeq_SetLong(TS_UnionSeq *seq, int32_t count, int32_t *array) noexcept
{
    return borrow(seq, DT_LONG, count, array, "TS_UnionSeq_SetLong");
}

VARNEK_API ivbool TS_UnionSeq_SetEnum(TS_UnionSeq *seq, int32_t count, int32_t *array) noexcept
{
    return borrow(seq, DT_ENUM, count, array, "TS_UnionSeq_SetEnum");
}

VARNEK_API ivbool TS_UnionSeq_SetFloat(TS_UnionSeq *seq, int32_t count, float *array) noexcept
{
    return borrow(seq, DT_FLOAT, count, array, "TS_UnionSeq_SetFloat");
}

VARNEK_API ivbool TS_UnionSeq_SetDouble(TS_UnionSeq *seq, int32_t count, double *array) noexcept
{
    return borrow(seq, DT_DOUBLE, count, array, "TS_UnionSeq_SetDouble");
}

VARNEK_API ivbool TS_UnionSeq_SetLongLong(TS_UnionSeq *seq, int32_t count, T_LONGLONG *array) noexcept
{
    return borrow(seq, DT_LONGLONG, count, array, "TS_UnionSeq_SetLongLong");
}

VARNEK_API ivbool TS_UnionSeq_SetString(TS_UnionSeq *seq, int32_t count, char *array) noexcept
{
    // Expects count texts in the packed form, one behind the other, not an array of pointers.
    return borrow(seq, DT_STRING, count, array, "TS_UnionSeq_SetString");
}

VARNEK_API ivbool TS_UnionSeq_SetDate(TS_UnionSeq *seq, int32_t count, char *array) noexcept
{
    return borrow(seq, DT_DATE, count, array, "TS_UnionSeq_SetDate");
}

VARNEK_API ivbool TS_UnionSeq_SetComplex(TS_UnionSeq *seq, const ComplexSequence *values) noexcept
{
    CHECK_SEQ(seq, FALSE);
    if (!values) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, "TS_UnionSeq_SetComplex");
        return FALSE;
    }
    int32_t reals = 0;
    // Converted before the old values are released, so a failure leaves the sequence as it was.
    float *array = ComplexSeq2Real4Seq(values, &reals);
    if (!array) {
        IVREL_EVENT();
        return FALSE;
    }
    // The conversion returns the number of reals, and an element has two: 8 reals make a count of
    // 4.
    hold_owned(seq, DT_COMPLEX, reals / 2, array);
    return TRUE;
}

VARNEK_API ivbool TS_UnionSeq_SetDComplex(TS_UnionSeq *seq, const DComplexSequence *values) noexcept
{
    CHECK_SEQ(seq, FALSE);
    if (!values) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, "TS_UnionSeq_SetDComplex");
        return FALSE;
    }
    int32_t reals = 0;
    double *array = DComplexSeq2Real8Seq(values, &reals);
    if (!array) {
        IVREL_EVENT();
        return FALSE;
    }
    hold_owned(seq, DT_DCOMPLEX, reals / 2, array);
    return TRUE;
}

VARNEK_API ivbool TS_UnionSeq_SetExternalReference(TS_UnionSeq *seq, const ExternalReferenceSequence *values) noexcept
{
    CHECK_SEQ(seq, FALSE);
    StringList *list = ExternalReferenceSeq2StringList(values);
    char *array = nullptr;
    if (list && list->count > 0) {
        int32_t size = 0;
        array = StringList2StringSequence(list, &size);
    }
    // The list is needed only to build the packed array, so it goes on both the good and the
    // failed path.
    StringListDelete(list);
    if (!array) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return FALSE;
    }
    // The count is the number of references and not of texts, which is three times as large; the
    // readers multiply by 3 themselves. Being owned, the array can be read with the bookmark.
    hold_owned(seq, DT_EXTERNALREFERENCE, values->count, array);
    return TRUE;
}

}  // extern "C"
