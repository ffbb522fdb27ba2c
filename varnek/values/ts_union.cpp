// TS_Union: one ODS value of any data type, held by value, borrowed or
// owned.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal/values.h"
#include "ivrel_datatypes.h"
#include "ivrel_generic.h"
#include "ivrel_stream.h"
#include "ivrel_string.h"
#include "ivrel_string_list.h"
#include "varnek_ts_union.h"

// The Java binding reads these fields at these places: a change of the
// record must be a deliberate one.
static_assert(sizeof(ObjectHeader) == 48);
// The union begins with its object header, so a pointer to the one is also the address of the
// other.
static_assert(offsetof(TS_Union, header) == 0);
static_assert(offsetof(TS_Union, dataType) == 48 && sizeof(TS_Union::dataType) == 4);
static_assert(offsetof(TS_Union, length) == 52 && sizeof(TS_Union::length) == 4);
static_assert(offsetof(TS_Union, value) == 56 && sizeof(TS_UnionValue) == 32);
// The blob record is as large as the value area, so with offset 56 and 32 bytes the area ends at
// 88, where the owns-data byte follows. A larger blob record would push that byte from its place.
static_assert(sizeof(TS_UnionValue) == sizeof(BlobRecord), "the value area holds the blob record whole");
static_assert(sizeof(BlobRecord) == 32 && offsetof(BlobRecord, header) == 8 &&
              offsetof(BlobRecord, valueLength) == 16 && offsetof(BlobRecord, values) == 24);
static_assert(sizeof(ByteStream) == 16 && offsetof(ByteStream, stream) == 8);
static_assert(sizeof(T_LONGLONG) == 8 && sizeof(T_COMPLEX) == 8 && sizeof(T_DCOMPLEX) == 16);
static_assert(offsetof(TS_Union, ownsData) == 88 && sizeof(TS_Union::ownsData) == 1);
// The one owns-data byte at 88 ends at 89; alignment to 8 bytes pads the record to 96.
static_assert(sizeof(TS_Union) == 96);

namespace {

// Declared ahead because UnionKind::teardown calls it before its definition below.
void release_value(TS_Union *u) noexcept;

// Ties TS_Union to the shared ivrel::Kind machinery, which does the creating, reference counting
// and destroying for the functions below. The teardown hook gives back the value through
// release_value; it does not free the union record itself.
struct UnionKind {
    using Record = TS_Union;
    using Operations = ivrel::Operations<TS_Union_Copy, TS_Union_Delete, TS_Union_Print, TS_Union_IncreaseRef>;
    static constexpr uint32_t type = OBJ_TS_UNION;
    static constexpr const char *shortWord = "TS_Union";
    static constexpr const char *missing = "TS_Union";
    static void teardown(TS_Union *u) noexcept { release_value(u); }
};
using Unions = ivrel::Kind<UnionKind>;

constexpr ivrel::KindOps kUnionOps{.type = OBJ_TS_UNION};
IVREL_REGISTER_KIND(kUnionOps)

#define CHECK_UNION(u, failure) IVREL_CHECK_STRUCT(u, OBJ_TS_UNION, "TS_Union", "TS_Union", failure)

bool is_pointer_type(int32_t type) noexcept
{
    // Tells whether the value refers to memory outside the union. DT_BYTESTR and DT_BLOB count
    // too, although their pointers lie inside a record in the value area and not in value.block,
    // so a caller that frees must treat these two first, as release_value does.
    switch (type) {
    case DT_STRING:
    case DT_DATE:
    case DT_BYTESTR:
    case DT_BLOB:
    case DT_EXTERNALREFERENCE: return true;
    // DT_ENUM is shut out by name because its number is held in place: read as a block address, it
    // would be handed to free.
    default: return type >= DS_STRING && type <= DS_ENUM && type != DT_EXTERNALREFERENCE && type != DT_ENUM;
    }
}

// Releases what the union owns; the owns-data byte becomes 0.
void release_value(TS_Union *u) noexcept
{
    // Borrowed values are left alone. The blob and byte string branches must come before the
    // general one, since their pointers sit inside the records; value.block would read the first
    // bytes of the record, which are not the address of a block. Data type and length stay as they
    // are, so the caller sets them anew if the union lives on.
    if (u->ownsData) {
        if (u->dataType == DT_BLOB) {
            std::free(u->value.blobVal.header);
            std::free(u->value.blobVal.values);
            u->value.blobVal = BlobRecord{};
        } else if (u->dataType == DT_BYTESTR) {
            std::free(u->value.bytestrVal.stream);
            u->value.bytestrVal.stream = nullptr;
        } else if (is_pointer_type(u->dataType)) {
            std::free(u->value.block);
            u->value.block = nullptr;
        }
    }
    // Cleared in every case, so a second call finds nothing to free.
    u->ownsData = 0;
}

// Drops the old value (but not the block about to be stored) and clears the
// value area.
void replace_value(TS_Union *u, const void *keep = nullptr) noexcept
{
    // A caller may hand back the block the union already owns, for example to give it a new
    // length. Dropping ownership first keeps release_value from freeing memory that is about to be
    // stored again; take_block then sets the ownership anew.
    if (keep && u->ownsData && is_pointer_type(u->dataType) && u->value.block == keep)
        u->ownsData = 0;
    release_value(u);
    u->value = TS_UnionValue{};
    // Clears all 32 bytes, whichever member was in use. After a one-byte boolean is stored, the
    // other 31 bytes are therefore zero and hold no remains of an old pointer.
    std::memset(&u->value, 0, sizeof u->value);
}

// The data type check of a getter, then its length check.
bool check_type(TS_Union *u, int32_t expected, bool single, const char *source, int32_t line) noexcept
{
    // The type must match exactly, with no conversion: a DT_SHORT is not readable as DT_LONG. The
    // source and line are handed in so that the report names the getter and not this helper.
    if (u->dataType != expected) {
        char text[500];
        std::snprintf(text, sizeof text, "expected: %s, input: %s", varnek::type_name(expected),
                      varnek::type_name(u->dataType));
        varnek::report(AO_WRONG_DATATYPE, source, line, text);
        return false;
    }
    // Asked for by the getters of single values. A union whose length is 0, such as a copy that
    // was made without a value, fails here with "expected: 1, input: 0".
    if (single && u->length != 1) {
        char text[500];
        std::snprintf(text, sizeof text, "expected: 1, input: %d", static_cast<int>(u->length));
        varnek::report(AO_WRONG_LENGTH, source, line, text);
        return false;
    }
    return true;
}

// Returns from the getter that uses it, with the given failure value. It is a macro so that
// __FILE__ and __LINE__ are those of the getter. The handle is checked first, because check_type
// reads the union's fields at once.
#define CHECK_TYPE(u, expected, single, failure)                                                                       \
    do {                                                                                                               \
        CHECK_UNION(u, failure);                                                                                       \
        if (!check_type((u), (expected), (single), __FILE__, __LINE__))                                                \
            return failure;                                                                                            \
    } while (0)

void report_single_element(int32_t type, const char *source, int32_t line) noexcept
{
    char text[500];
    std::snprintf(text, sizeof text, "expected: single element datatype, input: %s", varnek::type_name(type));
    varnek::report(AO_WRONG_DATATYPE, source, line, text);
}

// The copy's own byte string or blob record, of the bytes (and header) of
// the union's; false when memory runs out (the copy then holds nothing).
bool copy_record(const TS_Union *u, TS_Union *copy) noexcept
{
    // Works for DT_BYTESTR and DT_BLOB alone; whatever is not a byte string is read as a blob
    // record, so the caller must test the type beforehand.
    if (u->dataType == DT_BYTESTR) {
        const ByteStream &source = u->value.bytestrVal;
        // A byte string without bytes is no failure: the copy's value area stays as it was
        // created, without ownership, and the result is true.
        if (source.length > 0 && source.stream) {
            auto *bytes = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(source.length)));
            if (!bytes)
                return false;
            std::memcpy(bytes, source.stream, static_cast<size_t>(source.length));
            copy->value.bytestrVal = ByteStream{source.length, bytes};
            copy->ownsData = 1;
        }
        return true;
    }
    const BlobRecord &source = u->value.blobVal;
    // The new blob is put together in a local record and stored at the end. If memory runs out
    // halfway, the copy holds no half-built record, and destroying it cannot free the header a
    // second time.
    BlobRecord blob{};
    if (source.header) {
        if (!(blob.header = strclone(source.header)))
            return false;
        blob.headerLength = source.headerLength;
    }
    if (source.valueLength > 0 && source.values) {
        blob.values = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(source.valueLength)));
        if (!blob.values) {
            std::free(blob.header);
            return false;
        }
        std::memcpy(blob.values, source.values, static_cast<size_t>(source.valueLength));
        // The length is set together with the bytes, so a blob without value bytes keeps length 0
        // and a null pointer.
        blob.valueLength = source.valueLength;
    }
    copy->value.blobVal = blob;
    // One part is enough for ownership. A blob with a header but no value must still have its
    // header freed, and free accepts the null pointer of the other part.
    copy->ownsData = blob.header || blob.values ? 1 : 0;
    return true;
}

// Element size of a number sequence (DS_SHORT ... DS_DCOMPLEX); 0 when the
// type has none.
int32_t element_size(int32_t sequenceType) noexcept
{
    // The size table is kept by single type, so the sequence type is first turned into the type of
    // its elements.
    return GEN_TypeToSize(DataTypeSequenceToDataType(sequenceType), nullptr);
}

// Shared by TS_Union_CopyArray and TS_Union_GetArray. No buffer size is passed, so the caller must
// provide room for length times element size: three elements of 8 bytes need 24.
ivbool copy_array(TS_Union *u, void *buffer, const char *source, int32_t line) noexcept
{
    if (!u || !buffer) {
        varnek::report(AO_NO_STRUCTURE, source, line, "TS_Union");
        return FALSE;
    }
    CHECK_UNION(u, FALSE);
    // Takes number sequences with at least one element. Single values, packed texts and empty
    // sequences are refused and leave the buffer untouched.
    if (u->dataType < DS_SHORT || u->dataType > DS_DCOMPLEX || u->length < 1) {
        report_single_element(u->dataType, source, line);
        return FALSE;
    }
    const int32_t size = element_size(u->dataType);
    if (size <= 0) {
        varnek::report(AO_EVENT, source, line);
        return FALSE;
    }
    // A sequence with a length but no block still gives TRUE, and then nothing is written to the
    // buffer.
    if (u->value.block)
        std::memcpy(buffer, u->value.block, static_cast<size_t>(u->length) * static_cast<size_t>(size));
    return TRUE;
}

// Stores a single value held by value.
template <typename Store>
ivbool set_single(TS_Union *u, int32_t type, Store store) noexcept
{
    // The old value must go before the type changes, since release_value picks what to free by the
    // old type. It also leaves the owns-data byte at 0, so a pointer put in by the store function
    // is borrowed and its memory remains the caller's.
    replace_value(u);
    u->dataType = type;
    u->length = 1;
    store(u->value);
    return TRUE;
}

// Takes over a caller's block of `length` elements.
ivbool take_block(TS_Union *u, int32_t type, int32_t length, void *block, const char *name) noexcept
{
    // On success the block belongs to the union and is later given to std::free, so it must come
    // from malloc or its kin. When the handle or the length is refused, nothing has been taken
    // over and the caller still owns the block.
    CHECK_UNION(u, FALSE);
    if (length < 0) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, name);
        return FALSE;
    }
    // The block is passed along so that storing the same one again does not free it.
    replace_value(u, block);
    u->dataType = type;
    u->length = length;
    u->value.block = block;
    // A null block is accepted with the length as given; there is then nothing to own.
    u->ownsData = block ? 1 : 0;
    return TRUE;
}

// Stores a new owned block.
void store_owned(TS_Union *u, int32_t type, int32_t length, void *block) noexcept
{
    // No block to keep is named here: the callers have just made theirs, so it cannot be the one
    // the union holds.
    replace_value(u);
    u->dataType = type;
    u->length = length;
    u->value.block = block;
    u->ownsData = 1;
}

// The packed block of a string list; NULL with AO_NO_MEMORY.
char *pack(const StringList *list) noexcept
{
    // The result is one allocated block which the caller must store in a union or free. The list
    // stays the caller's. A missing list or a failed conversion gives the same report, so callers
    // need not report it again.
    int32_t size = 0;
    char *block = list ? StringList2StringSequence(list, &size) : nullptr;
    if (!block)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    return block;
}

}  // namespace

// The leading :: is needed: without it the name would mean this very function, and the call would
// not end.
void varnek::release_value(TS_Union *u) noexcept { ::release_value(u); }

// Gives a text even for an unknown type number, so the result can go straight into a %s of the
// messages above.
const char *varnek::type_name(int32_t dataType) noexcept
{
    const char *name = DataTypeToName(dataType);
    return name ? name : "unknown";
}

extern "C" {

VARNEK_API TS_Union *TS_Union_Create(void) noexcept
{
    TS_Union *u = Unions::create();
    if (!u)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    return u;
}

// Makes a union around a caller's value without taking ownership. Small values are copied into the
// union, everything else is held by pointer, so the memory behind such a pointer must outlive the
// union and any copies that share it.
VARNEK_API TS_Union *TS_Union_CreateComplete(int32_t dataType, int32_t length, const void *value) noexcept
{
    if (length < 0) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, "TS_Union_CreateComplete");
        return nullptr;
    }
    TS_Union *u = TS_Union_Create();
    if (!u)
        return nullptr;
    u->dataType = dataType;
    // Without a value the union has just its data type; the length passed in is not stored.
    if (!value)
        return u;
    // Stored as given for single values too. The getters of single values demand 1, so a DT_LONG
    // made with length 0 is refused by TS_Union_GetLong.
    u->length = length;
    size_t bytes = 0;
    switch (dataType) {
    case DT_SHORT: bytes = sizeof(int16_t); break;
    case DT_FLOAT:
    case DT_LONG:
    case DT_ID:
    case DT_ENUM: bytes = 4; break;
    case DT_BOOLEAN:
    case DT_BYTE: bytes = 1; break;
    case DT_DOUBLE:
    case DT_LONGLONG:
    case DT_COMPLEX: bytes = 8; break;
    // For byte strings and blobs the record is copied, but not the bytes it points to; these stay
    // the caller's.
    case DT_BYTESTR: bytes = sizeof(ByteStream); break;
    case DT_DCOMPLEX: bytes = sizeof(T_DCOMPLEX); break;
    case DT_BLOB: bytes = sizeof(BlobRecord); break;
    // Texts, sequences and external references keep the caller's address. The const is cast away
    // to fit the field; with the owns-data byte unset, release_value does not free it.
    default: u->value.block = const_cast<void *>(value); return u;
    }
    std::memcpy(&u->value, value, bytes);
    return u;
}

// The copy of an owned value gets memory of its own, so either union can be deleted first. The
// steps below find the size of the block by type, then share one allocation; plain texts, byte
// strings and blobs are duplicated on their own ways.
VARNEK_API TS_Union *TS_Union_Copy(TS_Union *u) noexcept
{
    CHECK_UNION(u, nullptr);
    TS_Union *copy = Unions::create();
    if (!copy) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    copy->dataType = u->dataType;
    copy->length = u->length;
    // Values held in place are duplicated by this assignment. Borrowed pointers are shared, and
    // both unions then rely on the caller's memory.
    if (!u->ownsData) {
        copy->value = u->value;
        return copy;
    }
    // Owned values: a new text or block of the same bytes.
    void *block = nullptr;
    // Serves as the size of the block to allocate and also as a sign: when it is above 0 but no
    // block came about, memory ran out.
    size_t bytes = 0;
    // Decides what a lack of memory leads to: true returns the copy with length 0, false destroys
    // it and returns NULL.
    bool noMemoryKeepsCopy = true;
    if (u->dataType == DT_BYTESTR || u->dataType == DT_BLOB) {
        // The bytes (and the header) of a byte string or blob record; a copy
        // that cannot hold them is none.
        if (!copy_record(u, copy)) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            // copy_record left the copy without ownership, so destroying it frees nothing of the
            // source.
            Unions::destroy(copy);
            return nullptr;
        }
        return copy;
    }
    // The size of packed byte strings has to be worked out from the block, since each can differ
    // in length. Enumeration items take 4 bytes each, so 5 items give 20.
    if ((u->dataType == DS_BYTESTR || u->dataType == DS_ENUM) && u->length >= 1 && u->value.block) {
        // Packed byte strings and enumeration items, as a number block.
        const int32_t size = u->dataType == DS_BYTESTR ? ByteStreamSeqCountToSize(u->value.block, u->length)
                                                       : u->length * static_cast<int32_t>(sizeof(int32_t));
        if (size >= 1) {
            bytes = static_cast<size_t>(size);
            noMemoryKeepsCopy = false;
        }
    } else if (u->dataType == DT_STRING || u->dataType == DT_DATE) {
        if (u->value.stringVal) {
            block = strclone(u->value.stringVal);
            if (!block)
                bytes = 1;  // marks the failure
        }
    } else if (u->dataType >= DS_SHORT && u->dataType <= DS_DCOMPLEX && u->length >= 1) {
        const int32_t size = element_size(u->dataType);
        if (size <= 0) {
            IVREL_EVENT();
        } else if (u->value.block) {
            bytes = static_cast<size_t>(u->length) * static_cast<size_t>(size);
            noMemoryKeepsCopy = false;
        }
    } else if (u->dataType == DS_STRING || u->dataType == DS_DATE || u->dataType == DT_EXTERNALREFERENCE ||
               u->dataType == DS_EXTERNALREFERENCE) {
        // The length counts references, but each one is packed as three texts: two references mean
        // six texts to measure. For string and date sequences the length is already the number of
        // texts.
        const int32_t texts = u->dataType == DS_STRING || u->dataType == DS_DATE ? u->length : 3 * u->length;
        const int32_t size = StringSequenceCountToSize(u->value.stringSeq, texts);
        if (size >= 1)
            bytes = static_cast<size_t>(size);
    } else {
        report_single_element(u->dataType, __FILE__, __LINE__);
    }
    // Texts are left out because their bytes value of 1 is a failure mark, not a size. Without
    // this test a failed text copy would be replaced by a block of a single character with no end
    // mark.
    if (bytes > 0 && !block && !(u->dataType == DT_STRING || u->dataType == DT_DATE)) {
        block = std::malloc(bytes);
        if (block)
            std::memcpy(block, u->value.block, bytes);
    }
    if (block) {
        copy->value.block = block;
        copy->ownsData = 1;
        return copy;
    }
    // A size without a block means the allocation failed. With bytes at 0 there was simply nothing
    // to copy, and no memory error is reported.
    if (bytes > 0) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        if (!noMemoryKeepsCopy) {
            Unions::destroy(copy);
            return nullptr;
        }
    }
    // Given without a value.
    copy->length = 0;
    // The copy keeps the data type but has length 0 and owns nothing.
    return copy;
}

// The value is given back by way of UnionKind::teardown, not here.
VARNEK_API ivbool TS_Union_Delete(TS_Union *u) noexcept
{
    CHECK_UNION(u, FALSE);
    return Unions::release(u);
}

VARNEK_API ivbool TS_Union_IncreaseRef(TS_Union *u) noexcept
{
    CHECK_UNION(u, FALSE);
    Unions::increase(u);
    return TRUE;
}

VARNEK_API int32_t TS_Union_GetDataType(TS_Union *u) noexcept
{
    CHECK_UNION(u, 0);
    return u->dataType;
}

// Counts elements, not bytes or parts: a complex number counts once though it has two reals, and
// an external reference once though it has three texts.
VARNEK_API int32_t TS_Union_GetLength(TS_Union *u) noexcept
{
    CHECK_UNION(u, 0);
    return u->length;
}

VARNEK_API ivbool TS_Union_CopyArray(TS_Union *u, void *buffer) noexcept
{
    return copy_array(u, buffer, __FILE__, __LINE__);
}

// Same work as TS_Union_CopyArray; the line handed on tells the two apart in reports.
VARNEK_API ivbool TS_Union_GetArray(TS_Union *u, void *buffer) noexcept
{
    return copy_array(u, buffer, __FILE__, __LINE__);
}

// ---- getters ---------------------------------------------------------------

VARNEK_API uint8_t TS_Union_GetBoolean(TS_Union *u) noexcept
{
    // A result of 0 may be the stored value or a failure; the report made by the check is what
    // tells them apart. The same holds for the other number getters.
    CHECK_TYPE(u, DT_BOOLEAN, true, 0);
    return u->value.booleanVal;
}

VARNEK_API uint8_t TS_Union_GetByte(TS_Union *u) noexcept
{
    CHECK_TYPE(u, DT_BYTE, true, 0);
    return u->value.byteVal;
}

VARNEK_API int16_t TS_Union_GetShort(TS_Union *u) noexcept
{
    CHECK_TYPE(u, DT_SHORT, true, 0);
    return u->value.shortVal;
}

VARNEK_API int32_t TS_Union_GetLong(TS_Union *u) noexcept
{
    CHECK_TYPE(u, DT_LONG, true, 0);
    return u->value.longVal;
}

VARNEK_API int32_t TS_Union_GetEnum(TS_Union *u) noexcept
{
    // Enumeration items share the field of DT_LONG, but the type check keeps the two apart:
    // TS_Union_GetLong refuses an enumeration item.
    CHECK_TYPE(u, DT_ENUM, true, 0);
    return u->value.longVal;
}

VARNEK_API float TS_Union_GetFloat(TS_Union *u) noexcept
{
    CHECK_TYPE(u, DT_FLOAT, true, 0.0f);
    return u->value.floatVal;
}

VARNEK_API double TS_Union_GetDouble(TS_Union *u) noexcept
{
    CHECK_TYPE(u, DT_DOUBLE, true, 0.0);
    return u->value.doubleVal;
}

VARNEK_API T_LONGLONG *TS_Union_GetLongLong(TS_Union *u) noexcept
{
    // The result points into the union itself. It lasts until the union is destroyed, and a later
    // setter overwrites what it points to. The complex and byte string getters behave alike.
    CHECK_TYPE(u, DT_LONGLONG, true, nullptr);
    return &u->value.longlongVal;
}

VARNEK_API T_COMPLEX *TS_Union_GetComplex(TS_Union *u) noexcept
{
    CHECK_TYPE(u, DT_COMPLEX, true, nullptr);
    return &u->value.complexVal;
}

VARNEK_API T_DCOMPLEX *TS_Union_GetDComplex(TS_Union *u) noexcept
{
    CHECK_TYPE(u, DT_DCOMPLEX, true, nullptr);
    return &u->value.dcomplexVal;
}

VARNEK_API ByteStream *TS_Union_GetBytestr(TS_Union *u) noexcept
{
    CHECK_TYPE(u, DT_BYTESTR, true, nullptr);
    return &u->value.bytestrVal;
}

VARNEK_API char *TS_Union_GetString(TS_Union *u) noexcept
{
    // Gives the stored pointer, not a copy, so the caller must not free it. If the union owns the
    // text, the pointer dies with the next setter or with the union.
    CHECK_TYPE(u, DT_STRING, true, nullptr);
    return u->value.stringVal;
}

VARNEK_API char *TS_Union_GetDate(TS_Union *u) noexcept
{
    CHECK_TYPE(u, DT_DATE, true, nullptr);
    return u->value.stringVal;
}

// Unlike the byte string getter, this one builds a new Blob object at each call, and the caller
// has to delete it.
VARNEK_API Blob *TS_Union_GetBlob(TS_Union *u) noexcept
{
    CHECK_TYPE(u, DT_BLOB, true, nullptr);
    const BlobRecord &record = u->value.blobVal;
    ByteStream value{record.valueLength, record.values};
    // A record without value bytes passes no byte stream at all, so that the blob is made without
    // a value and not with an empty one.
    Blob *blob = Blob_Create(record.header, record.values ? &value : nullptr);
    if (!blob)
        IVREL_EVENT();
    return blob;
}

// Unpacks the three texts into a new structure with its own strings, which the caller must delete.
// The length is not checked here.
VARNEK_API T_ExternalReference *TS_Union_GetExternalReference(TS_Union *u) noexcept
{
    CHECK_TYPE(u, DT_EXTERNALREFERENCE, false, nullptr);
    // Zeroed memory matters: if a later text cannot be cloned, the fields not yet reached are null
    // when the structure is deleted.
    auto *reference = static_cast<T_ExternalReference *>(std::calloc(1, sizeof(T_ExternalReference)));
    if (!reference) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    const char *text = u->value.stringSeq;
    // The order must be that of TS_Union_SetExternalReference, because the packed block carries no
    // names.
    char **fields[3] = {&reference->description, &reference->mimeType, &reference->location};
    const int32_t size = StringSequenceCountToSize(text, 3);
    // Without a block the loop does not run, and the caller gets a structure with three null
    // fields.
    for (int32_t t = 0; t < 3 && text; ++t) {
        const char *found = StringSequenceGetString(text, t, size);
        // A block with fewer than three texts is no error; the remaining fields stay null.
        if (!found)
            break;
        *fields[t] = strclone(found);
        if (!*fields[t]) {
            DT_ExternalReferenceDelete(reference);
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            return nullptr;
        }
    }
    return reference;
}

VARNEK_API uint8_t *TS_Union_GetBooleanSeq(TS_Union *u) noexcept
{
    // The sequence getters for plain numbers and packed texts hand out the union's block itself,
    // with the element count to be asked from TS_Union_GetLength. NULL can also mean a sequence
    // stored without a block.
    CHECK_TYPE(u, DS_BOOLEAN, false, nullptr);
    return u->value.booleanSeq;
}

VARNEK_API uint8_t *TS_Union_GetByteSeq(TS_Union *u) noexcept
{
    CHECK_TYPE(u, DS_BYTE, false, nullptr);
    return u->value.byteSeq;
}

VARNEK_API int16_t *TS_Union_GetShortSeq(TS_Union *u) noexcept
{
    CHECK_TYPE(u, DS_SHORT, false, nullptr);
    return u->value.shortSeq;
}

VARNEK_API int32_t *TS_Union_GetLongSeq(TS_Union *u) noexcept
{
    CHECK_TYPE(u, DS_LONG, false, nullptr);
    return u->value.longSeq;
}

VARNEK_API int32_t *TS_Union_GetEnumSeq(TS_Union *u) noexcept
{
    CHECK_TYPE(u, DS_ENUM, false, nullptr);
    return u->value.longSeq;
}

VARNEK_API float *TS_Union_GetFloatSeq(TS_Union *u) noexcept
{
    CHECK_TYPE(u, DS_FLOAT, false, nullptr);
    return u->value.floatSeq;
}

VARNEK_API double *TS_Union_GetDoubleSeq(TS_Union *u) noexcept
{
    CHECK_TYPE(u, DS_DOUBLE, false, nullptr);
    return u->value.doubleSeq;
}

VARNEK_API T_LONGLONG *TS_Union_GetLongLongSeq(TS_Union *u) noexcept
{
    CHECK_TYPE(u, DS_LONGLONG, false, nullptr);
    return u->value.longlongSeq;
}

VARNEK_API char *TS_Union_GetStringSeq(TS_Union *u) noexcept
{
    // The result is one block with the texts packed in a row, not an array of pointers.
    CHECK_TYPE(u, DS_STRING, false, nullptr);
    return u->value.stringSeq;
}

VARNEK_API char *TS_Union_GetDateSeq(TS_Union *u) noexcept
{
    CHECK_TYPE(u, DS_DATE, false, nullptr);
    return u->value.stringSeq;
}

VARNEK_API unsigned char *TS_Union_GetByteStrSeq(TS_Union *u) noexcept
{
    CHECK_TYPE(u, DS_BYTESTR, false, nullptr);
    return u->value.bytestrSeq;
}

VARNEK_API ComplexSequence *TS_Union_GetComplexSeq(TS_Union *u) noexcept
{
    CHECK_TYPE(u, DS_COMPLEX, false, nullptr);
    // The numbers lie flat as pairs of reals, so three complex elements are passed as 6 floats.
    // The result is a separate structure and not a view into the union.
    ComplexSequence *sequence = Real4Seq2ComplexSeq(u->value.floatSeq, 2 * u->length);
    if (!sequence)
        IVREL_EVENT();
    return sequence;
}

VARNEK_API DComplexSequence *TS_Union_GetDComplexSeq(TS_Union *u) noexcept
{
    CHECK_TYPE(u, DS_DCOMPLEX, false, nullptr);
    DComplexSequence *sequence = Real8Seq2DComplexSeq(u->value.doubleSeq, 2 * u->length);
    if (!sequence)
        IVREL_EVENT();
    return sequence;
}

VARNEK_API ExternalReferenceSequence *TS_Union_GetExternalReferenceSeq(TS_Union *u) noexcept
{
    CHECK_TYPE(u, DS_EXTERNALREFERENCE, false, nullptr);
    // Stays null for an empty sequence, which is then left to the conversion below and not
    // reported as a lack of memory.
    StringList *list = nullptr;
    if (u->value.stringSeq && u->length > 0) {
        // Three texts for each reference: a length of 2 asks for 6.
        list = StringSequenceCount2StringList(u->value.stringSeq, 3 * u->length);
        if (!list) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            return nullptr;
        }
    }
    ExternalReferenceSequence *sequence = StringList2ExternalReferenceSeq(list);
    // The list was just a step between the packed block and the result, so it goes whether or not
    // the conversion worked.
    StringListDelete(list);
    return sequence;
}

// ---- setters ---------------------------------------------------------------

VARNEK_API ivbool TS_Union_SetBoolean(TS_Union *u, uint8_t value) noexcept
{
    CHECK_UNION(u, FALSE);
    // Setters change the data type of the union to fit the new value; whatever type it had before
    // does not matter.
    return set_single(u, DT_BOOLEAN, [&](TS_UnionValue &v) { v.booleanVal = value; });
}

VARNEK_API ivbool TS_Union_SetByte(TS_Union *u, uint8_t value) noexcept
{
    CHECK_UNION(u, FALSE);
    return set_single(u, DT_BYTE, [&](TS_UnionValue &v) { v.byteVal = value; });
}

VARNEK_API ivbool TS_Union_SetShort(TS_Union *u, int16_t value) noexcept
{
    CHECK_UNION(u, FALSE);
    return set_single(u, DT_SHORT, [&](TS_UnionValue &v) { v.shortVal = value; });
}

VARNEK_API ivbool TS_Union_SetLong(TS_Union *u, int32_t value) noexcept
{
    CHECK_UNION(u, FALSE);
    return set_single(u, DT_LONG, [&](TS_UnionValue &v) { v.longVal = value; });
}

VARNEK_API ivbool TS_Union_SetEnum(TS_Union *u, int32_t value) noexcept
{
    CHECK_UNION(u, FALSE);
    return set_single(u, DT_ENUM, [&](TS_UnionValue &v) { v.longVal = value; });
}

VARNEK_API ivbool TS_Union_SetFloat(TS_Union *u, float value) noexcept
{
    CHECK_UNION(u, FALSE);
    return set_single(u, DT_FLOAT, [&](TS_UnionValue &v) { v.floatVal = value; });
}

VARNEK_API ivbool TS_Union_SetDouble(TS_Union *u, double value) noexcept
{
    CHECK_UNION(u, FALSE);
    return set_single(u, DT_DOUBLE, [&](TS_UnionValue &v) { v.doubleVal = value; });
}

// Leaves the calling setter with FALSE before the old value is touched, so a refused argument does
// not cost the union its content.
#define CHECK_ARGUMENT(value, name)                                                                                    \
    do {                                                                                                               \
        if (!(value)) {                                                                                                \
            VARNEK_REPORT(AO_WRONG_ARGUMENTS, name);                                                                   \
            return FALSE;                                                                                              \
        }                                                                                                              \
    } while (0)

VARNEK_API ivbool TS_Union_SetLongLong(TS_Union *u, const T_LONGLONG *value) noexcept
{
    CHECK_UNION(u, FALSE);
    CHECK_ARGUMENT(value, "TS_Union_SetLongLong");
    return set_single(u, DT_LONGLONG, [&](TS_UnionValue &v) { v.longlongVal = *value; });
}

VARNEK_API ivbool TS_Union_SetComplex(TS_Union *u, const T_COMPLEX *value) noexcept
{
    CHECK_UNION(u, FALSE);
    CHECK_ARGUMENT(value, "TS_Union_SetComplex");
    return set_single(u, DT_COMPLEX, [&](TS_UnionValue &v) { v.complexVal = *value; });
}

VARNEK_API ivbool TS_Union_SetDComplex(TS_Union *u, const T_DCOMPLEX *value) noexcept
{
    CHECK_UNION(u, FALSE);
    CHECK_ARGUMENT(value, "TS_Union_SetDComplex");
    return set_single(u, DT_DCOMPLEX, [&](TS_UnionValue &v) { v.dcomplexVal = *value; });
}

VARNEK_API ivbool TS_Union_SetBytestr(TS_Union *u, const ByteStream *value) noexcept
{
    CHECK_UNION(u, FALSE);
    CHECK_ARGUMENT(value, "TS_Union_SetBytestr");
    // Copies the record but not the bytes: the stream stays the caller's and must last as long as
    // the union refers to it.
    return set_single(u, DT_BYTESTR, [&](TS_UnionValue &v) { v.bytestrVal = *value; });
}

VARNEK_API ivbool TS_Union_SetString(TS_Union *u, char *text) noexcept
{
    CHECK_UNION(u, FALSE);
    // The text is borrowed, not cloned, and the union will not free it. A null text is accepted
    // with length 1, and TS_Union_GetString then returns NULL without a report.
    return set_single(u, DT_STRING, [&](TS_UnionValue &v) { v.stringVal = text; });
}

VARNEK_API ivbool TS_Union_SetDate(TS_Union *u, char *text) noexcept
{
    CHECK_UNION(u, FALSE);
    return set_single(u, DT_DATE, [&](TS_UnionValue &v) { v.stringVal = text; });
}

// Fetches the header and value as separate memory, which the union then owns. Both are fetched
// before the old value is dropped, so a failure leaves the union as it was.
VARNEK_API ivbool TS_Union_SetBlob(TS_Union *u, Blob *blob) noexcept
{
    CHECK_UNION(u, FALSE);
    IVREL_CHECK_KIND(varnek::Blobs, blob, FALSE);
    char *header = varnek::Blob_GetHeader_I(blob);
    if (!header) {
        IVREL_EVENT();
        return FALSE;
    }
    // A blob without value keeps its value part absent (no AO_NO_VALUE of
    // the worker's for a value that is simply not there).
    ByteStream *value = nullptr;
    if (blob->value) {
        value = varnek::Blob_Get_I(blob, 0, 0);
        if (!value) {
            // The header is not yet in the union, so it has to be freed here.
            std::free(header);
            IVREL_EVENT();
            return FALSE;
        }
    }
    replace_value(u);
    u->dataType = DT_BLOB;
    u->length = 1;
    u->value.blobVal.header = header;
    // Counts the characters without the end mark.
    u->value.blobVal.headerLength = static_cast<int32_t>(std::strlen(header));
    if (value) {
        // Without a value these two fields keep the zeros that replace_value put there.
        u->value.blobVal.valueLength = value->length;
        u->value.blobVal.values = value->stream;
        std::free(value);  // the record only: the union keeps the bytes
    }
    // Set last, once header and bytes are in place; it covers both, and release_value frees them
    // separately.
    u->ownsData = 1;
    return TRUE;
}

VARNEK_API ivbool TS_Union_SetExternalReference(TS_Union *u, const T_ExternalReference *value) noexcept
{
    CHECK_UNION(u, FALSE);
    CHECK_ARGUMENT(value, "TS_Union_SetExternalReference");
    StringList *list = StringListCreate(3);
    bool made = list != nullptr;
    const char *texts[3] = {value->description, value->mimeType, value->location};
    // Ends at the first text that cannot be cloned; the texts already in the list are given back
    // with it.
    for (int32_t t = 0; made && t < 3; ++t) {
        list->stream[t] = strclone(texts[t]);
        made = list->stream[t] != nullptr;
    }
    // pack makes its own report, so the one below is left to the case where the list was not
    // completed, and a failure is reported once.
    char *block = made ? pack(list) : nullptr;
    if (!made)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    StringListDelete(list);
    if (!block)
        return FALSE;
    // The old value is dropped only now, with the new block at hand.
    store_owned(u, DT_EXTERNALREFERENCE, 1, block);
    return TRUE;
}

VARNEK_API ivbool TS_Union_SetBooleanSeq(TS_Union *u, int32_t length, uint8_t *block) noexcept
{
    // As with the other setters that go through take_block, the union owns the block after
    // success, and the caller must neither free it nor store it in a second union.
    return take_block(u, DS_BOOLEAN, length, block, "TS_Union_SetBooleanSeq");
}

VARNEK_API ivbool TS_Union_SetByteSeq(TS_Union *u, int32_t length, uint8_t *block) noexcept
{
    return take_block(u, DS_BYTE, length, block, "TS_Union_SetByteSeq");
}

VARNEK_API ivbool TS_Union_SetShortSeq(TS_Union *u, int32_t length, int16_t *block) noexcept
{
    return take_block(u, DS_SHORT, length, block, "TS_Union_SetShortSeq");
}

VARNEK_API ivbool TS_Union_SetLongSeq(TS_Union *u, int32_t length, int32_t *block) noexcept
{
    return take_block(u, DS_LONG, length, block, "TS_Union_SetLongSeq");
}

VARNEK_API ivbool TS_Union_SetEnumSeq(TS_Union *u, int32_t length, int32_t *block) noexcept
{
    return take_block(u, DS_ENUM, length, block, "TS_Union_SetEnumSeq");
}

VARNEK_API ivbool TS_Union_SetFloatSeq(TS_Union *u, int32_t length, float *block) noexcept
{
    return take_block(u, DS_FLOAT, length, block, "TS_Union_SetFloatSeq");
}

VARNEK_API ivbool TS_Union_SetDoubleSeq(TS_Union *u, int32_t length, double *block) noexcept
{
    return take_block(u, DS_DOUBLE, length, block, "TS_Union_SetDoubleSeq");
}

VARNEK_API ivbool TS_Union_SetLongLongSeq(TS_Union *u, int32_t length, T_LONGLONG *block) noexcept
{
    return take_block(u, DS_LONGLONG, length, block, "TS_Union_SetLongLongSeq");
}

VARNEK_API ivbool TS_Union_SetStringSeq(TS_Union *u, int32_t length, char *block) noexcept
{
    // The length is the number of texts in the block, not its size in bytes; TS_Union_Copy relies
    // on this when it measures the block.
    return take_block(u, DS_STRING, length, block, "TS_Union_SetStringSeq");
}

VARNEK_API ivbool TS_Union_SetDateSeq(TS_Union *u, int32_t length, char *block) noexcept
{
    return take_block(u, DS_DATE, length, block, "TS_Union_SetDateSeq");
}

VARNEK_API ivbool TS_Union_SetByteStrSeq(TS_Union *u, int32_t length, unsigned char *block) noexcept
{
    // Here too the length counts the packed byte strings and not their bytes.
    return take_block(u, DS_BYTESTR, length, block, "TS_Union_SetByteStrSeq");
}

// Unlike the setters that take a block, this one converts the sequence into a new block of its
// own, so the caller keeps the sequence.
VARNEK_API ivbool TS_Union_SetComplexSeq(TS_Union *u, const ComplexSequence *sequence) noexcept
{
    CHECK_UNION(u, FALSE);
    CHECK_ARGUMENT(sequence, "TS_Union_SetComplexSeq");
    int32_t reals = 0;
    float *block = ComplexSeq2Real4Seq(sequence, &reals);
    if (!block) {
        IVREL_EVENT();
        return FALSE;
    }
    // The conversion counts reals while the union counts complex numbers: 6 reals are stored as
    // length 3, which TS_Union_GetComplexSeq doubles again.
    store_owned(u, DS_COMPLEX, reals / 2, block);
    return TRUE;
}

VARNEK_API ivbool TS_Union_SetDComplexSeq(TS_Union *u, const DComplexSequence *sequence) noexcept
{
    CHECK_UNION(u, FALSE);
    CHECK_ARGUMENT(sequence, "TS_Union_SetDComplexSeq");
    int32_t reals = 0;
    double *block = DComplexSeq2Real8Seq(sequence, &reals);
    if (!block) {
        IVREL_EVENT();
        return FALSE;
    }
    // Halved for the same reason: two doubles make up one element.
    store_owned(u, DS_DCOMPLEX, reals / 2, block);
    return TRUE;
}

VARNEK_API ivbool TS_Union_SetExternalReferenceSeq(TS_Union *u, const ExternalReferenceSequence *sequence) noexcept
{
    CHECK_UNION(u, FALSE);
    StringList *list = ExternalReferenceSeq2StringList(sequence);
    char *block = nullptr;
    // A list without texts is refused like a missing one, so an empty sequence is not stored and
    // the old value stays.
    if (list && list->count > 0)
        block = pack(list);
    else
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    StringListDelete(list);
    if (!block)
        return FALSE;
    // The length is the number of references, not of texts: 2 references are packed as 6 texts but
    // stored as 2, and the getter and TS_Union_Copy multiply by 3 again.
    store_owned(u, DS_EXTERNALREFERENCE, sequence->count, block);
    return TRUE;
}

}  // extern "C"
