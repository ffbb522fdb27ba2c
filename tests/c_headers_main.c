/*
 * Checks from C that ERR_GetMessage returns the text AO_NO_OBJECT, and exits 1 if not.
 */
#include <stdio.h>
#include <string.h>

int main(void)
{
    const char *name = ERR_GetMessage(AO_NO_OBJECT, 0);
    if (!name || strcmp(name, "AO_NO_OBJECT") != 0) {
        fprintf(stderr, "ERR_GetMessage through the shared library failed\n");
        return 1;
    }
    return 0;
}
