// A selection condition prepared once for many values of one data type:
// INSET and NOTINSET (also case-blind) against a Sequence of many elements
// look the value up in a hashed set of the elements brought to the value's
// type; every other condition is CompareValueWithObject.  The results are
// those of CompareValueWithObject in every case.
#pragma once

#include <cstdint>
#include <memory>

#include "ivrel_value_compare.h"

namespace ivrel {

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

    // Whether the set lookup is in use (else every value is compared by
    // CompareValueWithObject).
    bool hashed() const noexcept { return set_ != nullptr; }

    struct Set;

private:
    int32_t type_;
    SelCondition condition_;
    void *object_;
    std::unique_ptr<Set> set_;
};

}  // namespace ivrel
