/* store_measurement: writes a measurement with its values into a store and
 * reads every value back after the store was closed and opened again.
 *
 *   store_measurement CATALOG [SERVICE]
 *
 * CATALOG is the INI catalog's path (or the name of an environment variable
 * holding it); SERVICE names one of its services (default: the first).  The
 * store's model needs an element of each of the base elements AoTest,
 * AoSubTest, AoMeasurement, AoMeasurementQuantity (with an attribute of base
 * "datatype"), AoSubmatrix ("number_of_rows") and AoLocalColumn
 * ("sequence_representation", "raw_datatype", "independent",
 * "generation_parameters"), each referring to its father, as the shipped
 * example model has them.
 *
 * Writing (the store opened for writing): a new test, a subtest under it, a
 * measurement under that, three measurement quantities of type DT_DOUBLE, a
 * submatrix of 1000 rows and three local columns, each column made from its
 * instance (IE_GetLocalColumnFromInstElem):
 *   time     explicit: its 1000 stored doubles are its values;
 *   speed    implicit_linear: no stored values but its start and increment
 *            (the column's two raw values), from which the values are
 *            computed: start + increment * row;
 *   voltage  raw_linear: 1000 stored raw DT_LONG values and its generation
 *            parameters (offset, factor): value = offset + factor * raw.
 * The instances (ENV_PutInstElem) and the submatrix with its columns
 * (ENV_PutSubMat) are written in one commit, closed by the put of the
 * environment's instance with the commit mark 0x100.
 *
 * Reading (the store opened again, read only): the instances by their ids
 * with their names and references, the submatrix of the measurement with
 * its number of rows, and of every column its stored form (representation,
 * raw data type, raw values, generation parameters, both from the column
 * and from its instance's attributes) and its values as the kernel computes
 * them.  Doubles are compared byte for byte.
 *
 * Exit status: 0 when everything read back is what was written, 1 when a
 * step failed or a value differs (each difference is printed), 2 for wrong
 * arguments.  Uses only the kernel's exported headers. */
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ivrel_appl_elem.h"
#include "ivrel_asamc.h"
#include "ivrel_datatypes.h"
#include "ivrel_env.h"
#include "ivrel_env_instances.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_attr_target.h"
#include "ivrel_inst_elem.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_instance_pool.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_service.h"
#include "ivrel_string_list.h"
#include "ivrel_submatrix.h"

/* Base element numbers. */
enum {
    BASE_SUBTEST = 2,
    BASE_MEASUREMENT = 3,
    BASE_QUANTITY = 4,
    BASE_TEST = 36,
    BASE_SUBMATRIX = 38,
    BASE_COLUMN = 39
};
/* Sequence representations. */
enum { EXPLICIT = 0, IMPLICIT_LINEAR = 2, RAW_LINEAR = 4 };
/* Put modes: insert, part of a commit; the commit mark. */
enum { INSERT_IN_COMMIT = 0x202, COMMIT = 0x100 };

#define ROWS 1000
#define COLUMNS 3

/* What the program writes. */
static double times[ROWS];
static int32_t counts[ROWS];
static const double ramp[2] = {5.0, 0.25};         /* start, increment */
static const double scaling[2] = {-12.5, 0x1p-10}; /* offset, factor */

struct column_plan {
    const char *name;
    int32_t representation;
    int32_t raw_type;
    int32_t raw_count;
    const void *raw;
    int32_t parameter_count;
    const double *parameters;
    int16_t independent;
};
static const struct column_plan plans[COLUMNS] = {
    {"time", EXPLICIT, DT_DOUBLE, ROWS, times, 0, NULL, 1},
    {"speed", IMPLICIT_LINEAR, DT_DOUBLE, 2, ramp, 0, NULL, 0},
    {"voltage", RAW_LINEAR, DT_LONG, ROWS, counts, 2, scaling, 0},
};

/* The ids of the instances written, to find them after the reopening. */
struct written {
    T_LONGLONG test, subtest, measurement, submatrix;
    T_LONGLONG quantities[COLUMNS], columns[COLUMNS];
};

static int differences;

/* Prints what went wrong with the kernel's last report of this thread. */
static int fail(const char *what)
{
    char *parameter = ERR_GetLastParameter();
    fprintf(stderr, "store_measurement: %s (report 0x%08x%s%s)\n", what, (unsigned)ERR_GetLast(), parameter ? ": " : "",
            parameter ? parameter : "");
    free(parameter);
    return 0;
}

static void differs(const char *what, const char *name)
{
    fprintf(stderr, "store_measurement: %s of %s differs from what was written\n", what, name);
    ++differences;
}

static int same_id(T_LONGLONG a, T_LONGLONG b) { return a.low == b.low && a.high == b.high; }

/* A 64-bit id as one number. */
static unsigned long long whole_id(T_LONGLONG id) { return (unsigned long long)id.high << 32 | id.low; }

static void fill_values(void)
{
    for (int32_t i = 0; i < ROWS; ++i) {
        times[i] = i / 128.0 + 1.0 / 3.0;
        counts[i] = (int32_t)((i * 7919) % 65536) - 32768;
    }
    /* Doubles that a careless store would not give back. */
    times[1] = -0.0;
    times[2] = 0x1p-1074; /* the smallest subnormal */
    times[3] = 0x1.fffffffffffffp+1023;
}

/* ---- writing ------------------------------------------------------------- */

/* Sets the value of the instance's attribute of that base name; the count
 * for a sequence. */
static int set_base(InstElem *instance, const char *base, int32_t count, const void *value)
{
    InstAttr *attribute = IE_GetAttrByBaseAttrName(instance, base, 1);
    int done = attribute && (count < 0 || IA_SetLength(attribute, count)) && IA_SetValue(attribute, value);
    if (attribute)
        releaseRef(attribute);
    return done ? 1 : fail(base);
}

/* Makes the instance refer to the target through its reference to the
 * target's base element. */
static int refer(InstElem *instance, int32_t base, InstElem *target)
{
    InstAttr *reference = IE_GetAttrByRefToElemByBeId(instance, base);
    int done = reference && IA_SetTarget(reference, target);
    if (reference)
        releaseRef(reference);
    return done ? 1 : fail("cannot set a reference");
}

/* A new pooled instance of the model's element of that base element,
 * referring to the father when one is given. */
static InstElem *make(Environment *environment, int32_t base, const char *name, int32_t father_base, InstElem *father)
{
    ApplElem *element = ENV_GetApplElemByBeId(environment, base);
    if (!element) {
        fail("the model lacks an element of a base element the example needs");
        return NULL;
    }
    InstElem *instance = AE_NewInstElem(element, name);
    releaseRef(element);
    if (!instance) {
        fail("cannot make an instance");
        return NULL;
    }
    if (father && !refer(instance, father_base, father)) {
        releaseRef(instance);
        return NULL;
    }
    return instance;
}

static int write_measurement(Environment *environment, struct written *ids)
{
    InstElem *instances[5 + 2 * COLUMNS] = {NULL};
    int count = 0;
    int done = 0;
    SubMat *submatrix = NULL;
    LocalColumn *columns[COLUMNS] = {NULL};

    InstElem *test = instances[count++] = make(environment, BASE_TEST, "store_measurement", 0, NULL);
    InstElem *subtest = test ? (instances[count++] = make(environment, BASE_SUBTEST, "run 1", BASE_TEST, test)) : NULL;
    InstElem *measurement =
        subtest ? (instances[count++] = make(environment, BASE_MEASUREMENT, "three columns", BASE_SUBTEST, subtest))
                : NULL;
    InstElem *quantities[COLUMNS] = {NULL};
    for (int c = 0; measurement && c < COLUMNS; ++c) {
        const int32_t type = DT_DOUBLE;
        quantities[c] = instances[count++] =
            make(environment, BASE_QUANTITY, plans[c].name, BASE_MEASUREMENT, measurement);
        if (!quantities[c] || !set_base(quantities[c], "datatype", -1, &type))
            goto out;
    }
    InstElem *matrix =
        measurement ? (instances[count++] = make(environment, BASE_SUBMATRIX, "values", BASE_MEASUREMENT, measurement))
                    : NULL;
    const int32_t rows = ROWS;
    if (!matrix || !set_base(matrix, "number_of_rows", -1, &rows))
        goto out;
    for (int c = 0; c < COLUMNS; ++c) {
        const struct column_plan *plan = &plans[c];
        InstElem *column = instances[count++] = make(environment, BASE_COLUMN, plan->name, BASE_SUBMATRIX, matrix);
        if (!column || !refer(column, BASE_QUANTITY, quantities[c]) ||
            !set_base(column, "sequence_representation", -1, &plan->representation) ||
            !set_base(column, "raw_datatype", -1, &plan->raw_type) ||
            !set_base(column, "independent", -1, &plan->independent) ||
            (plan->parameters && !set_base(column, "generation_parameters", plan->parameter_count, plan->parameters)))
            goto out;
        ids->columns[c] = IE_GetId(column);
    }
    const int first_column = count - COLUMNS;

    /* One commit: every instance, fathers first, then the submatrix with the
     * values of its columns, then the commit mark.  A failure leaves the
     * commit open: closing the environment takes back what it wrote. */
    for (int i = 0; i < count; ++i) {
        if (!ENV_PutInstElem(environment, instances[i], INSERT_IN_COMMIT)) {
            fail("cannot write an instance");
            goto out;
        }
    }
    /* The kernel's column of each column instance, made in the submatrix of
     * its submatrix instance with the representation and parameters of the
     * instance and the data type of its quantity; then its raw values.  The
     * columns are made once the instances are written: a column's "values"
     * attribute then stands for the column, whose values the store keeps
     * apart from the instance. */
    for (int c = 0; c < COLUMNS; ++c) {
        const struct column_plan *plan = &plans[c];
        columns[c] = IE_GetLocalColumnFromInstElem(instances[first_column + c]);
        if (!columns[c]) {
            fail("cannot make the local column of an instance");
            goto out;
        }
        if (!LC_SetDataType(columns[c], plan->raw_type) || !LC_SetValue(columns[c], plan->raw_count, plan->raw)) {
            fail("cannot give a column its values");
            goto out;
        }
    }
    submatrix = IE_GetSubMatFromInstElem(matrix);
    if (!submatrix) {
        fail("the submatrix instance has no submatrix");
        goto out;
    }
    if (!ENV_PutSubMat(environment, submatrix, INSERT_IN_COMMIT)) {
        fail("cannot write the submatrix");
        goto out;
    }
    ApplElem *root = ENV_GetApplElem(environment);
    InstElem *mark = root ? AE_GetInstElem(root, 0) : NULL;
    if (root && !mark) /* a store without environment instance */
        mark = AE_CreateInstElem(root);
    if (root)
        releaseRef(root);
    done = mark && ENV_PutInstElem(environment, mark, COMMIT);
    if (!done)
        fail("cannot commit");
    if (mark)
        releaseRef(mark);

    ids->test = IE_GetId(test);
    ids->subtest = IE_GetId(subtest);
    ids->measurement = IE_GetId(measurement);
    ids->submatrix = IE_GetId(matrix);
    for (int c = 0; c < COLUMNS; ++c)
        ids->quantities[c] = IE_GetId(quantities[c]);
out:
    for (int c = 0; c < COLUMNS; ++c) {
        if (columns[c])
            releaseRef(columns[c]);
    }
    if (submatrix)
        releaseRef(submatrix);
    for (int i = 0; i < count; ++i) {
        if (instances[i])
            releaseRef(instances[i]);
    }
    return done;
}

/* ---- reading ------------------------------------------------------------- */

/* The instance of that id of the model's element of the base element. */
static InstElem *find(Environment *environment, int32_t base, T_LONGLONG id, const char *name)
{
    ApplElem *element = ENV_GetApplElemByBeId(environment, base);
    InstElem *instance = element ? AE_GetInstElemById(element, id) : NULL;
    if (element)
        releaseRef(element);
    if (!instance) {
        fprintf(stderr, "store_measurement: the instance %s with id %llu was not found again\n", name, whole_id(id));
        ++differences;
        return NULL;
    }
    char *stored = IE_GetName(instance);
    if (!stored || strcmp(stored, name) != 0)
        differs("the name", name);
    return instance;
}

/* Checks that the instance's reference to the base element leads to the
 * father's id. */
static void check_father(InstElem *instance, int32_t base, T_LONGLONG father, const char *name)
{
    InstAttr *reference = IE_GetAttrByRefToElemByBeId(instance, base);
    InstElem *target = reference ? IA_GetTargetInstElem(reference) : NULL;
    if (!target || !same_id(IE_GetId(target), father))
        differs("the reference to its father", name);
    if (target)
        releaseRef(target);
    if (reference)
        releaseRef(reference);
}

/* Checks the value of the instance's attribute of that base name: count
 * values of size bytes each. */
static void check_base(InstElem *instance, const char *base, int32_t count, const void *value, size_t size,
                       const char *name)
{
    InstAttr *attribute = IE_GetAttrByBaseAttrName(instance, base, 1);
    const void *stored = attribute ? IA_GetValue(attribute) : NULL;
    int32_t length = attribute ? IA_GetLength(attribute) : -1;
    if (!stored || (count >= 0 && length != count) || memcmp(stored, value, size * (size_t)(count < 0 ? 1 : count)))
        differs(base, name);
    if (attribute)
        releaseRef(attribute);
}

/* The stored form and the values of one column. */
static void check_column(SubMat *submatrix, InstElem *measurement_column, const struct column_plan *plan)
{
    LocalColumn *column = SM_GetColumnByName(submatrix, plan->name, 0, 1);
    if (!column) {
        differs("the column", plan->name);
        return;
    }
    /* The values as the kernel gives them (loaded from the store on first
     * use, computed for the implicit and the raw representation). */
    const void *values = LC_GetValue(column);
    if (!values) {
        fail("cannot read the values of a column");
        differs("the values", plan->name);
        releaseRef(column);
        return;
    }
    if (LC_GetCount(column) != ROWS)
        differs("the number of values", plan->name);
    for (int32_t i = 0; i < ROWS && LC_GetCount(column) == ROWS; ++i) {
        double expected = 0;
        switch (plan->representation) {
        case EXPLICIT: expected = times[i]; break;
        case IMPLICIT_LINEAR: expected = ramp[0] + ramp[1] * i; break;
        default: expected = scaling[0] + scaling[1] * counts[i]; break;
        }
        if (memcmp((const double *)values + i, &expected, sizeof expected) != 0) {
            fprintf(stderr, "store_measurement: value %d of %s is %.17g, not %.17g\n", (int)i, plan->name,
                    ((const double *)values)[i], expected);
            ++differences;
            break;
        }
    }
    /* The stored form. */
    if (LC_GetSequenceRepresentation(column) != plan->representation)
        differs("the sequence representation", plan->name);
    if (LC_GetRawDataType(column) != plan->raw_type || LC_GetRawCount(column) != plan->raw_count)
        differs("the raw data type or count", plan->name);
    const void *raw = LC_GetRawValue(column);
    size_t raw_size = (plan->raw_type == DT_DOUBLE ? sizeof(double) : sizeof(int32_t)) * (size_t)plan->raw_count;
    if (!raw || memcmp(raw, plan->raw, raw_size) != 0)
        differs("the raw values", plan->name);
    const void *parameters = plan->parameters ? LC_GetParaValue(column) : NULL;
    if (LC_GetParaCount(column) != plan->parameter_count ||
        (plan->parameters &&
         (!parameters || memcmp(parameters, plan->parameters, sizeof(double) * (size_t)plan->parameter_count) != 0)))
        differs("the generation parameters", plan->name);
    if (LC_GetIndependent(column) != plan->independent)
        differs("the independent flag", plan->name);
    releaseRef(column);

    /* The same as the instance's attributes. */
    check_base(measurement_column, "sequence_representation", -1, &plan->representation, sizeof(int32_t), plan->name);
    check_base(measurement_column, "raw_datatype", -1, &plan->raw_type, sizeof(int32_t), plan->name);
    if (plan->parameters)
        check_base(measurement_column, "generation_parameters", plan->parameter_count, plan->parameters, sizeof(double),
                   plan->name);
}

static int read_measurement(Environment *environment, const struct written *ids)
{
    InstElem *test = find(environment, BASE_TEST, ids->test, "store_measurement");
    InstElem *subtest = find(environment, BASE_SUBTEST, ids->subtest, "run 1");
    InstElem *measurement = find(environment, BASE_MEASUREMENT, ids->measurement, "three columns");
    InstElem *matrix = find(environment, BASE_SUBMATRIX, ids->submatrix, "values");
    if (subtest)
        check_father(subtest, BASE_TEST, ids->test, "run 1");
    if (measurement)
        check_father(measurement, BASE_SUBTEST, ids->subtest, "three columns");
    if (matrix) {
        const int32_t rows = ROWS;
        check_father(matrix, BASE_MEASUREMENT, ids->measurement, "values");
        check_base(matrix, "number_of_rows", -1, &rows, sizeof rows, "values");
    }
    for (int c = 0; c < COLUMNS; ++c) {
        InstElem *quantity = find(environment, BASE_QUANTITY, ids->quantities[c], plans[c].name);
        if (quantity) {
            const int32_t type = DT_DOUBLE;
            check_father(quantity, BASE_MEASUREMENT, ids->measurement, plans[c].name);
            check_base(quantity, "datatype", -1, &type, sizeof type, plans[c].name);
            releaseRef(quantity);
        }
    }
    /* The measurement's submatrix as the store gives it, its columns
     * with it. */
    SubMat *submatrix = measurement ? IE_GetSubMatByName(measurement, "values", 1) : NULL;
    if (!submatrix) {
        fail("the measurement has no submatrix");
        ++differences;
    } else if (SM_GetNumberOfPoints(submatrix) != ROWS) {
        differs("the number of rows", "the submatrix");
    }
    for (int c = 0; submatrix && c < COLUMNS; ++c) {
        InstElem *column = find(environment, BASE_COLUMN, ids->columns[c], plans[c].name);
        if (!column)
            continue;
        check_father(column, BASE_SUBMATRIX, ids->submatrix, plans[c].name);
        check_father(column, BASE_QUANTITY, ids->quantities[c], plans[c].name);
        check_column(submatrix, column, &plans[c]);
        releaseRef(column);
    }
    if (submatrix)
        releaseRef(submatrix);
    InstElem *held[] = {test, subtest, measurement, matrix};
    for (size_t i = 0; i < sizeof held / sizeof held[0]; ++i) {
        if (held[i])
            releaseRef(held[i]);
    }
    return differences == 0;
}

/* ---- the store ----------------------------------------------------------- */

/* Opens the service's environment in the mode, runs the step on it and
 * closes it again. */
static int with_environment(Service *service, const char *name, const char *mode,
                            int (*step)(Environment *, struct written *), struct written *ids)
{
    if (!SRV_Connect(service))
        return fail("cannot connect to the store");
    int done = 0;
    if (!SRV_OpenEnvironment(service, name, mode)) {
        fail("cannot open the environment");
    } else {
        Environment *environment = SRV_GetEnvironment(service);
        done = environment && step(environment, ids);
        if (environment)
            releaseRef(environment);
        if (!SRV_CloseEnvironment(service) && done)
            done = fail("cannot close the environment");
    }
    SRV_Disconnect(service);
    return done;
}

static int read_step(Environment *environment, struct written *ids) { return read_measurement(environment, ids); }

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: store_measurement CATALOG [SERVICE]\n");
        return 2;
    }
    const char *catalog = getenv(argv[1]);
    if (!catalog || !*catalog)
        catalog = argv[1];
    FILE *probe = fopen(catalog, "r");
    if (!probe) {
        fprintf(stderr, "store_measurement: cannot read the catalog %s: %s\n", catalog, strerror(errno));
        return 1;
    }
    fclose(probe);
    fill_values();

    ERR_Reset();
    AsamC *root = AC_Create(argv[1]);
    if (!root) {
        fail("cannot read the catalog");
        return 1;
    }
    /* The service named, else the catalog's first (a copy to free). */
    char *listed = NULL;
    const char *service_name = argv[2];
    if (argc != 3) {
        StringList *services = AC_ListServices(root, NULL);
        if (StringListGetCount(services) > 0)
            listed = StringListGet(services, 0, 0);
        StringListDelete(services);
        service_name = listed;
    }
    Service *service = service_name ? AC_GetService(root, service_name, 1) : NULL;
    if (!service) {
        if (service_name)
            fprintf(stderr, "store_measurement: the catalog %s has no service %s\n", catalog, service_name);
        else
            fprintf(stderr, "store_measurement: the catalog %s has no [SERVICE name] section\n", catalog);
        free(listed);
        AC_Delete(root);
        return 1;
    }

    struct written ids;
    memset(&ids, 0, sizeof ids);
    int status = 1;
    if (with_environment(service, service_name, "w", write_measurement, &ids)) {
        printf(
            "Written: test %llu, measurement %llu, submatrix %llu with %d rows of time (explicit), speed "
            "(implicit_linear) and voltage (raw_linear)\n",
            whole_id(ids.test), whole_id(ids.measurement), whole_id(ids.submatrix), ROWS);
        if (with_environment(service, service_name, "r", read_step, &ids)) {
            printf("Read back after reopening: every value the same\n");
            status = 0;
        } else if (differences) {
            fprintf(stderr, "store_measurement: %d differences after reopening\n", differences);
        }
    }
    releaseRef(service);
    free(listed);
    AC_Delete(root);
    return status;
}
