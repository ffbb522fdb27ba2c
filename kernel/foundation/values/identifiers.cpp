// 64-bit identifiers: the two-word record, the by-value id, their text forms
// and the process-wide id data type of the drivers.
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_identifier.h"
#include "ivrel_trace.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace {

// The id data type for drivers.  Only the type is stored; its size follows
// from it, so the pair can never be read half-changed.
std::atomic<int32_t> g_id_data_type{DT_LONG};

uint64_t combine(uint32_t low, uint32_t high) { return (uint64_t(high) << 32) | low; }

// Signed decimal in the manner of the run-time library's 64-bit atoi:
// leading white space, optional sign, digits up to the first non-digit, no
// overflow check (the value wraps).
int64_t parse_decimal(const char *text)
{
    if (!text)
        return 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    uint64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value * 10 + (*p - '0');
    return static_cast<int64_t>(negative ? 0 - value : value);
}

char *decimal_text(int64_t value, size_t size, const char *routine)
{
    char *text = static_cast<char *>(std::malloc(size));
    if (!text) {
        IVREL_REPORT(AO_NO_MEMORY, routine);
        return nullptr;
    }
    std::snprintf(text, size, "%" PRId64, value);
    return text;
}

}  // namespace

extern "C" IVREL_API T_LONGLONG *T_LONGLONGCreate(uint32_t high, uint32_t low) noexcept
{
    T_LONGLONG *record = static_cast<T_LONGLONG *>(std::malloc(sizeof(T_LONGLONG)));
    if (!record) {
        IVREL_REPORT(AO_NO_MEMORY, "T_LONGLONGCreate");
        return nullptr;
    }
    record->low = low;
    record->high = high;
    return record;
}

extern "C" IVREL_API void T_LONGLONGCopy(T_LONGLONG *destination, const T_LONGLONG *source) noexcept
{
    if (destination && source)
        *destination = *source;
}

extern "C" IVREL_API void T_LONGLONGPrint(const T_LONGLONG *record) noexcept
{
    if (!record) {
        IVREL_Debug("T_LONGLONG = NULL\n", 0);
        return;
    }
    // The words are shown as signed 32-bit numbers.
    IVREL_Debug("T_LONGLONG.high = %d T_LONGLONG.low = %d\n", 0, static_cast<int32_t>(record->high),
                static_cast<int32_t>(record->low));
}

extern "C" IVREL_API AO_Id LongLongToAO_Id(uint32_t low, uint32_t high) noexcept
{
    return static_cast<AO_Id>(combine(low, high));
}

extern "C" IVREL_API AO_Id Int4ToAO_Id(uint32_t number) noexcept { return static_cast<AO_Id>(number); }

extern "C" IVREL_API int32_t AO_IdToInt4(AO_Id id) noexcept { return static_cast<int32_t>(static_cast<uint32_t>(id)); }

extern "C" IVREL_API int64_t AO_IdToLongLong(AO_Id id) noexcept { return id; }

extern "C" IVREL_API char *AO_IdToString(AO_Id id) noexcept { return decimal_text(id, 40, "AO_IdToString"); }

extern "C" IVREL_API AO_Id StringToAO_Id(const char *text) noexcept { return parse_decimal(text); }

extern "C" IVREL_API char *LongLongToString(uint32_t low, uint32_t high) noexcept
{
    if (high != 0)
        return AO_IdToString(LongLongToAO_Id(low, high));
    return decimal_text(low, 64, "LongLongToString");
}

extern "C" IVREL_API void asciiToLongLong(const char *text, T_LONGLONG *record) noexcept
{
    if (!record)
        return;
    uint64_t value = static_cast<uint64_t>(parse_decimal(text));
    record->low = static_cast<uint32_t>(value);
    record->high = static_cast<uint32_t>(value >> 32);
}

extern "C" IVREL_API uint32_t HexToLongLong(const char *text, T_LONGLONG *record) noexcept
{
    if (!text || !record) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "HexToLongLOng");
        return 0;
    }
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (*p == '0' || *p == 'x' || *p == 'X')
        ++p;
    // Each character is one digit, unchecked: a valid hexadecimal digit of
    // either case gives its value, anything else an arbitrary one.  Digits
    // shifted out of the top are lost.
    uint64_t value = 0;
    for (; *p; ++p) {
        int digit = *p < ':' ? *p - '0' : *p < 'G' ? *p - 55 : *p - 87;
        value = (value << 4) + static_cast<uint64_t>(static_cast<int64_t>(digit));
    }
    record->low = static_cast<uint32_t>(value);
    record->high = static_cast<uint32_t>(value >> 32);
    return record->low;
}

extern "C" IVREL_API int32_t GetIdDataType(void) noexcept { return g_id_data_type.load(std::memory_order_relaxed); }

extern "C" IVREL_API int32_t GetIdDataTypeSize(void) noexcept { return GetIdDataType() == DT_LONGLONG ? 8 : 4; }

extern "C" IVREL_API ivbool SetIdDataType(int32_t dataType) noexcept
{
    if (dataType == DT_LONG || dataType == DT_LONGLONG) {
        g_id_data_type.store(dataType, std::memory_order_relaxed);
        return TRUE;
    }
    const char *name = DataTypeToName(dataType);
    char parameter[128];
    std::snprintf(parameter, sizeof parameter, "Datatype of Id = %s", name ? name : "(null)");
    IVREL_REPORT(AO_INVALID_DATATYPE, parameter);
    return FALSE;
}
