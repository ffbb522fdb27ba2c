// The INI catalog reader (AC_LoadInitFile, through AC_Create).
//
// The input is written to a file of this process and a root object is
// created from it.  Every system variable is then read back through
// AC_GetSysVarValue and AC_GetSysVarValueList, and every key of every
// service through SRV_GetInfo, so that the $(NAME) expansion of whatever
// the catalog holds (self references, references that double the text)
// must end.  What the reader promises is checked on the way: system-variable
// names are unique (a repeated key or list section is merged), as are the
// key names of a service and the service names ignoring case (AC_GetService
// finds each service under its own name); a list holds no elements as a
// Collection any more (it became a string Sequence).  The root is deleted
// again, so that the leak check sees what it left.
//
// Catalogs that name BASE_MODEL_URL or MULTITHREADABLE are not read: the
// first would load any file of the machine as a base model, the second
// switches the whole process into multi-threaded mode.  The settings a
// catalog may change for the process (trace level, IVREL_ROOT in the
// environment) are set back after each input.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "fuzz_support.h"
#include "model/services/asamc.h"
#include "ivrel_asamc.h"
#include "ivrel_collection.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_service.h"
#include "ivrel_string.h"
#include "ivrel_string_list.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_variable.h"

namespace {

constexpr size_t kMaxSize = 1 << 14;

std::string g_path;

// The variables of a collection in order, each with a reference (the list
// gives them back); the collection is detached again.
ObjectList *members(Collection *collection)
{
    ObjectList *list = COL_GetObjectList(collection, 0, 0);
    DetachObject(collection);
    return list;
}

std::string name_of(Variable *variable) { return fuzz::take(VAR_GetName(variable, FALSE)); }

void read_system_variables(AsamC *root)
{
    ObjectList *variables = members(root->systemVariables);
    FUZZ_CHECK(variables != nullptr, "");
    std::set<std::string> names;
    for (int32_t i = 0; i < variables->count; ++i) {
        auto *variable = static_cast<Variable *>(variables->objects[i]);
        FUZZ_CHECK(variable != nullptr, "");
        const std::string name = name_of(variable);
        FUZZ_CHECK(names.insert(name).second, "system variable " + fuzz::show(name) + " twice");
        void *value = VAR_GetValue(variable, TRUE);
        if (getObjType(value) == OBJ_COLLECTION)
            FUZZ_CHECK(COL_GetCount(static_cast<Collection *>(value)) == 0,
                       "list " + fuzz::show(name) + " left a Collection");
        releaseRef(value);
        std::free(AC_GetSysVarValue(root, name.c_str()));
        StringListDelete(AC_GetSysVarValueList(root, name.c_str()));
    }
    ObjectListDelete(variables);
}

void read_services(AsamC *root)
{
    ObjectList *services = members(root->services);
    FUZZ_CHECK(services != nullptr, "");
    for (int32_t i = 0; i < services->count; ++i) {
        auto *service = static_cast<Service *>(services->objects[i]);
        FUZZ_CHECK(service != nullptr, "");
        const std::string name = fuzz::take(SRV_GetName(service, FALSE));
        Service *found = AC_GetService(root, name.c_str(), TRUE);
        FUZZ_CHECK(found == service, "service " + fuzz::show(name) + " not found under its name");
        releaseRef(found);
        Collection *keys = SRV_GetCollection(service);
        ObjectList *variables = members(keys);
        releaseRef(keys);
        FUZZ_CHECK(variables != nullptr, "");
        std::set<std::string> names;
        for (int32_t k = 0; k < variables->count; ++k) {
            const std::string key = name_of(static_cast<Variable *>(variables->objects[k]));
            FUZZ_CHECK(names.insert(key).second, "key " + fuzz::show(key) + " twice in " + fuzz::show(name));
            std::free(SRV_GetInfo(service, key.c_str()));
        }
        ObjectListDelete(variables);
    }
    ObjectListDelete(services);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_kernel();
    for (const char *name : {"IVREL_ROOT", "BASE_MODEL_URL", "MULTITHREADABLE", "DEBUGLEVEL"})
        unsetenv(name);
    const char *folder = std::getenv("TMPDIR");
    g_path = std::string(folder && *folder == '/' ? folder : "/tmp") + "/ivrel-catalog-fuzz-" +
             std::to_string(getpid()) + ".ini";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > kMaxSize)
        return 0;
    const std::string content(reinterpret_cast<const char *>(data), size);
    if (content.find("BASE_MODEL_URL") != std::string::npos || content.find("MULTITHREADABLE") != std::string::npos)
        return 0;
    FILE *file = std::fopen(g_path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);

    AsamC *root = AC_Create(g_path.c_str());
    FUZZ_CHECK(root != nullptr, "");
    read_system_variables(root);
    read_services(root);
    FUZZ_CHECK(AC_Delete(root), "");

    SetDebugLevel(0);
    IVREL_Debug_SetMaxLines(fuzz::kTraceLines);
    unsetenv("IVREL_ROOT");
    std::remove(g_path.c_str());
    return 0;
}
