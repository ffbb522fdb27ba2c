// The instances a load offers that the pool leaves out for the
// environment's keys (ones the user may not read): a lookup that lists an
// element to find a row must tell "none stored" from "stored, but not to be
// shown", which the listing alone cannot.
#pragma once

#include <vector>

#include "ivrel_appl_elem.h"
#include "ivrel_inst_elem.h"

namespace ivrel {

// Notes, while it lives, every instance of the element that the pool's
// admission leaves out on the calling thread, each with a reference the
// watch gives back at its end.  Watches nest; each notes its own element's.
class KeptOutWatch {
public:
    explicit KeptOutWatch(ApplElem *element) noexcept;
    ~KeptOutWatch();
    KeptOutWatch(const KeptOutWatch &) = delete;
    KeptOutWatch &operator=(const KeptOutWatch &) = delete;

    const std::vector<InstElem *> &instances() const noexcept { return instances_; }
    // One was left out that could not be noted (no memory): what was left
    // out is not known.
    bool incomplete() const noexcept { return incomplete_; }

    // The pool's note of one left out.
    static void note(ApplElem *element, InstElem *instance) noexcept;

private:
    ApplElem *element_;
    KeptOutWatch *outer_;
    std::vector<InstElem *> instances_;
    bool incomplete_ = false;
};

}  // namespace ivrel
