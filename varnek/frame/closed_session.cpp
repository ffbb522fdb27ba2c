// The refusal of every call on a closed session and on the objects it handed
// out: each object finds its session through the object that made it (an
// instance through its element, an element through its structure), and a
// structure or element access cut by the close keeps the closed session's id.
#include <atomic>
#include <cstdio>

#include "internal/appl_elem_access.h"
#include "internal/application_attribute.h"
#include "internal/application_element.h"
#include "internal/frame.h"
#include "internal/instance_element.h"
#include "internal/measurement.h"
#include "internal/relation.h"
#include "internal/session.h"
#include "internal/structure.h"

namespace {

thread_local int32_t t_quiet = 0;

// Whether the calling thread's check is one the client asked for itself.
bool checked() noexcept { return t_quiet == 0 && varnek::api_call_depth() == 1; }

bool refuse(uint32_t session) noexcept
{
    if (session == 0)
        return false;
    char text[64];
    std::snprintf(text, sizeof text, "Session %lu is closed", static_cast<unsigned long>(session));
    VARNEK_REPORT(AO_SESSION_NOT_ACTIVE, text);
    return true;
}

// The id of the closed session an object belongs to, or 0.
uint32_t closed_of(const AoSession *session) noexcept
{
    const uint32_t flags =
        std::atomic_ref<uint32_t>(const_cast<AoSession *>(session)->flags).load(std::memory_order_acquire);
    return (flags & kSessionClosed) != 0 ? session->id : 0;
}

uint32_t closed_of(const ApplicationStructure *structure) noexcept
{
    return structure->session ? closed_of(structure->session) : structure->closedSession;
}

uint32_t closed_of(const ApplicationElement *element) noexcept
{
    return element->structure ? closed_of(element->structure) : element->closedSession;
}

uint32_t closed_of(const InstanceElement *instance) noexcept
{
    return instance->element ? closed_of(instance->element) : instance->closedSession;
}

}  // namespace

varnek::QuietClosed::QuietClosed() noexcept { ++t_quiet; }

varnek::QuietClosed::~QuietClosed() noexcept { --t_quiet; }

bool varnek::refuse_closed(const AoSession *session) noexcept { return checked() && refuse(closed_of(session)); }

bool varnek::refuse_closed(const ApplicationStructure *structure) noexcept
{
    return checked() && refuse(closed_of(structure));
}

bool varnek::refuse_closed(const ApplElemAccess *access) noexcept
{
    return checked() && refuse(access->session ? closed_of(access->session) : access->closedSession);
}

bool varnek::refuse_closed(const ApplicationElement *element) noexcept
{
    return checked() && refuse(closed_of(element));
}

bool varnek::refuse_closed(const ApplicationAttribute *attribute) noexcept
{
    return checked() && attribute->element && refuse(closed_of(attribute->element));
}

bool varnek::refuse_closed(const ApplicationRelation *relation) noexcept
{
    return checked() && refuse(relation->structure ? closed_of(relation->structure) : relation->closedSession);
}

bool varnek::refuse_closed(const EnumerationDefinition *enumeration) noexcept
{
    return checked() && refuse(enumeration->structure ? closed_of(enumeration->structure) : enumeration->closedSession);
}

bool varnek::refuse_closed(const InstanceElement *instance) noexcept
{
    return checked() && refuse(closed_of(instance));
}

bool varnek::refuse_closed(const ValueMatrix *matrix) noexcept
{
    return checked() && matrix->source && refuse(closed_of(matrix->source));
}

bool varnek::refuse_closed(const Column *column) noexcept
{
    return checked() && column->structure && refuse(closed_of(column->structure));
}

bool varnek::refuse_closed(const SMatLink *link) noexcept
{
    return checked() && link->measurement && refuse(closed_of(link->measurement));
}
