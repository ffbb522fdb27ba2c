// ivrelversion library...: prints the versions built into each library.
// The exit status is 1.
#include <cstdio>

#include "ivrel_version.h"

int main(int argc, char **argv)
{
    try {
        return ivrel_version::RunIvrelVersion(argc, argv, stdout);
    } catch (...) {
        return 1;
    }
}
