// SMatLink: the submatrix links of a measurement instance, which live only
// in this library, and the measurement's operations on its links.
#include <atomic>
#include <cstdio>

#include "internal/instance_element.h"
#include "internal/measurement.h"
#include "internal/name_values.h"
#include "ivrel_appl_elem.h"
#include "ivrel_collection.h"
#include "varnek_application_element.h"
#include "varnek_instance_element.h"
#include "varnek_measurement.h"
#include "varnek_smat_link.h"

namespace {

using varnek::SMatLinks;

// Manages link objects that each hold a reference on the measurement they were made for, and a
// collection on the measurement that gathers them. Measurement_CreateSMatLink makes the link and
// appends it, creating the collection on first use; the other measurement operations list its
// members or remove one. Link and measurement thus point at each other, and
// forget_link_measurement cuts the back pointers when the measurement's side accounts for those
// references. The measurement operations check the object and its base element before touching the
// collection.
constexpr ivrel::KindOps kSMatLinkOps{.type = OBJ_API_SMATLINK};
IVREL_REGISTER_KIND(kSMatLinkOps)

inline constexpr int32_t kMeasurement = 3;

// The field is a plain integer, so teardown and SMatLink_Delete both reach it through this atomic
// view to agree on the deleting bit.
std::atomic_ref<uint32_t> flags_of(SMatLink *link) noexcept { return std::atomic_ref<uint32_t>(link->flags); }

// Reads the common header, so it works for any library object; the pointer must not be null.
uint32_t type_of(const void *object) noexcept { return static_cast<const ObjectHeader *>(object)->ObjType; }

// The checks the link operations of a measurement share: the object, and
// the base element of its element (3).  False after the report.
bool measurement_checked(InstanceElement *measurement) noexcept
{
    if (!measurement) {
        VARNEK_REPORT(AO_NO_OBJECT, "Measurement");
        return false;
    }
    IVREL_CHECK_OBJ(measurement, OBJ_API_INSTANCEELEMENT, "Measurement", "InstanceElement", false);
    // The kernel instance is asked first, then the handle's own application element. Either way a
    // reference comes back, which is released as soon as the base id has been read.
    ApplElem *element = measurement->instance ? IE_GetApplElem(measurement->instance) : nullptr;
    if (!element && measurement->element)
        element = ApplicationElement_GetAoApplElem(measurement->element);
    if (!element) {
        VARNEK_EVENT();
        return false;
    }
    const int32_t baseId = AE_GetBeId(element);
    releaseRef(element);
    if (baseId != kMeasurement) {
        VARNEK_REPORT(AO_NO_MEA_BASEELEM, nullptr);
        return false;
    }
    return true;
}

// Argument check of the link routines with the names of their reports.
bool link_checked(SMatLink *link) noexcept
{
    if (!link) {
        VARNEK_REPORT(AO_NO_OBJECT, "SMatLink");
        return false;
    }
    if (type_of(link) != OBJ_API_SMATLINK) {
        char text[64];
        std::snprintf(text, sizeof text, "expected: SMatLink, input: %d", static_cast<int>(type_of(link)));
        VARNEK_REPORT(AO_WRONG_OBJECT, text);
        return false;
    }
    return true;
}

}  // namespace

void varnek::SMatLinkKind::teardown(SMatLink *link) noexcept
{
    // The tear-down's own calls are never refused as closed.
    varnek::QuietClosed quiet;
    // Set before anything is released: if deleting the measurement leads back to SMatLink_Delete
    // for this link, the bit makes that call return at once instead of releasing again.
    flags_of(link).fetch_or(kLinkDeleting, std::memory_order_acq_rel);
    // A link still knowing its measurement holds a reference of its own on
    // it (the measurement's teardown clears the links it accounts for).
    if (InstanceElement *measurement = link->measurement) {
        // Cleared before the delete, so that a call coming back to this link no longer finds the
        // measurement.
        link->measurement = nullptr;
        InstanceElement_Delete(measurement);
    }
}

// Clears the back pointers without releasing them, so a later teardown of these links will not
// call InstanceElement_Delete. The caller must account for the references the links had taken.
// Members of another type are passed over.
void varnek::forget_link_measurement(Collection *links) noexcept
{
    ObjectList *list = links ? COL_GetObjectList(links, 0, -1) : nullptr;
    for (int32_t i = 0; i < ObjectListGetCount(list); ++i) {
        auto *link = static_cast<SMatLink *>(list->objects[i]);
        if (link && type_of(link) == OBJ_API_SMATLINK)
            link->measurement = nullptr;
    }
    ObjectListDelete(list);
}

extern "C" {

// A null measurement is allowed and gives an unbound link. Otherwise the link takes a reference,
// which its teardown gives back.
VARNEK_API SMatLink *SMatLink_Create(InstanceElement *measurement) noexcept
{
    SMatLink *link = SMatLinks::create();
    if (!link) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    if (measurement) {
        InstanceElement_IncreaseRef(measurement);
        link->measurement = measurement;
    }
    return link;
}

VARNEK_API ivbool SMatLink_Delete(SMatLink *link) noexcept
{
    if (!link_checked(link))
        return FALSE;
    // The link is already being torn down; success is returned without a second release.
    if (flags_of(link).load(std::memory_order_acquire) & kLinkDeleting)
        return TRUE;
    return SMatLinks::release(link);
}

VARNEK_API ivbool SMatLink_IncreaseRef(SMatLink *link) noexcept
{
    if (!link_checked(link))
        return FALSE;
    SMatLinks::increase(link);
    return TRUE;
}

// Checks by hand instead of through link_checked, because each failure is also written to the
// debug output.
VARNEK_API ivbool SMatLink_Print(SMatLink *link) noexcept
{
    if (!link) {
        IVREL_Debug("No object type SMatLink.\n", 0);
        VARNEK_REPORT(AO_NO_OBJECT, "SMatLink");
        return FALSE;
    }
    if (type_of(link) != OBJ_API_SMATLINK) {
        char text[64];
        std::snprintf(text, sizeof text, "expected: SMatLink, input: %d", static_cast<int>(type_of(link)));
        IVREL_Debug("Wrong object type %s.\n", 0, text);
        VARNEK_REPORT(AO_WRONG_OBJECT, text);
        return FALSE;
    }
    IVREL_Debug("SMatLink\n", 0);
    return TRUE;
}

// The copy takes its own reference on the same measurement but is not appended to the
// measurement's collection.
VARNEK_API SMatLink *SMatLink_Copy(SMatLink *link) noexcept
{
    if (!link_checked(link))
        return nullptr;
    return SMatLink_Create(link->measurement);
}

VARNEK_API SMatLink *Measurement_CreateSMatLink(InstanceElement *measurement) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("Measurement_CreateSMatLink", varnek::print_as<InstanceElement_Print>, measurement);
    SMatLink *link = measurement_checked(measurement) ? SMatLink_Create(measurement) : nullptr;
    if (link) {
        if (!measurement->links)
            measurement->links = COL_Create("SubMatLink");
        // A collection that could not be created and a failed append end alike: the link is
        // deleted, and its teardown drops the reference on the measurement.
        if (!measurement->links || !COL_AppendObject(measurement->links, link, TRUE)) {
            SMatLink_Delete(link);
            link = nullptr;
            VARNEK_EVENT();
        }
    }
    varnek::trace_return_object("Measurement_CreateSMatLink", varnek::print_as<SMatLink_Print>, link);
    return link;
}

// A measurement that has no collection gets the AO_NO_SMATLINK report and still an empty list.
// Null is left for a failed check or a list that could not be made.
VARNEK_API ObjectList *Measurement_GetSMatLinks(InstanceElement *measurement) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("Measurement_GetSMatLinks", varnek::print_as<InstanceElement_Print>, measurement);
    ObjectList *links = nullptr;
    if (measurement_checked(measurement)) {
        if (measurement->links) {
            if (!(links = COL_GetObjectList(measurement->links, 0, -1)))
                VARNEK_EVENT();
        } else {
            VARNEK_REPORT(AO_NO_SMATLINK, nullptr);
            if (!(links = varnek::empty_object_list()))
                VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        }
    }
    varnek::trace_return("Measurement_GetSMatLinks", links ? links->count : -1);
    return links;
}

VARNEK_API ivbool Measurement_DeleteSMatLink(InstanceElement *measurement, SMatLink *link) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("Measurement_DeleteSMatLink", varnek::print_as<InstanceElement_Print>, measurement);
    ivbool result = FALSE;
    if (measurement_checked(measurement)) {
        // Stays TRUE when there is no collection, and also when the link is not a member, though
        // that is reported. Past the checks, only COL_DeleteObject can change it.
        result = TRUE;
        if (Collection *links = measurement->links) {
            bool found = false;
            const int32_t count = COL_GetCount(links);
            // COL_DeleteObject takes no index and removes the member the collection stands on, so
            // the search must stop at the match. With the link at index 1 of three, i = 0 fails, i
            // = 1 matches, and the collection is left standing on 1.
            for (int32_t i = 0; !found && i < count; ++i) {
                void *member = COL_MoveAbsolute(links, i);
                // Compared by address alone; the link is never dereferenced, so a null one simply
                // is not found.
                found = member && member == link;
                // Each move hands out a reference, which goes back for the matching member too.
                releaseRef(member);
            }
            if (found)
                result = COL_DeleteObject(links);
            else
                VARNEK_REPORT(AO_NOT_FOUND, "SubMatLink to delete.");
        }
    }
    varnek::trace_return("Measurement_DeleteSMatLink", result);
    return result;
}

}  // extern "C"
