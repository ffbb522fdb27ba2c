// Relation ranges compare and print in the checks of the reference tests:
// at global scope, where argument lookup finds them for the kernel's type.
#pragma once

#include <ostream>

#include "ivrel_appl_ref.h"

inline bool operator==(const RelationRange &a, const RelationRange &b)
{
    return a.minimum == b.minimum && a.maximum == b.maximum;
}

inline std::ostream &operator<<(std::ostream &os, const RelationRange &r)
{
    return os << '{' << r.minimum << ", " << r.maximum << '}';
}
