// The unit instances as the model side asks for them (the unit of an
// application attribute by id or by name): the instances of the
// environment's unit element, found through its pool, which loads them
// through the driver on a miss.
#include <cstdlib>
#include <cstring>

#include "model/application/appl_elem.h"
#include "objects/report.h"
#include "model/application/unit_instances.h"
#include "ivrel_appl_elem.h"
#include "ivrel_error.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_thread.h"

namespace {

// The unit element as the lookups leave it: given up by the calling thread
// unless the thread held it before.
class ElementInUse {
public:
    explicit ElementInUse(ApplElem *element) noexcept : element_(element), heldBefore_(element->owner.is_caller()) {}
    ~ElementInUse()
    {
        if (!heldBefore_ && element_->owner.is_caller())
            DetachObject(element_);
    }
    ElementInUse(const ElementInUse &) = delete;
    ElementInUse &operator=(const ElementInUse &) = delete;

private:
    ApplElem *element_;
    bool heldBefore_;
};

char *unit_name(ApplElem *units, T_LONGLONG id) noexcept
{
    ElementInUse use(units);
    InstElem *unit = AE_GetInstElemById(units, id);
    if (!unit)
        return nullptr;
    const char *name = IE_GetName(unit);
    char *copy = nullptr;
    if (name) {
        const size_t size = std::strlen(name) + 1;
        copy = static_cast<char *>(std::malloc(size));
        if (copy)
            std::memcpy(copy, name, size);
        else
            IVREL_REPORT(AO_NO_MEMORY, "Unit name");
    }
    releaseRef(unit);
    return copy;
}

T_LONGLONG unit_id(ApplElem *units, const char *name) noexcept
{
    ElementInUse use(units);
    InstElem *unit = AE_GetInstElemByName(units, name, 0);
    if (!unit)
        return T_LONGLONG{0, 0};
    const T_LONGLONG id = IE_GetId(unit);
    releaseRef(unit);
    return id;
}

}  // namespace

namespace ivrel {

const UnitInstanceLookup kInstanceUnitLookup{unit_name, unit_id};

}  // namespace ivrel
