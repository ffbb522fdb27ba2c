// Views of submatrices and measurement instances read through a store: the
// view copies made for them, their windows, the values read into a matrix
// (those of the source's window), and changes passed between the copies and
// the objects they show.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "model/services/asamc.h"
#include "measurement/columns.h"
#include "instances/inst_elem.h"
#include "measurement/submatrix.h"
#include "measurement/view.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_asamc.h"
#include "ivrel_collection.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_sequence.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_service.h"
#include "ivrel_submatrix.h"
#include "ivrel_thread.h"
#include "ivrel_value_matrix.h"
#include "ivrel_view.h"
#include "reports.h"
#include "support/measurement_test_support.h"
#include "support/test_support.h"

namespace view_read_test {

namespace {

using namespace ivtest;

// A store of double values by submatrix and column name.  A load of a
// submatrix or a column gives each column the values of its window (first
// point, number of points; 0: all from the first), as far as the store
// holds them.
struct ViewStore {
    static inline std::map<std::string, std::vector<double>> values;
    static inline int submatrixLoads = 0;

    static std::string key(SubMat *submatrix, LocalColumn *column)
    {
        const char *name = submatrix ? SM_GetName(submatrix, TRUE) : nullptr;
        return std::string(name ? name : "") + "/" + (column->name ? column->name : "");
    }

    static bool fill(SubMat *submatrix, LocalColumn *column)
    {
        auto found = values.find(key(submatrix, column));
        if (found == values.end())
            return true;
        const std::vector<double> &all = found->second;
        const auto size = static_cast<int32_t>(all.size());
        const int32_t first = column->firstPoint;
        int32_t count = first < size ? size - first : 0;
        if (column->numberOfPoints > 0 && column->numberOfPoints < count)
            count = column->numberOfPoints;
        return LC_SetValue(column, count, count > 0 ? all.data() + first : nullptr) != FALSE;
    }

    static ivbool get_object(Environment *, void *object)
    {
        if (getObjType(object) == OBJ_LOCALCOLUMN) {
            auto *column = static_cast<LocalColumn *>(object);
            return fill(column->subMat, column) ? TRUE : FALSE;
        }
        if (getObjType(object) != OBJ_SUBMAT)
            return TRUE;
        ++submatrixLoads;
        auto *submatrix = static_cast<SubMat *>(object);
        ObjectList *columns = SM_ListColumns(submatrix, nullptr);
        bool filled = columns != nullptr;
        for (int32_t i = 0; columns && i < columns->count; ++i)
            filled = fill(submatrix, static_cast<LocalColumn *>(columns->objects[i])) && filled;
        ObjectListDelete(columns);
        return filled ? TRUE : FALSE;
    }
};

const DriverTable kViewStore = {"views", {}, nullptr, nullptr, ViewStore::get_object, nullptr, nullptr, nullptr};

// A root, a service and its environment with the element Measurement (3),
// driven by the store; a measurement instance "run" with the submatrices
// "a" (10 rows: x = 0.5 i, n = 100 + i) and "b" (6 rows: z = -i), their
// columns loaded with the store's values.
class ViewRead : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        ViewStore::values.clear();
        ViewStore::submatrixLoads = 0;
        root_ = AC_Create(nullptr);
        ASSERT_NE(root_, nullptr);
        ASSERT_TRUE(AC_SetSysVarValue(root_, "MAX_LC_MEMORY", "10"));
        service_ = SRV_Create("S", root_);
        environment_ = ENV_Create("E", service_);
        driver_ = DRV_Create(&kViewStore);
        measurements_ = add_named_element(root_, environment_, driver_, "Measurement", 3, made_);
        run_ = IE_Create(measurements_);
        for (int32_t i = 0; i < 10; ++i) {
            ViewStore::values["a/x"].push_back(0.5 * i);
            ViewStore::values["a/n"].push_back(100 + i);
        }
        for (int32_t i = 0; i < 6; ++i)
            ViewStore::values["b/z"].push_back(-i);
        submatrix("a", 1, {"x", "n"});
        submatrix("b", 2, {"z"});
        ERR_Reset();
    }
    void TearDown() override
    {
        releaseRef(run_);
        AE_SetDriver(measurements_, nullptr);
        drop_loaded_columns(root_);
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            releaseRef(*it);
        releaseRef(driver_);
        releaseRef(environment_);
        releaseRef(service_);
        AC_Delete(root_);
        SysDestroyEnv();
        DetachObjects(nullptr);
    }

    // A submatrix of the run with DT_DOUBLE columns holding the store's
    // values.
    void submatrix(const char *name, uint32_t id, std::vector<const char *> columns)
    {
        SubMat *made = SM_Create(id, 0, name);
        for (const char *column : columns) {
            const std::vector<double> &v = ViewStore::values[std::string(name) + "/" + column];
            LocalColumn *c = LC_Create(column, DT_DOUBLE, static_cast<int32_t>(v.size()), v.data());
            LC_SetSequenceRepresentation(c, 0);
            EXPECT_TRUE(SM_AddLocalColumn(made, c, TRUE));
            DetachObject(c);
            releaseRef(c);
        }
        EXPECT_TRUE(IE_AddSubMat(run_, made, TRUE));
        releaseRef(made);
    }
    SubMat *submatrix_of_run(const char *name) { return IE_GetSubMatByName(run_, name, TRUE); }

    // The values of the matrix at [i][s][j][0 ...], as far as its cells hold
    // values (the rest must be empty).
    static std::vector<double> cells(ValMat *matrix, int32_t i, int32_t s, int32_t j)
    {
        std::vector<double> found;
        bool ended = false;
        for (int32_t p = 0; p < VM_GetDimension(matrix, 4); ++p) {
            const int32_t index[] = {4, i, s, j, p};
            auto *cell = static_cast<Generic *>(VM_GetObject(matrix, index, TRUE));
            if (!cell) {
                ended = true;
                continue;
            }
            EXPECT_FALSE(ended) << "a value after an empty cell at " << p;
            EXPECT_EQ(GEN_GetDataType(cell), DT_DOUBLE);
            found.push_back(*static_cast<const double *>(GEN_GetValue(cell)));
            releaseRef(cell);
        }
        return found;
    }
    static std::vector<int32_t> dimensions(ValMat *matrix)
    {
        std::vector<int32_t> dims;
        for (int32_t k = 1; k <= 4; ++k)
            dims.push_back(VM_GetDimension(matrix, k));
        return dims;
    }
    // The store's values of the window.
    static std::vector<double> window(const char *key, int32_t first, int32_t count)
    {
        const std::vector<double> &all = ViewStore::values[key];
        std::vector<double> part;
        for (int32_t p = first; p < static_cast<int32_t>(all.size()) && (count == 0 || p < first + count); ++p)
            part.push_back(all[static_cast<size_t>(p)]);
        return part;
    }

    AsamC *root_ = nullptr;
    Service *service_ = nullptr;
    Environment *environment_ = nullptr;
    Driver *driver_ = nullptr;
    ApplElem *measurements_ = nullptr;
    InstElem *run_ = nullptr;
    std::vector<void *> made_;
};

// The view copy of a submatrix: its id and name, the view bit, its maximum
// and measurement, and value-less view columns of min(maximum, n) points.
TEST_F(ViewRead, SubmatrixCopyHasViewColumnsOfItsColumns)
{
    SubMat *a = submatrix_of_run("a");
    for (const auto &[n, points] : {std::pair{4, 4}, std::pair{25, 10}}) {
        SCOPED_TRACE(n);
        ViewItem *item = VI_CreateItem(a, n);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->reference, a);
        auto *copy = static_cast<SubMat *>(item->value);
        ASSERT_EQ(getObjType(copy), OBJ_SUBMAT);
        EXPECT_NE(copy, a);
        EXPECT_TRUE(SM_IsView(copy));
        EXPECT_STREQ(SM_GetName(copy, TRUE), "a");
        EXPECT_EQ(SM_GetId(copy).low, 1u);
        EXPECT_EQ(SM_GetMaxNumberOfPoints(copy), 10);
        EXPECT_EQ(copy->measurement, run_);
        ASSERT_EQ(SM_GetCount(copy), 2);
        ObjectList *columns = SM_ListColumns(copy, nullptr);
        ASSERT_NE(columns, nullptr);
        const char *names[] = {"x", "n"};
        for (int32_t j = 0; j < 2; ++j) {
            auto *column = static_cast<LocalColumn *>(columns->objects[j]);
            EXPECT_STREQ(column->name, names[j]);
            EXPECT_TRUE(LC_IsView(column));
            EXPECT_FALSE(LC_IsLoaded(column));
            EXPECT_EQ(LC_GetDataType(column), DT_DOUBLE);
            EXPECT_EQ(SEQ_GetCount(column->rawValues), points);
            EXPECT_EQ(column->subMat, copy);
        }
        ObjectListDelete(columns);
        VI_DeleteItem(item);
    }
    releaseRef(a);
}

// A submatrix item's window stays as given; the values read through the
// view are those of the source's window, as far as the store holds them.
TEST_F(ViewRead, SubmatrixItemReadsTheSourcesWindow)
{
    struct Case {
        int32_t first;
        int32_t count;
        int32_t points;  // the matrix's fourth dimension
    };
    // Past the rows the store holds: an append's window begins at the row
    // count and spans the new points.
    const Case cases[] = {{2, 3, 3}, {0, 0, 10}, {8, 5, 2}, {10, 5, 1}, {12, 3, 1}};
    SubMat *a = submatrix_of_run("a");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "/" + std::to_string(c.count));
        View *view = VI_Create("sub");
        ASSERT_TRUE(VI_AddObject(view, a, c.first, c.count));
        ViewItem *item = VI_FindItem(view, a);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->firstPoint, c.first);
        EXPECT_EQ(item->numberOfPoints, c.count);
        auto *copy = static_cast<SubMat *>(item->value);
        EXPECT_EQ(copy->firstPoint, c.first);
        EXPECT_EQ(copy->numberOfPoints, c.count);
        EXPECT_EQ(COL_GetCount(a->views), 1);
        EXPECT_EQ(COL_GetCount(copy->views), 1);
        ERR_Reset();
        ValMat *matrix = VI_ReadData(view);
        ASSERT_NE(matrix, nullptr);
        EXPECT_FALSE(ERR_isOccured()) << last_report();
        EXPECT_EQ(dimensions(matrix), (std::vector<int32_t>{1, 1, 2, c.points}));
        EXPECT_EQ(cells(matrix, 0, 0, 0), window("a/x", c.first, c.count));
        EXPECT_EQ(cells(matrix, 0, 0, 1), window("a/n", c.first, c.count));
        releaseRef(matrix);

        // Read again: the copy is loaded already and gives the same values.
        const int loads = ViewStore::submatrixLoads;
        matrix = VI_ReadData(view);
        ASSERT_NE(matrix, nullptr);
        EXPECT_EQ(ViewStore::submatrixLoads, loads);
        EXPECT_EQ(cells(matrix, 0, 0, 1), window("a/n", c.first, c.count));
        releaseRef(matrix);

        // The source changed in the store: the copy is loaded again.
        ASSERT_TRUE(VI_SetChanged(view, a));
        EXPECT_FALSE(copy->state & ivrel::sm::kLoaded);
        matrix = VI_ReadData(view);
        EXPECT_EQ(ViewStore::submatrixLoads, loads + 1);
        EXPECT_EQ(cells(matrix, 0, 0, 0), window("a/x", c.first, c.count));
        releaseRef(matrix);

        VI_DeleteItem(item);
        VI_Delete(view);
        EXPECT_EQ(COL_GetCount(a->views), 0);
    }
    releaseRef(a);
}

// An instance item shows every submatrix of the measurement through view
// submatrices of min(rows, n) points, read at [item][submatrix][column].
TEST_F(ViewRead, InstanceItemReadsEverySubmatrixWindow)
{
    View *view = VI_Create("run");
    ASSERT_TRUE(VI_AddObject(view, run_, 4, 4));
    ViewItem *item = VI_FindItem(view, run_);
    ASSERT_NE(item, nullptr);
    auto *copy = static_cast<InstElem *>(item->value);
    ASSERT_EQ(getObjType(copy), OBJ_INSTELEM);
    EXPECT_NE(copy, run_);
    EXPECT_TRUE(IE_IsView(copy));
    EXPECT_EQ(IE_GetSubMatCount(copy), 2);
    EXPECT_EQ(COL_GetCount(ivrel::more_of(run_).views), 1);
    EXPECT_EQ(COL_GetCount(ivrel::more_of(copy).views), 1);
    SubMat *b = IE_GetSubMat(copy, 1);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(SM_IsView(b));
    EXPECT_STREQ(SM_GetName(b, TRUE), "b");
    EXPECT_EQ(b->firstPoint, 4);
    EXPECT_EQ(b->numberOfPoints, 4);
    releaseRef(b);

    ValMat *matrix = nullptr;
    matrix = VI_ReadData(view);
    ASSERT_NE(matrix, nullptr);
    EXPECT_EQ(dimensions(matrix), (std::vector<int32_t>{1, 2, 2, 4}));
    EXPECT_EQ(cells(matrix, 0, 0, 0), window("a/x", 4, 4));
    EXPECT_EQ(cells(matrix, 0, 0, 1), window("a/n", 4, 4));
    EXPECT_EQ(cells(matrix, 0, 1, 0), window("b/z", 4, 4));
    EXPECT_EQ(cells(matrix, 0, 1, 1), std::vector<double>{}) << "b has one column";
    releaseRef(matrix);

    // A view of a column beside it: its own item row.
    SubMat *a = submatrix_of_run("a");
    LocalColumn *x = SM_GetColumnByName(a, "x", 0, TRUE);
    ASSERT_TRUE(VI_AddObject(view, x, 1, 2));
    matrix = VI_ReadData(view);
    ASSERT_NE(matrix, nullptr);
    EXPECT_EQ(dimensions(matrix), (std::vector<int32_t>{2, 2, 2, 4}));
    EXPECT_EQ(cells(matrix, 1, 0, 0), window("a/x", 1, 2));
    EXPECT_EQ(cells(matrix, 0, 1, 0), window("b/z", 4, 4));
    releaseRef(matrix);

    VI_DeleteItem(item);
    VI_Delete(view);
    EXPECT_EQ(COL_GetCount(ivrel::more_of(run_).views), 0);
    EXPECT_EQ(COL_GetCount(x->views), 0);
    releaseRef(x);
    releaseRef(a);
}

// The view copy of an instance takes a copy of the instance's cards; an
// instance without cards gives a copy without them.
TEST_F(ViewRead, InstanceCopyTakesTheCards)
{
    InstElem *bare = IE_Create(measurements_);
    ASSERT_TRUE(IE_PrepareSubMat(bare));
    ASSERT_TRUE(IE_SetCard(run_, "driver", 4711, FALSE));
    for (InstElem *source : {run_, bare}) {
        const bool carded = source == run_;
        SCOPED_TRACE(carded ? "with cards" : "without cards");
        ERR_Reset();
        ViewItem *item = VI_CreateItem(source, 3);
        ASSERT_NE(item, nullptr);
        EXPECT_FALSE(ERR_isOccured()) << last_report();
        auto *copy = static_cast<InstElem *>(item->value);
        ASSERT_EQ(getObjType(copy), OBJ_INSTELEM);
        EXPECT_TRUE(IE_IsView(copy));
        EXPECT_EQ(ivrel::more_of(copy).cards != nullptr, carded);
        if (carded) {
            EXPECT_NE(ivrel::more_of(copy).cards, ivrel::more_of(source).cards);
            EXPECT_EQ(IE_GetCard(copy, "driver"), 4711);
        }
        VI_DeleteItem(item);
    }
    releaseRef(bare);
}

// An instance in a view lives as long as the view: its view list's entry
// stands for a reference the view holds on it.
TEST_F(ViewRead, InstanceLivesAsLongAsItsView)
{
    InstElem *solo = IE_Create(measurements_);
    ASSERT_TRUE(IE_PrepareSubMat(solo));
    View *view = VI_Create("solo");
    ASSERT_TRUE(VI_AddObject(view, solo, 0, 0));
    ViewItem *item = VI_FindItem(view, solo);
    ASSERT_NE(item, nullptr);
    auto *copy = static_cast<InstElem *>(VI_GetValueObj(item));
    releaseRef(copy);
    VI_DeleteItem(item);
    releaseRef(solo);
    // The item's reference and the one of the list entry.
    EXPECT_EQ(solo->header.refCount, 2);
    EXPECT_EQ(copy->header.refCount, 2);
    EXPECT_FALSE(IE_IsDeleting(solo));
    ValMat *matrix = VI_ReadData(view);
    ASSERT_NE(matrix, nullptr);
    EXPECT_EQ(dimensions(matrix), (std::vector<int32_t>{1, 1, 1, 1}));
    releaseRef(matrix);
    VI_Delete(view);  // takes both instances with it
}

// A write through a view submatrix marks the source and the copies of the
// other views changed.
TEST_F(ViewRead, ChangeOfASubmatrixCopyReachesTheOtherViews)
{
    SubMat *a = submatrix_of_run("a");
    View *first = VI_Create("first");
    View *second = VI_Create("second");
    ASSERT_TRUE(VI_AddObject(first, a, 0, 5));
    ASSERT_TRUE(VI_AddObject(second, a, 5, 5));
    ViewItem *item1 = VI_FindItem(first, a);
    ViewItem *item2 = VI_FindItem(second, a);
    for (View *view : {first, second}) {
        ValMat *matrix = VI_ReadData(view);
        releaseRef(matrix);
    }
    auto *copy1 = static_cast<SubMat *>(item1->value);
    auto *copy2 = static_cast<SubMat *>(item2->value);
    ASSERT_TRUE(copy1->state & ivrel::sm::kLoaded);
    ASSERT_TRUE(copy2->state & ivrel::sm::kLoaded);
    a->state |= ivrel::sm::kLoaded;

    EXPECT_TRUE(VI_SetChanged(first, copy1));
    EXPECT_FALSE(a->state & ivrel::sm::kLoaded);
    EXPECT_FALSE(copy2->state & ivrel::sm::kLoaded);
    EXPECT_TRUE(copy1->state & ivrel::sm::kLoaded);
    VI_DeleteItem(item1);
    VI_DeleteItem(item2);
    VI_Delete(first);
    VI_Delete(second);
    releaseRef(a);
}

}  // namespace

}  // namespace view_read_test
