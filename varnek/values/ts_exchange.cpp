// Values between the API's containers and the kernel: unions made from and
// turned into the kernel's value structs, and values turned into kernel
// Generics and Sequences.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal/ts_exchange.h"
#include "internal/values.h"
#include "ivrel_datatypes.h"
#include "ivrel_generic.h"
#include "ivrel_sequence.h"
#include "ivrel_stream.h"
#include "ivrel_string.h"
#include "ivrel_string_list.h"
#include "varnek_ts_value.h"

namespace {

#define CHECK_UNION(u, failure) IVREL_CHECK_STRUCT(u, OBJ_TS_UNION, "TS_Union", "TS_Union", failure)

bool is_text(int32_t type) noexcept { return type == DT_STRING || type == DT_DATE; }

// Bytes of a single value that the value area holds itself; 0 for the
// other types.  DT_ID is held as the kernel holds it: an int32_t.
size_t scalar_size(int32_t type) noexcept
{
    switch (type) {
    case DT_SHORT: return sizeof(int16_t);
    case DT_FLOAT:
    case DT_LONG:
    case DT_ID:
    case DT_ENUM: return sizeof(int32_t);
    case DT_BOOLEAN:
    case DT_BYTE: return sizeof(uint8_t);
    case DT_DOUBLE:
    case DT_LONGLONG:
    case DT_COMPLEX: return 8;
    case DT_DCOMPLEX: return sizeof(T_DCOMPLEX);
    default: return 0;
    }
}

// The types whose value is a block: packed texts (external references
// included), packed byte strings or a flat array.  DS_ID is not among them:
// the kernel holds no element of DT_ID in a block.
bool is_block_type(int32_t type) noexcept
{
    return (type >= DS_STRING && type <= DS_ENUM && type != DS_ID && type != DT_ENUM) || type == DT_EXTERNALREFERENCE;
}

// Byte size of the block of count values of a block type; 0 for none.
size_t block_size(int32_t type, int32_t count, const void *block) noexcept
{
    if (!block || count < 1)
        return 0;
    switch (type) {
    case DS_STRING:
    case DS_DATE: return static_cast<size_t>(StringSequenceCountToSize(static_cast<const char *>(block), count));
    case DT_EXTERNALREFERENCE:
    case DS_EXTERNALREFERENCE:
        if (count > INT32_MAX / 3)
            return 0;
        return static_cast<size_t>(StringSequenceCountToSize(static_cast<const char *>(block), 3 * count));
    case DS_BYTESTR: return static_cast<size_t>(ByteStreamSeqCountToSize(block, count));
    default: {
        const int32_t size = GEN_TypeToSize(DataTypeSequenceToDataType(type), nullptr);
        return size > 0 ? static_cast<size_t>(count) * static_cast<size_t>(size) : 0;
    }
    }
}

void *copy_of(const void *source, size_t size) noexcept
{
    void *copy = std::malloc(size);
    if (copy)
        std::memcpy(copy, source, size);
    return copy;
}

// "Datatype <name>", or the code for one outside the table.
void type_text(int32_t type, char (&text)[64]) noexcept
{
    if (DataTypeToName(type))
        std::snprintf(text, sizeof text, "Datatype %s", DataTypeToName(type));
    else
        std::snprintf(text, sizeof text, "Datatype %d", static_cast<int>(type));
}

// The new value of a union, made before the old one is released.
struct NewValue {
    TS_UnionValue value{};
    int32_t length = 0;
    uint8_t owns = 0;
};

// A copy of a blob record: header and bytes as far as given.  False after
// AO_NO_MEMORY (nothing kept).
bool copy_blob(const BlobRecord &source, NewValue &made) noexcept
{
    BlobRecord &blob = made.value.blobVal;
    if (source.headerLength > 0 && source.header) {
        blob.header = strclone(source.header);
        if (!blob.header)
            return false;
        blob.headerLength = source.headerLength;
    }
    if (source.valueLength > 0 && source.values) {
        blob.values = static_cast<unsigned char *>(copy_of(source.values, static_cast<size_t>(source.valueLength)));
        if (!blob.values) {
            std::free(blob.header);
            blob = BlobRecord{};
            return false;
        }
        blob.valueLength = source.valueLength;
    }
    made.owns = blob.header || blob.values ? 1 : 0;
    return true;
}

}  // namespace

extern "C" {

TS_Union *TS_Union_CreateFromValueStruct(const ValueStruct *valueStruct) noexcept
{
    TS_Union *u = TS_Union_Create();
    if (!u) {
        IVREL_EVENT();
        return nullptr;
    }
    if (!valueStruct)
        return u;
    u->dataType = valueStruct->dataType;
    if (!valueStruct->values || valueStruct->count < 0)
        return u;
    u->length = valueStruct->count;
    size_t bytes = scalar_size(valueStruct->dataType);
    if (valueStruct->dataType == DT_BYTESTR)
        bytes = sizeof(ByteStream);
    else if (valueStruct->dataType == DT_BLOB)
        bytes = sizeof(BlobRecord);
    if (bytes)
        std::memcpy(&u->value, valueStruct->values, bytes);
    else
        u->value.block = valueStruct->values;
    return u;
}

ivbool TS_Union_SetValue(TS_Union *u, int32_t dataType, int32_t count, const void *value) noexcept
{
    CHECK_UNION(u, FALSE);
    if (count < 0) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, "TS_Union_SetValue");
        return FALSE;
    }
    NewValue made;
    made.length = count;
    if (is_text(dataType)) {
        const char *held = is_text(u->dataType) ? u->value.stringVal : nullptr;
        if (value == held) {
            // The text held (or none for none) stays; a union of another
            // type gives up its value.
            VARNEK_REPORT(AO_IS_SAME_POINTER, nullptr);
            if (!is_text(u->dataType)) {
                varnek::release_value(u);
                std::memset(&u->value, 0, sizeof u->value);
            }
            u->dataType = dataType;
            u->length = count;
            return TRUE;
        }
        made.value.stringVal = strclone(static_cast<const char *>(value));
        if (!made.value.stringVal) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            IVREL_EVENT();
            return FALSE;
        }
        made.owns = 1;
    } else if (const size_t size = scalar_size(dataType)) {
        if (value)
            std::memcpy(&made.value, value, size);
    } else if (dataType == DT_BYTESTR) {
        const auto *stream = static_cast<const ByteStream *>(value);
        if (!stream) {
            made.length = 0;
        } else if (stream->length > 0 && stream->stream) {
            made.value.bytestrVal.stream =
                static_cast<unsigned char *>(copy_of(stream->stream, static_cast<size_t>(stream->length)));
            if (!made.value.bytestrVal.stream) {
                VARNEK_REPORT(AO_NO_MEMORY, nullptr);
                return FALSE;
            }
            made.value.bytestrVal.length = stream->length;
            made.owns = 1;
        }
    } else if (dataType == DT_BLOB) {
        if (value && !copy_blob(*static_cast<const BlobRecord *>(value), made)) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            return FALSE;
        }
    } else if (is_block_type(dataType)) {
        const size_t size = block_size(dataType, count, value);
        if (size > 0) {
            made.value.block = copy_of(value, size);
            if (!made.value.block) {
                VARNEK_REPORT(AO_NO_MEMORY, nullptr);
                return FALSE;
            }
            made.owns = 1;
        } else {
            made.length = 0;
        }
    } else if (dataType != DT_UNKNOWN) {
        // DS_ID and codes outside the data types: the kernel holds no value
        // of them, so none is taken; without one the union is an empty one.
        char text[64];
        type_text(dataType, text);
        if (value && count > 0) {
            VARNEK_REPORT(AO_UNKNOWN_DATATYPE, text);
            return FALSE;
        }
        if (!DataTypeToName(dataType))
            VARNEK_REPORT(AO_NOT_IMPLEMENTED, text);
        made.length = 0;
    } else {
        // DT_UNKNOWN holds nothing: a value given cannot be kept, and is
        // refused rather than dropped.
        if (value && count > 0) {
            VARNEK_REPORT(AO_NOT_IMPLEMENTED, "Datatype DT_UNKNOWN");
            return FALSE;
        }
        made.length = 0;
    }
    varnek::release_value(u);
    u->value = made.value;
    u->ownsData = made.owns;
    u->dataType = dataType;
    u->length = made.length;
    return TRUE;
}

void *TS_Union_GetValue(TS_Union *u) noexcept
{
    CHECK_UNION(u, nullptr);
    if (scalar_size(u->dataType) || u->dataType == DT_BYTESTR || u->dataType == DT_BLOB)
        return &u->value;
    return u->value.block;
}

ValueStruct *TS_Union_GetValueStruct(TS_Union *u) noexcept
{
    CHECK_UNION(u, nullptr);
    auto *valueStruct = static_cast<ValueStruct *>(std::malloc(sizeof(ValueStruct)));
    if (!valueStruct) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    valueStruct->dataType = u->dataType;
    valueStruct->count = u->length;
    valueStruct->values = TS_Union_GetValue(u);
    return valueStruct;
}

VARNEK_API void *TS_Value_ToObject(TS_Value *value) noexcept
{
    IVREL_CHECK_STRUCT(value, OBJ_TS_VALUE, "TS_Value", "TS_Value", nullptr);
    TS_Union *u = value->u;
    if (!u)
        return nullptr;
    CHECK_UNION(u, nullptr);
    const int32_t type = u->dataType;
    void *object = nullptr;
    if (is_block_type(type) || type == DS_ID) {
        if (!u->value.block) {
            VARNEK_REPORT(AO_INVALID_REQUEST, "No value");
            return nullptr;
        }
        if (type == DS_ID) {
            char text[64];
            type_text(type, text);
            VARNEK_REPORT(AO_UNKNOWN_DATATYPE, text);
            return nullptr;
        }
        if (type == DT_EXTERNALREFERENCE && u->length <= 1)
            object = GEN_Create(DT_EXTERNALREFERENCE, u->value.block, nullptr);
        else
            object = SEQ_Create(DataTypeSequenceToDataType(type == DT_EXTERNALREFERENCE ? DS_EXTERNALREFERENCE : type),
                                u->length, u->value.block, nullptr, 0);
    } else if (is_text(type)) {
        object = GEN_Create(type, u->value.stringVal, nullptr);
    } else if (type < DT_UNKNOWN || type > DS_ENUM) {
        char text[64];
        type_text(type, text);
        VARNEK_REPORT(AO_UNKNOWN_DATATYPE, text);
        return nullptr;
    } else {
        object = GEN_Create(type, &u->value, nullptr);
    }
    if (!object)
        IVREL_EVENT();
    return object;
}

}  // extern "C"
