// The end of a commit that the storage driver gathers into one write of the
// store: the closing mark that keeps it, or the mark that gives it up.
#include <cstdint>

#include "objects/object_check.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_env_instances.h"
#include "ivrel_error.h"
#include "ivrel_object.h"

namespace {

constexpr const char *kMissing = "Environment";
constexpr const char *kWrongE = "Expected: ENV, input: %d";

constexpr uint32_t kDriverCommits = 0x2000;  // the driver gathers a commit's puts under its marks
constexpr int32_t kKeepMark = 0x100;
constexpr int32_t kDropMark = 0x101;

}  // namespace

extern "C" IVREL_API ivbool ENV_EndCommit(Environment *environment, ivbool keep) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, FALSE);
    if (!(ENV_GetDriverSelection(environment) & kDriverCommits))
        return TRUE;
    Driver *driver = ENV_GetDriver(environment);
    if (!driver) {
        IVREL_REPORT(AO_NO_DRIVER, "ENV_EndCommit");
        return FALSE;
    }
    const ivbool put = DRV_PutObject(driver, environment, environment, keep ? kKeepMark : kDropMark);
    DRV_Delete(driver);
    if (!put)
        IVREL_EVENT();
    return put ? TRUE : FALSE;
}
