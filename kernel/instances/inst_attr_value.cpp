// Values of instance attributes: written through a value pointer, read back
// as the pointer, as a count and as text.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal/inst_attr.h"
#include "internal/inst_elem.h"
#include "internal/object_check.h"
#include "internal/report.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_sequence.h"
#include "ivrel_stream.h"
#include "ivrel_string.h"
#include "ivrel_string_list.h"

namespace {

constexpr const char *kMissing = "Instance attribute";

const char *shown(const char *text) { return text ? text : ""; }

bool is_sequence_code(DataType type) { return (type >= DS_STRING && type <= DS_EXTERNALREFERENCE) || type == DS_ENUM; }

// Types whose value lies in the cell itself when there is one value.
bool value_in_cell(DataType type)
{
    return (type < DS_STRING && type != DT_STRING && type != DT_DATE) || type == DT_ENUM;
}

// A heap copy of `size` bytes; NULL when memory runs out.
void *copy_block(const void *source, size_t size) noexcept
{
    void *block = std::malloc(size ? size : 1);
    if (block && size)
        std::memcpy(block, source, size);
    return block;
}

// The byte size of `count` values of a sequence code in the packed layout
// of the cell's buffer; -1 for a code without one.
int32_t sequence_size(DataType type, const void *values, int32_t count) noexcept
{
    switch (type) {
    case DS_STRING:
    case DS_DATE: return StringSequenceCountToSize(static_cast<const char *>(values), count);
    case DT_EXTERNALREFERENCE:
    case DS_EXTERNALREFERENCE: return StringSequenceCountToSize(static_cast<const char *>(values), 3 * count);
    case DS_BYTESTR: return ByteStreamSeqCountToSize(values, count);
    case DS_ID: return -1;
    default: {
        const DataType element = type == DS_ENUM ? DT_LONG : DataTypeSequenceToDataType(type);
        const int32_t size = GEN_TypeToSize(element, nullptr);
        return size > 0 ? size * count : -1;
    }
    }
}

// The id an id attribute's value stands for (DT_LONG widened as unsigned).
AO_Id value_as_id(const InstAttr *attribute) noexcept
{
    if (attribute->dataType == DT_LONG)
        return Int4ToAO_Id(static_cast<uint32_t>(attribute->value.longValue));
    return LongLongToAO_Id(attribute->value.longlong.low, attribute->value.longlong.high);
}

// Stores the value by the attribute's data type (the table of IA_SetValue);
// false after the report.
bool store_value(InstAttr *attribute, const void *value) noexcept
{
    InstAttrValue &cell = attribute->value;
    const DataType type = attribute->dataType;
    switch (type) {
    case DT_STRING:
    case DT_DATE: {
        const char *text = static_cast<const char *>(value);
        if (text && text == cell.text)
            return true;
        char *copy = strclone(text ? text : "");
        if (!copy) {
            IVREL_EVENT();
            return false;
        }
        std::free(cell.text);
        cell.text = copy;
        return true;
    }
    case DT_SHORT: cell.shortValue = value ? *static_cast<const int16_t *>(value) : 0; return true;
    case DT_FLOAT:
    case DT_LONG:
    case DT_ID:
    case DT_ENUM:
        if (value)
            std::memcpy(&cell.longValue, value, 4);
        else
            cell.longValue = 0;
        return true;
    case DT_BOOLEAN:
    case DT_BYTE: cell.byteValue = value ? *static_cast<const uint8_t *>(value) : 0; return true;
    case DT_DOUBLE:
    case DT_LONGLONG:
    case DT_COMPLEX:
        if (value)
            std::memcpy(cell.bytes, value, 8);
        else
            std::memset(cell.bytes, 0, 8);
        return true;
    case DT_DCOMPLEX:
        if (value)
            std::memcpy(cell.bytes, value, 16);
        else
            std::memset(cell.bytes, 0, 16);
        return true;
    case DT_BYTESTR: {
        // The given record may be the cell itself: read it before freeing.
        ByteStream given{};
        if (value)
            std::memcpy(&given, value, sizeof given);
        unsigned char *copy = nullptr;
        if (given.length > 0) {
            copy = static_cast<unsigned char *>(copy_block(given.stream, static_cast<size_t>(given.length)));
            if (!copy) {
                IVREL_REPORT(AO_NO_MEMORY, "IA_SetValue");
                return false;
            }
        }
        std::free(cell.byteString.stream);
        cell.byteString.stream = copy;
        cell.byteString.length = given.length > 0 ? given.length : 0;
        return true;
    }
    case DT_BLOB: {
        BlobRecord given{};
        if (value)
            std::memcpy(&given, value, sizeof given);
        char *header = nullptr;
        unsigned char *bytes = nullptr;
        if (given.headerLength > 0 && given.header && !(header = strclone(given.header))) {
            IVREL_REPORT(AO_NO_MEMORY, "IA_SetValue");
            return false;
        }
        if (given.valueLength > 0 && given.values &&
            !(bytes = static_cast<unsigned char *>(copy_block(given.values, static_cast<size_t>(given.valueLength))))) {
            std::free(header);
            IVREL_REPORT(AO_NO_MEMORY, "IA_SetValue");
            return false;
        }
        std::free(cell.blob.header);
        std::free(cell.blob.values);
        cell.blob.headerLength = given.headerLength;
        cell.blob.header = header;
        cell.blob.valueLength = bytes ? given.valueLength : 0;
        cell.blob.values = bytes;
        return true;
    }
    default: break;
    }
    if (!is_sequence_code(type) && type != DT_EXTERNALREFERENCE) {
        char text[64];
        std::snprintf(text, sizeof text, "Datatype %s", shown(DataTypeToName(type)));
        IVREL_REPORT(AO_NOT_IMPLEMENTED, text);
        return false;
    }
    if (!value) {
        std::free(cell.buffer);
        cell.buffer = nullptr;
        attribute->count = 0;
        return true;
    }
    if (value == cell.buffer)
        return true;
    const int32_t size = attribute->count > 0 ? sequence_size(type, value, attribute->count) : 0;
    if (size < 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Datatype %s", shown(DataTypeToName(type)));
        IVREL_REPORT(AO_NOT_IMPLEMENTED, text);
        return false;
    }
    void *copy = nullptr;
    if (size > 0 && !(copy = copy_block(value, static_cast<size_t>(size)))) {
        IVREL_REPORT(AO_NO_MEMORY, "IA_SetValue");
        return false;
    }
    std::free(cell.buffer);
    cell.buffer = copy;
    return true;
}

// The length check of texts against the application attribute's length.
bool text_fits(InstAttr *attribute, const void *value) noexcept
{
    if ((attribute->dataType != DT_STRING && attribute->dataType != DT_DATE) || !value || !attribute->applAttr)
        return true;
    const int32_t allowed = AA_GetLength(attribute->applAttr);
    const size_t length = std::strlen(static_cast<const char *>(value));
    if (allowed <= 0 || length <= static_cast<size_t>(allowed))
        return true;
    const char *elementName = "";
    if (InstElem *owner = attribute->owner; owner && owner->element)
        elementName = shown(AE_GetName(owner->element, TRUE));
    char text[1024];
    std::snprintf(text, sizeof text,
                  "Length of attribute value <%s> (length=%ld) for attribute %s at element %s is to big for %ld\n",
                  static_cast<const char *>(value), static_cast<long>(length),
                  shown(attribute->name ? static_cast<const char *>(GEN_GetValue(attribute->name)) : nullptr),
                  elementName, static_cast<long>(allowed));
    IVREL_REPORT(AO_INVALID_LENGTH, text);
    return false;
}

}  // namespace

bool ivrel::same_sequence_values(const InstAttr *first, const InstAttr *second) noexcept
{
    if (first->count != second->count)
        return false;
    const void *a = first->value.buffer;
    const void *b = second->value.buffer;
    if (!a || !b)
        return a == b;
    const int32_t size = sequence_size(first->dataType, a, first->count);
    return size >= 0 && size == sequence_size(second->dataType, b, second->count) &&
           std::memcmp(a, b, static_cast<size_t>(size)) == 0;
}

bool ivrel::is_sequence_type(DataType type) noexcept { return is_sequence_code(type) || type == DT_EXTERNALREFERENCE; }

void ivrel::release_attribute_value(InstAttr *attribute) noexcept
{
    InstAttrValue &cell = attribute->value;
    switch (attribute->dataType) {
    case DT_STRING:
    case DT_DATE: std::free(cell.text); break;
    case DT_BYTESTR: std::free(cell.byteString.stream); break;
    case DT_BLOB:
        std::free(cell.blob.header);
        std::free(cell.blob.values);
        break;
    default:
        if (is_sequence_code(attribute->dataType) || attribute->dataType == DT_EXTERNALREFERENCE)
            std::free(cell.buffer);
        break;
    }
    cell = InstAttrValue{};
}

extern "C" IVREL_API ivbool IA_SetValue(InstAttr *attribute, const void *value) noexcept
{
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, kMissing, "IA", FALSE);
    InstElem *owner = attribute->owner;
    if (owner && attribute->applAttr) {
        // A reference attribute's links are resolved again from the new value.
        if (ApplRef *reference = AA_GetReference(attribute->applAttr)) {
            releaseRef(reference);
            IE_SetLinked(owner, FALSE);
        }
    }
    if (!text_fits(attribute, value))
        return FALSE;
    const bool idValue = attribute->dataType == DT_LONG || attribute->dataType == DT_LONGLONG;
    const AO_Id previous = idValue ? value_as_id(attribute) : 0;
    if (!store_value(attribute, value))
        return FALSE;
    attribute->valueFlags = ivrel::kValueDefined;
    ivbool result = TRUE;
    // A new value of the owner's id attribute is the owner's new id.
    if (idValue && previous != 0 && owner && ivrel::has_base_name(attribute->applAttr, "id")) {
        if (attribute->dataType == DT_LONG)
            result = IE_SetIdLow(owner, static_cast<uint32_t>(attribute->value.longValue));
        else
            result = IE_SetId(owner, attribute->value.longlong);
    }
    attribute->flags |= ivrel::kIaLoaded;
    return result;
}

extern "C" IVREL_API void *IA_GetValue(InstAttr *attribute) noexcept
{
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, kMissing, "IA", nullptr);
    if (attribute->count == 1 && value_in_cell(attribute->dataType))
        return attribute->value.bytes;
    return attribute->value.buffer;
}

extern "C" IVREL_API int32_t IA_GetLength(InstAttr *attribute) noexcept
{
    IVREL_CHECK_OBJ_FMT(attribute, OBJ_INSTATTR, "Instance  attribute", "Expected: IA, input: %d", 0);
    return attribute->count;
}

extern "C" IVREL_API ivbool IA_SetLength(InstAttr *attribute, int32_t count) noexcept
{
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, kMissing, "IA", FALSE);
    attribute->count = count;
    return TRUE;
}

extern "C" IVREL_API char *IA_GetValueString(InstAttr *attribute) noexcept
{
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, kMissing, "IA", nullptr);
    const DataType type = attribute->dataType;
    if (is_sequence_code(type) || type == DT_EXTERNALREFERENCE) {
        if (!attribute->value.buffer)
            return strclone("0");
        DataType element = DT_STRING;
        if (type == DS_ENUM)
            element = DT_LONG;
        else if (type != DT_EXTERNALREFERENCE && type != DS_EXTERNALREFERENCE)
            element = DataTypeSequenceToDataType(type);
        const int32_t count =
            (type == DT_EXTERNALREFERENCE || type == DS_EXTERNALREFERENCE) ? 3 * attribute->count : attribute->count;
        Sequence *sequence = SEQ_Create(element, count, attribute->value.buffer, nullptr, 10);
        if (!sequence) {
            IVREL_EVENT();
            return nullptr;
        }
        char *text = strclone(SEQ_StrPrint(sequence));
        SEQ_Delete(sequence);
        return text;
    }
    Generic *generic = GEN_Create(type, IA_GetValue(attribute), nullptr);
    if (!generic) {
        IVREL_EVENT();
        return nullptr;
    }
    char *text = strclone(GEN_StrPrint(generic));
    GEN_Delete(generic);
    return text;
}
