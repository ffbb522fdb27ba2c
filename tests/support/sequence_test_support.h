// Helpers shared by the Sequence tests.
#pragma once

#include "ivrel_sequence.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace seqtest {

using SequenceTest = ivtest::KernelTest;

// Lets SeqPtr give a sequence back through SEQ_Delete; unique_ptr skips the deleter for null, so a
// failed SEQ_Create needs no extra check.
struct SequenceDeleter {
    void operator()(Sequence *s) const { SEQ_Delete(s); }
};
using SeqPtr = std::unique_ptr<Sequence, SequenceDeleter>;

inline SeqPtr make(DataType type, int32_t count, const void *values = nullptr, const char *format = nullptr,
                   int32_t perLine = 0)
{
    return SeqPtr(SEQ_Create(type, count, values, format, perLine));
}

// Texts packed back to back, each with its NUL.
inline std::string packed(std::initializer_list<std::string> texts)
{
    std::string out;
    for (const std::string &t : texts) {
        out += t;
        // Appended even after an empty text, so {"ab", ""} packs into 4 bytes: a, b, NUL, NUL.
        out += '\0';
    }
    return out;
}

// The packed texts of a buffer of size bytes, one string each.
inline std::vector<std::string> texts_of(const void *buffer, int32_t size)
{
    std::vector<std::string> out;
    const char *p = static_cast<const char *>(buffer);
    for (int32_t at = 0; at < size;) {
        out.emplace_back(p + at);
        // Steps over the text and its NUL: "ab" and "" in 4 bytes are read at 0 and 3, ending at
        // 4. The last text must have its NUL within size, because strlen does not look at size.
        at += static_cast<int32_t>(std::strlen(p + at)) + 1;
    }
    return out;
}

// A packed byte-string sequence of the given entries.
inline std::vector<unsigned char> flat_bytes(std::initializer_list<std::vector<unsigned char>> entries)
{
    std::vector<unsigned char> out;
    for (const auto &e : entries) {
        // The length goes in as four bytes in the machine's own order, without padding; an empty
        // entry is just four zero bytes.
        const uint32_t length = static_cast<uint32_t>(e.size());
        const auto *l = reinterpret_cast<const unsigned char *>(&length);
        out.insert(out.end(), l, l + sizeof length);
        out.insert(out.end(), e.begin(), e.end());
    }
    return out;
}

// A packed blob sequence: header text (empty: no header) and bytes per entry.
inline std::vector<unsigned char> flat_blobs(
    std::initializer_list<std::pair<std::string, std::vector<unsigned char>>> entries)
{
    std::vector<unsigned char> out;
    auto word = [&out](size_t value) {
        const uint32_t w = static_cast<uint32_t>(value);
        const auto *b = reinterpret_cast<const unsigned char *>(&w);
        out.insert(out.end(), b, b + sizeof w);
    };
    for (const auto &[header, bytes] : entries) {
        // The header's length counts its NUL, while 0 means that no header text follows. The entry
        // {"ab", {7}} takes 4 + 3 + 4 + 1 = 12 bytes.
        word(header.empty() ? 0 : header.size() + 1);
        if (!header.empty())
            out.insert(out.end(), header.c_str(), header.c_str() + header.size() + 1);
        word(bytes.size());
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// T must match the sequence's element type in memory, since the cast is unchecked. The values are
// copied, so the result outlives the sequence; a null value pointer gives an empty vector.
template <typename T>
std::vector<T> values_of(Sequence *s)
{
    const int32_t count = SEQ_GetCount(s);
    const T *v = static_cast<const T *>(SEQ_GetValue(s));
    return v ? std::vector<T>(v, v + count) : std::vector<T>{};
}

}  // namespace seqtest
