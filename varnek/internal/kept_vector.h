// A vector a thread keeps, emptied, from one call to its next call of the
// same use: a call with many entries then writes into memory it touched
// before rather than into fresh pages, which cost more than the writes.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace varnek {

// The vector of one call for the use `Use` (a number of the caller's own).
// At the end of the call it goes back to the thread, emptied, unless its
// room exceeds `KeptBytes` (then it is freed).  A call of the same use while
// the kept vector is out (one started from within another) gets a vector of
// its own.
template <typename T, int Use, size_t KeptBytes>
class KeptVector {
public:
    KeptVector() noexcept
    {
        if (!taken()) {
            taken() = true;
            mine_ = true;
            list_ = std::move(kept());
        }
    }
    ~KeptVector()
    {
        list_.clear();
        if (!mine_)
            return;
        if (list_.capacity() * sizeof(T) <= KeptBytes)
            kept() = std::move(list_);
        taken() = false;
    }
    KeptVector(const KeptVector &) = delete;
    KeptVector &operator=(const KeptVector &) = delete;
    std::vector<T> &list() noexcept { return list_; }

private:
    static std::vector<T> &kept() noexcept
    {
        thread_local std::vector<T> list;
        return list;
    }
    static bool &taken() noexcept
    {
        thread_local bool out = false;
        return out;
    }
    std::vector<T> list_;
    bool mine_ = false;
};

}  // namespace varnek
