// The loads of an instance's relations, shared by the successor listing
// (inst_elem_loading.cpp) and the predecessor listing
// (inst_elem_relations.cpp).
#pragma once

#include <cstdint>

#include "ivrel_appl_elem.h"
#include "ivrel_base.h"
#include "ivrel_collection.h"
#include "ivrel_inst_elem.h"
#include "ivrel_selection_state.h"

namespace ivrel {

// Relates the instance to the instances of the related element whose ids
// its own reference attribute at the position holds (ids of 0 refer to
// nothing): IE_SetRelation (instance, found, relationship, nToM) for each
// found one, unless that relation is there already.  True when nothing was
// to relate, also for an attribute of another data type (after
// AO_WRONG_DATATYPE "Expected datatype DS_LONG(LONG) or DT_LONG(LONG) got
// %s"); false after a report when the attribute is missing, the ids cannot
// be copied (AO_NO_MEMORY) or a relation cannot be written.
bool ie_loadrelationbyattr(InstElem *instance, ApplElem *related, int32_t position, int32_t relationship,
                           bool nToM) noexcept;

// Relates to the instance the instances of the related element whose
// reference attribute at the position holds the instance's id: loads the
// related element restricted to the instance (its selection state saved,
// cleared and restored), then, for each pooled instance X whose value there
// holds the id, IE_SetRelation (X, instance, relationship, nToM) unless that
// relation is there already.  An instance without id relates nothing
// (true).  False after a report when the load fails or a relation cannot be
// written; an attribute of another data type is reported
// (AO_WRONG_DATATYPE) and skipped.
bool ie_loadrelationbyref(InstElem *instance, ApplElem *related, int32_t position, int32_t relationship,
                          bool nToM) noexcept;

// IE_GetFather for an instance known to be one: the father with a
// reference, NULL when there is none.  A father reference that leads back to
// the instance itself (a hand-edited store) gives NULL too, but with
// ownFather set, so that the checks that walk the fathers can refuse it; so
// does a lookup on the way that failed (the father element's, a load of the
// father, a listing) or that found several fathers, with failed set after
// its reports: then it is not known whether, or which, there is a father.
// A FATHER reference that names an instance no lookup finds (one left out of
// the pool for the environment's user, or not stored), or an instance of
// another element whose CHILD reference's column holds the id and that the
// environment's keys leave out of the pool (the element with instance
// security is then asked of its store, not only of its pool), gives NULL
// with `*unseen` set, without a report: there is a father, but not one to
// see.
InstElem *father_of(InstElem *instance, bool &ownFather, bool &failed, bool *unseen = nullptr) noexcept;

// IE_SetRelation, unless the relation from the instance to the partner is
// there already (one of its two sides is looked for, the shorter list):
// true then at once.
bool set_relation_once(InstElem *instance, InstElem *partner, int32_t relationship, bool nToM) noexcept;

// The first reference attribute of the element (skipping virtual ones with
// `skipVirtual`) whose target element is `target`: its position in the
// element's attribute list, relationship and N:M flag.
enum class Reference { kFound, kNone, kFailed };  // kFailed: after a report
Reference find_reference_to(ApplElem *element, ApplElem *target, bool skipVirtual, int32_t &position,
                            int32_t &relationship, bool &nToM) noexcept;

// The predecessor or successor elements of the element (AE_ListPredecessors,
// AE_ListSuccessors), told apart from a failure: false after a report when
// the list could not be made; *list stays none when there are none.
bool related_elements(ApplElem *element, bool successors, ObjectList **list) noexcept;

// Each entry of an instance's views list counts as one of its view's own
// references (IE_AddView): counts every entry out of its view, before the
// list that goes with its instance gives the references back.
void count_out_view_entries(Collection *views) noexcept;

// The element's selection state saved (AE_SaveSelect) in *saved before a
// lookup changes it.  A state that cannot be saved could not come back:
// false after AO_EVENT when saving it reported, and the caller leaves the
// element as it is; true otherwise (*saved none when there was none).
bool save_selection_state(ApplElem *element, SavedSelect **saved) noexcept;

}  // namespace ivrel
