// Services and their storage driver: connecting a service (which gives it
// its environment), opening and closing that environment, copying one
// service's model into another's environment, and disconnecting.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/threads/thread_internal.h"
#include "model/services/asamc.h"
#include "model/environment/environment.h"
#include "objects/object_check.h"
#include "model/services/service.h"
#include "ivrel_asamc.h"
#include "ivrel_collection.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_env_link.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_service.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_rights_checks.h"
#include "ivrel_user_group.h"
#include "ivrel_value_compare.h"

namespace {

constexpr const char *kMissing = "Service";

const char *name_of(Service *service)
{
    const char *name = service->keys ? COL_GetName(service->keys, TRUE) : nullptr;
    return name ? name : "";
}

// A key's expanded value as a text of the scope's (absent: none).  A key
// that is there but whose text could not be made (reported) is failed().
class KeyText {
public:
    KeyText(Service *service, const char *key) : text_(ivrel::service_key(service, key, failed_)) {}
    ~KeyText() { std::free(text_); }
    KeyText(const KeyText &) = delete;
    KeyText &operator=(const KeyText &) = delete;

    const char *get() const { return text_; }
    explicit operator bool() const { return text_ != nullptr; }
    bool failed() const { return failed_; }
    bool equals_ignoring_case(const char *word) const
    {
        return text_ && StringCompare(text_, word, STRCMP_IGNORE_CASE) == 0;
    }

protected:
    bool failed_ = false;
    char *text_;
};

// A secret's text: wiped before it is freed.
class SecretText : public KeyText {
public:
    using KeyText::KeyText;
    ~SecretText()
    {
        if (text_) {
            volatile char *p = text_;
            while (*p)
                *p++ = 0;
        }
    }
    SecretText(const SecretText &) = delete;
    SecretText &operator=(const SecretText &) = delete;
};

// ---- the run mode ----------------------------------------------------------------------

// Every dummy thread that has run counts here; a connecting thread waits for
// the count to change.  Static storage: the dummy thread may still touch it
// after the waiter has gone.
std::atomic<uint64_t> g_dummyRuns{0};

// The dummy thread's start is what switches the kernel into multi-threaded
// mode (the library's thread-attach step runs before the routine).
void dummy_thread(void *) noexcept
{
    if (GetDebugLevel() >= 3)
        IVREL_Debug("Dummy thread is running.\n", 0);
    g_dummyRuns.fetch_add(1);
    g_dummyRuns.notify_all();
}

// Sets the run mode for the service.  Multi-threaded mode allowed: starts
// the dummy thread and waits until the switch has happened (or the thread
// has run without switching, because the mode changed meanwhile), so that
// the mode does not flip halfway through the connect.  False, with the mode
// unchanged, when the key RUN_SINGLETHREADED cannot be read.
bool settle_run_mode(Service *service)
{
    KeyText single(service, "RUN_SINGLETHREADED");
    if (single.failed())
        return false;
    if (single) {
        SetRunSinglthreaded(TRUE);
        return true;
    }
    SetRunSinglthreaded(FALSE);
    const uint64_t before = g_dummyRuns.load();
    if (!BeginThread(dummy_thread, nullptr))
        return true;  // reported; nothing will switch
    while (!isMultithreaded() && g_dummyRuns.load() == before)
        g_dummyRuns.wait(before);
    return true;
}

// ---- the driver ------------------------------------------------------------------------

int32_t compare_driver(void *driver, void *name, void *)
{
    return DRV_CompareName(static_cast<Driver *>(driver), static_cast<const char *>(name));
}

// The loaded driver of exactly that name, with a reference; none when no
// driver of that name is loaded.
Driver *loaded_driver(const char *name)
{
    Collection *drivers = AC_GetLoadedDrivers(0);
    if (!drivers)
        return nullptr;
    Driver *found = nullptr;
    AttachObject(drivers);
    if (COL_GetCount(drivers) > 0)
        found = static_cast<Driver *>(COL_FindObjects(drivers, const_cast<char *>(name), compare_driver, nullptr, 1));
    DetachObject(drivers);
    COL_Delete(drivers);
    return found;
}

// The driver for the service's DRIVER key, with a reference: loaded already,
// or loaded now from the key DIRECTORY.  None after the report.
Driver *driver_for(Service *service)
{
    KeyText name(service, "DRIVER");
    if (!name) {
        if (name.failed())
            IVREL_EVENT();
        else
            IVREL_REPORT(AO_NO_DRIVER, name_of(service));
        return nullptr;
    }
    if (Driver *driver = loaded_driver(name.get()))
        return driver;
    KeyText directory(service, "DIRECTORY");
    if (directory.failed()) {
        IVREL_EVENT();
        return nullptr;
    }
    Driver *driver = DRV_Load(name.get(), directory.get());
    if (!driver)
        IVREL_REPORT(AO_UNABLE_LOAD_DRIVER, name.get());
    return driver;
}

// ---- opening ---------------------------------------------------------------------------

void report_missing(const char *message)
{
    IVREL_REPORT(AO_NO_DRIVER_INFO, message);
    if (ivrel::trace_wanted())
        IVREL_Debug("Info:\t%s\n", 0, message);
}

// Kernel security for the opened environment: the service's user logs in
// and the elements the user may not see leave the model.  False when the
// open fails; the environment is then marked as refused, so that nothing
// gets or puts through it until it is closed.
bool apply_security(Service *service, Environment *environment)
{
    if (GetDebugLevel() > 0)
        IVREL_Debug("Info:\tIvrel kernel security is activated.\n", 0);
    bool passed = true;
    KeyText user(service, "USER");
    if (user.failed()) {
        passed = false;  // reported
    } else if (!user) {
        // What is missing first, and the way to open without a login; the
        // password does not matter then.
        report_missing(
            "Ivrel kernel security is activated, but no username is specified (USER=...); "
            "NOSECURITYACTIVE = YES opens the service without login.");
        passed = false;
    } else if (GetDebugLevel() > 5) {
        IVREL_Debug("Info:\tUsername used by Ivrel kernel security: \"USER=%s\".\n", 0, user.get());
    }
    if (passed) {
        SecretText password(service, "PASSWORD");
        if (!password && !password.failed())
            report_missing("Ivrel kernel security is activated, but no password is specified (PASSWORD=...).");
        // A password that is there but cannot be read is not taken for none.
        if (password.failed())
            passed = false;
        if (passed)
            passed = ENV_LoadSecurityInfo(environment, user.get(), password.get()) && ENV_SecureApplElems(environment);
    }
    if (!passed) {
        // Nothing the login's checks loaded stays readable.
        ivrel::drop_login_instances(environment);
        ivrel::env_set_flag(environment, ivrel::kEnvLoginRefused);
    }
    return passed;
}

// Reads the leading decimal integer of a text (0 when it has none), clamped
// to 32 bits.
int32_t leading_integer(const char *text)
{
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace

// ---- connection ------------------------------------------------------------------------

extern "C" IVREL_API ivbool SRV_Connect(Service *service) noexcept
{
    IVREL_CHECK_OBJ(service, OBJ_SERVICE, kMissing, "SRV", FALSE);
    if (service->driver)
        return TRUE;
    // A base model the catalog names but that could not be loaded leaves no
    // store's model buildable: that is the cause to report, before anything
    // else is tried.
    if (service->root && service->root->baseModelProblem) {
        IVREL_REPORT(AO_UNABLE_OPEN_FILE, service->root->baseModelProblem);
        return FALSE;
    }
    if (!settle_run_mode(service)) {
        IVREL_EVENT();
        return FALSE;
    }
    Driver *driver = driver_for(service);
    if (!driver)
        return FALSE;
    if (!DRV_Connect(driver, service)) {
        IVREL_EVENT();
        DRV_Delete(driver);
        return FALSE;
    }
    service->driver = driver;
    return TRUE;
}

extern "C" IVREL_API ivbool SRV_OpenEnvironment(Service *service, const char *, const char *mode) noexcept
{
    IVREL_CHECK_OBJ(service, OBJ_SERVICE, kMissing, "SRV", FALSE);
    if (KeyText logEvents{service, "LOG_EVENTS"})
        ERR_SetLogErrors(leading_integer(logEvents.get()));
    if (!service->driver) {
        IVREL_REPORT(AO_NO_DRIVER, name_of(service));
        return FALSE;
    }
    Environment *environment = service->environment;
    if (!environment) {
        IVREL_REPORT(AO_NO_ENVIRONMENT, name_of(service));
        IVREL_EVENT();
        return FALSE;
    }
    if (KeyText logFile{service, "LOGFILE"})
        IVREL_Log_Open(logFile.get());
    // An environment left open by an earlier open whose model could not be
    // linked is not opened again by the driver: link what is still
    // unresolved, so that such a model never counts as opened.
    const bool wasOpen = ENV_IsOpen(environment);
    if (!DRV_OpenEnvironment(service->driver, environment, mode) || (wasOpen && !ENV_LinkApplElems(environment))) {
        IVREL_EVENT();
        return FALSE;
    }
    // A diagnostic pass that only writes trace lines from level 10 on.
    if (GetDebugLevel() >= 10)
        ENV_CheckRelations(environment);
    bool opened = true;
    if (!SRV_GetNoSecurityActive(service))
        opened = apply_security(service, environment);
    activateCheckDateFormat(KeyText(service, "CHECKDATEFORMAT").equals_ignoring_case("YES") ? TRUE : FALSE);
    if (!opened) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API ivbool SRV_CloseEnvironment(Service *service) noexcept
{
    IVREL_CHECK_OBJ(service, OBJ_SERVICE, kMissing, "SRV", FALSE);
    IVREL_Log_Close();
    if (!service->driver) {
        IVREL_REPORT(AO_NO_DRIVER, name_of(service));
        return FALSE;
    }
    if (!service->environment) {
        IVREL_REPORT(AO_NO_ENVIRONMENT, name_of(service));
        return FALSE;
    }
    if (!ENV_IsOpen(service->environment))
        return FALSE;
    return DRV_CloseEnvironment(service->driver, service->environment);
}

extern "C" IVREL_API ivbool SRV_CopyEnvironment(Service *target, const char *, Service *source, const char *,
                                                int32_t mode) noexcept
{
    IVREL_CHECK_OBJ_FMT(target, OBJ_SERVICE, kMissing, "Expected: SRV, input: %d", FALSE);
    IVREL_CHECK_OBJ_FMT(source, OBJ_SERVICE, kMissing, "Expected: SRV, input: %d", FALSE);
    if (!target->environment || !source->environment) {
        IVREL_REPORT(AO_NO_ENVIRONMENT, kMissing);
        return FALSE;
    }
    ObjectList *elements = ENV_ListApplElems(source->environment);
    if (!elements) {
        IVREL_EVENT();
        return FALSE;
    }
    // Every put is tried; one that fails makes the copy fail.
    ivbool copied = TRUE;
    for (int32_t i = 0; i < elements->count; ++i) {
        auto *element = static_cast<ApplElem *>(elements->objects[i]);
        if (element && !ENV_PutApplElem(target->environment, element, mode)) {
            IVREL_EVENT();
            copied = FALSE;
        }
    }
    ObjectListDelete(elements);
    return copied;
}

extern "C" IVREL_API ivbool SRV_Disconnect(Service *service) noexcept
{
    IVREL_CHECK_OBJ(service, OBJ_SERVICE, kMissing, "SRV", FALSE);
    Driver *driver = service->driver;
    if (!driver)
        return TRUE;
    SRV_CloseEnvironment(service);
    const ivbool disconnected = DRV_Disconnect(driver, service);
    service->driver = nullptr;
    DRV_Delete(driver);
    return disconnected;
}
