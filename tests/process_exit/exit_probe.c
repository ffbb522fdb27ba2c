/* exit_probe: opens a store through an INI catalog, uses it one way, gives
 * back every reference it got and returns from main; the process must end.
 *
 *   exit_probe CATALOG SERVICE PATH
 *
 * PATH:
 *   list    lists the instances of every element (a catalog whose service
 *           logs in with USER and PASSWORD keeps the user elements attached
 *           to the main thread);
 *   reload  makes a new instance of the element "Test", gives it back and
 *           reloads the element (the old pool and its instances go to the
 *           delete thread);
 *   thread  a thread of the program opens the store, lists and reloads, and
 *           ends holding what it attached; the main thread gives everything
 *           back after it.
 *
 * Exit status: 0 when the path ran, 1 when a step failed, 2 for wrong
 * arguments.  Uses only the kernel's exported headers. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ivrel_appl_elem.h"
#include "ivrel_asamc.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_selection_state.h"
#include "ivrel_service.h"

struct session {
    const char *catalog;
    const char *service_name;
    AsamC *root;
    Service *service;
    Environment *environment;
    int opened;
};

static int fail(const char *what)
{
    char *parameter = ERR_GetLastParameter();
    fprintf(stderr, "exit_probe: %s (report 0x%08x%s%s)\n", what, (unsigned)ERR_GetLast(), parameter ? ": " : "",
            parameter ? parameter : "");
    free(parameter);
    return 1;
}

static int open_session(struct session *s)
{
    s->root = AC_Create(s->catalog);
    if (!s->root)
        return fail("cannot read the catalog");
    s->service = AC_GetService(s->root, s->service_name, 1);
    if (!s->service)
        return fail("no such service");
    if (!SRV_Connect(s->service))
        return fail("cannot connect");
    if (!SRV_OpenEnvironment(s->service, s->service_name, "r"))
        return fail("cannot open the environment");
    s->opened = 1;
    s->environment = SRV_GetEnvironment(s->service);
    return s->environment ? 0 : fail("no environment");
}

static void close_session(struct session *s)
{
    if (s->environment)
        releaseRef(s->environment);
    if (s->opened)
        SRV_CloseEnvironment(s->service);
    if (s->service) {
        SRV_Disconnect(s->service);
        releaseRef(s->service);
    }
    if (s->root)
        AC_Delete(s->root);
}

/* The instances of every element, each looked at and given back. */
static int list_all(Environment *environment)
{
    ObjectList *elements = ENV_ListApplElems(environment);
    const int32_t count = ObjectListGetCount(elements);
    int32_t instances = 0;
    for (int32_t i = 0; i < count; ++i) {
        ApplElem *element = (ApplElem *)ObjectListGet(elements, i);
        if (!element)
            continue;
        ObjectList *listed = AE_ListInstElems(element);
        instances += ObjectListGetCount(listed);
        ObjectListDelete(listed);
        releaseRef(element);
    }
    ObjectListDelete(elements);
    return count > 0 && instances > 0 ? 0 : fail("nothing listed");
}

/* A new instance of Test, given back, and the element reloaded. */
static int reload_test(Environment *environment)
{
    ApplElem *element = ENV_GetApplElemByName(environment, "Test");
    if (!element)
        return fail("no element Test");
    int status = 0;
    InstElem *instance = AE_NewInstElem(element, "new test");
    if (!instance)
        status = fail("cannot make an instance");
    else
        releaseRef(instance);
    if (!AE_ReLoadInstances(element, 1))
        status = fail("cannot reload Test");
    InstElem *first = AE_GetInstElem(element, 0);
    if (!first)
        status = fail("nothing loaded again");
    else
        releaseRef(first);
    releaseRef(element);
    return status;
}

struct worker {
    struct session *session;
    int status;
};

static void *work(void *raw)
{
    struct worker *w = raw;
    w->status = open_session(w->session);
    if (w->status == 0)
        w->status = list_all(w->session->environment);
    if (w->status == 0)
        w->status = reload_test(w->session->environment);
    return NULL;
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: exit_probe CATALOG SERVICE list|reload|thread\n");
        return 2;
    }
    struct session s;
    memset(&s, 0, sizeof s);
    s.catalog = argv[1];
    s.service_name = argv[2];
    const char *path = argv[3];
    int status = 0;
    if (strcmp(path, "thread") == 0) {
        struct worker w = {&s, 1};
        pthread_t thread;
        if (pthread_create(&thread, NULL, work, &w) != 0) {
            fprintf(stderr, "exit_probe: cannot start a thread\n");
            return 1;
        }
        pthread_join(thread, NULL);
        status = w.status;
    } else if (strcmp(path, "list") == 0 || strcmp(path, "reload") == 0) {
        status = open_session(&s);
        if (status == 0)
            status = strcmp(path, "list") == 0 ? list_all(s.environment) : reload_test(s.environment);
    } else {
        fprintf(stderr, "exit_probe: unknown path %s\n", path);
        return 2;
    }
    close_session(&s);
    return status;
}
