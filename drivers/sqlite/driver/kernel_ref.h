// A reference on a kernel object that the driver holds for a while, given
// back (releaseRef) when the holder goes.
#pragma once

#include <memory>

#include "ivrel_object.h"

namespace odsqlite::driver {

struct ReleaseRef {
    void operator()(void *object) const noexcept { releaseRef(object); }
};

template <typename T>
using Held = std::unique_ptr<T, ReleaseRef>;

// A text the kernel handed out for the caller to free.
struct FreeText {
    void operator()(char *text) const noexcept { free(text); }
};
using KernelText = std::unique_ptr<char, FreeText>;

}  // namespace odsqlite::driver
