// ApplicationRelationInstanceElementSeq: a relation with the instances
// related through it.  The record counts its references in a word of its
// own; its kind makes, checks and destroys it.
#include "internal/relation_instance_seq.h"

#include <atomic>

#include "internal/name_values.h"
#include "ivrel_error.h"
#include "ivrel_trace.h"
#include "varnek_application_relation.h"

namespace {

// Handles a record that pairs one relation with a list of instances and is shared by counting
// references. Create and Copy both obtain their record from make(), which starts the count at 1;
// IncreaseRef adds to it and Delete takes away. The Delete that drops the last reference marks the
// record as deleting and hands it to the kind, whose teardown releases the relation and the list.
// Count and flags are plain fields reached through atomic views once the record is shared.
struct RelationInstanceSeqKind {
    using Record = ApplicationRelationInstanceElementSeq;
    using Operations =
        ivrel::Operations<ApplicationRelationInstanceElementSeq_Copy, ApplicationRelationInstanceElementSeq_Delete,
                          ApplicationRelationInstanceElementSeq_Print,
                          ApplicationRelationInstanceElementSeq_IncreaseRef>;
    static constexpr uint32_t type = OBJ_API_APPLRELINSTANCEELEMENTSEQ;
    static constexpr const char *shortWord = "ApplicationRelationInstanceElementSeq";
    static constexpr const char *missing = "ApplicationRelationInstanceElementSeq";
    static void teardown(ApplicationRelationInstanceElementSeq *seq) noexcept
    {
        if (varnek::traced(13))
            IVREL_Debug("ApplicationRelationInstanceElementSeq_Delete.\n", 0);
        // The field is emptied before the release, so the record no longer points at a relation it
        // has given up.
        if (ApplicationRelation *relation = seq->relation) {
            seq->relation = nullptr;
            ApplicationRelation_Delete(relation);
        }
        if (ObjectList *instances = seq->instances) {
            seq->instances = nullptr;
            ObjectListDelete(instances);
        }
    }
};
using Seqs = ivrel::Kind<RelationInstanceSeqKind>;

constexpr ivrel::KindOps kRelationInstanceSeqOps{.type = OBJ_API_APPLRELINSTANCEELEMENTSEQ};
IVREL_REGISTER_KIND(kRelationInstanceSeqOps)

std::atomic_ref<int32_t> count_of(ApplicationRelationInstanceElementSeq *seq) noexcept
{
    return std::atomic_ref<int32_t>(seq->count);
}

std::atomic_ref<uint32_t> flags_of(ApplicationRelationInstanceElementSeq *seq) noexcept
{
    return std::atomic_ref<uint32_t>(seq->flags);
}

ApplicationRelationInstanceElementSeq *make() noexcept
{
    ApplicationRelationInstanceElementSeq *seq = Seqs::create();
    if (!seq) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    // A plain write is enough here, since no other thread can know the new record yet.
    seq->count = 1;
    return seq;
}

}  // namespace

extern "C" {

VARNEK_API ApplicationRelationInstanceElementSeq *ApplicationRelationInstanceElementSeq_Create(void) noexcept
{
    return make();
}

VARNEK_API ivbool ApplicationRelationInstanceElementSeq_IncreaseRef(ApplicationRelationInstanceElementSeq *seq) noexcept
{
    VARNEK_CHECK(Seqs, seq, FALSE);
    // Relaxed order suffices: the caller's own reference already keeps the record alive, and
    // nothing else is published by the increment.
    count_of(seq).fetch_add(1, std::memory_order_relaxed);
    return TRUE;
}

VARNEK_API ivbool ApplicationRelationInstanceElementSeq_Delete(ApplicationRelationInstanceElementSeq *seq) noexcept
{
    IVREL_CHECK_KIND(Seqs, seq, FALSE);
    // A Delete that arrives during teardown ends here and leaves the count alone.
    if (flags_of(seq).load(std::memory_order_acquire) & kRelationInstanceSeqDeleting)
        return TRUE;
    // fetch_sub returns the count before the subtraction: with two references the first Delete
    // sees 2 and returns, the second sees 1 and goes on to destroy. The acquire-release order
    // makes the other holders' earlier writes visible to the teardown.
    if (count_of(seq).fetch_sub(1, std::memory_order_acq_rel) != 1)
        return TRUE;
    // The last reference: exactly one caller gets here.
    flags_of(seq).fetch_or(kRelationInstanceSeqDeleting, std::memory_order_acq_rel);
    Seqs::destroy(seq);
    return TRUE;
}

VARNEK_API ivbool ApplicationRelationInstanceElementSeq_Print(ApplicationRelationInstanceElementSeq *seq) noexcept
{
    if (!varnek::print_check_object(seq, OBJ_API_APPLRELINSTANCEELEMENTSEQ, "ApplicationRelationInstanceElementSeq",
                                    "No object expect ApplicationRelationInstanceElementSeq.\n", false))
        return FALSE;
    IVREL_Debug("ApplicationRelation InstanceElementSeq:(%p)\n", 0, static_cast<void *>(seq));
    return TRUE;
}

VARNEK_API ApplicationRelationInstanceElementSeq *ApplicationRelationInstanceElementSeq_Copy(
    ApplicationRelationInstanceElementSeq *seq) noexcept
{
    VARNEK_CHECK(Seqs, seq, nullptr);
    ObjectList *instances = nullptr;
    // A missing or empty list is not cloned; the copy then has no list.
    if (seq->instances && seq->instances->count > 0) {
        instances = ObjectListClone(seq->instances);
        if (!instances) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            return nullptr;
        }
    }
    ApplicationRelationInstanceElementSeq *copy = make();
    if (!copy) {
        // The cloned list has no owner yet, so it is released here.
        ObjectListDelete(instances);
        return nullptr;
    }
    if (seq->relation) {
        // The relation is shared, not duplicated; the copy needs its own reference because each
        // record's teardown gives one back.
        ApplicationRelation_IncreaseRef(seq->relation);
        copy->relation = seq->relation;
    }
    copy->instances = instances;
    return copy;
}

}  // extern "C"
