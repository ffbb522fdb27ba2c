/* api_exit: a user's program of the ODS API from C (libvarnek.so) on the
 * example store: a service from the catalog, its factory, a session; a
 * query of the measurements, the values of measurement "run 1" read; a new
 * test written and committed; everything given back, and main returns.
 *
 *   api_exit CATALOG SERVICE main|threads
 *
 * main      the main thread does all of it;
 * threads   two threads of the program at once, each with a service of its
 *           own (the second only reads), and end; the main thread only
 *           waits for them.
 *
 * Exit status: 0 when every step worked, 1 when a step failed (its report
 * printed), 2 for wrong arguments.  Under the leak checker the program ends
 * with no object of the libraries left behind. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ivrel_error.h"
#include "ivrel_object_list.h"
#include "varnek_application_element.h"
#include "varnek_application_structure.h"
#include "varnek_column.h"
#include "varnek_factory.h"
#include "varnek_instance_element.h"
#include "varnek_measurement.h"
#include "varnek_name_iterator.h"
#include "varnek_service.h"
#include "varnek_session.h"
#include "varnek_transaction.h"
#include "varnek_ts_value.h"
#include "varnek_value_matrix.h"

struct work {
    const char *catalog;
    const char *service;
    const char *name; /* of the test written; none: nothing written */
    int status;
};

static int failed(const char *what)
{
    char *parameter = ERR_GetLastParameter();
    fprintf(stderr, "api_exit: %s failed (0x%08x) %s\n", what, (unsigned)ERR_GetLast(), parameter ? parameter : "");
    free(parameter);
    return 1;
}

/* The measurements listed, and the values of the column "time" of "run 1". */
static int read_values(ApplicationStructure *structure)
{
    ApplicationElement *element = ApplicationStructure_GetElementByName(structure, "Measurement");
    NameIterator *names = element ? ApplicationElement_ListInstances(element, "*") : NULL;
    InstanceElement *run = element ? ApplicationElement_GetInstanceByName(element, "run 1") : NULL;
    ValueMatrix *matrix = run ? Measurement_GetValueMatrix(run) : NULL;
    ObjectList *columns = matrix ? ValueMatrix_GetColumns(matrix, "time") : NULL;
    TS_ValueSeq *values =
        columns && columns->count == 1
            ? ValueMatrix_GetValueVector(matrix, (Column *)columns->objects[0], 0, ValueMatrix_GetRowCount(matrix))
            : NULL;
    int status = 0;
    if (!names || NameIterator_GetCount(names) < 1)
        status = failed("listing the measurements");
    else if (!values || !values->u || values->u->count != 5)
        status = failed("reading the values of run 1");
    if (values)
        TS_ValueSeq_Delete(values);
    ObjectListDelete(columns);
    if (matrix)
        ValueMatrix_Delete(matrix);
    if (run)
        InstanceElement_Delete(run);
    if (names)
        NameIterator_Delete(names);
    if (element)
        ApplicationElement_Delete(element);
    return status;
}

/* A new test, committed. */
static int write_test(AoSession *session, ApplicationStructure *structure, const char *name)
{
    ApplicationElement *element = ApplicationStructure_GetElementByName(structure, "Test");
    InstanceElement *made = NULL;
    int status = 0;
    if (!element)
        return failed("the element Test");
    if (!AoSession_StartTransaction(session)) {
        ApplicationElement_Delete(element);
        return failed("AoSession_StartTransaction");
    }
    made = ApplicationElement_CreateInstance(element, name);
    if (!made) {
        status = failed("ApplicationElement_CreateInstance");
        AoSession_AbortTransaction(session);
    } else if (!AoSession_CommitTransaction(session)) {
        status = failed("AoSession_CommitTransaction");
    }
    if (made)
        InstanceElement_Delete(made);
    ApplicationElement_Delete(element);
    return status;
}

static void *run(void *raw)
{
    struct work *w = raw;
    char options[4096];
    AoService *service = NULL;
    AoFactory *factory = NULL;
    AoSession *session = NULL;
    ApplicationStructure *structure = NULL;
    snprintf(options, sizeof options, "INIFILE=\"%s\"", w->catalog);
    w->status = 1;
    if (!(service = AoService_Create(options)))
        failed("AoService_Create");
    else if (!(factory = AoService_NewFactory(service, w->service, NULL)))
        failed("AoService_NewFactory");
    else if (!(session = AoFactory_NewSession(factory, NULL)))
        failed("AoFactory_NewSession");
    else if (!(structure = AoSession_GetApplicationStructure(session)))
        failed("AoSession_GetApplicationStructure");
    else if (read_values(structure) == 0 && (!w->name || write_test(session, structure, w->name) == 0))
        w->status = 0;
    if (structure)
        ApplicationStructure_Delete(structure);
    if (session) {
        AoSession_Close(session);
        AoSession_Delete(session);
    }
    if (factory)
        AoFactory_Delete(factory);
    if (service)
        AoService_Delete(service);
    return NULL;
}

int main(int argc, char **argv)
{
    struct work works[2];
    int i;
    if (argc != 4 || (strcmp(argv[3], "main") != 0 && strcmp(argv[3], "threads") != 0)) {
        fprintf(stderr, "usage: api_exit CATALOG SERVICE main|threads\n");
        return 2;
    }
    for (i = 0; i < 2; ++i) {
        works[i].catalog = argv[1];
        works[i].service = argv[2];
        works[i].name = i == 0 ? "api_exit" : NULL; /* one writer: the store takes one at a time */
        works[i].status = 1;
    }
    if (strcmp(argv[3], "main") == 0) {
        run(&works[0]);
        return works[0].status;
    }
    {
        pthread_t threads[2];
        for (i = 0; i < 2; ++i)
            if (pthread_create(&threads[i], NULL, run, &works[i]) != 0) {
                fprintf(stderr, "api_exit: cannot start a thread\n");
                return 1;
            }
        for (i = 0; i < 2; ++i)
            pthread_join(threads[i], NULL);
    }
    return works[0].status || works[1].status;
}
