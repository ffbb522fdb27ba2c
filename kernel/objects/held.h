// Scope holders for what the kernel hands over: a counted reference on a
// kernel object and a heap text.
#pragma once

#include <cstdlib>
#include <memory>
#include <utility>

#include "ivrel_object.h"

namespace ivrel {

// One reference on a kernel object (none allowed), given back when the holder
// goes out of scope.  Moving hands the reference on; release() gives it to
// the caller.  Held<> holds an object of any kind.
template <typename T = void>
struct Held {
    T *object = nullptr;

    Held() noexcept = default;
    explicit Held(T *taken) noexcept : object(taken) {}
    Held(Held &&other) noexcept : object(std::exchange(other.object, nullptr)) {}
    Held &operator=(Held &&other) noexcept
    {
        std::swap(object, other.object);
        return *this;
    }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    ~Held() { releaseRef(object); }

    T *get() const noexcept { return object; }
    operator T *() const noexcept { return object; }
    // The object with its reference, the holder left empty.
    T *release() noexcept { return std::exchange(object, nullptr); }
    // Holds the object given in place of the one held (given back).
    void reset(T *taken = nullptr) noexcept { releaseRef(std::exchange(object, taken)); }
};

template <typename T>
Held(T *) -> Held<T>;

// Frees a heap text of the kernel's (none allowed).
struct FreeText {
    void operator()(char *text) const noexcept { std::free(text); }
};

// A heap text the kernel handed over, freed at the end of the scope.
using OwnedText = std::unique_ptr<char, FreeText>;

}  // namespace ivrel
