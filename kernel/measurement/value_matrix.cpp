// Value matrices: named N-dimensional arrays of variables, kept as a tree of
// collections whose leaves are the cells.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "objects/kind.h"
#include "objects/kind_ops.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "measurement/value_matrix.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_object.h"
#include "ivrel_string.h"
#include "ivrel_trace.h"
#include "ivrel_value_matrix.h"
#include "ivrel_variable.h"

namespace {

constexpr const char *kMissing = "ValMat";
constexpr const char *kRootName = "valueMatrix";
constexpr uint32_t kReadOnly = 0x1;
constexpr uint32_t kTemporary = 0x2;
constexpr int32_t kMaxDimensions = VM_MAX_DIMENSIONS;
constexpr int64_t kMaxCells = INT32_MAX;
// Room for the longest cell name: ten digits and ", " per dimension.
constexpr size_t kNameRoom = static_cast<size_t>(kMaxDimensions) * 12 + 1;

struct ValMatKind {
    using Record = ValMat;
    using Operations = ivrel::Operations<VM_Copy, VM_Delete, VM_Print, VM_IncreaseRef>;
    static constexpr uint32_t type = OBJ_VALMAT;
    static constexpr const char *shortWord = "VM";
    static constexpr const char *missing = kMissing;

    static void teardown(ValMat *matrix) noexcept
    {
        matrix->deleting = 1;
        if (matrix->name && !releaseRef(matrix->name))
            IVREL_EVENT();
        matrix->name = nullptr;
        // The root gives back every cell, and each cell its value.
        if (matrix->root && !releaseRef(matrix->root))
            IVREL_EVENT();
        matrix->root = nullptr;
        std::free(matrix->dimensions);
        matrix->dimensions = nullptr;
    }
};
using ValMats = ivrel::Kind<ValMatKind>;

// The name's text; nullptr for a nameless matrix.
const char *name_text(const ValMat *matrix) noexcept
{
    return matrix->name ? static_cast<const char *>(GEN_GetValue(matrix->name)) : nullptr;
}

constexpr ivrel::KindOps kValMatOps{
    .type = OBJ_VALMAT,
    .name = [](void *matrix) noexcept -> const char * { return name_text(static_cast<ValMat *>(matrix)); },
};

// AO_OUT_OF_RANGE with "index <value> max <limit>".
void report_index(long value, long limit, int32_t line) noexcept
{
    char text[64];
    std::snprintf(text, sizeof text, "index %ld max %ld", value, limit);
    ivrel::report(AO_OUT_OF_RANGE, __FILE__, line, text);
}

// The index check: the vector has the matrix's dimension count and each
// index lies within its dimension (every offender reported), and the
// matrix has its cell structure.
bool vm_checkobject(const ValMat *matrix, const int32_t *index) noexcept
{
    const int32_t *dims = matrix->dimensions;
    if (!index || !dims) {
        IVREL_REPORT(AO_OUT_OF_RANGE, "no index or dimension");
        return false;
    }
    const int32_t n = dims[0];
    if (index[0] != n) {
        report_index(index[0], n, __LINE__);
        return false;
    }
    bool inside = true;
    for (int32_t k = 1; k <= n; ++k) {
        if (index[k] < 0 || index[k] >= dims[k]) {
            report_index(index[k], dims[k], __LINE__);
            inside = false;
        }
    }
    if (!inside)
        return false;
    if (!matrix->root) {
        IVREL_REPORT(AO_NO_MATRIX, name_text(matrix));
        return false;
    }
    return true;
}

// The cell at a checked index, lent without a reference: one collection
// level per index, each step taking the element at that position.  None,
// after a report, when the structure holds no such cell (a build that
// failed part way).
Variable *vm_searchelem(const ValMat *matrix, const int32_t *index) noexcept
{
    const int32_t n = index[0];
    void *level = matrix->root;
    for (int32_t k = 1; k <= n; ++k) {
        auto *collection = static_cast<Collection *>(level);
        void *element = COL_MoveAbsolute(collection, index[k]);
        if (!element) {
            report_index(index[k], COL_GetCount(collection), __LINE__);
            return nullptr;
        }
        // The collection keeps its own reference while the matrix lives.
        releaseRef(element);
        const uint32_t expected = k < n ? OBJ_COLLECTION : OBJ_VARIABLE;
        if (getObjType(element) != expected) {
            ivrel::report_wrong_object(element, k < n ? "Collection" : "Variable",
                                       k < n ? "expected: COL, input: %d" : "expected: VAR, input: %d", __FILE__,
                                       __LINE__);
            return nullptr;
        }
        level = element;
    }
    return static_cast<Variable *>(level);
}

// Appends the object with a reference and gives back the builder's own.
bool append_made(Collection *parent, void *made) noexcept
{
    const bool appended = COL_AppendObject(parent, made, TRUE);
    releaseRef(made);
    return appended;
}

// Fills parent with the cells of the dimensions dims[0 .. remaining - 1],
// in index order: variables named prefix + index for the last dimension,
// else collections named prefix + index + ", " holding the rest.  The
// prefix is name[0 .. length); each level writes its part after it, so a
// name costs its own length.  False at the first cell or collection that
// cannot be made or stored, and for a dimension of 0 or less (reported as
// AO_OUT_OF_RANGE "Dimension <k>: <dk>", k counted from the first of all n).
bool vm_setdimension(Collection *parent, const int32_t *dims, int32_t n, int32_t remaining, char *name,
                     size_t length) noexcept
{
    const int32_t size = dims[0];
    if (size <= 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Dimension %ld: %ld", static_cast<long>(n - remaining + 1),
                      static_cast<long>(size));
        IVREL_REPORT(AO_OUT_OF_RANGE, text);
        return false;
    }
    // One growth of the slots to their final count.
    COL_SetBlocksize(parent, size);
    for (int32_t i = 0; i < size; ++i) {
        char *end = std::to_chars(name + length, name + kNameRoom - 1, i).ptr;
        if (remaining == 1) {
            *end = '\0';
            Variable *cell = VAR_Create(name);
            if (!cell || !append_made(parent, cell))
                return false;
            continue;
        }
        *end++ = ',';
        *end++ = ' ';
        *end = '\0';
        Collection *child = COL_Create(name);
        if (!child || !append_made(parent, child))
            return false;
        if (!vm_setdimension(child, dims + 1, n, remaining - 1, name, static_cast<size_t>(end - name)))
            return false;
    }
    return true;
}

// A copy of the level's elements into `to`: collections copied level by
// level under their names, cells by their copy operation (a variable copies
// its value by the value's copy operation).  False at the first element
// that cannot be copied or stored.
bool copy_level(Collection *from, Collection *to) noexcept
{
    const int32_t count = COL_GetCount(from);
    COL_SetBlocksize(to, count);
    for (int32_t i = 0; i < count; ++i) {
        void *element = COL_MoveAbsolute(from, i);
        if (!element) {
            IVREL_REPORT(AO_NO_OBJECT, "Variable");
            return false;
        }
        bool copied = false;
        if (getObjType(element) == OBJ_COLLECTION) {
            auto *level = static_cast<Collection *>(element);
            Collection *made = COL_Create(COL_GetName(level, TRUE));
            copied = made && append_made(to, made) && copy_level(level, made);
        } else if (ObjCopyFunc copy = static_cast<ObjectHeader *>(element)->copy) {
            void *made = copy(element);
            copied = made && append_made(to, made);
        } else {
            IVREL_REPORT(AO_NO_COPY_FUNCTION, kMissing);
        }
        releaseRef(element);
        if (!copied)
            return false;
    }
    return true;
}

// The cell at the index, lent without a reference: nullptr after the
// report of a failed index check or of a missing cell, and AO_EVENT.
Variable *cell_at(const ValMat *matrix, const int32_t *index) noexcept
{
    Variable *cell = vm_checkobject(matrix, index) ? vm_searchelem(matrix, index) : nullptr;
    if (!cell)
        IVREL_EVENT();
    return cell;
}

// The cell's value as a Generic, lent without a reference: nullptr after
// the report of a failed index check, of an empty cell or of another kind.
Generic *generic_at(const ValMat *matrix, const int32_t *index) noexcept
{
    Variable *cell = cell_at(matrix, index);
    if (!cell)
        return nullptr;
    void *value = VAR_GetValue(cell, TRUE);
    const bool generic = ivrel::check_object(value, OBJ_GENERIC, "Generic", "expected: GEN (return object), input: %d",
                                             __FILE__, __LINE__);
    // The cell keeps its own reference.
    releaseRef(value);
    return generic ? static_cast<Generic *>(value) : nullptr;
}

void set_bit(ValMat *matrix, uint32_t bit, ivbool flag) noexcept
{
    if (flag & 1)
        matrix->flags |= bit;
    else
        matrix->flags &= ~bit;
}

}  // namespace

IVREL_REGISTER_KIND(kValMatOps)

ObjectList *ivrel::vm_line_cells(ValMat *matrix, const int32_t *index) noexcept
{
    IVREL_CHECK_KIND(ValMats, matrix, nullptr);
    const int32_t *dims = matrix->dimensions;
    const int32_t n = dims && index ? dims[0] : 0;
    if (n < 1 || index[0] != n) {
        vm_checkobject(matrix, index);
        IVREL_EVENT();
        return nullptr;
    }
    // The first cell of the line stands for all of it.
    int32_t first[kMaxDimensions + 1];
    if (n > kMaxDimensions) {
        IVREL_EVENT();
        return nullptr;
    }
    for (int32_t k = 0; k < n; ++k)
        first[k] = index[k];
    first[n] = 0;
    if (!vm_checkobject(matrix, first)) {
        IVREL_EVENT();
        return nullptr;
    }
    if (matrix->flags & kReadOnly) {
        IVREL_REPORT(AO_IS_READONLY, name_text(matrix));
        return nullptr;
    }
    // The line's collection: the level above the cells.
    void *level = matrix->root;
    for (int32_t k = 1; k < n; ++k) {
        void *element = COL_MoveAbsolute(static_cast<Collection *>(level), first[k]);
        if (!element || getObjType(element) != OBJ_COLLECTION) {
            releaseRef(element);
            IVREL_EVENT();
            return nullptr;
        }
        // The matrix keeps its own reference while it lives.
        releaseRef(element);
        level = element;
    }
    ObjectList *cells = COL_GetObjectList(static_cast<Collection *>(level), 0, 0);
    if (!cells) {
        IVREL_EVENT();
        return nullptr;
    }
    for (int32_t p = 0; p < cells->count; ++p) {
        if (!cells->objects[p] || getObjType(cells->objects[p]) != OBJ_VARIABLE) {
            ObjectListDelete(cells);
            IVREL_EVENT();
            return nullptr;
        }
    }
    return cells;
}

extern "C" IVREL_API ValMat *VM_Create(const char *name, const int32_t *dims) noexcept
{
    ValMat *matrix = ValMats::create();
    if (!matrix) {
        IVREL_REPORT(AO_NO_MEMORY, kMissing);
        IVREL_EVENT();
        return nullptr;
    }
    bool made = (matrix->root = COL_Create(kRootName)) != nullptr;
    if (made && name)
        made = (matrix->name = GEN_Create(DT_STRING, name, "%s = ")) != nullptr;
    if (made && dims)
        made = VM_SetDimension(matrix, dims);
    if (!made) {
        IVREL_EVENT();
        ValMats::destroy(matrix);
        return nullptr;
    }
    return matrix;
}

extern "C" IVREL_API ValMat *VM_Copy(ValMat *matrix) noexcept
{
    IVREL_CHECK_KIND(ValMats, matrix, nullptr);
    ValMat *copy = ValMats::create();
    if (!copy) {
        IVREL_REPORT(AO_NO_MEMORY, kMissing);
        IVREL_EVENT();
        return nullptr;
    }
    copy->flags = matrix->flags & (kReadOnly | kTemporary);
    bool made = !matrix->name || (copy->name = GEN_Copy(matrix->name));
    if (made && matrix->dimensions) {
        const size_t bytes = (static_cast<size_t>(matrix->dimensions[0]) + 1) * sizeof(int32_t);
        copy->dimensions = static_cast<int32_t *>(std::malloc(bytes));
        if (copy->dimensions)
            std::memcpy(copy->dimensions, matrix->dimensions, bytes);
        else
            IVREL_REPORT(AO_NO_MEMORY, kMissing);
        made = copy->dimensions != nullptr;
    }
    if (made && matrix->root) {
        copy->root = COL_Create(COL_GetName(matrix->root, TRUE));
        made = copy->root && copy_level(matrix->root, copy->root);
    }
    if (!made) {
        IVREL_EVENT();
        ValMats::destroy(copy);
        return nullptr;
    }
    return copy;
}

extern "C" IVREL_API ivbool VM_Delete(ValMat *matrix) noexcept
{
    IVREL_CHECK_KIND(ValMats, matrix, FALSE);
    if (matrix->deleting)
        return TRUE;
    return ValMats::release(matrix);
}

extern "C" IVREL_API ivbool VM_IncreaseRef(ValMat *matrix) noexcept
{
    IVREL_CHECK_KIND(ValMats, matrix, FALSE);
    ValMats::increase(matrix);
    return TRUE;
}

extern "C" IVREL_API char *VM_GetName(ValMat *matrix, ivbool share) noexcept
{
    IVREL_CHECK_KIND(ValMats, matrix, nullptr);
    const char *text = name_text(matrix);
    if (!text) {
        IVREL_REPORT(AO_NO_NAME, "ValueMatrix");
        return nullptr;
    }
    return share ? const_cast<char *>(text) : strclone(text);
}

extern "C" IVREL_API ivbool VM_SetName(ValMat *matrix, const char *text) noexcept
{
    IVREL_CHECK_KIND(ValMats, matrix, FALSE);
    if (matrix->flags & kReadOnly) {
        IVREL_REPORT(AO_IS_READONLY, name_text(matrix));
        return FALSE;
    }
    if (matrix->name) {
        if (!GEN_SetValue(matrix->name, text)) {
            IVREL_EVENT();
            return FALSE;
        }
        return TRUE;
    }
    if (!(matrix->name = GEN_Create(DT_STRING, text ? text : "", nullptr))) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API ivbool VM_SetDimension(ValMat *matrix, const int32_t *dims) noexcept
{
    IVREL_CHECK_KIND(ValMats, matrix, FALSE);
    if (matrix->dimensions) {
        IVREL_REPORT(AO_DIM_ALREADY_SET, name_text(matrix));
        return FALSE;
    }
    if (!matrix->root) {
        IVREL_REPORT(AO_NO_MATRIX, name_text(matrix));
        return FALSE;
    }
    if (!dims) {
        IVREL_REPORT(AO_OUT_OF_RANGE, "no index or dimension");
        return FALSE;
    }
    const int32_t n = dims[0];
    if (n < 1 || n > kMaxDimensions) {
        char text[64];
        std::snprintf(text, sizeof text, "dimensions %ld max %ld", static_cast<long>(n),
                      static_cast<long>(kMaxDimensions));
        IVREL_REPORT(AO_OUT_OF_RANGE, text);
        IVREL_EVENT();
        return FALSE;
    }
    // The cells the shape asks for; the build itself refuses a dimension of
    // 0 or less.
    int64_t cells = 1;
    for (int32_t k = 1; k <= n; ++k) {
        if (dims[k] <= 0)
            continue;
        cells *= dims[k];
        if (cells > kMaxCells) {
            IVREL_REPORT(AO_OUT_OF_RANGE, "cells max 2147483647");
            IVREL_EVENT();
            return FALSE;
        }
    }
    const size_t bytes = (static_cast<size_t>(n) + 1) * sizeof(int32_t);
    auto *stored = static_cast<int32_t *>(std::malloc(bytes));
    if (!stored) {
        IVREL_REPORT(AO_NO_MEMORY, kMissing);
        IVREL_EVENT();
        return FALSE;
    }
    std::memcpy(stored, dims, bytes);
    matrix->dimensions = stored;
    char name[kNameRoom];
    name[0] = '\0';
    if (!vm_setdimension(matrix->root, stored + 1, n, n, name, 0)) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API int32_t VM_GetDimension(ValMat *matrix, int32_t k) noexcept
{
    IVREL_CHECK_KIND(ValMats, matrix, 0);
    const int32_t *dims = matrix->dimensions;
    if (!dims)
        return 0;
    if (k < 1 || k > dims[0]) {
        report_index(k, static_cast<long>(dims[0]) + 1, __LINE__);
        return 0;
    }
    return dims[k];
}

extern "C" IVREL_API ivbool VM_SetObject(ValMat *matrix, const int32_t *index, void *object, ivbool share) noexcept
{
    IVREL_CHECK_KIND(ValMats, matrix, FALSE);
    if (!vm_checkobject(matrix, index)) {
        IVREL_EVENT();
        return FALSE;
    }
    if (matrix->flags & kReadOnly) {
        IVREL_REPORT(AO_IS_READONLY, name_text(matrix));
        return FALSE;
    }
    Variable *cell = vm_searchelem(matrix, index);
    if (!cell || !VAR_SetValue(cell, object, share)) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API void *VM_GetObject(ValMat *matrix, const int32_t *index, ivbool share) noexcept
{
    IVREL_CHECK_KIND(ValMats, matrix, nullptr);
    Variable *cell = cell_at(matrix, index);
    if (!cell)
        return nullptr;
    void *value = VAR_GetValue(cell, share);
    if (!value && !share) {
        // An empty cell gives nothing quietly; a copy that failed is a
        // failure.
        if (void *held = VAR_GetValue(cell, TRUE)) {
            releaseRef(held);
            IVREL_EVENT();
        }
    }
    return value;
}

extern "C" IVREL_API void *VM_GetValue(ValMat *matrix, const int32_t *index) noexcept
{
    IVREL_CHECK_KIND(ValMats, matrix, nullptr);
    Generic *value = generic_at(matrix, index);
    return value ? GEN_GetValue(value) : nullptr;
}

extern "C" IVREL_API char *VM_GetValueString(ValMat *matrix, const int32_t *index) noexcept
{
    IVREL_CHECK_KIND(ValMats, matrix, nullptr);
    Generic *value = generic_at(matrix, index);
    return value ? GEN_StrPrint(value) : nullptr;
}

extern "C" IVREL_API ValMat *VM_GetValMatRange(ValMat *matrix, const int32_t *range, ivbool share) noexcept
{
    IVREL_CHECK_KIND(ValMats, matrix, nullptr);
    if (!range) {
        IVREL_REPORT(AO_OUT_OF_RANGE, "No range");
        return nullptr;
    }
    // A range of another dimension count fails the index check on its count
    // before any of its lists is read.
    if (!matrix->dimensions || range[0] != matrix->dimensions[0]) {
        vm_checkobject(matrix, range);
        IVREL_EVENT();
        return nullptr;
    }
    const int32_t n = range[0];
    const int32_t *lists[kMaxDimensions + 1] = {};
    int32_t sizes[kMaxDimensions + 1] = {n};
    int32_t lasts[kMaxDimensions + 1] = {n};
    size_t at = 1;
    for (int32_t k = 1; k <= n; ++k) {
        const int32_t count = range[at];
        if (count <= 0) {
            IVREL_REPORT(AO_OUT_OF_RANGE, "No range");
            IVREL_EVENT();
            return nullptr;
        }
        sizes[k] = count;
        lists[k] = range + at + 1;
        lasts[k] = lists[k][count - 1];
        at += static_cast<size_t>(count) + 1;
    }
    if (!vm_checkobject(matrix, lasts)) {
        IVREL_EVENT();
        return nullptr;
    }

    const char *source = name_text(matrix);
    char *title = strconcat("copy of range of ", source ? source : "unknown");
    if (!title) {
        IVREL_EVENT();
        return nullptr;
    }
    ValMat *result = VM_Create(title, sizes);
    std::free(title);
    if (!result) {
        IVREL_EVENT();
        return nullptr;
    }

    // Every combination of list positions, the last dimension fastest.
    int32_t target[kMaxDimensions + 1] = {n};
    int32_t from[kMaxDimensions + 1] = {n};
    for (;;) {
        for (int32_t k = 1; k <= n; ++k)
            from[k] = lists[k][target[k]];
        Variable *cell = vm_checkobject(matrix, from) ? vm_searchelem(matrix, from) : nullptr;
        // With share 0 the value fetched is a copy of its own, which the
        // result takes over.
        void *value = cell ? VAR_GetValue(cell, share) : nullptr;
        const bool stored = value && VM_SetObject(result, target, value, TRUE);
        releaseRef(value);
        if (!stored) {
            IVREL_EVENT();
            VM_Delete(result);
            return nullptr;
        }
        int32_t k = n;
        while (k >= 1 && ++target[k] == sizes[k])
            target[k--] = 0;
        if (k < 1)
            break;
    }
    return result;
}

extern "C" IVREL_API ivbool VM_SetReadOnly(ValMat *matrix, ivbool flag) noexcept
{
    IVREL_CHECK_KIND(ValMats, matrix, FALSE);
    set_bit(matrix, kReadOnly, flag);
    return TRUE;
}

extern "C" IVREL_API ivbool VM_SetTemporary(ValMat *matrix, ivbool flag) noexcept
{
    IVREL_CHECK_KIND(ValMats, matrix, FALSE);
    set_bit(matrix, kTemporary, flag);
    return TRUE;
}

extern "C" IVREL_API ivbool VM_Print(ValMat *matrix) noexcept
{
    if (!matrix || getObjType(matrix) != OBJ_VALMAT) {
        IVREL_Debug(matrix ? "vm_Print: Wrong Object Type.\n" : "vm_Print: No Object.\n", 0);
        IVREL_CHECK_KIND(ValMats, matrix, FALSE);
    }
    try {
        const char *name = name_text(matrix);
        std::string line = "Value matrix: ";
        line += name ? name : "";
        line += '\n';
        if (const int32_t *dims = matrix->dimensions) {
            line += "\nNumber of dimensions: " + std::to_string(dims[0]) + '\n';
            for (int32_t k = 1; k <= dims[0]; ++k)
                line += "Dimension " + std::to_string(k) + ": " + std::to_string(dims[k]) + '\n';
        } else {
            line += "No dimension\n";
        }
        if (!matrix->root)
            line += "No value matrix.\n";
        IVREL_Debug("%s\n", 0, line.c_str());
    } catch (const std::bad_alloc &) {
        IVREL_REPORT(AO_NO_MEMORY, "VM_Print");
        return FALSE;
    }
    if (matrix->root)
        COL_Print(matrix->root);
    return TRUE;
}
