#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* A few calls through the shared API library: a union, a sequence, a blob
 * and a conversion, each with its result read back. */
int main(void)
{
    int failures = 0;
    TS_Union *u = TS_Union_Create();
    TS_UnionSeq *seq = TS_UnionSeq_Create();
    Blob *blob = Blob_Create("h", NULL);
    ComplexSequence *complex = ComplexSequenceCreate(2);
    if (!u || !TS_Union_SetLong(u, 42) || TS_Union_GetLong(u) != 42 || u->dataType != DT_LONG) {
        fprintf(stderr, "TS_Union through the shared library failed\n");
        failures++;
    }
    if (!seq || !TS_UnionSeq_SetDataType(seq, DT_SHORT) || !TS_UnionSeq_CreateArray(seq, 3) ||
        TS_UnionSeq_GetLength(seq) != 3) {
        fprintf(stderr, "TS_UnionSeq through the shared library failed\n");
        failures++;
    }
    if (!blob || Blob_GetLength(blob) != 0) {
        fprintf(stderr, "Blob through the shared library failed\n");
        failures++;
    }
    if (!complex || complex->count != 2) {
        fprintf(stderr, "ComplexSequenceCreate through the shared library failed\n");
        failures++;
    }
    TS_Union_Delete(u);
    TS_UnionSeq_Delete(seq);
    releaseRef(blob);
    ComplexSequenceDelete(complex);
    return failures == 0 ? 0 : 1;
}
