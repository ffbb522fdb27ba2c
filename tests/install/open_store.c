/* A C program that opens a store through the installed library:
 *
 *   open_store CATALOG SERVICE
 *
 * The catalog names the driver (DRIVER = odsqlite) without a DIRECTORY, so
 * the installed library has to find its installed driver by itself.  Prints
 * the number of elements of the model and answers 0 when the store opened
 * with at least one element. */
#include <stdio.h>
#include <stdlib.h>

#include "ivrel_asamc.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_service.h"

static int fail(const char *what)
{
    char *parameter = ERR_GetLastParameter();
    fprintf(stderr, "open_store: %s (report 0x%08x: %s)\n", what, (unsigned)ERR_GetLast(), parameter ? parameter : "");
    free(parameter);
    return 1;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: open_store CATALOG SERVICE\n");
        return 2;
    }
    AsamC *root = AC_Create(argv[1]);
    if (!root)
        return fail("no root");
    Service *service = AC_GetService(root, argv[2], 1);
    int status = 0;
    if (!service) {
        status = fail("no such service");
    } else if (!SRV_Connect(service)) {
        status = fail("cannot connect (driver not found?)");
    } else if (!SRV_OpenEnvironment(service, argv[2], "r")) {
        status = fail("cannot open the environment");
    } else {
        Environment *environment = SRV_GetEnvironment(service);
        ObjectList *elements = ENV_ListApplElems(environment);
        const int32_t count = ObjectListGetCount(elements);
        ObjectListDelete(elements);
        if (environment)
            releaseRef(environment);
        printf("open_store: service %s opened: %d elements\n", argv[2], (int)count);
        status = count > 0 ? 0 : 1;
        SRV_CloseEnvironment(service);
    }
    if (service) {
        SRV_Disconnect(service);
        releaseRef(service);
    }
    AC_Delete(root);
    return status;
}
