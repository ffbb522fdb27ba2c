// The internal name of a library or program from its ".ivrel_version"
// section (platform/version_info.h): any bytes as an ELF file are refused
// with a reason or give a name that the file holds behind "InternalName=",
// and no read goes past the file's end.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "platform/version_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const plat::ReadAt read = [&](uint64_t offset, size_t count, void *out) {
        if (offset > size || count > size - offset)
            fuzz::fail(__FILE__, __LINE__, "read inside the file",
                       std::to_string(offset) + "+" + std::to_string(count));
        std::memcpy(out, data + offset, count);
        return true;
    };
    std::string name;
    std::string error;
    if (plat::ReadInternalName(read, size, &name, &error)) {
        const std::string entry = plat::kInternalNameKey + name;
        const std::string file(reinterpret_cast<const char *>(data), size);
        if (name.find('\0') != std::string::npos || file.find(entry) == std::string::npos)
            fuzz::fail(__FILE__, __LINE__, "the name is in the file", fuzz::show(name));
    } else if (error.empty()) {
        fuzz::fail(__FILE__, __LINE__, "a refusal says why", "");
    }
    return 0;
}
