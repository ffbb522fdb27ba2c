/* The ODS API from C, as a user's program uses it (libvarnek.so, the headers
 * in include/varnek/), on the quick start's store:
 *
 *   1. a service from the catalog, its factory, a session;
 *   2. the application structure: every element with its base element and
 *      attributes;
 *   3. a query: the measurement quantities of DT_DOUBLE of measurement
 *      "run 1", sorted by name, two rows at once and the rest through the
 *      rest iterators;
 *   4. the value matrix of measurement "run 1", every column read;
 *   5. a new test, subtest and measurement with a submatrix of 10,000 rows
 *      (two local columns) written in one transaction, committed;
 *   6. the session closed, a new one opened, every value read back and
 *      compared.
 *
 *   ods_api CATALOG [SERVICE]            does all of it
 *   ods_api CATALOG SERVICE --check      only reads back the last measurement
 *                                        an earlier run wrote (a new process)
 *
 * Exit status 0 when everything read back is what was written and what the
 * quick start's store holds, 1 when a call fails (its report printed) or a
 * value differs, 2 for wrong arguments.  Nothing else is printed on standard
 * error: the libraries write nothing there at trace level 0. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ivrel_error.h"
#include "ivrel_object_list.h"
#include "ivrel_string_list.h"
#include "varnek_appl_elem_access.h"
#include "varnek_application_element.h"
#include "varnek_application_structure.h"
#include "varnek_base_element.h"
#include "varnek_column.h"
#include "varnek_factory.h"
#include "varnek_instance_element.h"
#include "varnek_measurement.h"
#include "varnek_name_iterator.h"
#include "varnek_name_value.h"
#include "varnek_query_records.h"
#include "varnek_service.h"
#include "varnek_session.h"
#include "varnek_transaction.h"
#include "varnek_ts_union_seq.h"
#include "varnek_ts_value.h"
#include "varnek_value_matrix.h"

#define ROWS 10000
#define NAME_PREFIX "ODS API example "

/* Prints what failed with the cause the call reported: the code's name, the
 * code and the report's parameter (the thread's last report). */
static int failed(const char *what)
{
    uint32_t code = ERR_GetLast();
    char *parameter = ERR_GetLastParameter();
    fprintf(stderr, "ods_api: %s failed: %s (0x%08x) %s\n", what, ERR_GetMessage(code, 0), (unsigned)code,
            parameter ? parameter : "");
    free(parameter);
    return 1;
}

typedef struct Connection {
    AoService *service;
    AoFactory *factory;
    AoSession *session;
    ApplicationStructure *structure;
} Connection;

static void disconnect(Connection *c)
{
    if (c->structure)
        ApplicationStructure_Delete(c->structure);
    if (c->session) {
        AoSession_Close(c->session);
        AoSession_Delete(c->session);
    }
    if (c->factory)
        AoFactory_Delete(c->factory);
    if (c->service)
        AoService_Delete(c->service);
    memset(c, 0, sizeof *c);
}

/* The service from the catalog, a factory of the service, a session (the
 * catalog's NOSECURITYACTIVE = YES: no user needed) and its structure. */
static int open_connection(const char *catalog, const char *serviceName, Connection *c)
{
    char options[4096];
    memset(c, 0, sizeof *c);
    snprintf(options, sizeof options, "INIFILE=\"%s\"", catalog);
    if (!(c->service = AoService_Create(options)))
        return failed("AoService_Create");
    if (!(c->factory = AoService_NewFactory(c->service, serviceName, NULL)))
        return failed("AoService_NewFactory");
    if (!(c->session = AoFactory_NewSession(c->factory, NULL)))
        return failed("AoFactory_NewSession");
    if (!(c->structure = AoSession_GetApplicationStructure(c->session)))
        return failed("AoSession_GetApplicationStructure");
    return 0;
}

/* ---- 2. the structure ----------------------------------------------------- */

static int list_structure(Connection *c)
{
    StringList *names = ApplicationStructure_ListElements(c->structure, "*");
    int32_t i;
    if (!names)
        return failed("ApplicationStructure_ListElements");
    printf("Application structure: %d elements\n", (int)names->count);
    for (i = 0; i < names->count; ++i) {
        ApplicationElement *element = ApplicationStructure_GetElementByName(c->structure, names->stream[i]);
        BaseElement *base = element ? ApplicationElement_GetBaseElement(element) : NULL;
        char *type = base ? BaseElement_GetType(base) : NULL;
        StringList *attributes = element ? ApplicationElement_ListAttributes(element, "*") : NULL;
        if (!attributes) {
            StringListDelete(names);
            return failed("listing an element");
        }
        printf("  %-22s %-24s %d attributes\n", names->stream[i], type ? type : "", (int)attributes->count);
        StringListDelete(attributes);
        free(type);
        if (base)
            BaseElement_Delete(base);
        ApplicationElement_Delete(element);
    }
    StringListDelete(names);
    return 0;
}

/* ---- 3. a query --------------------------------------------------------------- */

/* The text of a value of a result column (names and numbers). */
static void print_value(const TS_Value *value)
{
    if (!value || !value->u || value->flag == 0) {
        printf(" -");
        return;
    }
    switch (value->u->dataType) {
    case DT_STRING: printf(" %s", value->u->value.stringVal); break;
    case DT_LONG:
    case DT_ENUM: printf(" %d", (int)value->u->value.longVal); break;
    default: printf(" (type %d)", (int)value->u->dataType); break;
    }
}

/* MeasurementQuantity: name and datatype where datatype = DT_DOUBLE (7),
 * related to the measurement, sorted by name descending; two rows come in
 * the result, the rest through each column's iterator.  The names read must
 * be the example's three quantities. */
static int query_quantities(Connection *c, InstanceElement *measurement)
{
    ApplicationElement *quantities = ApplicationStructure_GetElementByName(c->structure, "MeasurementQuantity");
    ApplicationElement *measurements = ApplicationStructure_GetElementByName(c->structure, "Measurement");
    ApplElemAccess *access = AoSession_GetApplElemAccess(c->session);
    T_LONGLONG *aid = quantities ? ApplicationElement_GetId(quantities) : NULL;
    T_LONGLONG *mid = measurements ? ApplicationElement_GetId(measurements) : NULL;
    T_LONGLONG *iid = InstanceElement_GetId(measurement);
    int result = 1;
    if (aid && mid && iid && access) {
        const int32_t doubles = DT_DOUBLE;
        AIDName nameAttr = {aid, "name"}, typeAttr = {aid, "datatype"};
        AIDNameUnitId selected[2] = {{&nameAttr, NULL}, {&typeAttr, NULL}};
        AIDNameUnitIdSequence anu = {2, selected};
        TS_Value *seven = TS_Value_CreateComplete(DT_LONG, 1, &doubles, 15);
        AIDNameValueUnitId conditionAttr = {&typeAttr, NULL, seven};
        SelValue condition = {&conditionAttr, SEL_EQ, seven};
        SelValueSequence conditions = {1, &condition};
        SelOrder order = {&nameAttr, 0};
        SelOrderSequence orders = {1, &order};
        ElemId related = {mid, iid};
        QueryStructure query = {&anu, &conditions, NULL, &related, NULL, &orders};
        ElemResultSetSequence *rows = seven ? ApplElemAccess_GetInstances(access, &query, 2) : NULL;
        if (!rows) {
            failed("ApplElemAccess_GetInstances");
        } else {
            const char *expected[] = {"time", "temperature", "speed"};
            int n = 0, same = 1;
            int32_t i, j;
            printf("Query: quantities of DT_DOUBLE of measurement run 1, by name descending, 2 at once\n");
            for (i = 0; i < rows->sequence[0].attrValues.count; ++i) {
                AttrResultSet *column = &rows->sequence[0].attrValues.sequence[i];
                TS_ValueSeq *values = column->attrValues->value;
                printf("  %-10s", column->attrValues->name);
                for (j = 0; values && values->u && j < values->u->count; ++j) {
                    void *element = TS_UnionSeq_GetArrayElement(values->u, j);
                    if (values->u->dataType == DT_STRING) {
                        printf(" %s", (const char *)element);
                        same = same && n < 3 && strcmp((const char *)element, expected[n]) == 0;
                        ++n;
                    } else if (element) {
                        printf(" %d", *(const int32_t *)element);
                    }
                }
                /* The rows beyond how_many, one at a time. */
                if (column->rest) {
                    NameValueUnitId *next;
                    printf(" | rest:");
                    while ((next = NameValueUnitIdIterator_NextOne(column->rest)) != NULL) {
                        print_value(next->value);
                        if (strcmp(column->attrValues->name, "name") == 0) {
                            same = same && n < 3 && next->value && next->value->u &&
                                   strcmp(next->value->u->value.stringVal, expected[n]) == 0;
                            ++n;
                        }
                        NameValueUnitId_Delete(next);
                    }
                    NameValueUnitIdIterator_Delete(column->rest);
                }
                printf("\n");
            }
            ElemResultSetSequenceDelete(rows);
            if (same && n == 3)
                result = 0;
            else
                fprintf(stderr, "ods_api: the query did not give time, temperature, speed\n");
        }
        if (seven)
            TS_Value_Delete(seven);
    } else {
        failed("preparing the query");
    }
    free(aid);
    free(mid);
    free(iid);
    if (access)
        ApplElemAccess_Delete(access);
    if (quantities)
        ApplicationElement_Delete(quantities);
    if (measurements)
        ApplicationElement_Delete(measurements);
    return result;
}

/* ---- 4. a measurement's values --------------------------------------------- */

/* The values of the matrix's column (doubles), or NULL after a report; the
 * count is the matrix's row count. */
static TS_ValueSeq *column_values(ValueMatrix *matrix, const char *name)
{
    ObjectList *columns = ValueMatrix_GetColumns(matrix, name);
    TS_ValueSeq *values = NULL;
    if (columns && columns->count == 1)
        values = ValueMatrix_GetValueVector(matrix, (Column *)columns->objects[0], 0,
                                            ValueMatrix_GetRowCount(matrix));
    ObjectListDelete(columns);
    return values;
}

static const double *doubles_of(TS_ValueSeq *values)
{
    return values && values->u && values->u->dataType == DT_DOUBLE ? (const double *)values->u->values : NULL;
}

static int read_measurement(InstanceElement *measurement)
{
    static const char *const names[] = {"time", "speed", "temperature"};
    static const double expected[3][5] = {
        {0, 0.5, 1, 1.5, 2}, {10, 12.5, 15, 17.5, 20}, {20.5, 21.5, 21, 23, 22}};
    ValueMatrix *matrix = Measurement_GetValueMatrix(measurement);
    int32_t c, r;
    if (!matrix)
        return failed("Measurement_GetValueMatrix");
    printf("Value matrix of run 1: %d rows, %d columns\n", (int)ValueMatrix_GetRowCount(matrix),
           (int)ValueMatrix_GetColumnCount(matrix));
    for (c = 0; c < 3; ++c) {
        TS_ValueSeq *values = column_values(matrix, names[c]);
        const double *v = doubles_of(values);
        if (!v || values->u->count != 5) {
            if (values)
                TS_ValueSeq_Delete(values);
            ValueMatrix_Delete(matrix);
            return failed(names[c]);
        }
        printf("  %-12s", names[c]);
        for (r = 0; r < 5; ++r) {
            printf(" %g", v[r]);
            if (v[r] != expected[c][r]) {
                fprintf(stderr, "ods_api: %s row %d is %g, not %g\n", names[c], (int)r, v[r], expected[c][r]);
                TS_ValueSeq_Delete(values);
                ValueMatrix_Delete(matrix);
                return 1;
            }
        }
        printf("\n");
        TS_ValueSeq_Delete(values);
    }
    ValueMatrix_Delete(matrix);
    return 0;
}

/* ---- 5. writing a measurement -------------------------------------------- */

/* The values written: time in steps of 1/8 s (exact), and a signal. */
static double time_at(int32_t row) { return row / 8.0; }
static double signal_at(int32_t row) { return 1.0 / (row + 3) - row * 0.25; }

/* Sets one value of the instance (one value, or a sequence of `length`). */
static int set_value(InstanceElement *instance, const char *name, int32_t type, int32_t length, const void *value)
{
    NameValueUnit *record = NameValueUnit_Create();
    TS_Value *v = TS_Value_CreateComplete(type, length, value, 15);
    int ok = record && v && NameValueUnit_SetName(record, name) && NameValueUnit_SetValue(record, v) &&
             NameValueUnit_SetUnit(record, "") && InstanceElement_SetValue(instance, record);
    if (v)
        TS_Value_Delete(v);
    if (record)
        NameValueUnit_Delete(record);
    return ok ? 0 : failed(name);
}

/* Relates the instance to the target along its relation derived from the
 * base relation of that name. */
static int relate(Connection *c, InstanceElement *instance, const char *elementName, const char *baseName,
                  InstanceElement *target)
{
    ApplicationElement *element = ApplicationStructure_GetElementByName(c->structure, elementName);
    ObjectList *relations = element ? ApplicationElement_GetRelationsByBaseName(element, baseName) : NULL;
    int ok = relations && relations->count > 0 &&
             InstanceElement_CreateRelation(instance, (ApplicationRelation *)relations->objects[0], target);
    ObjectListDelete(relations);
    if (element)
        ApplicationElement_Delete(element);
    return ok ? 0 : failed(baseName);
}

/* A new instance of the element, or NULL after a report. */
static InstanceElement *create(Connection *c, const char *elementName, const char *name)
{
    ApplicationElement *element = ApplicationStructure_GetElementByName(c->structure, elementName);
    InstanceElement *made = element ? ApplicationElement_CreateInstance(element, name) : NULL;
    if (element)
        ApplicationElement_Delete(element);
    if (!made)
        failed(elementName);
    return made;
}

/* The number of measurements this example wrote before (their names). */
static int32_t written_before(Connection *c)
{
    ApplicationElement *element = ApplicationStructure_GetElementByName(c->structure, "Measurement");
    NameIterator *names = element ? ApplicationElement_ListInstances(element, NAME_PREFIX "*") : NULL;
    int32_t count = names ? NameIterator_GetCount(names) : -1;
    if (names)
        NameIterator_Delete(names);
    if (element)
        ApplicationElement_Delete(element);
    return count;
}

static int write_measurement(Connection *c, const char *name)
{
    InstanceElement *made[8] = {NULL};
    double *times = malloc(ROWS * sizeof(double));
    double *signal = malloc(ROWS * sizeof(double));
    const int16_t independent = 1, dependent = 0, allValid = 15;
    const int32_t explicitValues = 0, doubles = DT_DOUBLE, rows = ROWS;
    int32_t i;
    int result = 1;
    if (!times || !signal) {
        fprintf(stderr, "ods_api: no memory\n");
        free(times);
        free(signal);
        return 1;
    }
    for (i = 0; i < ROWS; ++i) {
        times[i] = time_at(i);
        signal[i] = signal_at(i);
    }
    if (!AoSession_StartTransaction(c->session)) {
        free(times);
        free(signal);
        return failed("AoSession_StartTransaction");
    }
    /* test, subtest, measurement, two quantities, a submatrix, two columns */
    if ((made[0] = create(c, "Test", name)) && (made[1] = create(c, "SubTest", name)) &&
        relate(c, made[1], "SubTest", "parent_test", made[0]) == 0 &&
        (made[2] = create(c, "Measurement", name)) && relate(c, made[2], "Measurement", "test", made[1]) == 0 &&
        (made[3] = create(c, "MeasurementQuantity", "time")) &&
        set_value(made[3], "datatype", DT_ENUM, 1, &doubles) == 0 &&
        relate(c, made[3], "MeasurementQuantity", "measurement", made[2]) == 0 &&
        (made[4] = create(c, "MeasurementQuantity", "signal")) &&
        set_value(made[4], "datatype", DT_ENUM, 1, &doubles) == 0 &&
        relate(c, made[4], "MeasurementQuantity", "measurement", made[2]) == 0 &&
        (made[5] = create(c, "Submatrix", name)) && set_value(made[5], "number_of_rows", DT_LONG, 1, &rows) == 0 &&
        relate(c, made[5], "Submatrix", "measurement", made[2]) == 0 &&
        (made[6] = create(c, "LocalColumn", "time")) &&
        set_value(made[6], "independent", DT_SHORT, 1, &independent) == 0 &&
        set_value(made[6], "sequence_representation", DT_ENUM, 1, &explicitValues) == 0 &&
        set_value(made[6], "raw_datatype", DT_ENUM, 1, &doubles) == 0 &&
        set_value(made[6], "global_flag", DT_SHORT, 1, &allValid) == 0 &&
        set_value(made[6], "values", DS_DOUBLE, ROWS, times) == 0 &&
        relate(c, made[6], "LocalColumn", "submatrix", made[5]) == 0 &&
        relate(c, made[6], "LocalColumn", "measurement_quantity", made[3]) == 0 &&
        (made[7] = create(c, "LocalColumn", "signal")) &&
        set_value(made[7], "independent", DT_SHORT, 1, &dependent) == 0 &&
        set_value(made[7], "sequence_representation", DT_ENUM, 1, &explicitValues) == 0 &&
        set_value(made[7], "raw_datatype", DT_ENUM, 1, &doubles) == 0 &&
        set_value(made[7], "global_flag", DT_SHORT, 1, &allValid) == 0 &&
        set_value(made[7], "values", DS_DOUBLE, ROWS, signal) == 0 &&
        relate(c, made[7], "LocalColumn", "submatrix", made[5]) == 0 &&
        relate(c, made[7], "LocalColumn", "measurement_quantity", made[4]) == 0) {
        /* Everything is written, or nothing. */
        if (AoSession_CommitTransaction(c->session)) {
            printf("Written: measurement \"%s\" with a submatrix of %d rows of time and signal\n", name, ROWS);
            result = 0;
        } else {
            failed("AoSession_CommitTransaction");
        }
    } else {
        AoSession_AbortTransaction(c->session);
    }
    for (i = 0; i < 8; ++i)
        if (made[i])
            InstanceElement_Delete(made[i]);
    free(times);
    free(signal);
    return result;
}

/* ---- 6. reading it back ---------------------------------------------------- */

static int check_measurement(Connection *c, const char *name)
{
    ApplicationElement *element = ApplicationStructure_GetElementByName(c->structure, "Measurement");
    InstanceElement *measurement = element ? ApplicationElement_GetInstanceByName(element, name) : NULL;
    ValueMatrix *matrix = measurement ? Measurement_GetValueMatrix(measurement) : NULL;
    TS_ValueSeq *times = matrix ? column_values(matrix, "time") : NULL;
    TS_ValueSeq *signal = matrix ? column_values(matrix, "signal") : NULL;
    const double *t = doubles_of(times), *s = doubles_of(signal);
    int result = 0;
    int32_t i;
    if (!t || !s) {
        result = failed(name);
    } else if (ValueMatrix_GetRowCount(matrix) != ROWS || times->u->count != ROWS || signal->u->count != ROWS) {
        fprintf(stderr, "ods_api: %s has %d rows, not %d\n", name, (int)ValueMatrix_GetRowCount(matrix), ROWS);
        result = 1;
    } else {
        for (i = 0; i < ROWS && result == 0; ++i) {
            if (t[i] != time_at(i) || s[i] != signal_at(i)) {
                fprintf(stderr, "ods_api: row %d reads %.17g %.17g, not %.17g %.17g\n", (int)i, t[i], s[i],
                        time_at(i), signal_at(i));
                result = 1;
            }
        }
    }
    if (result == 0)
        printf("Read back: \"%s\", %d rows, every value the same\n", name, ROWS);
    if (times)
        TS_ValueSeq_Delete(times);
    if (signal)
        TS_ValueSeq_Delete(signal);
    if (matrix)
        ValueMatrix_Delete(matrix);
    if (measurement)
        InstanceElement_Delete(measurement);
    if (element)
        ApplicationElement_Delete(element);
    return result;
}

int main(int argc, char **argv)
{
    const char *catalog = argc > 1 ? argv[1] : NULL;
    const char *serviceName = argc > 2 ? argv[2] : "Example";
    const int checkOnly = argc > 3 && strcmp(argv[3], "--check") == 0;
    Connection c;
    char name[64];
    int32_t before;
    int result;
    if (!catalog || argc > 4 || (argc == 4 && !checkOnly)) {
        fprintf(stderr, "usage: ods_api CATALOG [SERVICE [--check]]\n");
        return 2;
    }
    result = open_connection(catalog, serviceName, &c);
    before = result == 0 ? written_before(&c) : -1;
    if (result == 0 && before < 0)
        result = failed("ApplicationElement_ListInstances");
    if (result == 0 && checkOnly) {
        /* The last measurement an earlier run wrote. */
        snprintf(name, sizeof name, NAME_PREFIX "%d", (int)before);
        result = before > 0 ? check_measurement(&c, name) : failed("finding an earlier run's measurement");
        disconnect(&c);
        return result;
    }
    if (result == 0)
        result = list_structure(&c);
    if (result == 0) {
        ApplicationElement *element = ApplicationStructure_GetElementByName(c.structure, "Measurement");
        InstanceElement *run = element ? ApplicationElement_GetInstanceByName(element, "run 1") : NULL;
        result = run ? query_quantities(&c, run) : failed("measurement run 1");
        if (result == 0)
            result = read_measurement(run);
        if (run)
            InstanceElement_Delete(run);
        if (element)
            ApplicationElement_Delete(element);
    }
    snprintf(name, sizeof name, NAME_PREFIX "%d", (int)before + 1);
    if (result == 0)
        result = write_measurement(&c, name);
    disconnect(&c);
    /* A new service, factory and session read it back from the store. */
    if (result == 0)
        result = open_connection(catalog, serviceName, &c);
    if (result == 0)
        result = check_measurement(&c, name);
    disconnect(&c);
    return result;
}
