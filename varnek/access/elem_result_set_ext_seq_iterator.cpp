// ElemResultSetExtSeqIterator: holds the rest of the rows of an extended
// query's result in the kernel Selection that evaluated the query.  Here its
// life and header operations: creation over a selection, references, copy
// and print.
#include "internal/name_values.h"
#include "internal/result_iterator.h"
#include "ivrel_sequence.h"
#include "ivrel_trace.h"

namespace {

struct ElemResultSetExtSeqIteratorKind {
    using Record = ElemResultSetExtSeqIterator;
    using Operations = ivrel::Operations<ElemResultSetExtSeqIterator_Copy, ElemResultSetExtSeqIterator_Delete,
                                         ElemResultSetExtSeqIterator_Print, ElemResultSetExtSeqIterator_IncreaseRef>;
    static constexpr uint32_t type = OBJ_API_ELEMRESULTSETEXTSEQITERATOR;
    static constexpr const char *shortWord = "ElemResultSetExtSeqIterator";
    static constexpr const char *missing = "ElemResultSetExtSeqIterator";
    static void teardown(ElemResultSetExtSeqIterator *it) noexcept
    {
        it->deleting = 1;
        if (it->selection)
            SEL_Delete(it->selection);
        it->selection = nullptr;
    }
};
using ElemResultSetExtSeqIterators = ivrel::Kind<ElemResultSetExtSeqIteratorKind>;

constexpr ivrel::KindOps kElemResultSetExtSeqIteratorOps{.type = OBJ_API_ELEMRESULTSETEXTSEQITERATOR};
IVREL_REGISTER_KIND(kElemResultSetExtSeqIteratorOps)

}  // namespace

extern "C" {

ElemResultSetExtSeqIterator *ElemResultSetExtSeqIterator_Copy(ElemResultSetExtSeqIterator *it) noexcept
{
    IVREL_CHECK_KIND(ElemResultSetExtSeqIterators, it, nullptr);
    ElemResultSetExtSeqIterator *copy = ElemResultSetExtSeqIterators::create();
    if (!copy) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    VARNEK_REPORT(AO_NOT_IMPLEMENTED, "Copy ElemResultSetExtSeq iterator");
    return copy;
}

ivbool ElemResultSetExtSeqIterator_Print(ElemResultSetExtSeqIterator *it) noexcept
{
    if (!varnek::print_check_object(it, OBJ_API_ELEMRESULTSETEXTSEQITERATOR, "ElemResultSetExtSeqIterator",
                                    "No object expect ElemResultSetExtSeqIterator.\n", false))
        return FALSE;
    IVREL_Debug("ElemResultSetExtSeqIterator: noValues %ld  noAttr %ld next %ld (%p)\n", 0, static_cast<long>(it->rows),
                static_cast<long>(it->columns), static_cast<long>(it->position), static_cast<void *>(it));
    return TRUE;
}

VARNEK_API ElemResultSetExtSeqIterator *ElemResultSetExtSeqIterator_Create(Selection *selection, int32_t start) noexcept
{
    ElemResultSetExtSeqIterator *it = ElemResultSetExtSeqIterators::create();
    if (!it) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    if (selection) {
        SEL_IncreaseRef(selection);
        it->selection = selection;
        it->columns = SEL_GetSelectAttrValueCount(selection);
        if (it->columns > 0) {
            const SelectAttrValue *first = SEL_GetSelectAttrValue(selection, 0);
            void *values = first ? first->values : nullptr;
            if (values && static_cast<const ObjectHeader *>(values)->ObjType == OBJ_SEQUENCE)
                it->rows = SEQ_GetCount(static_cast<Sequence *>(values));
        }
    }
    it->position = start;
    return it;
}

VARNEK_API ivbool ElemResultSetExtSeqIterator_Delete(ElemResultSetExtSeqIterator *it) noexcept
{
    IVREL_CHECK_KIND(ElemResultSetExtSeqIterators, it, FALSE);
    if (it->deleting)
        return TRUE;
    return ElemResultSetExtSeqIterators::release(it);
}

VARNEK_API ivbool ElemResultSetExtSeqIterator_IncreaseRef(ElemResultSetExtSeqIterator *it) noexcept
{
    IVREL_CHECK_KIND(ElemResultSetExtSeqIterators, it, FALSE);
    ElemResultSetExtSeqIterators::increase(it);
    return TRUE;
}

}  // extern "C"
