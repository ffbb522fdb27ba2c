// Local columns: creation, copy, destruction and print, ids and name, the
// plain fields, service and submatrix, cards and the owner thread.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "instances/inst_elem.h"
#include "instances/inst_elem_relations.h"
#include "objects/kind.h"
#include "objects/kind_ops.h"
#include "objects/object_check.h"
#include "objects/owner_thread.h"
#include "objects/report.h"
#include "ivrel_appl_elem.h"
#include "ivrel_asamc.h"
#include "ivrel_env.h"
#include "ivrel_generic.h"
#include "ivrel_service.h"
#include "ivrel_submatrix.h"
#include "ivrel_variable.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_identifier.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_attr_target.h"
#include "ivrel_inst_elem.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"
#include "ivrel_stream.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

#include "model/services/asamc.h"
#include "foundation/containers/cards.h"
#include "measurement/columns.h"

namespace {

using ivrel::lc::kGlobalFlagUnknown;
using ivrel::lc::kLinked;
using ivrel::lc::kLoadable;
using ivrel::lc::kLoaded;
using ivrel::lc::kMissing;

// Frees the blocks of the cards stored as owned, and only those.
void free_owned_cards(LocalColumn *column) noexcept
{
    // The helper is handed the list of cards and its count but not the room, so the room goes back
    // to 0 here, in step with the freed list.
    ivrel::free_owned_cards(column->ownedCards, column->ownedCardCount);
    column->ownedCardRoom = 0;
}

// What the Kind template needs to know about a column: its record, its exported operations, the
// words for reports and the hooks for tracing and teardown. LocalColumns, made from it, supplies
// the create, destroy, release and increase used by the routines below; a change of a hook's
// signature has to fit that template.
struct LocalColumnKind {
    using Record = LocalColumn;
    using Operations = ivrel::Operations<LC_Copy, LC_Delete, LC_Print, LC_IncreaseRef>;
    static constexpr uint32_t type = OBJ_LOCALCOLUMN;
    static constexpr const char *shortWord = "LC";
    static constexpr const char *missing = kMissing;
    static constexpr bool deferred = true;

    // The measurement quantity holds a reference back to its column.
    static int32_t internal_references(LocalColumn *column) noexcept { return column->measurementQuantity ? 1 : 0; }

    // Releases are traced from debug level 14, the deletion itself from 13 (prepare) and increases
    // from 16, so raising the level brings in the more frequent messages last.
    static void trace_release(LocalColumn *column, int32_t count, int32_t internal, bool) noexcept
    {
        if (GetDebugLevel() > 13) {
            IVREL_Debug("LC_Delete, lcObj (%p) refCount %d, internal %d.\n", 0, static_cast<void *>(column), count,
                        internal);
            IVREL_Debug_Flush();
        }
    }

    static void trace_increase(LocalColumn *column, int32_t count) noexcept
    {
        if (GetDebugLevel() >= 16)
            IVREL_Debug("LC_IncreaseRef, lcObj (%p) refCount %d.\n", 0, static_cast<void *>(column), count);
    }

    // On the delete thread: the back-references of the column's measurement
    // quantity, which the teardown changes, taken without waiting; false
    // while a program thread holds them.
    static bool try_prepare(LocalColumn *column) noexcept
    {
        // A column without a measurement quantity has no back-references to wait for, so the
        // answer is true at once.
        auto *quantity = static_cast<InstElem *>(column->measurementQuantity);
        return !quantity || ivrel::try_attach_object(quantity->references);
    }

    static void prepare(LocalColumn *column) noexcept
    {
        if (GetDebugLevel() > 12)
            IVREL_Debug("LC_Delete, deleting lcObj (%p).\n", 0, static_cast<void *>(column));
    }

    // Takes the column apart in an order that matters: out of the root's loaded list first, then
    // view entries counted out before their list goes, and instances told to forget the column
    // before their references are given back. Plain text blocks are freed, counted objects are
    // released; a new owned field of the record needs its line here.
    static void teardown(LocalColumn *column) noexcept
    {
        // Only a list that lost its reference without the root knowing could
        // still name the column; it must not keep a dangling link.
        ivrel::ac_unlink_column(column);
        free(column->idText);
        releaseRef(column->service);
        // Entries of the view list count among their views' own references:
        // counted out before the list gives them back.
        ivrel::count_out_view_entries(column->views);
        releaseRef(column->views);
        free(column->name);
        free(column->subMatName);
        releaseRef(column->expandedValues);
        releaseRef(column->unitValues);
        releaseRef(column->parameters);
        free(column->printBuffer);
        ShortStreamDelete(column->flags);
        releaseRef(column->rawValues);
        // The instances drop the column from their back-references first
        // (their release of it is ignored while it is torn down).
        if (column->measurementQuantity)
            IE_RemoveReference(static_cast<InstElem *>(column->measurementQuantity), column);
        releaseRefThread(column->measurementQuantity);
        if (column->ownInstance)
            IE_RemoveReference(static_cast<InstElem *>(column->ownInstance), column);
        releaseRefThread(column->ownInstance);
        releaseRefThread(column->subMat);
        // Before the card collection is released: the list of owned blocks points to cards of that
        // collection, which must still exist while their words are freed.
        free_owned_cards(column);
        releaseRef(column->cards);
    }
};
using LocalColumns = ivrel::Kind<LocalColumnKind>;

// Gives the untyped pointer of a KindOps callback its type and checks nothing; the check of the
// kind is left to the LC_ routine called with the result.
LocalColumn *column_of(void *object) { return static_cast<LocalColumn *>(object); }

// Lets code that holds just an untyped object ask a column for its owner thread and its name. The
// name is lent (share is TRUE), so the receiver must not free it, and a nameless column gives null
// after AO_NO_NAME.
constexpr ivrel::KindOps kLocalColumnOps{
    .type = OBJ_LOCALCOLUMN,
    .owner = [](void *column) noexcept { return LC_GetUsedByThread(column_of(column)); },
    .set_owner = [](void *column, uint32_t threadId) noexcept { LC_SetUsedByThread(column_of(column), threadId); },
    .name = [](void *column) noexcept -> const char * { return LC_GetName(column_of(column), TRUE); },
};

}  // namespace

IVREL_REGISTER_KIND(kLocalColumnOps)

extern "C" IVREL_API LocalColumn *LC_Create(const char *name, int32_t dataType, int32_t count,
                                            const void *values) noexcept
{
    LocalColumn *column = LocalColumns::create();
    if (!column) {
        IVREL_REPORT(AO_NO_MEMORY, kMissing);
        IVREL_EVENT();
        return nullptr;
    }
    // Zero cannot stand for "not known", since 0 is itself a representation that keeps its raw
    // values (keeps_raw_values); hence -1.
    column->sequenceRepresentation = -1;
    // A type of 0 is kept as it is: LC_GetDataType then asks the raw sequence.
    column->dataType = dataType;
    column->globalFlag = kGlobalFlagUnknown;
    if (name && !(column->name = strclone(name))) {
        IVREL_EVENT();
        // No thread is attached to the column yet, so it is destroyed directly. Once AttachObject
        // has run, a failure has to detach first and then go through LC_Delete, as the branch for
        // the missing sequence does.
        LocalColumns::destroy(column);
        return nullptr;
    }
    // Without values the sequence still gets its count, and the column stays unloaded: a count of
    // 100 and null values give a raw count of 100 with kLoaded clear. The result is tested further
    // down, after the attach, so the trace in between must not touch the sequence.
    column->rawValues = SEQ_Create(dataType, count, values, nullptr, 10);
    if (values)
        column->state |= kLoaded;
    if (GetDebugLevel() > 12)
        IVREL_Debug("LC_Create, lcObj (%p) name %s count %d datatype %s.\n", 0, static_cast<void *>(column),
                    name ? name : "(null)", count, DataTypeToName(dataType));
    AttachObject(column);
    if (!column->rawValues) {
        IVREL_EVENT();
        DetachObject(column);  // the thread's reference goes first
        LC_Delete(column);
        return nullptr;
    }
    return column;
}

extern "C" IVREL_API ivbool LC_Delete(LocalColumn *column) noexcept
{
    IVREL_CHECK_KIND(LocalColumns, column, FALSE);
    // Gives back one reference. The counting is the template's work, which learns through
    // internal_references that the measurement quantity's back-reference is not one of a user; the
    // fields are freed in teardown, so nothing may be freed here.
    return LocalColumns::release(column);
}

extern "C" IVREL_API ivbool LC_IncreaseRef(LocalColumn *column) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "Local column", "LC", FALSE);
    LocalColumns::increase(column);
    return TRUE;
}

// With share the caller gets the column's own text, which ends with the next LC_SetName of another
// name or with the column. Without it the caller gets a copy of its own, and null after an event
// when memory runs out.
extern "C" IVREL_API char *LC_GetName(LocalColumn *column, ivbool share) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, kMissing, "LC", nullptr);
    if (!column->name) {
        IVREL_REPORT(AO_NO_NAME, "Local column");
        return nullptr;
    }
    if (share)
        return column->name;
    char *copy = strclone(column->name);
    if (!copy)
        IVREL_EVENT();
    return copy;
}

// Reads the owner without lc_attach, because attaching could change who uses the column, which is
// the very thing being asked. An answer of 0 also stands for a failed check.
extern "C" IVREL_API uint32_t LC_GetUsedByThread(LocalColumn *column) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "Local column", "LC", 0);
    return column->owner.get();
}

extern "C" IVREL_API ivbool LC_SetUsedByThread(LocalColumn *column, uint32_t threadId) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "Local column", "LC", FALSE);
    column->owner.set(threadId);
    return TRUE;
}

// ---- copy, print, compare --------------------------------------------------------------------

extern "C" IVREL_API LocalColumn *LC_Copy(LocalColumn *source) noexcept
{
    // The copy is a new column from LC_Create with the source's name, type and raw values. Flags
    // are cloned and the submatrix is shared with a reference of its own. Ids, instances, service,
    // cards, access window and generation parameters are not carried over, so a new field of the
    // record needs a decision here.
    IVREL_CHECK_KIND(LocalColumns, source, nullptr);
    ivrel::lc_attach(source);
    // The source's raw values, loaded on demand; an unloaded source gives
    // a copy of its count without values.
    const void *values = nullptr;
    if (source->rawValues && ((source->state & kLoaded) || LC_Load(source)))
        values = SEQ_GetValue(source->rawValues);
    LocalColumn *column = LC_Create(source->name, LC_GetDataType(source), LC_GetRawCount(source), values);
    if (!column) {
        IVREL_EVENT();
        return nullptr;
    }
    if (source->flags && !(column->flags = ShortStreamClone(source->flags))) {
        IVREL_EVENT();
        // LC_Create attached the copy to this thread, so that reference has to go before LC_Delete
        // gives back the one from the creation.
        DetachObject(column);
        LC_Delete(column);
        return nullptr;
    }
    // LC_Create judged by the values pointer alone. The source's own bit replaces that, so a
    // loaded source whose value pointer is null still gives a loaded copy. It is read after
    // LC_Load had its chance to set it.
    column->state = (column->state & ~kLoaded) | (source->state & kLoaded);
    column->state &= ~kLoadable;  // a copy cannot be loaded again
    if (source->subMat) {
        increaseRef(source->subMat);
        column->subMat = source->subMat;
    }
    column->independent = source->independent;
    column->implicit = source->implicit;
    column->sequenceRepresentation = source->sequenceRepresentation;
    column->globalFlag = source->globalFlag;
    if (column->state & kLoaded) {
        // Looked up through the source, because the copy was not given the source's service or
        // instances.
        if (AsamC *root = ivrel::lc_root(source)) {
            // The stamp is set just when the root accepted the copy, since a timestamp of 0 means
            // not registered as loaded.
            if (AC_AddLoadedLocalColumn(root, column))
                column->timestamp = AC_GetTimestamp(root);
            releaseRef(root);
        }
    }
    return column;
}

extern "C" IVREL_API ivbool LC_Print(LocalColumn *column) noexcept
{
    // A missing or wrong object is written to the debug output here, and then reported by the
    // check below, which ends the call with FALSE.
    if (!column)
        IVREL_Debug("LC_Print: No Object.\n", 0);
    else if (getObjType(column) != OBJ_LOCALCOLUMN)
        IVREL_Debug("LC_Print: Wrong Object Type.\n", 0);
    IVREL_CHECK_KIND(LocalColumns, column, FALSE);
    ivrel::lc_attach(column);
    int32_t capacity = 512;
    char *text = static_cast<char *>(malloc(static_cast<size_t>(capacity)));
    if (!text) {
        IVREL_REPORT(AO_NO_MEMORY, "LC_Print");
        return FALSE;
    }
    // The name is cut at 400 characters so that the line fits the 512 bytes: 19 for the opening
    // words, 400 for the name, 6 and 4 for the words between, and 11 for each number make 451 at
    // most, plus the closing zero. A longer text or limit has to keep this sum below the capacity.
    if (column->name)
        snprintf(text, static_cast<size_t>(capacity), "LocalColumn Name = %.400s from %d to %d", column->name,
                 column->firstPoint, column->numberOfPoints);
    else
        snprintf(text, static_cast<size_t>(capacity), "LocalColumn: no name from %d to %d\n", column->firstPoint,
                 column->numberOfPoints);
    char line[48];
    // Either half being set counts as an id, but the number printed is the low half alone: {low 7,
    // high 1} prints 7.
    if (column->quantityId.low || column->quantityId.high) {
        snprintf(line, sizeof line, "\nQuantity %d\n", static_cast<int32_t>(column->quantityId.low));
        // The longer text may lie at another address, so text is replaced by the result. On null
        // the old text is kept and the print goes on without this line.
        if (char *longer = strappend(text, line, &capacity))
            text = longer;
    }
    if (column->unitId.low || column->unitId.high) {
        snprintf(line, sizeof line, "\nUnit %d\n", static_cast<int32_t>(column->unitId.low));
        if (char *longer = strappend(text, line, &capacity))
            text = longer;
    }
    IVREL_Debug("%s\n", 0, text);
    free(text);
    // The values follow through the sequence's own print, whose result becomes the result of the
    // whole call.
    return SEQ_Print(column->rawValues);
}

extern "C" IVREL_API int32_t LC_CompareName(LocalColumn *column, const char *key, int32_t mode) noexcept
{
    // The answer -999 marks a comparison that could not be made: a failed check, a named column
    // without a key, or a nameless column with a real key. A nameless column matches a null key or
    // "*": "*" gives 0, while "abc" gives AO_NO_NAME and -999. Otherwise StringCompare decides by
    // the mode.
    IVREL_CHECK_OBJ_FMT(column, OBJ_LOCALCOLUMN, kMissing, "Expected: LC, input: %d", -999);
    if (!column->name) {
        if (!key || strcmp(key, "*") == 0)
            return 0;
        IVREL_REPORT(AO_NO_NAME, "Local column");
        return -999;
    }
    if (!key)
        return -999;
    return StringCompare(column->name, key, mode);
}

// ---- ids and name ------------------------------------------------------------------------------

extern "C" IVREL_API T_LONGLONG LC_GetId(LocalColumn *column) noexcept
{
    // A failed check returns {0, 0}, which is also what a column with an id of zero returns; the
    // report alone tells the two apart.
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "local column", "LC", (T_LONGLONG{0, 0}));
    ivrel::lc_attach(column);
    return column->id;
}

extern "C" IVREL_API int32_t LC_GetIdLow(LocalColumn *column) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "local column", "LC", 0);
    return AO_IdToInt4(LongLongToAO_Id(column->id.low, column->id.high));
}

extern "C" IVREL_API char *LC_GetIdString(LocalColumn *column) noexcept
{
    LC_CHECK(column, nullptr);
    ivrel::lc_attach(column);
    // The text is built on the first request and kept in the column. The caller borrows it and
    // must not free it; it stays valid until the next LC_SetId or the end of the column.
    if (!column->idText && !(column->idText = AO_IdToString(LongLongToAO_Id(column->id.low, column->id.high)))) {
        IVREL_EVENT();
        return nullptr;
    }
    return column->idText;
}

extern "C" IVREL_API ivbool LC_SetId(LocalColumn *column, uint32_t idLow, uint32_t idHigh) noexcept
{
    LC_CHECK(column, FALSE);
    ivrel::lc_attach(column);
    column->id = T_LONGLONG{idLow, idHigh};
    // The cached text belongs to the old id. Without dropping it LC_GetIdString would go on
    // returning that one.
    free(column->idText);
    column->idText = nullptr;
    return TRUE;
}

extern "C" IVREL_API ivbool LC_SetIdLow(LocalColumn *column, int32_t id) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "Local column", "LC", FALSE);
    // The id is widened and split into the halves LC_SetId takes, so that both setters share the
    // handling of the cached text. A wide value of 0x100000002, for instance, splits into low 2
    // and high 1.
    const auto wide = static_cast<uint64_t>(Int4ToAO_Id(static_cast<uint32_t>(id)));
    if (!LC_SetId(column, static_cast<uint32_t>(wide), static_cast<uint32_t>(wide >> 32))) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API ivbool LC_SetName(LocalColumn *column, const char *name) noexcept
{
    LC_CHECK(column, FALSE);
    ivrel::lc_attach(column);
    // Compares pointers, not text: a name lent by LC_GetName is already the column's own, and null
    // for a nameless column changes nothing.
    if (name == column->name)
        return TRUE;
    char *copy = nullptr;
    // Copied before the old name is freed, so a failed copy leaves the column with its old name,
    // and a name that points into the old text is still readable.
    if (name && !(copy = strclone(name))) {
        IVREL_EVENT();
        return FALSE;
    }
    free(column->name);
    column->name = copy;
    return TRUE;
}

// ---- plain fields ------------------------------------------------------------------------------

namespace {

// AO_NO_SEQUENCE with the column's name.
void report_no_sequence(const LocalColumn *column) noexcept
{
    IVREL_REPORT(AO_NO_SEQUENCE, column->name ? column->name : "");
}

}  // namespace

extern "C" IVREL_API int32_t LC_GetDataType(LocalColumn *column) noexcept
{
    LC_CHECK(column, 0);
    // A type set on the column wins over that of the raw sequence, and then no sequence is needed.
    // With 0 the sequence decides, and a column without one gives 0 after AO_NO_SEQUENCE.
    if (column->dataType)
        return column->dataType;
    if (!column->rawValues) {
        report_no_sequence(column);
        return 0;
    }
    return SEQ_GetDataType(column->rawValues);
}

extern "C" IVREL_API const char *LC_GetDataTypeName(LocalColumn *column) noexcept
{
    LC_CHECK(column, nullptr);
    if (!column->rawValues) {
        report_no_sequence(column);
        return nullptr;
    }
    return DataTypeToName(SEQ_GetDataType(column->rawValues));
}

extern "C" IVREL_API ivbool LC_SetDataType(LocalColumn *column, int32_t dataType) noexcept
{
    LC_CHECK(column, FALSE);
    ivrel::lc_attach(column);
    if (!column->rawValues) {
        report_no_sequence(column);
        return FALSE;
    }
    if (!SEQ_SetDataType(column->rawValues, dataType)) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

// An implicit column has as many points as its submatrix, or 0 without one, whatever its raw
// sequence holds. Other columns count their raw values, and an empty one falls back to the
// submatrix. This getter can therefore change the column: with a raw count of 0 in a submatrix of
// 100 points it returns 100, and the raw sequence has been given those 100 points.
extern "C" IVREL_API int32_t LC_GetCount(LocalColumn *column) noexcept
{
    LC_CHECK(column, 0);
    if (column->implicit)
        return column->subMat ? SM_GetNumberOfPoints(column->subMat) : 0;
    if (!column->rawValues) {
        report_no_sequence(column);
        return 0;
    }
    const int32_t count = SEQ_GetCount(column->rawValues);
    if (count || !column->subMat)
        return count;
    const int32_t points = SM_GetNumberOfPoints(column->subMat);
    // Zero or a negative number of points leaves the sequence as it is.
    if (points <= 0)
        return 0;
    // The submatrix's points without values.
    SEQ_SetValue(column->rawValues, points, nullptr);
    return points;
}

// Counts just what the raw sequence holds: unlike LC_GetCount it neither asks the submatrix nor
// gives the sequence points. LC_Copy relies on this to reproduce the source's raw count, also for
// implicit columns.
extern "C" IVREL_API int32_t LC_GetRawCount(LocalColumn *column) noexcept
{
    LC_CHECK(column, 0);
    ivrel::lc_attach(column);
    if (!column->rawValues) {
        report_no_sequence(column);
        return 0;
    }
    return SEQ_GetCount(column->rawValues);
}

extern "C" IVREL_API int32_t LC_GetRawSize(LocalColumn *column) noexcept
{
    LC_CHECK(column, 0);
    if (!column->rawValues) {
        report_no_sequence(column);
        return 0;
    }
    return SEQ_GetSize(column->rawValues);
}

extern "C" IVREL_API int32_t LC_GetIndependent(LocalColumn *column) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "local column", "LC", 0);
    ivrel::lc_attach(column);
    return column->independent;
}

extern "C" IVREL_API ivbool LC_SetIndependent(LocalColumn *column, int32_t independent) noexcept
{
    LC_CHECK(column, FALSE);
    ivrel::lc_attach(column);
    column->independent = independent;
    return TRUE;
}

extern "C" IVREL_API T_LONGLONG LC_GetQuantityId(LocalColumn *column) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "local column", "LC", (T_LONGLONG{0, 0}));
    ivrel::lc_attach(column);
    // Linked on first use. The result of LC_Link is not looked at, so after a failed link the
    // caller gets the field as it stands.
    if (!(column->state & kLinked))
        LC_Link(column);
    return column->quantityId;
}

namespace {

// The id goes into the measurement quantity's attribute that refers to
// elements of that base element (AoQuantity 11, AoUnit 13): as a 32-bit
// number for a DT_LONG attribute, else as 64 bits.  Nothing without a
// measurement quantity; a quantity without such an attribute is left alone
// after the lookup's report.
void write_quantity_reference(LocalColumn *column, int32_t baseId, T_LONGLONG id) noexcept
{
    auto *quantity = static_cast<InstElem *>(column->measurementQuantity);
    if (!quantity)
        return;
    InstAttr *reference = IE_GetAttrByRefToElemByBeId(quantity, baseId);
    if (!reference)
        return;
    const AO_Id wide = LongLongToAO_Id(id.low, id.high);
    // IA_SetValue takes an untyped pointer, so the width of the variable has to match the
    // attribute's type: a 32-bit number for DT_LONG, the wide id otherwise.
    bool written;
    if (IA_GetDataType(reference) == DT_LONG) {
        const int32_t narrow = AO_IdToInt4(wide);
        written = IA_SetValue(reference, &narrow);
    } else {
        written = IA_SetValue(reference, &wide);
    }
    if (!written)
        IVREL_EVENT();
    // The lookup handed the attribute out with a reference; it is given back whether or not the
    // write succeeded.
    releaseRef(reference);
}

}  // namespace

extern "C" IVREL_API ivbool LC_SetQuantityId(LocalColumn *column, uint32_t idLow, uint32_t idHigh,
                                             uint8_t noLink) noexcept
{
    // With noLink the id is stored without running LC_Link first. Unlike LC_SetUnitId this setter
    // also accepts an id of zero and leaves the linked bit alone. The field takes the id even
    // where there is no measurement quantity to write to.
    LC_CHECK(column, FALSE);
    ivrel::lc_attach(column);
    if (!noLink && !(column->state & kLinked))
        LC_Link(column);
    const T_LONGLONG id{idLow, idHigh};
    write_quantity_reference(column, 11, id);
    column->quantityId = id;
    return TRUE;
}

extern "C" IVREL_API T_LONGLONG LC_GetUnitId(LocalColumn *column) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "local column", "LC", (T_LONGLONG{0, 0}));
    ivrel::lc_attach(column);
    if (!(column->state & kLinked))
        LC_Link(column);
    return column->unitId;
}

extern "C" IVREL_API ivbool LC_SetUnitId(LocalColumn *column, uint32_t idLow, uint32_t idHigh, uint8_t noLink) noexcept
{
    LC_CHECK(column, FALSE);
    ivrel::lc_attach(column);
    if (!noLink && !(column->state & kLinked))
        LC_Link(column);
    // An id of zero or the present one changes nothing and still counts as success, so a unit
    // cannot be cleared this way. With unit 7 set, calls with 0 or 7 leave the column alone, while
    // 8 goes on to the attribute and the field.
    if ((idLow == 0 && idHigh == 0) || (column->unitId.low == idLow && column->unitId.high == idHigh))
        return TRUE;
    column->unitId = T_LONGLONG{idLow, idHigh};
    write_quantity_reference(column, 13, column->unitId);
    // The link state predates the new unit, so the next routine that needs the link runs LC_Link
    // again.
    column->state &= ~kLinked;
    return TRUE;
}

// The service comes back with a reference for the caller. A service set on the column wins; else
// the way leads from the own instance, or for a column in a submatrix from the measurement, over
// the application element and its environment. Each object on the way is released once the next
// one is in hand. A column with neither service, own instance nor submatrix gives null without a
// report.
extern "C" IVREL_API Service *LC_GetService(LocalColumn *column) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "local column", "LC", nullptr);
    if (column->service) {
        increaseRef(column->service);
        return static_cast<Service *>(column->service);
    }
    InstElem *instance = nullptr;
    if (column->ownInstance) {
        instance = static_cast<InstElem *>(column->ownInstance);
        // LC_GetMeaInstElem returns its instance with a reference, so one is taken here too; the
        // single release further down then fits both ways.
        increaseRef(instance);
    } else if (column->subMat) {
        instance = LC_GetMeaInstElem(column);
    }
    if (!instance)
        return nullptr;
    Service *service = nullptr;
    if (ApplElem *element = IE_GetApplElem(instance)) {
        if (Environment *environment = AE_GetEnvironment(element)) {
            service = ENV_GetService(environment);
            releaseRef(environment);
        }
        releaseRef(element);
    }
    releaseRef(instance);
    return service;
}

extern "C" IVREL_API ivbool LC_SetService(LocalColumn *column, Service *service) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "Local column", "LC", FALSE);
    ivrel::lc_attach(column);
    void *old = column->service;
    // Stored without taking a reference, although teardown gives one back: the caller's reference
    // passes to the column. Setting the same service again leaves the count as it is.
    column->service = service;
    if (old != service)
        releaseRef(old);
    return TRUE;
}

extern "C" IVREL_API SubMat *LC_GetSubMat(LocalColumn *column) noexcept
{
    LC_CHECK(column, nullptr);
    if (!column->subMat) {
        // The submatrix the own instance's father (an AoSubmatrix instance)
        // stands for; else the one of the remembered name under the
        // measurement quantity's father (the measurement).
        auto *own = static_cast<InstElem *>(column->ownInstance);
        InstElem *father = own ? IE_GetFather(own) : nullptr;
        SubMat *found = father && IE_GetBeId(father) == 38 ? IE_GetSubMatFromInstElem(father) : nullptr;
        releaseRef(father);
        // The name is remembered so that the submatrix can be found again under the measurement
        // once the field has been cleared. A name already stored is kept.
        if (found && !column->subMatName)
            column->subMatName = SM_GetName(found, FALSE);
        auto *quantity = static_cast<InstElem *>(column->measurementQuantity);
        if (!found && quantity && column->subMatName) {
            InstElem *measurement = IE_GetFather(quantity);
            if (measurement && IE_GetBeId(measurement) == 3)
                found = IE_GetSubMatByName(measurement, column->subMatName, TRUE);
            releaseRef(measurement);
        }
        column->subMat = found;  // the field keeps the reference of the lookup
    }
    if (!column->subMat)
        return nullptr;
    // The field keeps its own reference; this one is for the caller, who has to give it back.
    increaseRef(column->subMat);
    return column->subMat;
}

extern "C" IVREL_API ivbool LC_SetSubMat(LocalColumn *column, SubMat *submatrix) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "Local column", "LC", FALSE);
    if (submatrix)
        IVREL_CHECK_OBJ(submatrix, OBJ_SUBMAT, "Submatrix", "SM", FALSE);
    ivrel::lc_attach(column);
    // Taken before the old submatrix is given back, so that setting the same submatrix again
    // cannot drop its last reference in between.
    if (submatrix)
        increaseRef(submatrix);
    void *old = column->subMat;
    column->subMat = submatrix;
    releaseRefThread(old);
    if (!submatrix)
        return TRUE;
    // The text is the column's own copy. With a null submatrix the method has already returned, so
    // the old name stays and LC_GetSubMat can still search by it.
    if (char *name = SM_GetName(submatrix, FALSE)) {
        free(column->subMatName);
        column->subMatName = name;
    }
    // The root is found through the service, which may itself be found through the submatrix; a
    // loaded column may thus have a root now where it had none before.
    if (column->state & kLoaded) {
        if (AsamC *root = ivrel::lc_root(column)) {
            // A column the list holds already is not counted twice, nor is
            // room made for it again.
            if (!ivrel::ac_holds_column(root, column)) {
                AC_CheckLocalColumnMemory(root, column);
                AC_AddLoadedLocalColumn(root, column);
            }
            releaseRef(root);
        }
    }
    ivrel::lc_updatetimestamp(column);
    return TRUE;
}

// Just the lowest bit of the flag counts: 1 and 3 set the linked state, 0 and 2 clear it. Once it
// is cleared, the next LC_GetUnitId or LC_GetQuantityId runs LC_Link again.
extern "C" IVREL_API ivbool LC_SetLinked(LocalColumn *column, int32_t flag) noexcept
{
    LC_CHECK(column, FALSE);
    ivrel::lc_attach(column);
    if (flag & 1)
        column->state |= kLinked;
    else
        column->state &= ~kLinked;
    return TRUE;
}

// ---- cards -------------------------------------------------------------------------------------

extern "C" IVREL_API ivbool LC_SetCard(LocalColumn *column, const char *name, intptr_t word, ivbool owned) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "Local Column", "LC", FALSE);
    if (!name)
        return FALSE;
    // Lends the column's card fields to the card code shared with other kinds, which keeps the
    // collection, the list of owned blocks and its room in step.
    const ivrel::CardShelf shelf{column->cards, "cardObj", column->ownedCards, column->ownedCardCount,
                                 &column->ownedCardRoom};
    if (ivrel::set_card(shelf, name, word, owned != FALSE) != ivrel::CardSetting::kSet) {
        IVREL_EVENT();
        return FALSE;
    }
    // An owned word is a heap block that now belongs to the column and is freed in its teardown,
    // so the caller must not free it. Storing a word that is not owned later on does not take the
    // bit back.
    if (owned)
        column->state |= ivrel::lc::kOwnedCards;
    return TRUE;
}

// Zero is a possible word as well as the answer for a missing card, so a caller that stores zeros
// has to go by the AO_NO_CARD report. A word stored as owned is lent and stays the column's.
extern "C" IVREL_API intptr_t LC_GetCard(LocalColumn *column, const char *name) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "Local Column", "LC", 0);
    Variable *card = name ? ivrel::find_card(column->cards, name) : nullptr;
    if (!card) {
        IVREL_REPORT(AO_NO_CARD, name ? name : "");
        return 0;
    }
    intptr_t word = 0;
    if (!ivrel::card_word(card, &word)) {
        IVREL_EVENT();
        return 0;
    }
    return word;
}

namespace ivrel {

void lc_attach(LocalColumn *column) noexcept
{
    // Single-threaded, nothing is attached: the thread's id is not looked up.
    if (isMultithreaded())
        attach_unless_owner(column, column->owner);
}

// The way to the root runs through LC_GetService, so a column for which no service is found has no
// root either. Callers such as LC_Copy then leave the column out of the loaded list, and must
// release a root they do get.
AsamC *lc_root(LocalColumn *column) noexcept
{
    Service *service = LC_GetService(column);
    if (!service)
        return nullptr;
    AsamC *root = SRV_GetAsamC(service);
    releaseRef(service);
    return root;
}

void lc_drop_unit_values(LocalColumn *column) noexcept
{
    if (Sequence *converted = column->unitValues) {
        // The field is cleared before the release, so that nothing reached through the release can
        // find the old sequence in the column.
        column->unitValues = nullptr;
        releaseRef(converted);
    }
}

// Drops what was derived from the raw values and nothing else: the raw sequence, the loaded bit
// and the timestamp stay. It has to follow each change of the values, since readers take an
// expanded sequence that is present as it is.
void lc_values_changed(LocalColumn *column) noexcept
{
    lc_drop_unit_values(column);
    if (Sequence *expanded = column->expandedValues) {
        column->expandedValues = nullptr;
        releaseRef(expanded);
    }
}

// Attaches without the test for several threads that lc_attach makes first. The remembered
// submatrix name is kept, so a later LC_GetSubMat may look the submatrix up again.
bool lc_leave_submat(LocalColumn *column) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "Local column", "LC", false);
    ivrel::attach_unless_owner(column, column->owner);
    void *old = column->subMat;
    column->subMat = nullptr;
    // The submatrix may be the one being destroyed: released directly.
    releaseRef(old);
    return true;
}

}  // namespace ivrel

// ---- instances of the column --------------------------------------------------------------

namespace {

// The base element ids of AoQuantity and AoUnit, the same numbers that the setters above pass to
// write_quantity_reference.
constexpr int32_t kQuantityBase = 11;
constexpr int32_t kUnitBase = 13;

// Both halves have to be zero: {low 0, high 1} is the id 4294967296, not a missing one.
bool is_zero(T_LONGLONG id) noexcept { return id.low == 0 && id.high == 0; }

// The column lets go of the instance in the slot: the instance drops the
// column from its back-references and the column gives back its reference.
void drop_instance(LocalColumn *column, void *&slot) noexcept
{
    if (void *old = slot) {
        // Emptied first, so that the column no longer names the instance if one of the next calls
        // leads back to it. The back-reference goes before the column's own reference, which may
        // be the last one that keeps the instance alive.
        slot = nullptr;
        IE_RemoveReference(static_cast<InstElem *>(old), column);
        releaseRef(old);
    }
}

// The instance in the slot with a reference, the column registered among
// its back-references; the result of that registration.
ivbool hold_instance(LocalColumn *column, void *&slot, InstElem *instance) noexcept
{
    // The reference is taken before the slot is filled, so the slot does not name an instance the
    // column has no hold on. drop_instance undoes all of these steps; the two have to be changed
    // together.
    increaseRef(instance);
    slot = instance;
    return IE_AddReference(instance, column);
}

}  // namespace

// Exchanges the own instance, from which LC_GetService and LC_GetSubMat start when the column has
// no service or submatrix set. The instance already held is left alone, so it is not registered a
// second time, and null just lets go of the old one. A submatrix found earlier stays in its field.
extern "C" IVREL_API ivbool LC_SetVirtualInstElem(LocalColumn *column, InstElem *instance) noexcept
{
    IVREL_CHECK_KIND(LocalColumns, column, FALSE);
    if (instance)
        IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, "Instance element", "IE", FALSE);
    AttachObject(column);
    if (column->ownInstance == instance)
        return TRUE;
    drop_instance(column, column->ownInstance);
    return instance ? hold_instance(column, column->ownInstance, instance) : TRUE;
}

// Exchanges the measurement quantity and reads the column's quantity and unit ids from the new
// one, so the column counts as linked without LC_Link. Null drops the instance and the linked bit,
// but the ids keep their last values.
extern "C" IVREL_API ivbool LC_SetMeasurementQty(LocalColumn *column, InstElem *instance) noexcept
{
    IVREL_CHECK_KIND(LocalColumns, column, FALSE);
    if (instance)
        IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, "Instance element", "IE", FALSE);
    AttachObject(column);
    if (column->measurementQuantity == instance)
        return TRUE;
    drop_instance(column, column->measurementQuantity);
    if (!instance) {
        column->state &= ~kLinked;
        return TRUE;
    }
    hold_instance(column, column->measurementQuantity, instance);
    column->measurementQuantityId = IE_GetId(instance);
    column->unitId = ivrel::reference_id(instance, kUnitBase);
    column->quantityId = ivrel::reference_id(instance, kQuantityBase);
    // A measurement quantity that names no unit gets the one of its quantity. With a unit
    // reference of 0 and a quantity reference of 5, where quantity 5 refers to unit 9, the column
    // ends with quantityId 5 and unitId 9.
    if (is_zero(column->unitId) && !is_zero(column->quantityId)) {
        if (InstElem *quantity = ivrel::reference_target(instance, kQuantityBase)) {
            column->unitId = ivrel::reference_id(quantity, kUnitBase);
            releaseRef(quantity);
        }
    }
    column->state |= kLinked;
    return TRUE;
}

// Tries three ways in turn until one gives an instance: the father of the measurement quantity,
// the instance of the submatrix, and the father's father of the own instance. The result carries a
// reference for the caller; when all three fail the call leaves an event and returns null.
extern "C" IVREL_API InstElem *LC_GetMeaInstElem(LocalColumn *column) noexcept
{
    LC_CHECK(column, nullptr);
    InstElem *measurement = nullptr;
    if (column->measurementQuantity)
        measurement = IE_GetFather(static_cast<InstElem *>(column->measurementQuantity));
    if (!measurement && column->subMat)
        measurement = SM_GetInstElem(column->subMat);
    if (!measurement && column->ownInstance) {
        if (InstElem *submatrix = IE_GetFather(static_cast<InstElem *>(column->ownInstance))) {
            // Two steps up: the own instance lies below a submatrix instance, and that one below
            // the measurement. The one in the middle is needed just for the second step.
            measurement = IE_GetFather(submatrix);
            releaseRef(submatrix);
        }
    }
    if (!measurement)
        IVREL_EVENT();
    return measurement;
}

// ---- unit name --------------------------------------------------------------------------------

extern "C" IVREL_API char *LC_GetUnitName(LocalColumn *column) noexcept
{
    // The caller gets a text of its own to free. An empty text means that no unit is known: no
    // ids, no measurement quantity, or no unit instance with a name. Null means failure: the link,
    // the attribute lookup or the copy did not succeed.
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "local column", "LC", nullptr);
    ivrel::lc_attach(column);
    if (!(column->state & kLinked) && !LC_Link(column))
        return nullptr;
    auto *quantity = static_cast<InstElem *>(column->measurementQuantity);
    if ((is_zero(column->unitId) && is_zero(column->quantityId)) || !quantity)
        return strclone("");
    // Both ids are read anew from the measurement quantity, whose attributes decide here; what the
    // fields held before is overwritten.
    column->quantityId = ivrel::reference_id(quantity, kQuantityBase);
    column->unitId = ivrel::reference_id(quantity, kUnitBase);
    // The unit comes from the measurement quantity's own unit reference when
    // it names one, else from the unit reference of its quantity.
    InstElem *holder = quantity;
    // The quantity belongs to the column, while reference_target returns an instance with a
    // reference. Taking one here lets the same release serve both cases.
    increaseRef(holder);
    if (is_zero(column->unitId)) {
        releaseRef(holder);
        // With no unit of its own, the quantity's instance takes over as holder. If the quantity
        // id is 0 as well, or its target is not found, the answer is the empty text.
        holder = is_zero(column->quantityId) ? nullptr : ivrel::reference_target(quantity, kQuantityBase);
        if (!holder)
            return strclone("");
    }
    InstAttr *reference = IE_GetAttrByRefToElemByBeId(holder, kUnitBase);
    releaseRef(holder);
    if (!reference)
        return nullptr;
    InstElem *unit = IA_GetTargetInstElem(reference);
    releaseRef(reference);
    const char *name = unit ? IE_GetName(unit) : nullptr;
    // Copied while the unit is still held, because the name is lent by the unit instance and may
    // end with it.
    char *copy = strclone(name ? name : "");
    releaseRef(unit);
    if (!copy)
        IVREL_EVENT();
    return copy;
}
