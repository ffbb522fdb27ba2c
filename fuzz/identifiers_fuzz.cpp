// Identifier and data-type-name parsers (ivrel_identifier.h, ivrel_datatypes.h).
//
// Properties:
// - StringToAO_Id and asciiToLongLong read any text as the 64-bit atoi rule
//   says (white space, sign, digits, wrapping), HexToLongLong as its digit
//   rule says, and both give the two words low first;
// - the decimal text of any id (AO_IdToString, LongLongToString of its two
//   words) and the hexadecimal text of any number read back to it;
// - the word conversions agree with each other;
// - NameToDataType gives a code whose main name maps back to that code,
//   for the text in any ASCII case.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "ivrel_datatypes.h"
#include "ivrel_identifier.h"
#include "reference_numbers.h"

namespace {

uint64_t words(const T_LONGLONG &r) { return static_cast<uint64_t>(r.high) << 32 | r.low; }

void check_readers(const std::string &text)
{
    const int64_t decimal = fuzz::reference_decimal64(text);
    FUZZ_CHECK(StringToAO_Id(text.c_str()) == decimal, fuzz::show(text));
    T_LONGLONG record{1, 2};
    asciiToLongLong(text.c_str(), &record);
    FUZZ_CHECK(words(record) == static_cast<uint64_t>(decimal), fuzz::show(text));

    const uint64_t hex = fuzz::reference_hex64(text);
    record = T_LONGLONG{1, 2};
    const uint32_t low = HexToLongLong(text.c_str(), &record);
    FUZZ_CHECK(words(record) == hex && low == static_cast<uint32_t>(hex), fuzz::show(text));
}

void check_texts(int64_t id)
{
    const std::string decimal = fuzz::take(AO_IdToString(id));
    FUZZ_CHECK(decimal == std::to_string(id), decimal);
    FUZZ_CHECK(StringToAO_Id(decimal.c_str()) == id, decimal);

    const uint32_t low = static_cast<uint32_t>(id), high = static_cast<uint32_t>(static_cast<uint64_t>(id) >> 32);
    const std::string pair = fuzz::take(LongLongToString(low, high));
    FUZZ_CHECK(pair == (high == 0 ? std::to_string(low) : std::to_string(id)), pair);
    T_LONGLONG record{};
    asciiToLongLong(pair.c_str(), &record);
    FUZZ_CHECK(record.low == low && record.high == high, pair);

    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%" PRIX64, static_cast<uint64_t>(id));
    record = T_LONGLONG{};
    HexToLongLong(hex, &record);
    FUZZ_CHECK(words(record) == static_cast<uint64_t>(id), hex);
    std::snprintf(hex, sizeof hex, "%" PRIx64, static_cast<uint64_t>(id));
    record = T_LONGLONG{};
    HexToLongLong(hex, &record);
    FUZZ_CHECK(words(record) == static_cast<uint64_t>(id), hex);

    FUZZ_CHECK(LongLongToAO_Id(low, high) == id && AO_IdToLongLong(id) == id, decimal);
    FUZZ_CHECK(AO_IdToInt4(id) == static_cast<int32_t>(low), decimal);
    FUZZ_CHECK(Int4ToAO_Id(low) == static_cast<int64_t>(low), decimal);
    T_LONGLONG *made = T_LONGLONGCreate(high, low);
    FUZZ_CHECK(made && made->low == low && made->high == high, decimal);
    T_LONGLONG copy{};
    T_LONGLONGCopy(&copy, made);
    FUZZ_CHECK(copy.low == low && copy.high == high, decimal);
    T_LONGLONGPrint(made);
    std::free(made);
}

void check_type_name(const std::string &name)
{
    const DataType type = NameToDataType(name.c_str());
    FUZZ_CHECK(type >= DT_UNKNOWN && type <= DS_ENUM, fuzz::show(name));
    if (type != DT_UNKNOWN) {
        const char *main = DataTypeToName(type);
        FUZZ_CHECK(main && NameToDataType(main) == type, fuzz::show(name) + " -> " + std::to_string(type));
    }
    std::string upper = name, lower = name;
    for (char &c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    FUZZ_CHECK(NameToDataType(upper.c_str()) == type && NameToDataType(lower.c_str()) == type, fuzz::show(name));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_kernel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input input(data, size);
    const uint32_t low = input.option32(), high = input.option32();
    const std::string text = input.text();

    check_readers(text);
    check_texts(static_cast<int64_t>(static_cast<uint64_t>(high) << 32 | low));
    check_texts(fuzz::reference_decimal64(text));
    check_type_name(text);
    return 0;
}
