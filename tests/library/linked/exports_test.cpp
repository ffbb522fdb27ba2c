// The names that libivrel.so exports, read from its dynamic symbol table:
// the C interface of the public headers and nothing else, above all no C++
// name (of the kernel, the platform layer or the standard library's
// templates), which a C program could not use and which would tie every
// user to the library's inner build.
#include <gtest/gtest.h>

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ivrel_thread.h"

namespace exports_test {

namespace {

// The path of the libivrel.so this program runs with.
std::string loaded_library()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&ThreadStart), &info) || !info.dli_fname)
        return {};
    return info.dli_fname;
}

// The defined global names of the dynamic symbol table of an ELF file.
std::set<std::string> exported_names(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::set<std::string> names;
    if (bytes.size() < sizeof(Elf64_Ehdr) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0 ||
        bytes[EI_CLASS] != ELFCLASS64)
        return names;
    const auto *file = reinterpret_cast<const Elf64_Ehdr *>(bytes.data());
    const auto *sections = reinterpret_cast<const Elf64_Shdr *>(bytes.data() + file->e_shoff);
    for (int i = 0; i < file->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM)
            continue;
        const char *strings = bytes.data() + sections[sections[i].sh_link].sh_offset;
        const auto *symbols = reinterpret_cast<const Elf64_Sym *>(bytes.data() + sections[i].sh_offset);
        const size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
        for (size_t s = 0; s < count; ++s) {
            const Elf64_Sym &symbol = symbols[s];
            if (symbol.st_shndx == SHN_UNDEF || ELF64_ST_BIND(symbol.st_info) == STB_LOCAL)
                continue;
            if (symbol.st_name != 0)
                names.insert(strings + symbol.st_name);
        }
    }
    return names;
}

// The names that the public headers declare with IVREL_API.
std::set<std::string> declared_names()
{
    static const std::regex declaration(R"(IVREL_API\b[^(;\[]*?\b(\w+)\s*[(\[;])");
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(IVREL_PUBLIC_HEADERS)) {
        if (entry.path().extension() != ".h")
            continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            std::smatch match;
            if (line.find("#define") == std::string::npos && std::regex_search(line, match, declaration))
                names.insert(match[1]);
        }
    }
    return names;
}

std::string demangled(const std::string &name)
{
    int status = 0;
    char *text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    std::string result = status == 0 && text ? text : name;
    std::free(text);
    return result;
}

TEST(LibraryExports, NoCppNameLeavesTheLibrary)
{
    const std::string library = loaded_library();
    ASSERT_FALSE(library.empty());
    const std::set<std::string> names = exported_names(library);
    ASSERT_GT(names.size(), 100u) << library;
    std::string cppNames;
    for (const std::string &name : names)
        if (name.rfind("_Z", 0) == 0)
            cppNames += "\n  " + demangled(name);
    EXPECT_TRUE(cppNames.empty()) << library << " exports C++ names:" << cppNames;
}

TEST(LibraryExports, ExactlyTheNamesThePublicHeadersDeclare)
{
    const std::set<std::string> exported = exported_names(loaded_library());
    const std::set<std::string> declared = declared_names();
    ASSERT_GT(declared.size(), 100u);
    std::string undeclared, missing;
    for (const std::string &name : exported)
        if (!declared.count(name))
            undeclared += " " + demangled(name);
    for (const std::string &name : declared)
        if (!exported.count(name))
            missing += " " + name;
    EXPECT_EQ(undeclared, "") << "exported, but declared in no public header";
    EXPECT_EQ(missing, "") << "declared in a public header, but not exported";
}

}  // namespace

}  // namespace exports_test
