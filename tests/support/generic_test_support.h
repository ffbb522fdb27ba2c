// Helpers shared by the Generic and Sequence tests: an owning pointer, the
// fixture and the unit conversion of a test (the general helpers are in
// support/test_support.h).
#pragma once

#include "foundation/values/generic_record.h"
#include "ivrel_generic.h"
#include "support/test_support.h"

#include <memory>

namespace gentest {

struct GenericDeleter {
    void operator()(Generic *g) const { GEN_Delete(g); }
};
using GenericPtr = std::unique_ptr<Generic, GenericDeleter>;

inline GenericPtr make(DataType type, const void *value = nullptr, const char *format = nullptr)
{
    return GenericPtr(GEN_Create(type, value, format));
}

using GenericTest = ivtest::KernelTest;

// The environment's unit conversion replaced by a test routine for the scope.
class UnitConversion {
public:
    explicit UnitConversion(ivrel::UnitConvertFunction convert) : saved_(ivrel::unit_convert)
    {
        ivrel::unit_convert = convert;
    }
    ~UnitConversion() { ivrel::unit_convert = saved_; }
    UnitConversion(const UnitConversion &) = delete;
    UnitConversion &operator=(const UnitConversion &) = delete;

private:
    ivrel::UnitConvertFunction saved_;
};

}  // namespace gentest
