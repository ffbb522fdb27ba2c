// Number readers written from their descriptions, for the targets that
// compare the kernel's text-to-number conversions with them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzz {

// 64-bit atoi: leading white space, an optional sign, digits up to the first
// non-digit; no overflow check (the value wraps); no digits give 0.
inline int64_t reference_decimal64(const std::string &text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    return static_cast<int64_t>(negative ? 0 - value : value);
}

// Hexadecimal of HexToLongLong: leading '0', 'x', 'X' skipped, then every
// character one digit: c - '0' below ':', c - 55 below 'G', else c - 87
// (unchecked, so any character adds some value); top bits shifted out.
inline uint64_t reference_hex64(const std::string &text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == '0' || text[i] == 'x' || text[i] == 'X'))
        ++i;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const int digit = c < ':' ? c - '0' : c < 'G' ? c - 55 : c - 87;
        value = (value << 4) + static_cast<uint64_t>(static_cast<int64_t>(digit));
    }
    return value;
}

// atoi / atol of a 32-bit run-time: strtol, held to the 32-bit range.
inline int32_t reference_atoi32(const std::string &text)
{
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace fuzz
