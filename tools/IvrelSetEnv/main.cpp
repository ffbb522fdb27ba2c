// IvrelSetEnv ivrel_root: records the system's root directory in the
// current user's environment.
#include "ivrel_set_env.h"

int main(int argc, char **argv)
{
    try {
        return ivrel_set_env::RunIvrelSetEnv(argc, argv);
    } catch (...) {
        return 1;
    }
}
