/*
 * Loads shared libraries, looks up their symbols and reports the paths of a library and of the
 * running program. The handle from library_load is what the symbol and path functions take;
 * failures come back as null or an empty string.
 */
#include "platform/dynlib.h"

#include <cstring>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace plat {

void *library_load(const char *file, std::string *error)
{
    if (!file) {
        if (error)
            *error = "no library name";
        return nullptr;
    }
    std::string name(file);
    // Only the part after the last slash is searched for a dot: "/opt/v1.2/foo" gains ".so", while
    // "foo.so.1" stays as it is.
    const size_t slash = name.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    if (name.find('.', base) == std::string::npos)
        name += ".so";
    void *library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library && error) {
        const char *text = dlerror();
        *error = text ? text : "";
    }
    return library;
}

void *library_symbol(void *library, const char *name) noexcept
{
    if (!library || !name)
        return nullptr;
    return dlsym(library, name);
}

void *library_own_symbol(void *library, const char *name) noexcept
{
    void *address = library_symbol(library, name);
    if (!address)
        return nullptr;
    // dlsym also searches the library's dependencies, so the object that defines the address must
    // be the handle's own; a symbol found in a dependency gives null.
    link_map *own = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &own) != 0 || !own)
        return nullptr;
    Dl_info info{};
    link_map *defining = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void **>(&defining), RTLD_DL_LINKMAP) == 0 || defining != own)
        return nullptr;
    return address;
}

std::string library_path(void *library)
{
    link_map *map = nullptr;
    if (!library || dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name)
        return std::string();
    return map->l_name;
}

std::string program_file()
{
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    // readlink truncates silently, so a completely filled buffer counts as failure.
    if (length <= 0 || static_cast<size_t>(length) >= path.size())
        return std::string();
    path.resize(static_cast<size_t>(length));
    return path;
}

}  // namespace plat
