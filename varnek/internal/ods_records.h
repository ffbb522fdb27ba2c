// What the C records of the ODS interface share inside the library: the four
// operation families of their counted sequences, written once, and the
// growing line the one-line prints build.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "internal/values.h"
#include "ivrel_identifier.h"
#include "ivrel_trace.h"

namespace varnek::records {

// A text for a %s conversion ("(null)" for none).
inline const char *text(const char *s) noexcept { return s ? s : "(null)"; }

// A word of an identifier as the trace shows it: signed.
inline long word(uint32_t w) noexcept { return static_cast<long>(static_cast<int32_t>(w)); }

// A new identifier with the value of the given one; nullptr when memory runs
// out (not reported).
inline T_LONGLONG *new_id(const T_LONGLONG &value) noexcept
{
    auto *id = static_cast<T_LONGLONG *>(std::malloc(sizeof(T_LONGLONG)));
    if (id)
        *id = value;
    return id;
}

// dest gets src's value, allocated when dest has none; false (AO_NO_MEMORY
// reported, dest unchanged) when that allocation fails.
bool copy_id(T_LONGLONG *&dest, const T_LONGLONG &src) noexcept;

// A zeroed record of the type, nullptr when memory runs out (not reported).
template <typename R>
R *new_record() noexcept
{
    return static_cast<R *>(std::calloc(1, sizeof(R)));
}

template <typename Seq>
using Element = std::remove_pointer_t<decltype(Seq::sequence)>;

// Create(count): a zeroed head and, for a count above 0, a zeroed array of
// count records; nullptr with AO_NO_MEMORY (the head freed) when memory runs
// out, and then reported only when `report` says so.  Without `cleared`, the
// array is room for count records, not cleared, and the count is 0: for a
// caller that writes every field of each record and counts it as it fills
// it, so that the sequence can be deleted at any point.
template <typename Seq>
Seq *sequence_create(int32_t count, bool reportFailure = true, bool cleared = true) noexcept
{
    Seq *seq = new_record<Seq>();
    if (seq && count > 0) {
        const auto size = static_cast<size_t>(count);
        seq->sequence = static_cast<Element<Seq> *>(cleared ? std::calloc(size, sizeof(Element<Seq>))
                                                            : std::malloc(size * sizeof(Element<Seq>)));
        if (seq->sequence) {
            seq->count = cleared ? count : 0;
        } else {
            std::free(seq);
            seq = nullptr;
        }
    }
    if (!seq && reportFailure)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    return seq;
}

// Delete(seq): the fields of every record, the array, the head.
template <typename Seq, typename FreeFields>
void sequence_delete(Seq *seq, FreeFields freeFields) noexcept
{
    if (!seq)
        return;
    if (seq->sequence) {
        for (int32_t k = 0; k < seq->count; ++k)
            freeFields(&seq->sequence[k]);
        std::free(seq->sequence);
    }
    std::free(seq);
}

// Copy(src): a new sequence of the count, each record filled by the copy-into
// operation.  A missing source: AO_WRONG_ARGUMENTS with the name; a negative
// count: nothing, unreported, or (emptyBelowOne) an empty sequence for any
// count below 1; the new sequence not made: AO_EVENT.
template <typename Seq, typename CopyInto>
Seq *sequence_copy(const Seq *src, const char *name, CopyInto copyInto, bool emptyBelowOne = false) noexcept
{
    if (!src) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, name);
        return nullptr;
    }
    if (src->count < 0 && !emptyBelowOne)
        return nullptr;
    const int32_t count = src->count < 1 ? 0 : src->count;
    Seq *copy = sequence_create<Seq>(count);
    if (!copy) {
        IVREL_EVENT();
        return nullptr;
    }
    for (int32_t k = 0; src->sequence && k < count; ++k)
        copyInto(&copy->sequence[k], &src->sequence[k]);
    return copy;
}

// Print(seq): the title line with the address, the length of a present
// sequence and every record's print; without an array the print ends after
// the length (with "No erties" when `noErties`).
template <typename Seq, typename Print>
void sequence_print(const Seq *seq, const char *title, Print print, bool noErties = false) noexcept
{
    IVREL_Debug(title, 0, static_cast<const void *>(seq));
    if (!seq)
        return;
    IVREL_Debug("length of sequence: %ld\n", 0, static_cast<long>(seq->count));
    if (!seq->sequence) {
        if (noErties)
            IVREL_Debug("No erties\n", 0);
        return;
    }
    for (int32_t k = 0; k < seq->count; ++k)
        print(&seq->sequence[k]);
}

// One trace line built in fragments and written as plain text; "No memory" is
// traced instead when it cannot be held.
class Line {
public:
    Line() noexcept = default;
    Line(const Line &) = delete;
    Line &operator=(const Line &) = delete;
    ~Line() { std::free(text_); }

    // Appends the formatted fragment.
    void add(const char *format, ...) noexcept __attribute__((format(printf, 2, 3)));
    // Appends the text as it is.
    void add_text(const char *fragment) noexcept;
    // Writes the line to the trace.
    void write() noexcept;

private:
    char *text_ = nullptr;
    int32_t capacity_ = 0;
    bool failed_ = false;
};

}  // namespace varnek::records
