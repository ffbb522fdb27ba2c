// The names that libvarnek.so exports, read from its dynamic symbol table:
// exactly the C names its public headers declare with VARNEK_API, no C++
// name (of the library, of the kernel's internal headers it shares, or of
// the standard library's templates), and none of the kernel's.
#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace exports_test {

namespace {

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
        for (size_t s = 0; s < sections[i].sh_size / sizeof(Elf64_Sym); ++s) {
            const Elf64_Sym &symbol = symbols[s];
            if (symbol.st_shndx != SHN_UNDEF && ELF64_ST_BIND(symbol.st_info) != STB_LOCAL && symbol.st_name != 0)
                names.insert(strings + symbol.st_name);
        }
    }
    return names;
}

// The names that the headers in a folder declare with the given mark.
std::set<std::string> declared_names(const char *folder, const std::string &mark)
{
    const std::regex declaration(mark + R"(\b[^(;\[]*?\b(\w+)\s*[(\[;])");
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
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

TEST(VarnekExports, ExactlyTheNamesThePublicHeadersDeclare)
{
    const std::set<std::string> exported = exported_names(VARNEK_LIBRARY);
    const std::set<std::string> declared = declared_names(VARNEK_PUBLIC_HEADERS, "VARNEK_API");
    ASSERT_GT(declared.size(), 100u);
    std::string undeclared, missing;
    for (const std::string &name : exported)
        if (!declared.count(name))
            undeclared += " " + name;
    for (const std::string &name : declared)
        if (!exported.count(name))
            missing += " " + name;
    EXPECT_EQ(undeclared, "") << "exported, but declared in no public header";
    EXPECT_EQ(missing, "") << "declared in a public header, but not exported";

    // The kernel's names stay the kernel's: the API library exports none of
    // them (the argument checks it shares are compiled in, hidden).
    const std::set<std::string> kernel = declared_names(IVREL_PUBLIC_HEADERS, "IVREL_API");
    std::string both;
    for (const std::string &name : exported)
        if (kernel.count(name))
            both += " " + name;
    EXPECT_EQ(both, "");
}

}  // namespace

}  // namespace exports_test
