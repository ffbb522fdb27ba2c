/*
 * Exercises the library from plain C and tells the outcome through the exit code. All objects but
 * the iterator and its portion are created up front, then each is checked in turn; a failed check
 * prints a line to stderr and raises the count without stopping the later ones. The releases come
 * last, and main returns 0 only if the count is still zero.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* A few calls through the shared API library: a union, a sequence, a blob,
 * a conversion, a name-value record and a name iterator, each with its
 * result read back. */
static char *copy_text(const char *text)
{
    char *copy = malloc(strlen(text) + 1);
    if (copy)
        strcpy(copy, text);
    return copy;
}

int main(void)
{
    int failures = 0;
    TS_Union *u = TS_Union_Create();
    TS_UnionSeq *seq = TS_UnionSeq_Create();
    Blob *blob = Blob_Create("h", NULL);
    ComplexSequence *complex = ComplexSequenceCreate(2);
    NameValueUnit *nvu = NameValueUnit_Create();
    StringList *names = StringListCreate(2);
    NameIterator *it = NULL;
    StringList *portion = NULL;
    /* The null test comes first, so the later calls are skipped if the create failed. */
    if (!u || !TS_Union_SetLong(u, 42) || TS_Union_GetLong(u) != 42 || u->dataType != DT_LONG) {
        fprintf(stderr, "TS_Union through the shared library failed\n");
        failures++;
    }
    if (!seq || !TS_UnionSeq_SetDataType(seq, DT_SHORT) || !TS_UnionSeq_CreateArray(seq, 3) ||
        TS_UnionSeq_GetLength(seq) != 3) {
        fprintf(stderr, "TS_UnionSeq through the shared library failed\n");
        failures++;
    }
    /* A blob created without a value must have length 0. */
    if (!blob || Blob_GetLength(blob) != 0) {
        fprintf(stderr, "Blob through the shared library failed\n");
        failures++;
    }
    if (!complex || complex->count != 2) {
        fprintf(stderr, "ComplexSequenceCreate through the shared library failed\n");
        failures++;
    }
    if (!nvu || !NameValueUnit_SetName(nvu, "speed") || !NameValueUnit_SetUnit(nvu, "km/h") ||
        strcmp(NameValueUnit_GetUnit(nvu), "km/h") != 0 || nvu->header.ObjType != OBJ_NAMEVALUEUNIT) {
        fprintf(stderr, "NameValueUnit through the shared library failed\n");
        failures++;
    }
    if (names) {
        names->stream[0] = copy_text("a");
        names->stream[1] = copy_text("b");
        /* The list is left to the iterator from here on; main does not delete it. */
        it = NameIterator_Create(names);
    }
    /* Asks for five names when there are two, so the portion must stop at 2. */
    portion = it ? NameIterator_NextN(it, 5) : NULL;
    if (!it || !portion || portion->count != 2 || NameIterator_GetCount(it) != 2) {
        fprintf(stderr, "NameIterator through the shared library failed\n");
        failures++;
    }
    StringListDelete(portion);
    releaseRef(it);
    NameValueUnit_Delete(nvu);
    TS_Union_Delete(u);
    TS_UnionSeq_Delete(seq);
    releaseRef(blob);
    ComplexSequenceDelete(complex);
    return failures == 0 ? 0 : 1;
}
