/* A C program that uses the installed kernel library: its headers by their
 * own names, a few routines of different parts, the version table (built
 * with PACKAGE_VERSION: the version the package gave, which the table must
 * give too). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ivrel_error.h"
#include "ivrel_md5.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"

static int failures = 0;

static void check(int ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "consumer: %s failed\n", what);
        failures++;
    }
}

int main(void)
{
    const char *name = ERR_GetMessage(AO_NO_OBJECT, 0);
    char *upper = strupcase("ivrel");
    char *digest = MD5_Password("abc");

    check(name != NULL && strcmp(name, "AO_NO_OBJECT") == 0, "ERR_GetMessage");
    check(upper != NULL && strcmp(upper, "IVREL") == 0, "strupcase");
    check(digest != NULL && strcmp(digest, "900150983cd24fb0d6963f7d28e17f72") == 0, "MD5_Password");
    check(strmatch("kernel.so", "*.so", 0) == 0, "strmatch");
    check(versionList[0].module != NULL && strcmp(versionList[0].module, "ivrel") == 0, "versionList");
#ifdef PACKAGE_VERSION
    /* The version of the package the program was built against. */
    check(versionList[0].version != NULL && strcmp(versionList[0].version, PACKAGE_VERSION) == 0,
          "the library's version against the package's " PACKAGE_VERSION);
#endif
    free(upper);
    free(digest);
    if (failures == 0)
        printf("consumer: libivrel %s works\n", versionList[0].version);
    return failures == 0 ? 0 : 1;
}
