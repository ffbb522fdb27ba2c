// A selection condition prepared once for many values of one data type:
// INSET and NOTINSET (also case-blind) against a Sequence of many elements
// look the value up in a hashed set of the elements brought to the value's
// type; a condition on a number against a Generic compares with the operand
// brought to the value's type once; a condition the data type has no rule
// for (against a Generic or a Sequence) holds for no value and is traced
// once per match rather than once per value; every other condition is
// CompareValueWithObject.  The results are those of CompareValueWithObject
// in every case.  A match is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "ivrel_value_compare.h"

namespace ivrel {

// Whether the text operands of a condition can be read as values of the
// data type they are compared with.
enum class OperandText : uint8_t {
    Readable,    // every one (or the condition reads none as a number)
    Unreadable,  // one is no value of the type: the condition is refused
    NoMemory     // the check could not be made (AO_NO_MEMORY reported)
};

// Checks the texts a condition on values of the data type would read as
// numbers of that type (a DT_STRING Generic, or the DT_STRING elements of a
// Sequence), as CompareValue converts them: for the number types with a
// text rule (DT_ID as DT_LONG) and the complex types, under a condition the
// type has a rule for.  unreadable gets the first text that is no value of
// the type (the object's own text); ConvertStringToValue has reported it.
OperandText check_operand_text(int32_t dataType, SelCondition condition, void *object,
                               const char *&unreadable) noexcept;

// Whether the operand holds texts that a condition on values of the data
// type reads as numbers (as check_operand_text checks them); nothing is
// converted or reported.
bool operand_has_text(int32_t dataType, SelCondition condition, void *object) noexcept;

// The data type of one element of a sequence that a condition compares
// element by element (a reference to many instances, a sequence of whole
// numbers): DT_LONG for DS_LONG, DT_LONGLONG for DS_LONGLONG; 0 for any
// other type.
int32_t element_type_of(int32_t dataType) noexcept;

class ValueMatch;

// Whether a sequence value of `count` elements of the element type (laid
// one after the other at `values`) satisfies the condition that the match
// (prepared for the element type) tests: a condition that asks for a match
// holds when one element meets it, a negated one (NEQ, NOTINSET, NOTLIKE)
// when every element meets it, that is, when none is equal.  Without
// elements a negated condition holds, any other as for no value.
bool holds_by_elements(const ValueMatch &match, int32_t elementType, const void *values, int32_t count) noexcept;

class ValueMatch {
public:
    // Holds no reference to the object: the caller keeps it alive while the
    // match is used.
    ValueMatch(int32_t dataType, SelCondition condition, void *object) noexcept;
    ~ValueMatch();
    ValueMatch(const ValueMatch &) = delete;
    ValueMatch &operator=(const ValueMatch &) = delete;

    // Whether a value of the prepared data type (NULL: no value) satisfies
    // the condition.
    bool holds(const void *value, int32_t dataType) const noexcept;

    // holds for each of `count` values of one data type (values[k], NULL:
    // no value) into results[k], with the type and condition looked at once
    // for all of them.
    void holds_each(const void *const *values, int32_t dataType, int32_t count, bool *results) const noexcept;

    // The condition as it was given (case-blind codes kept).
    SelCondition condition() const noexcept { return condition_; }

    // Whether the set lookup is in use (else every value is compared by
    // CompareValueWithObject).
    bool hashed() const noexcept { return set_ != nullptr; }

    // Whether the operand was brought to the value's type once (a number
    // against a Generic).
    bool prepared() const noexcept { return scalar_ == Scalar::AllHold || scalar_ == Scalar::Value; }

    // Whether the data type has no rule for the condition, so that no value
    // of the type satisfies it.
    bool holdsForNone() const noexcept { return scalar_ == Scalar::NoneHold; }

    struct Set;

private:
    // The prepared operand of a number condition: none (not prepared), one
    // that every value satisfies (it has no value of the type, as the
    // comparison finds), or a value of the type in operand_; or a condition
    // that no value satisfies (the type has no rule for it).
    enum class Scalar : uint8_t { None, AllHold, Value, NoneHold };
    void prepare_scalar() noexcept;

    int32_t type_;
    SelCondition condition_;
    void *object_;
    std::unique_ptr<Set> set_;
    Scalar scalar_ = Scalar::None;
    mutable bool traced_ = false;      // the missing rule was traced
    SelCondition plain_ = SELCOND_EQ;  // the condition without its case-blind form
    alignas(8) unsigned char operand_[8] = {};
};

}  // namespace ivrel
