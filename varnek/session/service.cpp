// AoService: the entry object of the API over the kernel's root object.  It
// starts error reporting, takes the client's options into the kernel's
// override table, makes the root object from the INI catalog, lists the
// configured services and makes a factory per service.
#include <new>
#include <string>

#include "internal/build_version.h"
#include "internal/name_values.h"
#include "internal/options.h"
#include "internal/session.h"
#include "ivrel_error.h"
#include "ivrel_string_list.h"
#include "ivrel_trace.h"
#include "ivrel_variable.h"

namespace {

const char kProgramName[] = "Varnek";
const char kDefaultCatalog[] = "IVREL_INI";

// Runs at the start of each AoService_Create, before anything there can fail, and a second time
// with the same arguments when the options ask for a restart.
void start_error_reporting() noexcept { ERR_Init(kProgramName, IVREL_BUILD_VERSION, 0, nullptr); }

constexpr ivrel::KindOps kAoServiceOps{.type = OBJ_API_AOSERVICE};
IVREL_REGISTER_KIND(kAoServiceOps)

}  // namespace

// Gives back this service's one reference on the root object. Copies made by AoService_Copy hold
// references of their own, so a shared root outlasts the first tear-down.
void varnek::AoServiceKind::teardown(AoService *service) noexcept
{
    if (service->root)
        AC_Delete(service->root);
    service->root = nullptr;
}

// From level 16 each release is traced with its count. The deleting line needs only level 13 but
// comes for the last release alone, so level 16 writes both lines for that one.
void varnek::AoServiceKind::trace_release(AoService *service, int32_t count, int32_t, bool last) noexcept
{
    const int32_t level = GetDebugLevel();
    if (level >= 16)
        IVREL_Debug("AoService_Delete: adres %p refCount %ld\n", 0, static_cast<void *>(service),
                    static_cast<long>(count));
    if (last && level >= 13)
        IVREL_Debug("AoService_Delete: deleting adres %p\n", 0, static_cast<void *>(service));
}

extern "C" {

// Builds the service in a fixed order: error reporting, the empty object, the client's options,
// then the root object from the catalog. A failure after the object exists destroys it and returns
// null, so a caller never gets a service without a root.
VARNEK_API AoService *AoService_Create(const char *options) noexcept
{
    varnek::ApiCall call;
    start_error_reporting();
    // The result is not used here; register_factory asks for the same lock again and reports
    // AO_NO_MEMORY when there is none.
    varnek::library_lock();
    AoService *service = varnek::AoServices::create();
    if (!service) {
        VARNEK_REPORT(AO_NO_MEMORY, "AoService");
        return nullptr;
    }
    const char *catalog = kDefaultCatalog;
    // Declared outside the options block because catalog may point into its iniFile string, which
    // has to live until AC_Create has run.
    varnek::ServiceOptions taken;
    if (options) {
        // Options cut short would make the root from another catalog, or
        // without the settings asked for: no service then.
        if (!varnek::apply_service_options(options, &taken)) {
            varnek::AoServices::destroy(service);
            return nullptr;
        }
        if (taken.restartErrors)
            start_error_reporting();
        if (taken.iniFileGiven)
            catalog = taken.iniFile.c_str();
    }
    service->root = AC_Create(catalog);
    if (!service->root) {
        VARNEK_EVENT();
        varnek::AoServices::destroy(service);
        return nullptr;
    }
    return service;
}

// Puts the option pairs on the root object first, then looks the service up there and wraps it in
// a factory. The pairs are set on the root, not on the new factory, so they also reach copies of
// this service, which share that root.
VARNEK_API AoFactory *AoService_NewFactory(AoService *service, const char *serviceName, const char *options) noexcept
{
    varnek::ApiCall call;
    const int32_t level = GetDebugLevel();
    if (level >= 3) {
        IVREL_Debug("AoService_NewFactory()\n", 0);
        if (level >= 5) {
            AoService_Print(service);
            IVREL_Debug("serviceName: %s\n", 0, serviceName ? serviceName : "(null)");
            // This function is noexcept, so a bad_alloc that left it would end the process; a
            // trace line is not worth that, and dots are written instead.
            try {
                IVREL_Debug("options: %s\n", 0, varnek::pair_names(options).c_str());
            } catch (const std::bad_alloc &) {
                IVREL_Debug("options: ...\n", 0);
            }
        }
    }
    VARNEK_CHECK(varnek::AoServices, service, nullptr);

    varnek::PairWalk walk(options);
    std::string_view name, value;
    while (walk.next(&name, &value)) {
        try {
            // The walk yields string views, which need not end in a NUL, while the kernel call
            // takes C strings: hence the temporary copies, which live until the call returns.
            AC_SetSysVarValue(service->root, std::string(name).c_str(), std::string(value).c_str());
        } catch (const std::bad_alloc &) {
            VARNEK_REPORT(AO_NO_MEMORY, "AoService_NewFactory options");
            break;
        }
    }

    AoFactory *factory = nullptr;
    if (Service *kernelService = AC_GetService(service->root, serviceName, TRUE)) {
        factory = AoFactory_Create(kernelService);
        // AoFactory_Create takes a reference of its own on the kernel service, so the one from
        // AC_GetService is given back whether or not a factory was made.
        releaseRef(kernelService);
    }
    if (!factory)
        VARNEK_EVENT();
    if (varnek::traced(4)) {
        IVREL_Debug("Return AoService_NewFactory():\n", 0);
        if (factory)
            varnek::print_object(factory);
        else
            IVREL_Debug("No object expect AoFactory.\n", 0);
    }
    return factory;
}

VARNEK_API StringList *AoService_ListServices(AoService *service, const char *pattern) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("AoService_ListServices", varnek::print_as<AoService_Print>, service);
    if (varnek::traced(5))
        IVREL_Debug("pattern: %s\n", 0, pattern ? pattern : "(null)");
    VARNEK_CHECK(varnek::AoServices, service, nullptr);
    StringList *names = AC_ListServices(service->root, pattern);
    if (!names)
        VARNEK_EVENT();
    if (varnek::traced(4)) {
        if (names) {
            IVREL_Debug("Return AoService_ListServices():\n", 0);
            StringListPrint(names);
        } else {
            IVREL_Debug("Return AoService_ListServices(): null\n", 0);
        }
    }
    return names;
}

VARNEK_API ivbool AoService_Delete(AoService *service) noexcept
{
    varnek::ApiCall call;
    IVREL_CHECK_KIND(varnek::AoServices, service, FALSE);
    return varnek::AoServices::release(service);
}

VARNEK_API ivbool AoService_IncreaseRef(AoService *service) noexcept
{
    varnek::ApiCall call;
    VARNEK_CHECK(varnek::AoServices, service, FALSE);
    varnek::AoServices::increase(service);
    return TRUE;
}

// Checks the object itself, since the traces call it before their own function has checked the
// pointer.
VARNEK_API ivbool AoService_Print(AoService *service) noexcept
{
    if (!varnek::print_check_object(service, OBJ_API_AOSERVICE, "AoService", "No object expect AoService.\n", false))
        return FALSE;
    IVREL_Debug("Use object AoService (%p)\n", 0, static_cast<void *>(service));
    return TRUE;
}

VARNEK_API AoService *AoService_Copy(AoService *service) noexcept
{
    varnek::ApiCall call;
    VARNEK_CHECK(varnek::AoServices, service, nullptr);
    AoService *copy = varnek::AoServices::create();
    if (!copy) {
        VARNEK_REPORT(AO_NO_MEMORY, "AoService");
        return nullptr;
    }
    // The root is shared, not duplicated: the copy takes its own reference, which its tear-down
    // gives back. The copy object is made first, so running out of memory leaves the root's count
    // as it was.
    AC_IncreaseRef(service->root);
    copy->root = service->root;
    return copy;
}

}  // extern "C"
