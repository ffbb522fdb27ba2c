/* A C program that uses the installed API library: its headers by their own
 * names (the kernel's come with them), a union and a blob. */
#include <stdio.h>

#include "ivrel_error.h"
#include "varnek_blob.h"
#include "varnek_ts_union.h"

int main(void)
{
    int failures = 0;
    TS_Union *u = TS_Union_Create();
    Blob *blob = Blob_Create("header", NULL);
    if (!u || !TS_Union_SetDouble(u, 2.5) || TS_Union_GetDouble(u) != 2.5) {
        fprintf(stderr, "varnek consumer: TS_Union failed\n");
        failures++;
    }
    TS_Union_GetLong(u);
    if (ERR_GetLast() != AO_WRONG_DATATYPE) {
        fprintf(stderr, "varnek consumer: the wrong getter was not reported\n");
        failures++;
    }
    if (!blob || !TS_Union_SetBlob(u, blob) || u->value.blobVal.headerLength != 6) {
        fprintf(stderr, "varnek consumer: TS_Union_SetBlob failed\n");
        failures++;
    }
    releaseRef(blob);
    TS_Union_Delete(u);
    if (failures == 0)
        printf("varnek consumer: libvarnek works\n");
    return failures == 0 ? 0 : 1;
}
