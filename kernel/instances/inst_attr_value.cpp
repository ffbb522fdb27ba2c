// Values of instance attributes: written through a value pointer, read back
// as the pointer, as a count and as text.
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "instances/inst_attr.h"
#include "instances/inst_elem.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "objects/report_watch.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_datatypes.h"
#include "ivrel_enum_def.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_sequence.h"
#include "ivrel_stream.h"
#include "ivrel_string.h"
#include "ivrel_string_list.h"
#include "ivrel_value_conversion.h"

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

}  // namespace

namespace {

std::atomic<uint64_t> g_valuesGeneration{0};

}  // namespace

uint64_t ivrel::values_generation() noexcept { return g_valuesGeneration.load(std::memory_order_relaxed); }

void ivrel::values_changed() noexcept { g_valuesGeneration.fetch_add(1, std::memory_order_relaxed); }

namespace {

// Gives up the attribute's text: freed unless it lies in the record's block.
void release_text(InstAttr *attribute) noexcept
{
    if (attribute->flags & ivrel::kIaTextInBlock)
        attribute->flags &= ~ivrel::kIaTextInBlock;
    else
        std::free(attribute->value.text);
}

}  // namespace

bool ivrel::store_attribute_value(InstAttr *attribute, const void *value) noexcept
{
    values_changed();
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
        release_text(attribute);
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
    if ((!is_sequence_code(type) && type != DT_EXTERNALREFERENCE) || type == DS_ID) {
        char text[64];
        std::snprintf(text, sizeof text, "Datatype %s", shown(DataTypeToName(type)));
        IVREL_REPORT(AO_NOT_IMPLEMENTED, text);
        return false;
    }
    if (!value) {
        std::free(cell.buffer);
        cell.buffer = nullptr;
        attribute->count = 0;
        attribute->held = 0;
        return true;
    }
    // The own buffer again: it holds what it held, whatever count was set.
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
    attribute->held = copy ? attribute->count : 0;
    return true;
}

namespace {

// The report of a text value longer than its attribute allows: false.
// Out of line, so that the writers whose values fit do not set up its frame.
[[gnu::noinline, gnu::cold]] bool report_too_long(InstAttr *attribute, const void *value, size_t length,
                                                  int32_t allowed) noexcept
{
    const char *elementName = "";
    if (InstElem *owner = attribute->owner; owner && owner->element)
        elementName = shown(AE_GetName(owner->element, TRUE));
    char text[1024];
    std::snprintf(text, sizeof text,
                  "Length of attribute value <%s> (length=%ld) for attribute %s at element %s is to big for %ld\n",
                  ivrel::value_is_secret(attribute) ? ivrel::kHiddenValue : static_cast<const char *>(value),
                  static_cast<long>(length), shown(ivrel::attribute_name(attribute)), elementName,
                  static_cast<long>(allowed));
    IVREL_REPORT(AO_INVALID_LENGTH, text);
    return false;
}

// What text_fits tells of a length it did not measure.
constexpr size_t kNotMeasured = SIZE_MAX;

// The length check of texts against the application attribute's length.
// With `measured`, that gets the text's length when the check measured it
// (else kNotMeasured).
inline bool text_fits(InstAttr *attribute, const void *value, size_t *measured = nullptr) noexcept
{
    if (measured)
        *measured = kNotMeasured;
    if ((attribute->dataType != DT_STRING && attribute->dataType != DT_DATE) || !value || !attribute->applAttr)
        return true;
    const int32_t allowed = AA_GetLength(attribute->applAttr);
    const size_t length = std::strlen(static_cast<const char *>(value));
    if (measured)
        *measured = length;
    if (allowed <= 0 || length <= static_cast<size_t>(allowed))
        return true;
    return report_too_long(attribute, value, length, allowed);
}

// The report of an enumeration value that names no item: false.
[[gnu::noinline, gnu::cold]] bool report_no_item(InstAttr *attribute, EnumDef *enumeration, int32_t value) noexcept
{
    char text[512];
    std::snprintf(text, sizeof text, "Value %ld of attribute %s names no item of enumeration %s",
                  static_cast<long>(value), shown(ivrel::attribute_name(attribute)),
                  shown(ED_GetName(enumeration, TRUE)));
    IVREL_REPORT(AO_BAD_PARAMETER, text);
    return false;
}

// The values of an enumeration type (`count` of them for DS_ENUM) must each
// name an item of the application attribute's enumeration; one that names
// none is refused with a report naming the attribute, the value and the
// enumeration.  Without a value, an application attribute or its
// enumeration there is nothing to judge by.
inline bool enum_fits(InstAttr *attribute, DataType type, const void *values, int32_t count) noexcept
{
    if ((type != DT_ENUM && type != DS_ENUM) || !values || !attribute->applAttr)
        return true;
    EnumDef *enumeration = AA_GetEnumDef(attribute->applAttr);
    if (!enumeration)
        return true;
    bool fits = true;
    const int32_t n = type == DT_ENUM ? 1 : count;
    for (int32_t i = 0; fits && i < n; ++i) {
        int32_t value = 0;
        std::memcpy(&value, static_cast<const char *>(values) + sizeof value * static_cast<size_t>(i), sizeof value);
        char *name = ED_GetItemName(enumeration, value);
        fits = name != nullptr || report_no_item(attribute, enumeration, value);
        std::free(name);
    }
    releaseRef(enumeration);
    return fits;
}

// What every writer does first: a resolved target is dropped and the
// owner's links are to be resolved again from the new value (also for a
// reference attribute without resolved target).
void drop_target_for_write(InstAttr *attribute) noexcept
{
    InstElem *owner = attribute->owner;
    if (attribute->target) {
        ivrel::drop_attribute_target(attribute);
        if (owner)
            IE_SetLinked(owner, FALSE);
    }
    if (owner && attribute->applAttr) {
        if (ApplRef *reference = AA_GetReference(attribute->applAttr)) {
            releaseRef(reference);
            IE_SetLinked(owner, FALSE);
        }
    }
}

// The value of the owner's id attribute before a write: 0 for any other
// attribute.
AO_Id id_before_write(InstAttr *attribute) noexcept
{
    if ((attribute->dataType != DT_LONG && attribute->dataType != DT_LONGLONG) || !attribute->owner ||
        !ivrel::has_base_name(attribute->applAttr, "id"))
        return 0;
    return value_as_id(attribute);
}

// A stored instance of its element's pool (as a client finds it) keeps its
// id: a write of its id attribute that names another id (or none) is
// refused before anything changes, with a report that names the attribute.
// A new instance, an id attribute without a value yet, and an instance a
// driver is still making (not pooled) take what they are given.
bool id_kept(InstAttr *attribute, AO_Id previous, DataType type, const void *value) noexcept
{
    InstElem *owner = attribute->owner;
    if (previous == 0 || !owner || (owner->flags & ivrel::kIeNew) != 0 || (owner->flags & ivrel::kIeInPool) == 0)
        return true;
    AO_Id next = 0;
    if (value && type == DT_LONG) {
        int32_t low = 0;
        std::memcpy(&low, value, sizeof low);
        next = Int4ToAO_Id(static_cast<uint32_t>(low));
    } else if (value && type == DT_LONGLONG) {
        T_LONGLONG whole{};
        std::memcpy(&whole, value, sizeof whole);
        next = LongLongToAO_Id(whole.low, whole.high);
    }
    if (next == previous)
        return true;
    char text[512];
    std::snprintf(text, sizeof text, "Attribute %s: the id of a stored instance does not change",
                  shown(ivrel::attribute_name(attribute)));
    IVREL_REPORT(AO_BAD_OPERATION, text);
    return false;
}

// A new value of the owner's id attribute that had one is the owner's new
// id; the result of that change, else true.
ivbool id_follow_up(InstAttr *attribute, AO_Id previous) noexcept
{
    InstElem *owner = attribute->owner;
    if (previous == 0 || !owner || !ivrel::has_base_name(attribute->applAttr, "id"))
        return TRUE;
    if (attribute->dataType == DT_LONG)
        return IE_SetIdLow(owner, static_cast<uint32_t>(attribute->value.longValue));
    if (attribute->dataType == DT_LONGLONG)
        return IE_SetId(owner, attribute->value.longlong);
    return TRUE;
}

}  // namespace

int32_t ivrel::held_values(const InstAttr *attribute) noexcept
{
    if (!is_sequence_type(attribute->dataType))
        return 1;
    if (!attribute->value.buffer || attribute->count <= 0 || attribute->held <= 0)
        return 0;
    return attribute->count < attribute->held ? attribute->count : attribute->held;
}

bool ivrel::same_sequence_values(const InstAttr *first, const InstAttr *second) noexcept
{
    const int32_t count = held_values(first);
    if (first->count != second->count || count != held_values(second))
        return false;
    const void *a = first->value.buffer;
    const void *b = second->value.buffer;
    if (!a || !b)
        return a == b;
    const int32_t size = sequence_size(first->dataType, a, count);
    return size >= 0 && size == sequence_size(second->dataType, b, count) &&
           std::memcmp(a, b, static_cast<size_t>(size)) == 0;
}

bool ivrel::is_sequence_type(DataType type) noexcept { return is_sequence_code(type) || type == DT_EXTERNALREFERENCE; }

void ivrel::release_attribute_value(InstAttr *attribute) noexcept
{
    values_changed();
    InstAttrValue &cell = attribute->value;
    switch (attribute->dataType) {
    case DT_STRING:
    case DT_DATE: release_text(attribute); break;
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
    attribute->flags &= ~ivrel::kIaTextInBlock;
    attribute->held = 0;
}

extern "C" IVREL_API ivbool IA_SetValue(InstAttr *attribute, const void *value) noexcept
{
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, kMissing, "IA", FALSE);
    if (ivrel::bound_column(attribute)) {
        // The column takes the value.
        if (!ivrel::bound_set_value(attribute, value)) {
            IVREL_EVENT();
            return FALSE;
        }
        attribute->valueFlags = ivrel::kValueDefined;
        attribute->flags |= ivrel::kIaLoaded;
        return TRUE;
    }
    drop_target_for_write(attribute);
    if (!text_fits(attribute, value) || !enum_fits(attribute, attribute->dataType, value, attribute->count))
        return FALSE;
    const AO_Id previous = id_before_write(attribute);
    if (!id_kept(attribute, previous, attribute->dataType, value))
        return FALSE;
    if (!ivrel::store_attribute_value(attribute, value))
        return FALSE;
    attribute->valueFlags = ivrel::kValueDefined;
    const ivbool result = id_follow_up(attribute, previous);
    attribute->flags |= ivrel::kIaLoaded;
    return result;
}

bool ivrel::store_first_value(InstAttr *attribute, const void *value, char *room, size_t roomBytes) noexcept
{
    drop_target_for_write(attribute);
    size_t measured = kNotMeasured;
    if (!text_fits(attribute, value, &measured) || !enum_fits(attribute, attribute->dataType, value, attribute->count))
        return false;
    const DataType type = attribute->dataType;
    const char *text = value ? static_cast<const char *>(value) : "";
    const size_t textBytes = room && (type == DT_STRING || type == DT_DATE)
                                 ? (measured != kNotMeasured ? measured : std::strlen(text)) + 1
                                 : 0;
    if (textBytes != 0 && textBytes <= roomBytes && !attribute->value.text) {
        // As the store copies a text, into the room instead of a heap block.
        values_changed();
        std::memcpy(room, text, textBytes);
        attribute->value.text = room;
        attribute->flags |= ivrel::kIaTextInBlock;
    } else if (!ivrel::store_attribute_value(attribute, value)) {
        return false;
    }
    attribute->valueFlags = ivrel::kValueDefined;
    attribute->flags |= ivrel::kIaLoaded;
    return true;
}

void *ivrel::value_pointer(InstAttr *attribute) noexcept
{
    // A single-value type keeps its value in the cell whatever count was
    // set: the cell's first word is then no address.
    if (value_in_cell(attribute->dataType))
        return attribute->value.bytes;
    return attribute->value.buffer;
}

extern "C" IVREL_API void *IA_GetValue(InstAttr *attribute) noexcept
{
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, kMissing, "IA", nullptr);
    ivrel::load_before_read(attribute);
    if (ivrel::bound_column(attribute))
        return ivrel::bound_value(attribute);
    return ivrel::value_pointer(attribute);
}

extern "C" IVREL_API int32_t IA_GetLength(InstAttr *attribute) noexcept
{
    IVREL_CHECK_OBJ_FMT(attribute, OBJ_INSTATTR, "Instance  attribute", "Expected: IA, input: %d", 0);
    ivrel::load_before_read(attribute);
    // The column's count whenever it is asked: the column's values may have
    // changed since the last read.
    if (ivrel::bound_column(attribute))
        return ivrel::bound_length(attribute);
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
    ivrel::load_before_read(attribute);
    if (ivrel::bound_column(attribute))
        return ivrel::bound_value_string(attribute);
    const DataType type = attribute->dataType;
    if (is_sequence_code(type) || type == DT_EXTERNALREFERENCE) {
        if (!attribute->value.buffer)
            return strclone("0");
        DataType element = DT_STRING;
        if (type == DS_ENUM)
            element = DT_LONG;
        else if (type != DT_EXTERNALREFERENCE && type != DS_EXTERNALREFERENCE)
            element = DataTypeSequenceToDataType(type);
        // The values the buffer holds, however high the count was set.
        const int32_t held = ivrel::held_values(attribute);
        const int32_t count = (type == DT_EXTERNALREFERENCE || type == DS_EXTERNALREFERENCE) ? 3 * held : held;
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

// ---- value structs --------------------------------------------------------------------------

namespace {

bool is_scalar_code(DataType type) { return type < DS_STRING || type == DT_ENUM; }

void report_not_implemented(DataType type) noexcept
{
    char text[64];
    std::snprintf(text, sizeof text, "Datatype %s", shown(DataTypeToName(type)));
    IVREL_REPORT(AO_NOT_IMPLEMENTED, text);
}

// One scalar value of the struct's type, copied into a scratch attribute
// first and then put in place of the present value.  Blocks the struct
// shares with the attribute stay (warning AO_IS_SAME_POINTER).
bool store_one_value(InstAttr *attribute, DataType type, const void *values) noexcept
{
    InstAttrValue &cell = attribute->value;
    const DataType present = attribute->dataType;
    if (type == DT_UNKNOWN || type == DT_ID) {
        ivrel::release_attribute_value(attribute);
        attribute->dataType = type;
        attribute->count = 1;
        report_not_implemented(type);
        return true;
    }
    if ((type == DT_STRING || type == DT_DATE) && (present == DT_STRING || present == DT_DATE) && values &&
        values == cell.text) {
        IVREL_REPORT(AO_IS_SAME_POINTER, "IA_SetValueStruct");
        attribute->dataType = type;
        attribute->count = 1;
        return true;
    }
    InstAttr scratch{};
    scratch.dataType = type;
    scratch.count = 1;
    // The byte string and blob records: a part that is already the
    // attribute's own is not copied.
    ByteStream byteString{};
    BlobRecord blob{};
    bool sameBytes = false;
    bool sameHeader = false;
    const void *source = values;
    if (type == DT_BYTESTR && values) {
        std::memcpy(&byteString, values, sizeof byteString);
        sameBytes = present == DT_BYTESTR && byteString.stream && byteString.stream == cell.byteString.stream;
        if (sameBytes)
            byteString.length = 0;
        source = &byteString;
    } else if (type == DT_BLOB && values) {
        std::memcpy(&blob, values, sizeof blob);
        sameHeader = present == DT_BLOB && blob.header && blob.header == cell.blob.header;
        sameBytes = present == DT_BLOB && blob.values && blob.values == cell.blob.values;
        BlobRecord copied = blob;
        if (sameHeader)
            copied.headerLength = 0;
        if (sameBytes)
            copied.valueLength = 0;
        blob = copied;
        source = &blob;
    }
    if (!ivrel::store_attribute_value(&scratch, source))
        return false;
    if (sameHeader || sameBytes) {
        IVREL_REPORT(AO_IS_SAME_POINTER, "IA_SetValueStruct");
        if (type == DT_BYTESTR) {
            scratch.value.byteString = cell.byteString;
        } else {
            if (sameHeader) {
                scratch.value.blob.headerLength = cell.blob.headerLength;
                scratch.value.blob.header = cell.blob.header;
            }
            if (sameBytes) {
                scratch.value.blob.valueLength = cell.blob.valueLength;
                scratch.value.blob.values = cell.blob.values;
            }
        }
        // The kept blocks now belong to the scratch value only.
        if (type == DT_BYTESTR)
            cell.byteString = ByteStream{};
        else {
            if (sameHeader)
                cell.blob.header = nullptr;
            if (sameBytes)
                cell.blob.values = nullptr;
        }
    }
    ivrel::release_attribute_value(attribute);
    attribute->value = scratch.value;
    attribute->dataType = type;
    attribute->count = 1;
    attribute->held = scratch.held;
    return true;
}

}  // namespace

extern "C" IVREL_API ivbool IA_SetValueStruct(InstAttr *attribute, const ValueStruct *value) noexcept
{
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, kMissing, "IA", FALSE);
    if (!value) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "IA_SetValueStruct");
        return FALSE;
    }
    drop_target_for_write(attribute);
    ValueStruct given = *value;
    const DataType expected = attribute->applAttr ? AA_GetDataType(attribute->applAttr) : 0;
    // The id attribute takes either width of id: the low word of a 64-bit
    // id, a 32-bit id widened with a high word 0.
    T_LONGLONG widened{};
    int32_t low = 0;
    if (ivrel::has_base_name(attribute->applAttr, "id") && given.values &&
        ((expected == DT_LONG && given.dataType == DT_LONGLONG) ||
         (expected == DT_LONGLONG && given.dataType == DT_LONG))) {
        if (expected == DT_LONG) {
            std::memcpy(&widened, given.values, sizeof widened);
            if (widened.high != 0) {
                // Cut to its low word it would be another id.
                char text[512];
                std::snprintf(text, sizeof text, "Id %llu of attribute %s beyond 32 bits",
                              (static_cast<unsigned long long>(widened.high) << 32) | widened.low,
                              shown(ivrel::attribute_name(attribute)));
                IVREL_REPORT(AO_BAD_PARAMETER, text);
                return FALSE;
            }
            low = static_cast<int32_t>(widened.low);
            given.values = &low;
        } else {
            std::memcpy(&low, given.values, sizeof low);
            widened = T_LONGLONG{static_cast<uint32_t>(low), 0};
            given.values = &widened;
        }
        given.dataType = expected;
    }
    if (given.dataType != expected && expected != 0) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "Datatype of value for attribute %s, attribute datatype = %s value datatype = %s",
                      shown(ivrel::attribute_name(attribute)), shown(DataTypeToName(expected)),
                      shown(DataTypeToName(given.dataType)));
        IVREL_REPORT(AOP_DT_MISMATCH, text);
        return FALSE;
    }
    if (ivrel::bound_column(attribute)) {
        // The column takes the values.
        if (!ivrel::bound_set_value_struct(attribute, &given)) {
            IVREL_EVENT();
            return FALSE;
        }
        attribute->valueFlags = ivrel::kValueDefined;
        attribute->flags |= ivrel::kIaLoaded;
        return TRUE;
    }
    if (!enum_fits(attribute, given.dataType, given.values, given.count)) {
        IVREL_EVENT();
        return FALSE;
    }
    const AO_Id previous = id_before_write(attribute);
    if (!id_kept(attribute, previous, given.dataType, given.count == 1 ? given.values : nullptr))
        return FALSE;
    bool stored;
    if (given.count == 1 && is_scalar_code(given.dataType)) {
        if ((given.dataType == DT_STRING || given.dataType == DT_DATE) && given.values && attribute->applAttr) {
            const int32_t allowed = AA_GetLength(attribute->applAttr);
            const size_t length = std::strlen(static_cast<const char *>(given.values));
            if (allowed > 0 && length > static_cast<size_t>(allowed)) {
                const char *elementName = "";
                if (InstElem *owner = attribute->owner; owner && owner->element)
                    elementName = shown(AE_GetName(owner->element, TRUE));
                char text[1024];
                std::snprintf(
                    text, sizeof text,
                    "Length of attribute value \n%s\n with length %ld for attribute %s at element %s is to big for "
                    "%ld\n",
                    ivrel::value_is_secret(attribute) ? ivrel::kHiddenValue : static_cast<const char *>(given.values),
                    static_cast<long>(length), shown(ivrel::attribute_name(attribute)), elementName,
                    static_cast<long>(allowed));
                IVREL_REPORT(AO_INVALID_LENGTH, text);
                return FALSE;
            }
        }
        stored = store_one_value(attribute, given.dataType, given.values);
    } else if (is_scalar_code(given.dataType)) {
        // Several values of a single-value type have no storage.
        report_not_implemented(given.dataType);
        stored = false;
    } else {
        if (ivrel::is_sequence_type(attribute->dataType) && attribute->value.buffer &&
            given.values == attribute->value.buffer) {
            IVREL_REPORT(AO_IS_SAME_POINTER, "IA_SetValueStruct");
            attribute->dataType = given.dataType;
            attribute->count = given.count;
            stored = true;
        } else {
            // The count and type from the struct first: they say what the
            // store copies.
            InstAttr scratch{};
            scratch.dataType = given.dataType;
            scratch.count = given.count;
            stored = ivrel::store_attribute_value(&scratch, given.values);
            if (stored) {
                ivrel::release_attribute_value(attribute);
                attribute->value = scratch.value;
                attribute->dataType = scratch.dataType;
                attribute->count = scratch.count;
                attribute->held = scratch.held;
            }
        }
    }
    if (!stored) {
        IVREL_EVENT();
        return FALSE;
    }
    attribute->valueFlags = ivrel::kValueDefined;
    const ivbool result = id_follow_up(attribute, previous);
    attribute->flags |= ivrel::kIaLoaded;
    return result;
}

extern "C" IVREL_API ValueStruct *IA_GetValueStruct(InstAttr *attribute) noexcept
{
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, kMissing, "IA", nullptr);
    ivrel::load_before_read(attribute);
    if (ivrel::bound_column(attribute))
        return ivrel::bound_value_struct(attribute);
    auto *result = static_cast<ValueStruct *>(std::calloc(1, sizeof(ValueStruct)));
    if (!result) {
        IVREL_REPORT(AO_NO_MEMORY, "IA_GetValueStruct");
        return nullptr;
    }
    const DataType type = attribute->dataType;
    result->dataType = type;
    result->count = attribute->count;
    if (ivrel::is_sequence_type(type)) {
        // The values the buffer holds: a count set above them (before the
        // data arrive) is no promise of more; none without buffer.
        result->values = attribute->value.buffer;
        result->count = ivrel::held_values(attribute);
    } else if (attribute->count == 1) {
        if (type == DT_STRING || type == DT_DATE)
            result->values = attribute->value.text;
        else
            result->values = attribute->value.bytes;
    } else if (is_scalar_code(type)) {
        // One value of a single-value type, whatever count was set: the
        // cell holds no more.
        result->count = 1;
        result->values = ivrel::value_pointer(attribute);
    } else {
        result->values = attribute->value.buffer;
    }
    return result;
}

// ---- texts ----------------------------------------------------------------------------------

namespace {

// The decimal integer that is the whole text (white space around it aside),
// when it is one and fits 32 bits.
bool whole_integer(const char *text, int32_t &out)
{
    if (!text)
        return false;
    const char *p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    const char *digits = p + (*p == '+' || *p == '-' ? 1 : 0);
    if (*digits < '0' || *digits > '9')
        return false;
    errno = 0;
    char *end = nullptr;
    const long long value = std::strtoll(p, &end, 10);
    while (*end == ' ' || (*end >= '\t' && *end <= '\r'))
        ++end;
    if (*end != '\0' || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        return false;
    out = static_cast<int32_t>(value);
    return true;
}

// The value of the enumeration item the text names: the item of exactly
// that name, else the item whose value the text is as a number (the form
// the value's own text has).  False when the text names no item.
bool enumeration_value(InstAttr *attribute, const char *text, int32_t &value)
{
    EnumDef *enumeration = attribute->applAttr && text ? AA_GetEnumDef(attribute->applAttr) : nullptr;
    if (!enumeration)
        return false;
    value = ED_GetItem(enumeration, text);
    bool found = value >= 0;
    if (!found && value == -1 && whole_integer(text, value)) {
        char *name = ED_GetItemName(enumeration, value);
        found = name != nullptr;
        std::free(name);
    }
    releaseRef(enumeration);
    return found;
}

// A text that stands for no value of the attribute: reported, the value
// stays.  A conversion that failed for want of memory has said so: no
// report of the text follows it.
void report_unconvertible(InstAttr *attribute, const char *text, const ivrel::ReportWatch &watch)
{
    if (watch.reported() && ERR_GetLast() == AO_NO_MEMORY) {
        IVREL_EVENT();
        return;
    }
    char report[1024];
    std::snprintf(report, sizeof report, "Unable to convert the value <%s> for the attribute <%s>",
                  ivrel::value_is_secret(attribute) ? ivrel::kHiddenValue : shown(text),
                  shown(ivrel::attribute_name(attribute)));
    IVREL_REPORT(AO_IMPLEMENTATION_PROBLEM, report);
    IVREL_EVENT();
}

}  // namespace

extern "C" IVREL_API ivbool IA_SetValueString(InstAttr *attribute, const char *text) noexcept
{
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, kMissing, "IA", FALSE);
    const DataType type = attribute->dataType;
    int32_t code = 0;
    void *parsed = nullptr;
    const void *value = nullptr;
    int32_t count = 1;
    const ivrel::ReportWatch watch;
    if (type == DT_ENUM) {
        if (!enumeration_value(attribute, text, code)) {
            report_unconvertible(attribute, text, watch);
            return FALSE;
        }
        value = &code;
    } else if (type == DT_LONG && text && !(*text >= '0' && *text <= '9') &&
               ivrel::has_base_name(attribute->applAttr, "sequence_representation")) {
        code = String2Sequence_representation(text);
        value = &code;
    } else if (type == DT_LONG && text && !(*text >= '0' && *text <= '9') && attribute->applAttr &&
               isDatatypeBaseAttrName(AA_GetBaseAttrName(attribute->applAttr, TRUE))) {
        code = NameToDataType(text);
        value = &code;
    } else if (is_scalar_code(type)) {
        parsed = ConvertStringToValue(text, type);
        if (!parsed) {
            report_unconvertible(attribute, text, watch);
            return FALSE;
        }
        value = parsed;
    } else {
        count = 0;
        parsed = ConvertStringToValueSeq(text ? text : "", type, &count);
        if (!parsed) {
            report_unconvertible(attribute, text, watch);
            return FALSE;
        }
        value = parsed;
    }
    // The count from the text first: it says how many values are copied.
    attribute->count = count;
    const ivbool stored = IA_SetValue(attribute, value);
    if (parsed && (type == DT_BYTESTR || type == DT_BLOB)) {
        // The parsed record's own blocks.
        if (type == DT_BYTESTR) {
            std::free(static_cast<ByteStream *>(parsed)->stream);
        } else {
            std::free(static_cast<BlobRecord *>(parsed)->header);
            std::free(static_cast<BlobRecord *>(parsed)->values);
        }
    }
    std::free(parsed);
    if (!stored) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API char *IA_GetValueEnumString(InstAttr *attribute) noexcept
{
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, kMissing, "IA", nullptr);
    char *text = nullptr;
    // A bound attribute's cell holds the column, no number.
    if (attribute->valueFlags != 0 && attribute->applAttr && !ivrel::bound_column(attribute)) {
        const int32_t number = attribute->value.longValue;
        if (attribute->dataType == DT_LONG) {
            const char *base = AA_GetBaseAttrName(attribute->applAttr, TRUE);
            if (base && strcasecompare(base, "sequence_representation") == 0) {
                if (const char *name = Sequence_representation2String(number))
                    text = strclone(name);
            } else if (base && isDatatypeBaseAttrName(base)) {
                if (const char *name = DataTypeToName(number))
                    text = strclone(name);
            }
        } else if (attribute->dataType == DT_ENUM) {
            EnumDef *enumeration = AA_GetEnumDef(attribute->applAttr);
            if (enumeration)
                text = ED_GetItemName(enumeration, number);
            releaseRef(enumeration);
        }
    }
    if (!text)
        text = IA_GetValueString(attribute);
    if (!text)
        IVREL_EVENT();
    return text;
}
