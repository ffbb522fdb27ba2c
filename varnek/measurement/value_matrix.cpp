// ValueMatrix: the measurement values of one submatrix, or of all
// submatrices of a measurement, as one table.  Here its life, the fill from
// one submatrix and from several (merged on their independent column), the
// row count and the header operations.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal/application_element.h"
#include "internal/instance_element.h"
#include "internal/measurement.h"
#include "internal/name_values.h"
#include "ivrel_appl_elem.h"
#include "ivrel_base_model.h"
#include "ivrel_datatypes.h"
#include "ivrel_env_paths.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "varnek_application_structure.h"
#include "varnek_instance_element.h"

namespace {

using varnek::traced;
using varnek::ValueMatrices;

// Ties a measurement or submatrix instance to an array of entries, one for each submatrix, that
// say which point of the submatrix each matrix row shows. ValueMatrix_Create checks the source and
// takes references on it and its environment; one of the two fills then builds new entries aside
// and swaps them in only when complete, so a failed fill leaves the old contents. Teardown
// releases all of it while the environment is still held and attached. The helpers for environment
// and structure return references the caller must release.
constexpr ivrel::KindOps kValueMatrixOps{.type = OBJ_API_VALUEMATRIX};
IVREL_REGISTER_KIND(kValueMatrixOps)

inline constexpr int32_t kMeasurement = 3;
inline constexpr int32_t kSubmatrix = 38;

uint32_t flags_of(ValueMatrix *matrix) noexcept
{
    // The acquire load pairs with the acq_rel fetch_or by which teardown sets the deleting bit.
    return std::atomic_ref<uint32_t>(matrix->flags).load(std::memory_order_acquire);
}

// Drops the submatrix references and row maps, then the array. `unload` also unloads each
// submatrix's data first: teardown asks for it, the fills do not, since the same submatrices may
// be in the new entries. An identity entry has a null map, which free accepts.
void free_entries(ValueMatrixEntry *entries, int32_t count, bool unload) noexcept
{
    if (!entries)
        return;
    for (int32_t s = 0; s < count; ++s) {
        if (SubMat *submatrix = entries[s].submatrix) {
            if (unload)
                SM_UnLoad(submatrix);
            releaseRef(submatrix);
        }
        std::free(entries[s].rowMap);
    }
    std::free(entries);
}

// Twenty entries a line, as the trace of the merge writes them.
void trace_map(int32_t index, const int32_t *map, int32_t rows) noexcept
{
    IVREL_Debug("\nThe indices of column %d: \n", 0, static_cast<int>(index));
    // Breaks the line after r = 19, 39 and so on; the newline after the loop ends a line left
    // partly filled.
    for (int32_t r = 0; r < rows; ++r)
        IVREL_Debug(r % 20 == 19 ? "%d\n" : "%d ", 0, static_cast<int>(map[r]));
    IVREL_Debug("\n", 0);
}

// Reads `texts` for dates and `values` for the numeric types, just as copy_column filled them.
// Other types print only the heading.
void trace_values(int32_t index, int32_t dataType, const varnek::MergeInput &input) noexcept
{
    IVREL_Debug("The values of column %d:", 0, static_cast<int>(index));
    for (int32_t i = 0; i < input.count; ++i) {
        const char *end = i % 20 == 19 ? "\n" : " ";
        switch (dataType) {
        case DT_SHORT: IVREL_Debug("%d%s", 0, static_cast<const int16_t *>(input.values)[i], end); break;
        case DT_LONG:
            IVREL_Debug("%d%s", 0, static_cast<int>(static_cast<const int32_t *>(input.values)[i]), end);
            break;
        case DT_FLOAT:
            IVREL_Debug("%g%s", 0, static_cast<double>(static_cast<const float *>(input.values)[i]), end);
            break;
        case DT_DOUBLE: IVREL_Debug("%g%s", 0, static_cast<const double *>(input.values)[i], end); break;
        case DT_DATE: IVREL_Debug("%s%s", 0, input.texts[i] ? input.texts[i] : "", end); break;
        default: break;
        }
    }
    IVREL_Debug("\n", 0);
}

// The independent values of one submatrix, copied out of its column (the
// memory budget may unload a column while the next one loads).
struct Copied {
    // At most one of the two pointers is set: `texts` for DT_DATE, `values` for the fixed-size
    // types. Both stay null for an empty column.
    void *values = nullptr;
    StringList *texts = nullptr;
    int32_t count = 0;
};

// The name of a submatrix for a report ("" for a nameless one).
const char *submatrix_name(SubMat *submatrix) noexcept
{
    const char *name = SM_GetName(submatrix, TRUE);
    return name ? name : "";
}

// The byte size of one value of a type the merge compares in place.
int32_t merge_size(int32_t dataType) noexcept
{
    switch (dataType) {
    case DT_SHORT: return 2;
    case DT_LONG:
    case DT_FLOAT: return 4;
    case DT_DOUBLE: return 8;
    // Zero means no fixed size. DT_DATE ends up here as well, but copy_column handles dates before
    // it asks for a size.
    default: return 0;
    }
}

uint32_t type_of(const void *object) noexcept { return static_cast<const ObjectHeader *>(object)->ObjType; }

// Copies the values of the column: at most `points` (the submatrix's), and
// never more than the column holds.  False after the report.
bool copy_column(LocalColumn *column, int32_t dataType, int32_t points, Copied &out) noexcept
{
    ValueStruct *values = LC_GetValueStruct(column);
    if (!values) {
        VARNEK_EVENT();
        return false;
    }
    // With 120 values and 100 points n is 100; with 80 values it is 80. A negative count or point
    // number becomes 0 below, before n is used as a size.
    int32_t n = values->count < points ? values->count : points;
    if (n < 0)
        n = 0;
    bool ok = true;
    // Missing values are an error only if some are expected; an empty column passes with count 0.
    if (n > 0 && !values->values) {
        VARNEK_REPORT(AO_NO_VALUE, LC_GetName(column, TRUE));
        ok = false;
    } else if (n > 0 && dataType == DT_DATE) {
        // Date values lie behind one another as strings in one block, so they are split into a
        // list of n strings instead of being copied by size.
        if (!(out.texts = StringSequenceCount2StringList(static_cast<const char *>(values->values), n))) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            ok = false;
        }
    } else if (n > 0) {
        const int32_t size = merge_size(dataType);
        if (size == 0) {
            n = 0;  // a type the merge refuses, which the merge reports
        } else if (!(out.values = std::malloc(static_cast<size_t>(n) * static_cast<size_t>(size)))) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            ok = false;
        } else {
            std::memcpy(out.values, values->values, static_cast<size_t>(n) * static_cast<size_t>(size));
        }
    }
    // Frees only the describing struct, not the value buffer it points to.
    std::free(values);
    out.count = ok ? n : 0;
    return ok;
}

}  // namespace

// A count of zero or below gets the library's empty list. The result can be null, so callers must
// test it.
ObjectList *varnek::object_list_of(int32_t count) noexcept
{
    return count > 0 ? ObjectListCreate(count) : varnek::empty_object_list();
}

// ---- the environment and structure of a matrix ------------------------------------------

Environment *varnek::matrix_environment(ValueMatrix *matrix) noexcept
{
    // The environment kept since creation wins; otherwise it is found through the source's kernel
    // instance. Both ways return a reference that the caller releases, and null means neither way
    // worked.
    if (matrix->environment) {
        increaseRef(matrix->environment);
        return matrix->environment;
    }
    if (!matrix->source || !matrix->source->instance)
        return nullptr;
    ApplElem *element = IE_GetApplElem(matrix->source->instance);
    if (!element)
        return nullptr;
    Environment *environment = AE_GetEnvironment(element);
    releaseRef(element);
    return environment;
}

// Scope guard: attaches the local-column elements for its lifetime and holds the environment so
// that the destructor can detach them. Without an environment both ends do nothing.
varnek::MatrixAttach::MatrixAttach(ValueMatrix *matrix) noexcept : environment_(matrix_environment(matrix))
{
    if (environment_)
        ENV_AttachLocalColumnApplElems(environment_, nullptr);
}

varnek::MatrixAttach::~MatrixAttach() noexcept
{
    if (environment_) {
        // Detached while the reference still holds the environment; the release after it may be
        // the last.
        ENV_DetachLocalColumnApplElems(environment_, nullptr);
        releaseRef(environment_);
    }
}

// Returns the structure of the source's application element with a reference for the caller, or
// null after an event when a part of that chain is missing.
ApplicationStructure *varnek::matrix_structure(ValueMatrix *matrix) noexcept
{
    ApplicationStructure *structure = nullptr;
    if (matrix->source && matrix->source->element && (structure = matrix->source->element->structure))
        ApplicationStructure_IncreaseRef(structure);
    else
        VARNEK_EVENT();
    return structure;
}

// ---- the kind ------------------------------------------------------------------------------

void varnek::ValueMatrixKind::teardown(ValueMatrix *matrix) noexcept
{
    // The tear-down's own calls are never refused as closed.
    varnek::QuietClosed quiet;
    // Set before anything is released, so that a ValueMatrix_Delete of this matrix coming back
    // from below returns at once.
    std::atomic_ref<uint32_t>(matrix->flags).fetch_or(kMatrixDeleting, std::memory_order_acq_rel);
    // The columns go first, while source, entries and buffers are still in place. The field is
    // cleared before the delete so that no call from there finds a collection half gone.
    if (Collection *columns = matrix->columns) {
        matrix->columns = nullptr;
        COL_Delete(columns);
    }
    // Must be fetched before the source and the matrix's own environment are dropped, as these are
    // the two ways to find it. The extra reference keeps it alive until the detach at the end.
    Environment *environment = matrix_environment(matrix);
    if (environment)
        ENV_AttachLocalColumnApplElems(environment, nullptr);
    if (InstanceElement *source = matrix->source) {
        matrix->source = nullptr;
        releaseRefThread(source);
    }
    if (Environment *own = matrix->environment) {
        matrix->environment = nullptr;
        releaseRef(own);
    }
    // The only call that unloads the submatrix data; it runs while the local-column elements are
    // still attached.
    free_entries(matrix->entries, matrix->submatrixCount, true);
    matrix->entries = nullptr;
    matrix->submatrixCount = 0;
    for (int32_t b = 0; b < matrix->bufferCount; ++b)
        std::free(matrix->buffers[b].bytes);
    std::free(matrix->buffers);
    matrix->buffers = nullptr;
    matrix->bufferCount = 0;
    if (environment) {
        ENV_DetachLocalColumnApplElems(environment, nullptr);
        releaseRef(environment);
    }
}

// ---- the fills ------------------------------------------------------------------------------

bool ValueMatrix_FillFromAoSubMat(ValueMatrix *matrix, SubMat *submatrix) noexcept
{
    VARNEK_CHECK(ValueMatrices, matrix, false);
    // Zeroed memory: the row map stays null, and identityRows stays 0 if the submatrix has no
    // points.
    auto *entries = static_cast<ValueMatrixEntry *>(std::calloc(1, sizeof(ValueMatrixEntry)));
    if (!entries) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    // Row r is point r of the submatrix: the identity, which needs no map.
    const int32_t rows = SM_GetMaxNumberOfPoints(submatrix);
    if (rows > 0)
        entries->identityRows = rows;
    // The new reference is taken before the old entries are freed. If the matrix already held this
    // same submatrix, freeing first could drop its last reference.
    SM_IncreaseRef(submatrix);
    entries->submatrix = submatrix;
    free_entries(matrix->entries, matrix->submatrixCount, false);
    matrix->entries = entries;
    matrix->submatrixCount = 1;
    matrix->rowCount = rows > 0 ? rows : 0;
    matrix->columnCount = SM_GetCount(submatrix);
    return true;
}

// Copies the independent column of each submatrix, merges the copies into common rows with one row
// map for each submatrix, and installs the entries. Everything is collected in local arrays and
// freed at one place at the end, whichever step failed.
bool ValueMatrix_FillFromAoSubMatList(ValueMatrix *matrix, ObjectList *submatrices, InstElem *quantity) noexcept
{
    VARNEK_CHECK(ValueMatrices, matrix, false);
    const int32_t count = ObjectListGetCount(submatrices);
    // Tested before the quantity: a measurement without submatrices arrives with a null quantity
    // too, and should be reported as having no submatrix.
    if (count < 1) {
        char *name = matrix->source ? InstanceElement_GetName(matrix->source) : nullptr;
        char text[160];
        if (name)
            std::snprintf(text, sizeof text, "Measurement: %s", name);
        else
            std::snprintf(text, sizeof text, "Measurement without name");
        // The name is an allocated string owned by this function.
        std::free(name);
        VARNEK_REPORT(AO_NO_SUBMAT, text);
        return false;
    }
    // Borrowed from the quantity, which must therefore live through the loop. Each submatrix is
    // searched for a column of exactly this name.
    const char *columnName = quantity ? IE_GetName(quantity) : nullptr;
    if (!columnName) {
        VARNEK_EVENT();
        return false;
    }
    // All arrays are zeroed, so the cleanup can run over each slot, including those no step has
    // reached.
    auto *copies = static_cast<Copied *>(std::calloc(static_cast<size_t>(count), sizeof(Copied)));
    auto *inputs =
        static_cast<varnek::MergeInput *>(std::calloc(static_cast<size_t>(count), sizeof(varnek::MergeInput)));
    auto *maps = static_cast<int32_t **>(std::calloc(static_cast<size_t>(count), sizeof(int32_t *)));
    auto *entries = static_cast<ValueMatrixEntry *>(std::calloc(static_cast<size_t>(count), sizeof(ValueMatrixEntry)));
    bool ok = copies && inputs && maps && entries;
    if (!ok)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    int32_t mergeType = DT_UNKNOWN;
    // Every submatrix is visited, so that each fault is reported.
    for (int32_t s = 0; ok && s < count; ++s) {
        auto *submatrix = static_cast<SubMat *>(submatrices->objects[s]);
        const int32_t points = SM_GetMaxNumberOfPoints(submatrix);
        LocalColumn *column = SM_GetColumnByName(submatrix, columnName, STRCMP_EXACT, TRUE);
        if (!column) {
            char text[256];
            std::snprintf(text, sizeof text, "Independent column %s of submatrix %s", columnName,
                          submatrix_name(submatrix));
            VARNEK_REPORT(AO_NOT_FOUND, text);
            ok = false;
            continue;
        }
        const int32_t type = LC_GetDataType(column);
        // The first submatrix sets the type and the others must have the same one; nothing is
        // converted. DT_LONG in the first and DT_DOUBLE in the second is a mismatch.
        if (s == 0)
            mergeType = type;
        if (type != mergeType) {
            VARNEK_REPORT(AOP_DT_MISMATCH, "independent columns");
            // A submatrix without points is not copied. Its zeroed slot enters the merge with
            // count 0.
            ok = false;
        } else if (points > 0 && !copy_column(column, mergeType, points, copies[s])) {
            VARNEK_EVENT();
            ok = false;
        }
        // The values needed from it are in the copy by now.
        releaseRef(column);
    }
    int32_t rows = 0;
    if (ok) {
        for (int32_t s = 0; s < count; ++s) {
            // The inputs only borrow the pointers, so the copies must stay until both the merge
            // and the trace are done.
            inputs[s].values = copies[s].values;
            inputs[s].texts = copies[s].texts ? copies[s].texts->stream : nullptr;
            inputs[s].count = copies[s].count;
        }
        // On success each maps[s] has one index for each merged row, and `rows` is the common row
        // count.
        ok = varnek::merge_rows(mergeType, inputs, count, maps, rows);
    }
    if (ok && traced(11))
        for (int32_t s = 0; s < count; ++s) {
            trace_values(s, mergeType, inputs[s]);
            trace_map(s, maps[s], rows);
        }
    if (ok) {
        for (int32_t s = 0; s < count; ++s) {
            auto *submatrix = static_cast<SubMat *>(submatrices->objects[s]);
            SM_IncreaseRef(submatrix);
            entries[s].submatrix = submatrix;
            // The map now belongs to the entry and is freed with it by free_entries. For that
            // reason single maps are freed below only on failure, while the array of pointers is
            // freed in both cases.
            entries[s].rowMap = maps[s];
        }
        // Comes after the loop has raised the new references, so a submatrix present in both the
        // old and the new entries survives.
        free_entries(matrix->entries, matrix->submatrixCount, false);
        matrix->entries = entries;
        matrix->submatrixCount = count;
        matrix->rowCount = rows;
        // Ownership has passed to the matrix; nulling the local pointer turns the free below into
        // a no-op. On failure that free removes the unused array, which holds no references yet.
        entries = nullptr;
    } else if (maps) {
        // A failed merge may have made some of the maps; the slots it did not reach are still
        // null.
        for (int32_t s = 0; s < count; ++s)
            std::free(maps[s]);
    }
    if (copies)
        for (int32_t s = 0; s < count; ++s) {
            std::free(copies[s].values);
            StringListDelete(copies[s].texts);
        }
    std::free(entries);
    std::free(maps);
    std::free(inputs);
    std::free(copies);
    return ok;
}

extern "C" {

// Accepts only an instance of base element 3 or 38, and returns a matrix without entries that one
// of the fills must complete.
VARNEK_API ValueMatrix *ValueMatrix_Create(InstanceElement *source) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ValueMatrix_Create", varnek::print_as<InstanceElement_Print>, source);
    ValueMatrix *matrix = ValueMatrices::create();
    if (!matrix) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        varnek::trace_return_object("ValueMatrix_Create", varnek::print_as<ValueMatrix_Print>, nullptr);
        return nullptr;
    }
    InstElem *kernel = source ? InstanceElement_GetAoInstElem(source) : nullptr;
    ApplElem *element = kernel ? IE_GetApplElem(kernel) : nullptr;
    if (element) {
        matrix->sourceBaseId = AE_GetBeId(element);
        if (matrix->sourceBaseId == kMeasurement || matrix->sourceBaseId == kSubmatrix) {
            // This reference and the environment's below are held for the life of the matrix and
            // given back by its teardown.
            InstanceElement_IncreaseRef(source);
            matrix->source = source;
            if (IE_IsUpdating(kernel))
                IE_ClearSubMat(kernel);
            matrix->environment = AE_GetEnvironment(element);
        } else {
            char *base = AE_GetBaseElemName(element, FALSE);
            char text[160];
            std::snprintf(text, sizeof text, "Expected AoMeasurement or AoSubMatrix, input is %s", base ? base : "");
            std::free(base);
            VARNEK_REPORT(AO_INVALID_BASETYPE, text);
        }
        releaseRef(element);
    }
    if (kernel)
        releaseRef(kernel);
    // The source is set only after all checks, so this one test covers a null argument, a missing
    // kernel instance or element, and a wrong base element.
    if (!matrix->source) {
        VARNEK_EVENT();
        ValueMatrices::destroy(matrix);
        matrix = nullptr;
    }
    varnek::trace_return_object("ValueMatrix_Create", varnek::print_as<ValueMatrix_Print>, matrix);
    return matrix;
}

VARNEK_API int32_t ValueMatrix_GetRowCount(ValueMatrix *matrix) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ValueMatrix_GetRowCount", varnek::print_as<ValueMatrix_Print>, matrix);
    // A failed check returns -1, which cannot be mistaken for the 0 of a matrix without rows.
    VARNEK_CHECK(ValueMatrices, matrix, -1);
    const int32_t rows = matrix->rowCount;
    varnek::trace_return("ValueMatrix_GetRowCount", rows);
    return rows;
}

VARNEK_API ivbool ValueMatrix_Delete(ValueMatrix *matrix) noexcept
{
    // The type is tested before the flags are read, as another object need not have them there. A
    // matrix already being torn down counts as deleted, without a second release; a null pointer
    // goes on to the check further down.
    if (matrix && type_of(matrix) == OBJ_API_VALUEMATRIX && (flags_of(matrix) & kMatrixDeleting))
        return TRUE;
    if (matrix && type_of(matrix) != OBJ_API_VALUEMATRIX) {
        char text[96];
        std::snprintf(text, sizeof text, "expected: ValueMatrix, input: %d adres %p", static_cast<int>(type_of(matrix)),
                      static_cast<void *>(matrix));
        VARNEK_REPORT(AO_WRONG_OBJECT, text);
        return FALSE;
    }
    IVREL_CHECK_KIND(ValueMatrices, matrix, FALSE);
    return ValueMatrices::release(matrix);
}

// Same release with an ApiCall and traces around it; the trace uses the plain name
// ValueMatrix_Delete.
VARNEK_API ivbool ValueMatrix_Delete_E(ValueMatrix *matrix) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ValueMatrix_Delete", varnek::print_as<ValueMatrix_Print>, matrix);
    const ivbool result = ValueMatrix_Delete(matrix);
    varnek::trace_return("ValueMatrix_Delete", result);
    return result;
}

VARNEK_API ivbool ValueMatrix_Destroy(ValueMatrix *matrix) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ValueMatrix_Destroy", varnek::print_as<ValueMatrix_Print>, matrix);
    IVREL_CHECK_KIND(ValueMatrices, matrix, FALSE);  // a release: never refused
    varnek::trace_return("ValueMatrix_Destroy", TRUE);
    return TRUE;
}

VARNEK_API ivbool ValueMatrix_IncreaseRef(ValueMatrix *matrix) noexcept
{
    VARNEK_CHECK(ValueMatrices, matrix, FALSE);
    ValueMatrices::increase(matrix);
    return TRUE;
}

VARNEK_API ivbool ValueMatrix_Print(ValueMatrix *matrix) noexcept
{
    if (!varnek::print_check_object(matrix, OBJ_API_VALUEMATRIX, "ValueMatrix", "No object expect ValueMatrix.\n",
                                    false))
        return FALSE;
    IVREL_Debug("Value Matrix (%p)\n", 0, static_cast<void *>(matrix));
    return TRUE;
}

// Shares the source by reference. The environment is not carried over, so matrix_environment has
// to find it through the source instance.
VARNEK_API ValueMatrix *ValueMatrix_Copy(ValueMatrix *matrix) noexcept
{
    VARNEK_CHECK(ValueMatrices, matrix, nullptr);
    ValueMatrix *copy = ValueMatrices::create();
    if (!copy) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    if (matrix->source) {
        InstanceElement_IncreaseRef(matrix->source);
        copy->source = matrix->source;
    }
    copy->sourceBaseId = matrix->sourceBaseId;
    if (matrix->submatrixCount > 0) {
        // The entries are not copied: the copy has neither rows nor
        // submatrices, so that no reader walks entries that are not there.
        VARNEK_REPORT(AO_NOT_IMPLEMENTED, "Copy the index and the submatrix");
    } else {
        // Reached only if there are no submatrices, so the row count does not promise rows that
        // lack entries behind them.
        copy->rowCount = matrix->rowCount;
    }
    return copy;
}

}  // extern "C"
