// One value for one cell of a value matrix, whatever the representation of
// its column: a column read whole or through a window of rows, several
// columns read from a start row, one measurement point, as stored and in
// another unit, give the same values for the same rows.
#include <cmath>
#include <map>

#include "measurement_fixture.h"
#include "varnek_name_iterator.h"
#include "varnek_ts_union.h"

namespace value_matrix_representation_test {

namespace {

using namespace measurementtest;

// A column of every representation, each of its own quantity: explicit
// ones, the implicit constant 7, linear 1 + 2i and saw 0, 1, 2 (start 0,
// increment 1, end 3), the raw rules over raw values x (linear 20 + 0.5x,
// polynomial 1 + x^2, calibrated (1 + 2x) * 0.5) and their external forms;
// with the generation parameters and stored values, and the six rows read.
struct Expected {
    const char *name;
    int representation;
    const char *parameters;  // empty: none
    const char *stored;
    std::vector<double> values;
};
const Expected kColumns[] = {
    {"t", 0, "", "0,1,2,3,4,5", {0, 1, 2, 3, 4, 5}},
    {"explicit", 0, "", "10,11,12,13,14,15", {10, 11, 12, 13, 14, 15}},
    {"constant", 1, "", "7", {7, 7, 7, 7, 7, 7}},
    {"linear", 2, "", "1,2", {1, 3, 5, 7, 9, 11}},
    {"saw", 3, "", "0,1,3", {0, 1, 2, 0, 1, 2}},
    {"raw_linear", 4, "20,0.5", "0,2,4,6,8,10", {20, 21, 22, 23, 24, 25}},
    {"raw_polynomial", 5, "1,0,1", "0,1,2,3,4,5", {1, 2, 5, 10, 17, 26}},
    {"external", 7, "", "30,31,32,33,34,35", {30, 31, 32, 33, 34, 35}},
    {"raw_linear_external", 8, "20,0.5", "0,2,4,6,8,10", {20, 21, 22, 23, 24, 25}},
    {"raw_polynomial_external", 9, "1,0,1", "0,1,2,3,4,5", {1, 2, 5, 10, 17, 26}},
    {"calibrated", 10, "1,2,0.5", "0,1,2,3,4,5", {0.5, 1.5, 2.5, 3.5, 4.5, 5.5}},
    {"calibrated_external", 11, "1,2,0.5", "0,1,2,3,4,5", {0.5, 1.5, 2.5, 3.5, 4.5, 5.5}},
};

// Measurements 1 and 2 each have one submatrix of six rows with the columns
// above: the quantities of measurement 1 have the unit s, those of
// measurement 2 none.
std::string instances()
{
    std::string text = R"(
instances Environment
  row 1 name=representations
instances PhysDimension
  row 1 name=time length_exp=0 mass_exp=0 time_exp=1 current_exp=0 temperature_exp=0 molar_amount_exp=0 luminous_intensity_exp=0
instances Unit
  row 1 name=s factor=1 offset=0 phys_dimension=1
  row 2 name=ms factor=0.001 offset=0 phys_dimension=1
instances Test
  row 1 name=test
instances SubTest
  row 1 name=sub parent_test=1
instances Measurement
  row 1 name=with_units test=1
  row 2 name=without_units test=1
instances Submatrix
  row 1 name=k1 number_of_rows=6 measurement=1
  row 2 name=k2 number_of_rows=6 measurement=2
instances User
  row 1 name=alice password=4cecaff2b30bbe75ce7322109164cfb5
instances Group
  row 10 name=staff superuser=0
  link users 10 1
)";
    std::string quantities = "instances MeasurementQuantity\n";
    std::string columns = "instances LocalColumn\n";
    int id = 0;
    for (const int m : {1, 2}) {
        for (const Expected &c : kColumns) {
            const std::string row = "  row " + std::to_string(++id) + " name=" + c.name;
            quantities += row + " datatype=7 measurement=" + std::to_string(m) + (m == 1 ? " unit=1" : "") + "\n";
            columns += row + " independent=" + (id % 12 == 1 ? "1" : "0") +
                       " sequence_representation=" + std::to_string(c.representation) + " raw_datatype=7" +
                       (*c.parameters ? std::string(" generation_parameters=") + c.parameters : "") +
                       " values=" + c.stored + " submatrix=" + std::to_string(m) +
                       " measurement_quantity=" + std::to_string(id) + "\n";
        }
    }
    return text + quantities + columns;
}
constexpr int32_t kRows = 6;

// Rows start .. start + count - 1 of the values, each times the factor.
std::vector<double> rows(const std::vector<double> &all, int32_t start, int32_t count, double factor = 1)
{
    std::vector<double> out;
    for (int32_t r = start; r < start + count; ++r)
        out.push_back(all[static_cast<size_t>(r)] * factor);
    return out;
}

// The doubles of a value sequence, each row with flag 15 (a row of another
// flag shows as NaN); the sequence is the caller's and stays.
std::vector<double> doubles(TS_ValueSeq *seq)
{
    std::vector<double> out;
    if (!seq || !seq->u || seq->u->dataType != DT_DOUBLE) {
        out.push_back(-1e300);  // no doubles: equal to no row list
        return out;
    }
    for (int32_t r = 0; r < seq->u->count; ++r) {
        const bool flagged = seq->flags && r < seq->flags->count && seq->flags->stream[r] == 15;
        out.push_back(flagged ? static_cast<double *>(seq->u->values)[r] : std::nan(""));
    }
    return out;
}

class Representations : public MeasurementStore {
protected:
    Representations() : MeasurementStore(model(), instances()) {}

    // The matrix of the measurement (given back at the end).
    ValueMatrix *matrix(uint64_t id)
    {
        ValueMatrix *m = Measurement_GetValueMatrix(measurement(id));
        EXPECT_NE(m, nullptr) << last_report().parameter;
        if (m)
            matrices_.push_back(m);
        return m;
    }
    void TearDown() override
    {
        for (ValueMatrix *m : matrices_)
            ValueMatrix_Delete(m);
        MeasurementStore::TearDown();
    }

    // One column over a window of rows.
    static std::vector<double> vector(ValueMatrix *m, const char *name, int32_t start, int32_t count)
    {
        Column *c = matrix_column(m, name);
        EXPECT_NE(c, nullptr) << name;
        TS_ValueSeq *seq = c ? ValueMatrix_GetValueVector(m, c, start, count) : nullptr;
        EXPECT_NE(seq, nullptr) << name << " " << start << " " << count << ": " << std::hex << last_report().code << " "
                                << last_report().parameter;
        std::vector<double> out = seq ? doubles(seq) : std::vector<double>{};
        if (seq)
            TS_ValueSeq_Delete(seq);
        if (c)
            Column_Delete(c);
        return out;
    }

    // Every column from the start row on, in one call: by name, with the
    // unit each record names.
    static std::map<std::string, std::pair<std::vector<double>, std::string>> several(ValueMatrix *m, int32_t start)
    {
        std::map<std::string, std::pair<std::vector<double>, std::string>> out;
        ObjectList *columns = ValueMatrix_GetColumns(m, "*");
        EXPECT_EQ(ObjectListGetCount(columns), static_cast<int32_t>(std::size(kColumns)));
        NameValueSeqUnitStream *stream = columns ? ValueMatrix_GetValue(m, columns, start, 0) : nullptr;
        EXPECT_NE(stream, nullptr) << start << ": " << std::hex << last_report().code << " " << last_report().parameter;
        for (int32_t i = 0; stream && i < stream->count; ++i) {
            auto *record = static_cast<NameValueSeqUnit *>(stream->stream[i]);
            out[record->name] = {doubles(record->value), record->unit ? record->unit : ""};
        }
        if (stream)
            NameValueSeqUnitStreamDelete(stream);
        ObjectListDelete(columns);  // the pool's columns, lent
        return out;
    }

    // Every column at one point: by name, the value (NaN for a flag other
    // than 15) and the unit.
    static std::map<std::string, std::pair<double, std::string>> point(ValueMatrix *m, int32_t p)
    {
        std::map<std::string, std::pair<double, std::string>> out;
        NameValueUnitIterator *it = ValueMatrix_GetValueMeaPoint(m, p);
        EXPECT_NE(it, nullptr) << p << ": " << std::hex << last_report().code << " " << last_report().parameter;
        for (NameValueUnit *nv; it && (nv = NameValueUnitIterator_NextOne(it));) {
            const bool flagged = nv->value && nv->value->flag == 15 && nv->value->u;
            out[nv->name] = {flagged ? TS_Union_GetDouble(nv->value->u) : std::nan(""), nv->unit ? nv->unit : ""};
            NameValueUnit_Delete(nv);
        }
        if (it)
            NameValueUnitIterator_Delete(it);
        return out;
    }

    std::vector<ValueMatrix *> matrices_;
};

// A window of rows of every representation gives the rows of the whole
// column, one column at a time and every column at once, from the first
// read of a matrix on and after the whole columns were read; with and
// without units.
TEST_F(Representations, EveryRepresentationReadsTheSameThroughAWindow)
{
    struct Window {
        int32_t start, count;
    };
    const Window windows[] = {{3, 0}, {1, 3}, {5, 1}, {2, 2}, {0, 0}, {3, 3}};
    for (const uint64_t id : {1, 2}) {
        for (const bool wholeFirst : {false, true}) {
            SCOPED_TRACE("measurement " + std::to_string(id) + (wholeFirst ? ", read whole first" : ""));
            ValueMatrix *m = matrix(id);
            ASSERT_NE(m, nullptr);
            for (const Expected &c : kColumns) {
                if (wholeFirst) {
                    EXPECT_EQ(vector(m, c.name, 0, 0), c.values) << c.name;
                }
                for (const Window &w : windows) {
                    const int32_t count = w.count ? w.count : kRows - w.start;
                    EXPECT_EQ(vector(m, c.name, w.start, w.count), rows(c.values, w.start, count))
                        << c.name << " from " << w.start << " count " << w.count;
                }
            }
            const auto all = several(m, 3);
            for (const Expected &c : kColumns) {
                const auto found = all.find(c.name);
                if (found == all.end()) {
                    ADD_FAILURE() << c.name << ": no record of several columns";
                } else {
                    EXPECT_EQ(found->second.first, rows(c.values, 3, 3)) << c.name;
                }
            }
            for (ValueMatrix *held : matrices_)
                ValueMatrix_Delete(held);
            matrices_.clear();
            reopen();
        }
    }
}

// Every read of the matrix gives the same value for the same cell: one
// column, several columns, one measurement point, one row, the whole
// column; as stored, with every column in another unit (ms for s: each
// value times 1000), and for quantities without a unit.
TEST_F(Representations, EveryReadGivesOneValueForOneCell)
{
    struct Pass {
        uint64_t measurement;
        const char *unit;  // the unit every column is read in
        double factor;
    };
    for (const Pass &pass : {Pass{1, "s", 1}, Pass{1, "ms", 1000}, Pass{2, "", 1}}) {
        ValueMatrix *m = matrix(pass.measurement);
        ASSERT_NE(m, nullptr);
        if (std::string(pass.unit) == "ms") {
            for (const Expected &c : kColumns) {
                Column *column = matrix_column(m, c.name);
                ASSERT_NE(column, nullptr) << c.name;
                EXPECT_TRUE(Column_SetUnit(column, "ms")) << c.name << " " << last_report().parameter;
                Column_Delete(column);
            }
        }
        for (int32_t p = 0; p < kRows; ++p) {
            SCOPED_TRACE("measurement " + std::to_string(pass.measurement) + ", row " + std::to_string(p) + " in '" +
                         pass.unit + "'");
            const auto atPoint = point(m, p);
            const auto fromRow = several(m, p);
            for (const Expected &c : kColumns) {
                const double cell = c.values[static_cast<size_t>(p)] * pass.factor;
                const auto one = atPoint.find(c.name);
                if (one == atPoint.end()) {
                    ADD_FAILURE() << c.name << ": no point";
                } else {
                    EXPECT_EQ(one->second.first, cell) << c.name << ": the point";
                    EXPECT_EQ(one->second.second, pass.unit) << c.name;
                }
                const auto many = fromRow.find(c.name);
                if (many == fromRow.end()) {
                    ADD_FAILURE() << c.name << ": no record of several columns";
                } else {
                    EXPECT_EQ(many->second.first, rows(c.values, p, kRows - p, pass.factor))
                        << c.name << ": several columns";
                    EXPECT_EQ(many->second.second, pass.unit) << c.name;
                }
                EXPECT_EQ(vector(m, c.name, p, 1), std::vector<double>{cell}) << c.name << ": one row";
                const std::vector<double> whole = vector(m, c.name, 0, 0);
                EXPECT_EQ(whole.size() > static_cast<size_t>(p) ? whole[static_cast<size_t>(p)] : -1, cell)
                    << c.name << ": the whole column";
            }
        }
    }
}

}  // namespace

}  // namespace value_matrix_representation_test
