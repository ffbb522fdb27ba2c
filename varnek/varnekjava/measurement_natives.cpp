/* The natives of ValueMatrix, Column, Measurement, SMatLink and SubMatrix:
 * the columns of a measurement or submatrix and their values (the static
 * creates and the deletes are the frame's).
 *
 * Value vectors come back as TS_ValueSeq objects, rows of values as
 * NameValueSeqUnit records; a write whose values raised while they were
 * converted in part is not made. */
#include <cstdlib>

#include "natives.h"
#include "string_args.h"
#include "varnek_column.h"
#include "varnek_measurement.h"
#include "varnek_smat_link.h"
#include "varnek_value_matrix.h"

using namespace varnekjava;

namespace {

// Exports the JNI natives through which Java reads and changes columns, their values and the
// objects around them. Most natives are one call that hands `this`, a cache slot and a C API
// function to a shared shape from natives.h, which opens the frame, fetches the API object,
// converts the arguments, makes the call and converts the result. The ValueMatrix natives that
// take records, proxies or several arguments spell out the same order by hand. In those, the frame
// is declared first, so it is left last, after the temporaries are gone and the result exists.
constexpr ProxyCache kMatrix = kCacheValueMatrix;
// The slot has to match the class of `this`. T is deduced from the API function alone and the
// stored pointer is cast to it unchecked, so nothing would catch a slot paired with a function of
// another type.
constexpr ProxyCache kColumn = kCacheColumn;
constexpr ProxyCache kMeasurement = kCacheMeasurement;
constexpr ProxyCache kSubMatrix = kCacheSubMatrix;
// Names the element class of the returned arrays, including the empty array given when nothing
// matched.
constexpr const char *kColumnClass = "com/quendrel/ods/ivrel/Column";
constexpr const char *kSMatLinkClass = "com/quendrel/ods/ivrel/SMatLink";

// Tests for non-zero instead of casting, because jboolean has eight bits and a narrowing cast
// would turn a value such as 256 into false.
jboolean as_jboolean(ivbool value) noexcept { return value ? JNI_TRUE : JNI_FALSE; }

/* The values a long read of a column takes at a time (8 MB of doubles). */
constexpr int32_t kVectorPart = 1 << 20;

/* A column's read from a start row, in parts. */
struct VectorPart {
    // Both pointers are borrowed: the record lives on the stack of the native that fills it, whose
    // Proxy holds the column's reference for as long as the parts are read.
    ValueMatrix *matrix;
    Column *column;
    // The matrix row of the first value wanted; the offsets of the parts count from here, not from
    // row 0.
    int32_t start;
};

// Turns an offset within the read into a matrix row: with start 100, the part at offset 1048576
// begins at row 1048676.
TS_ValueSeq *read_vector_part(void *context, int32_t at, int32_t count) noexcept
{
    const auto *part = static_cast<const VectorPart *>(context);
    return ValueMatrix_GetValueVector(part->matrix, part->column, part->start + at, count);
}

/* A flag setter of a column: the API's refusal (no UPDATE right, for one)
 * raises as every other setter's does. */
void column_flag(JNIEnv *env, jobject self, ivbool (*call)(Column *, ivbool), jboolean value, const char *file,
                 long line) noexcept
{
    // The cast gives the value exactly the type ivbool, since the template deduces V from both the
    // setter and the value and the two must agree.
    flag_by_value(env, self, kColumn, call, static_cast<ivbool>(value ? 1 : 0), file, line);
}

}  // namespace

/* ---- ValueMatrix --------------------------------------------------------------- */

VJ_METHOD(jint, ValueMatrix, getColumnCount)(JNIEnv *env, jobject self) noexcept
{
    return value_native(env, self, kMatrix, ValueMatrix_GetColumnCount);
}

VJ_METHOD(jint, ValueMatrix, getRowCount)(JNIEnv *env, jobject self) noexcept
{
    return value_native(env, self, kMatrix, ValueMatrix_GetRowCount);
}

VJ_METHOD(jobjectArray, ValueMatrix, getColumns)(JNIEnv *env, jobject self, jstring colPattern) noexcept
{
    // A missing list raises only if the last error is a real one; after no more than a warning
    // Java gets a Column array of length 0.
    return objects_by_text(env, self, kMatrix, ValueMatrix_GetColumns, colPattern, kColumnClass, VJ_HERE);
}

VJ_METHOD(jobjectArray, ValueMatrix, getIndependentColumns)(JNIEnv *env, jobject self, jstring colPattern) noexcept
{
    return objects_by_text(env, self, kMatrix, ValueMatrix_GetIndependentColumns, colPattern, kColumnClass, VJ_HERE);
}

VJ_METHOD(jobjectArray, ValueMatrix, getScalingColumns)(JNIEnv *env, jobject self, jstring colPattern) noexcept
{
    return objects_by_text(env, self, kMatrix, ValueMatrix_GetScalingColumns, colPattern, kColumnClass, VJ_HERE);
}

VJ_METHOD(jobjectArray, ValueMatrix, listColumns)(JNIEnv *env, jobject self, jstring colPattern) noexcept
{
    // Gives names instead of proxies, so no column references are handed to Java and the whole
    // list can be deleted once converted.
    return texts_by_text(env, self, kMatrix, ValueMatrix_ListColumns, colPattern, VJ_HERE);
}

VJ_METHOD(jobjectArray, ValueMatrix, listIndependentColumns)(JNIEnv *env, jobject self, jstring colPattern) noexcept
{
    return texts_by_text(env, self, kMatrix, ValueMatrix_ListIndependentColumns, colPattern, VJ_HERE);
}

VJ_METHOD(jobjectArray, ValueMatrix, listScalingColumns)(JNIEnv *env, jobject self, jstring colPattern) noexcept
{
    return texts_by_text(env, self, kMatrix, ValueMatrix_ListScalingColumns, colPattern, VJ_HERE);
}

VJ_METHOD(jobject, ValueMatrix, addColumn)(JNIEnv *env, jobject self, jobject newColumn) noexcept
{
    Frame frame(env, self);
    ValueMatrix *matrix = self_object<ValueMatrix>(env, self, kMatrix);
    NameUnit *column = javaobject2NameUnit(env, newColumn);
    // Without a converted record the call is still made with a NULL name, which leaves the answer
    // to the API.
    Column *added = ValueMatrix_AddColumn(matrix, column != nullptr ? column->name : nullptr);
    // The record is deleted only after the call, because the name passed to it points into the
    // record.
    if (column != nullptr) {
        NameUnit_Delete(column);
    }
    return object2javaobject(env, added, VJ_HERE);
}

VJ_METHOD(jobject, ValueMatrix, getValueMeaPoint)(JNIEnv *env, jobject self, jint meaPoint) noexcept
{
    Frame frame(env, self);
    ValueMatrix *matrix = self_object<ValueMatrix>(env, self, kMatrix);
    return object2javaobject(env, ValueMatrix_GetValueMeaPoint(matrix, meaPoint), VJ_HERE);
}

VJ_METHOD(jobject, ValueMatrix, getValueVector)
(JNIEnv *env, jobject self, jobject col, jint startPoint, jint count) noexcept
{
    Frame frame(env, self);
    ValueMatrix *matrix = self_object<ValueMatrix>(env, self, kMatrix);
    TS_ValueSeq *values = nullptr;
    {
        // The inner scope ends the column's extra reference before the values of a whole read are
        // converted.
        Proxy column(env, col);
        // A long read of numbers goes in parts straight into the Java
        // arrays, so that its values are not held in C as well.
        const int32_t rows = matrix != nullptr && column.as<Column>() != nullptr ? ValueMatrix_GetRowCount(matrix) : 0;
        // Rows is 0 when the matrix or column is missing, so this test fails then, as it does for
        // a negative or too large start. Those cases reach the plain call below with their
        // arguments unchanged.
        if (startPoint >= 0 && count >= 0 && startPoint < rows) {
            // A count of 0 means all rows from the start on, and a larger count is cut to what is
            // left: with 1000 rows and start 900, counts 0 and 500 both give 100, while 50 stays
            // 50. Comparing with the difference avoids the overflow that startPoint + count could
            // have.
            const int32_t total = count == 0 || count > rows - startPoint ? rows - startPoint : count;
            VectorPart part{matrix, column.as<Column>(), startPoint};
            bool whole = true;
            jobject result = ts_valueseq_in_parts(env, total, kVectorPart, read_vector_part, &part, whole, VJ_HERE);
            // While the flag is still true the values have not been delivered in parts, so the
            // result is ignored and the read is made in one piece.
            if (!whole) {
                return result;
            }
        }
        values = ValueMatrix_GetValueVector(matrix, column.as<Column>(), startPoint, count);
    }
    jobject result = ts_valueseq2javaobject(env, values, VJ_HERE);
    if (values != nullptr) {
        TS_ValueSeq_Delete(values);
    }
    return result;
}

VJ_METHOD(jobjectArray, ValueMatrix, getValue)
(JNIEnv *env, jobject self, jobjectArray columns, jint startPoint, jint count) noexcept
{
    Frame frame(env, self);
    ValueMatrix *matrix = self_object<ValueMatrix>(env, self, kMatrix);
    ObjectList *list = javaobjectarray2objectlist(env, columns);
    NameValueSeqUnitStream *rows = ValueMatrix_GetValue(matrix, list, startPoint, count);
    // The column list serves only the call, so it goes before the rows are converted.
    ObjectListDelete(list);
    jobjectArray result = namevaluesequnitseq2objectarray(env, rows, VJ_HERE);
    NameValueSeqUnitStreamDelete(rows);
    return result;
}

VJ_METHOD(void, ValueMatrix, setValue)
(JNIEnv *env, jobject self, jobject set, jint startPoint, jobjectArray value) noexcept
{
    Frame frame(env, self);
    ValueMatrix *matrix = self_object<ValueMatrix>(env, self, kMatrix);
    // A null enum object becomes -1 and is passed on as such.
    const int32_t setType = javaobject2enum(env, set);
    NameValueSeqUnitStream *values = javaobjectarray2namevaluesequnitstream(env, value);
    // Values that raised while they converted in part are not written: the
    // matrix keeps what it holds.  None at all reach the API, which reports
    // them.
    if (values == nullptr || !conversion_raised()) {
        // When this is skipped nothing more is raised here: the converter's exception is already
        // stored, and leaving the frame throws it.
        flag_result(env, ValueMatrix_SetValue(matrix, setType, startPoint, values), VJ_HERE);
    }
    // Runs on both paths, so values that were refused are given back too.
    NameValueSeqUnitStreamDelete(values);
}

VJ_METHOD(void, ValueMatrix, removeValueMeaPoint)
(JNIEnv *env, jobject self, jobjectArray columnNames, jint meaPoint, jint count) noexcept
{
    Frame frame(env, self);
    ValueMatrix *matrix = self_object<ValueMatrix>(env, self, kMatrix);
    StringList *names = javaobjectarray2stringlist(env, columnNames);
    // The outcome is kept so that the names are freed before a failure is raised from it.
    const ivbool ok = ValueMatrix_RemoveValueMeaPoint(matrix, names, meaPoint, count);
    StringListDelete(names);
    flag_result(env, ok, VJ_HERE);
}

/* ---- Column --------------------------------------------------------------------- */

VJ_METHOD(jstring, Column, getName)(JNIEnv *env, jobject self) noexcept
{
    // The text must be a heap copy that belongs to the caller, as the shape releases it with
    // std::free after converting it.
    return text_native(env, self, kColumn, Column_GetName, VJ_HERE);
}

VJ_METHOD(jobject, Column, getDataType)(JNIEnv *env, jobject self) noexcept
{
    return enum_native(env, self, kColumn, Column_GetDataType, "DataType", VJ_HERE);
}

VJ_METHOD(jstring, Column, getFormula)(JNIEnv *env, jobject self) noexcept
{
    return text_native(env, self, kColumn, Column_GetFormula, VJ_HERE);
}

VJ_METHOD(void, Column, setFormula)(JNIEnv *env, jobject self, jstring formula) noexcept
{
    // The converted text is freed when the native returns, so the setter may use the pointer only
    // during the call.
    flag_by_text(env, self, kColumn, Column_SetFormula, formula, VJ_HERE);
}

VJ_METHOD(jstring, Column, getUnit)(JNIEnv *env, jobject self) noexcept
{
    return text_native(env, self, kColumn, Column_GetUnit, VJ_HERE);
}

VJ_METHOD(void, Column, setUnit)(JNIEnv *env, jobject self, jstring unit) noexcept
{
    flag_by_text(env, self, kColumn, Column_SetUnit, unit, VJ_HERE);
}

VJ_METHOD(jobject, Column, getSourceMQ)(JNIEnv *env, jobject self) noexcept
{
    return object_native(env, self, kColumn, Column_GetSourceMQ, VJ_HERE);
}

VJ_METHOD(jboolean, Column, isIndependent)(JNIEnv *env, jobject self) noexcept
{
    // The conversion runs after the frame has been left, which is fine because it needs neither
    // the environment nor the API object.
    return as_jboolean(value_native(env, self, kColumn, Column_IsIndependent));
}

VJ_METHOD(void, Column, setIndependent)(JNIEnv *env, jobject self, jboolean independent) noexcept
{
    // The place is taken here and passed through the helper, so a raised exception names this
    // native and not the shared function.
    column_flag(env, self, Column_SetIndependent, independent, VJ_HERE);
}

VJ_METHOD(jboolean, Column, isScaling)(JNIEnv *env, jobject self) noexcept
{
    return as_jboolean(value_native(env, self, kColumn, Column_IsScaling));
}

VJ_METHOD(void, Column, setScaling)(JNIEnv *env, jobject self, jboolean scaling) noexcept
{
    column_flag(env, self, Column_SetScaling, scaling, VJ_HERE);
}

/* ---- Measurement ---------------------------------------------------------------- */

VJ_METHOD(jobject, Measurement, createSMatLink)(JNIEnv *env, jobject self) noexcept
{
    return object_native(env, self, kMeasurement, Measurement_CreateSMatLink, VJ_HERE);
}

VJ_METHOD(jobjectArray, Measurement, getSMatLinks)(JNIEnv *env, jobject self) noexcept
{
    // The proxies take over the references held in the list, so deleting it afterwards frees the
    // list and not the links.
    return objects_native(env, self, kMeasurement, Measurement_GetSMatLinks, kSMatLinkClass, VJ_HERE);
}

VJ_METHOD(jobject, Measurement, getValueMatrix)(JNIEnv *env, jobject self) noexcept
{
    return object_native(env, self, kMeasurement, Measurement_GetValueMatrix, VJ_HERE);
}

/* ---- SubMatrix ------------------------------------------------------------------ */

VJ_METHOD(jobjectArray, SubMatrix, getColumns)(JNIEnv *env, jobject self, jstring colPattern) noexcept
{
    // Works like the ValueMatrix native of the same name, but needs the SubMatrix slot because
    // `this` is another proxy class.
    return objects_by_text(env, self, kSubMatrix, SubMatrix_GetColumns, colPattern, kColumnClass, VJ_HERE);
}

VJ_METHOD(jobjectArray, SubMatrix, listColumns)(JNIEnv *env, jobject self, jstring colPattern) noexcept
{
    return texts_by_text(env, self, kSubMatrix, SubMatrix_ListColumns, colPattern, VJ_HERE);
}

VJ_METHOD(jobject, SubMatrix, getValueMatrix)(JNIEnv *env, jobject self) noexcept
{
    return object_native(env, self, kSubMatrix, SubMatrix_GetValueMatrix, VJ_HERE);
}
