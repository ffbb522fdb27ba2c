// The refusal of every call on a closed session and on the objects it handed
// out: each object finds its session through the object that made it (an
// instance through its element, an element through its structure), and a
// structure or element access cut by the close keeps the closed session's id.
// The objects made without such a link (the base structure and what it hands
// out, the result iterators) keep the session's mark instead, which the close
// marks.
#include <atomic>
#include <cstdio>
#include <new>

#include "internal/appl_elem_access.h"
#include "internal/application_attribute.h"
#include "internal/application_element.h"
#include "internal/base_structure.h"
#include "internal/frame.h"
#include "internal/instance_element.h"
#include "internal/measurement.h"
#include "internal/name_values.h"
#include "internal/relation.h"
#include "internal/result_iterator.h"
#include "internal/session.h"
#include "internal/structure.h"

struct varnek::SessionMark {
    std::atomic<int32_t> holders{1};
    std::atomic<uint32_t> closed{0};  // the id of the closed session, or 0
};

namespace {

using varnek::SessionMark;

thread_local int32_t t_quiet = 0;
// The mark of the session the outermost call works on, held by the call.
thread_local SessionMark *t_callMark = nullptr;

// What an object knows of its session: the session while it is linked to
// one, else the id of the closed session it was cut from; or the mark it
// keeps.
struct Owner {
    const AoSession *session = nullptr;
    uint32_t closed = 0;
    SessionMark *mark = nullptr;
};

uint32_t flags_of(const AoSession *session) noexcept
{
    return std::atomic_ref<uint32_t>(const_cast<AoSession *>(session)->flags).load(std::memory_order_acquire);
}

// The id of the closed session the object belongs to, or 0.
uint32_t closed_id(const Owner &owner) noexcept
{
    if (owner.mark)
        return owner.mark->closed.load(std::memory_order_acquire);
    if (owner.session)
        return (flags_of(owner.session) & kSessionClosed) != 0 ? owner.session->id : 0;
    return owner.closed;
}

Owner owner_of(const AoSession *session) noexcept { return {session, 0, nullptr}; }

// The link is read whole: a close on another thread may unlink it meanwhile.
Owner owner_of(const ApplicationStructure *structure) noexcept
{
    AoSession *session = std::atomic_ref<AoSession *>(const_cast<ApplicationStructure *>(structure)->session)
                             .load(std::memory_order_acquire);
    return session ? owner_of(session) : Owner{nullptr, structure->closedSession, nullptr};
}

Owner owner_of(const ApplicationElement *element) noexcept
{
    return element->structure ? owner_of(element->structure) : Owner{nullptr, element->closedSession, nullptr};
}

Owner owner_of(const InstanceElement *instance) noexcept
{
    return instance->element ? owner_of(instance->element) : Owner{nullptr, instance->closedSession, nullptr};
}

Owner owner_of(const ApplicationRelation *relation) noexcept
{
    return relation->structure ? owner_of(relation->structure) : Owner{nullptr, relation->closedSession, nullptr};
}

Owner of_mark(SessionMark *mark) noexcept { return {nullptr, 0, mark}; }

// The mark of a session still linked; the session's own mark stays while
// the session does.
SessionMark *mark_of(const Owner &owner) noexcept
{
    if (owner.mark)
        return owner.mark;
    return owner.session ? owner.session->mark : nullptr;
}

void note_call_session(const Owner &owner) noexcept
{
    if (t_callMark)
        return;
    if (SessionMark *mark = mark_of(owner)) {
        varnek::session_mark_hold(mark);
        t_callMark = mark;
    }
}

// The check of a call the client made itself: in the outermost exported
// call, or for an export without a frame also outside any; a check that
// passes in the outermost call notes the call's session.
//
// The object's links are read only once the call is known to be the
// client's: a release on the delete thread takes references through these
// checks while a close on another thread unlinks the objects.
template <class OwnerOf>
bool refuse(OwnerOf owner_of_object, int32_t depth) noexcept
{
    const int32_t open = varnek::api_call_depth();
    if (t_quiet != 0 || open > varnek::kFramed || (depth == varnek::kFramed && open != varnek::kFramed))
        return false;
    const Owner owner = owner_of_object();
    const uint32_t session = closed_id(owner);
    if (session == 0) {
        if (open == varnek::kFramed)
            note_call_session(owner);
        return false;
    }
    char text[64];
    std::snprintf(text, sizeof text, "Session %lu is closed", static_cast<unsigned long>(session));
    VARNEK_REPORT(AO_SESSION_NOT_ACTIVE, text);
    return true;
}

}  // namespace

varnek::SessionMark *varnek::session_mark_make() noexcept
{
    auto *mark = new (std::nothrow) SessionMark;
    if (!mark)
        VARNEK_REPORT(AO_NO_MEMORY, "AoSession");
    return mark;
}

void varnek::session_mark_hold(SessionMark *mark) noexcept
{
    if (mark)
        mark->holders.fetch_add(1, std::memory_order_relaxed);
}

void varnek::session_mark_release(SessionMark *mark) noexcept
{
    if (mark && mark->holders.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete mark;
}

void varnek::session_mark_close(SessionMark *mark, uint32_t session) noexcept
{
    if (mark)
        mark->closed.store(session, std::memory_order_release);
}

varnek::SessionMark *varnek::call_session_mark() noexcept { return t_callMark; }

void varnek::forget_call_session() noexcept
{
    if (SessionMark *mark = t_callMark) {
        t_callMark = nullptr;
        session_mark_release(mark);
    }
}

bool varnek::refuse_closed_mark(SessionMark *mark, int32_t depth) noexcept
{
    return refuse([&] { return of_mark(mark); }, depth);
}

varnek::QuietClosed::QuietClosed() noexcept { ++t_quiet; }

varnek::QuietClosed::~QuietClosed() noexcept { --t_quiet; }

bool varnek::refuse_closed(const AoSession *session, int32_t depth) noexcept
{
    return refuse([&] { return owner_of(session); }, depth);
}

bool varnek::refuse_closed(const ApplicationStructure *structure, int32_t depth) noexcept
{
    return refuse([&] { return owner_of(structure); }, depth);
}

bool varnek::refuse_closed(const ApplElemAccess *access, int32_t depth) noexcept
{
    return refuse(
        [&] {
            return access->session ? owner_of(access->session) : Owner{nullptr, access->closedSession, nullptr};
        },
        depth);
}

bool varnek::refuse_closed(const ApplicationElement *element, int32_t depth) noexcept
{
    return refuse([&] { return owner_of(element); }, depth);
}

bool varnek::refuse_closed(const ApplicationAttribute *attribute, int32_t depth) noexcept
{
    return attribute->element && refuse([&] { return owner_of(attribute->element); }, depth);
}

bool varnek::refuse_closed(const ApplicationRelation *relation, int32_t depth) noexcept
{
    return refuse([&] { return owner_of(relation); }, depth);
}

bool varnek::refuse_closed(const EnumerationDefinition *enumeration, int32_t depth) noexcept
{
    return refuse(
        [&] {
            return enumeration->structure ? owner_of(enumeration->structure)
                                          : Owner{nullptr, enumeration->closedSession, nullptr};
        },
        depth);
}

bool varnek::refuse_closed(const InstanceElement *instance, int32_t depth) noexcept
{
    return refuse([&] { return owner_of(instance); }, depth);
}

bool varnek::refuse_closed(const ValueMatrix *matrix, int32_t depth) noexcept
{
    return matrix->source && refuse([&] { return owner_of(matrix->source); }, depth);
}

bool varnek::refuse_closed(const Column *column, int32_t depth) noexcept
{
    return column->structure && refuse([&] { return owner_of(column->structure); }, depth);
}

bool varnek::refuse_closed(const SMatLink *link, int32_t depth) noexcept
{
    return link->measurement && refuse([&] { return owner_of(link->measurement); }, depth);
}
