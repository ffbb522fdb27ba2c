// Objects a test made and holds a reference to, given back together.
#pragma once

#include <vector>

#include "ivrel_object.h"

namespace ivtest {

// Keeps each object made (keep) and gives back its reference
// (release_made) in the reverse order of the making: what was made later
// may hold what was made before.
class MadeObjects {
public:
    template <typename T>
    T *keep(T *object)
    {
        made_.push_back(object);
        return object;
    }

    void release_made()
    {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            releaseRef(*it);
        made_.clear();
    }

private:
    std::vector<void *> made_;
};

}  // namespace ivtest
