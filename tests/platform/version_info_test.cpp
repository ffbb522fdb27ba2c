/*
 * Builds small ELF images in memory and checks the exact name or error text that the version
 * reader gives for each. An image is laid out consistently first; a case may then change fields of
 * its header or section table, so the reader meets one kind of damage at a time. These images go
 * through a bounds-checked read callback, while later tests use real paths and loaded libraries.
 * Errors are compared word for word, so rewording a message in the library means changing it here
 * too.
 */
#include "platform/dynlib.h"
#include "platform/version_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <elf.h>
#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace version_info_test {

namespace {

using namespace ivtest;

// A small ELF file: a null section, the section names and a section of the
// given name and content.
struct ElfImage {
    std::string section_name = ".ivrel_version";
    // The NUL is added on its own because a std::string made from a literal stops at the first
    // NUL.
    std::string content = std::string("InternalName=kit") + '\0';

    // adjust gets the filled header and the array of three section entries before they are copied
    // out; with null the image stays well formed.
    std::string bytes(void (*adjust)(Elf64_Ehdr &, Elf64_Shdr *) = nullptr) const
    {
        // Byte 0 is the null section's empty name, .shstrtab starts at 1 and its NUL is byte 10,
        // so section_name starts at 11. The length is given because the literal begins with a NUL.
        const std::string names = std::string("\0.shstrtab\0", 11) + section_name + '\0';
        Elf64_Ehdr header{};
        std::memcpy(header.e_ident, ELFMAG, SELFMAG);
        header.e_ident[EI_CLASS] = ELFCLASS64;
        // The structs are copied out in the machine's own byte order, so the ident has to name
        // that order.
        header.e_ident[EI_DATA] = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
        header.e_ident[EI_VERSION] = EV_CURRENT;
        header.e_shentsize = sizeof(Elf64_Shdr);
        header.e_shnum = 3;
        header.e_shstrndx = 1;
        const uint64_t names_at = sizeof header;
        const uint64_t content_at = names_at + names.size();
        // The table comes last. With the default name and content, the names take 26 bytes at 64,
        // the content 17 at 90 and the table 192 at 107, 299 bytes in all.
        header.e_shoff = content_at + content.size();
        Elf64_Shdr sections[3]{};
        sections[1].sh_name = 1;
        sections[1].sh_type = SHT_STRTAB;
        sections[1].sh_offset = names_at;
        sections[1].sh_size = names.size();
        sections[2].sh_name = 11;
        sections[2].sh_type = SHT_PROGBITS;
        sections[2].sh_offset = content_at;
        sections[2].sh_size = content.size();
        // Only fields change here; the bytes appended below keep their order and length.
        if (adjust)
            adjust(header, sections);
        std::string out(reinterpret_cast<const char *>(&header), sizeof header);
        out += names;
        out += content;
        out.append(reinterpret_cast<const char *>(sections), sizeof sections);
        return out;
    }
};

struct NameRead {
    bool found;
    std::string text;  // the name, or the error
};

NameRead read_name(const std::string &image)
{
    const plat::ReadAt read = [&](uint64_t offset, size_t count, void *out) {
        // Testing offset first keeps the subtraction from wrapping, and no sum is formed that a
        // huge offset could overflow.
        if (offset > image.size() || count > image.size() - offset)
            return false;
        std::memcpy(out, image.data() + offset, count);
        return true;
    };
    std::string name;
    std::string error;
    const bool found = plat::ReadInternalName(read, image.size(), &name, &error);
    // An empty name is a valid result, so found, not the text, tells success from failure.
    return {found, found ? name : error};
}

TEST(VersionInfo, InternalNameFromTheSection)
{
    struct Case {
        const char *what;
        std::string section_name;
        std::string content;
        bool found;
        const char *text;
    };
    // One section name is longer than the wanted one and one is only its beginning, so a prefix
    // match in either direction fails here. The length 25 covers both embedded NULs: 7 + 1 + 16 +
    // 1.
    const Case cases[] = {
        {"one entry", ".ivrel_version", std::string("InternalName=kit") + '\0', true, "kit"},
        {"after another entry", ".ivrel_version", std::string("Other=x\0InternalName=two\0", 25), true, "two"},
        {"without its ending NUL", ".ivrel_version", "InternalName=open", true, "open"},
        {"empty name", ".ivrel_version", std::string("InternalName=") + '\0', true, ""},
        {"no name entry", ".ivrel_version", std::string("Other=x") + '\0', false,
         "The file's .ivrel_version section holds no InternalName"},
        {"empty section", ".ivrel_version", "", false, "The file's .ivrel_version section holds no InternalName"},
        {"other section", ".ivrel_versions", std::string("InternalName=kit") + '\0', false,
         "The file has no .ivrel_version section"},
        {"shorter name", ".ivrel", std::string("InternalName=kit") + '\0', false,
         "The file has no .ivrel_version section"},
    };
    for (const Case &c : cases) {
        ElfImage image;
        image.section_name = c.section_name;
        image.content = c.content;
        const NameRead got = read_name(image.bytes());
        EXPECT_EQ(got.found, c.found) << c.what;
        EXPECT_EQ(got.text, c.text) << c.what;
    }
}

TEST(VersionInfo, DamagedFilesAreRefused)
{
    using Adjust = void (*)(Elf64_Ehdr &, Elf64_Shdr *);
    struct Case {
        const char *what;
        Adjust adjust;
        const char *error;
    };
    // The good table ends exactly at the file's end, so 8 bytes more or a fourth entry runs over
    // it. Offsets near the 64-bit limit catch checks that add: ~0ull - 10 plus 192 wraps to 181,
    // which would seem to lie inside the 299 bytes.
    const Case cases[] = {
        {"no magic", [](Elf64_Ehdr &h, Elf64_Shdr *) { h.e_ident[0] = 0; },
         "The file is not a 64-bit ELF file of this machine"},
        {"32-bit class", [](Elf64_Ehdr &h, Elf64_Shdr *) { h.e_ident[EI_CLASS] = ELFCLASS32; },
         "The file is not a 64-bit ELF file of this machine"},
        {"no section table", [](Elf64_Ehdr &h, Elf64_Shdr *) { h.e_shoff = 0; }, "The file has no section table"},
        {"odd entry size", [](Elf64_Ehdr &h, Elf64_Shdr *) { h.e_shentsize = 40; }, "The file has no section table"},
        {"table past the end", [](Elf64_Ehdr &h, Elf64_Shdr *) { h.e_shoff += 8; },
         "The file's section table lies outside the file"},
        {"huge table offset", [](Elf64_Ehdr &h, Elf64_Shdr *) { h.e_shoff = ~0ull - 10; },
         "The file's section table lies outside the file"},
        {"too many sections", [](Elf64_Ehdr &h, Elf64_Shdr *) { h.e_shnum = 4; },
         "The file's section table lies outside the file"},
        {"names index out of range", [](Elf64_Ehdr &h, Elf64_Shdr *) { h.e_shstrndx = 3; },
         "The file's section names lie outside the file"},
        {"names past the end", [](Elf64_Ehdr &, Elf64_Shdr *s) { s[1].sh_size = 1 << 20; },
         "The file's section names lie outside the file"},
        {"content past the end", [](Elf64_Ehdr &, Elf64_Shdr *s) { s[2].sh_offset = ~0ull - 4; },
         "The file's .ivrel_version section lies outside the file"},
        {"content without bytes", [](Elf64_Ehdr &, Elf64_Shdr *s) { s[2].sh_type = SHT_NOBITS; },
         "The file's .ivrel_version section lies outside the file"},
        {"name offset past the names", [](Elf64_Ehdr &, Elf64_Shdr *s) { s[2].sh_name = 1000; },
         "The file has no .ivrel_version section"},
        // The count and the names index kept in the first entry.
        {"count in the first entry, too large",
         [](Elf64_Ehdr &h, Elf64_Shdr *s) {
             h.e_shnum = 0;
             // 2^40 entries of 64 bytes would need 2^46 bytes, so a count taken from this entry
             // needs the same bounds check as e_shnum.
             s[0].sh_size = 1ull << 40;
         },
         "The file's section table lies outside the file"},
    };
    for (const Case &c : cases) {
        const NameRead got = read_name(ElfImage{}.bytes(c.adjust));
        EXPECT_FALSE(got.found) << c.what;
        EXPECT_EQ(got.text, c.error) << c.what;
    }
    // The same file with its count and names index in the first entry.
    const NameRead extended = read_name(ElfImage{}.bytes([](Elf64_Ehdr &h, Elf64_Shdr *s) {
        h.e_shnum = 0;
        // SHN_XINDEX sends the reader to sh_link of entry 0 for the names index, as e_shnum 0
        // sends it to sh_size for the count.
        h.e_shstrndx = SHN_XINDEX;
        s[0].sh_size = 3;
        s[0].sh_link = 1;
    }));
    EXPECT_TRUE(extended.found) << extended.text;
    EXPECT_EQ(extended.text, "kit");
    // Every cut of a good file is refused, none read past its end.
    const std::string good = ElfImage{}.bytes();
    // The section table is the last part, so a cut of even one byte leaves it incomplete.
    for (size_t size = 0; size < good.size(); ++size)
        EXPECT_FALSE(read_name(good.substr(0, size)).found) << size;
}

TEST(VersionInfo, FilesByPath)
{
    TempDir dir{"ivrel_version_info"};
    write_file(dir / "text", "not an ELF file");
    struct Case {
        std::string path;
        bool found;
        std::string text;
    };
    // Failures to read the path itself are expected as strerror text: ENOENT for the missing file,
    // EINVAL for a directory.
    const Case cases[] = {
        {IVREL_SHARED_LIBRARY, true, "ivrel"},
        {UNVERSIONED_FIXTURE, true, "unversioned"},
        {VERSIONED_FIXTURE, false, "The file has no .ivrel_version section"},
        {(dir / "text").string(), false, "The file is not a 64-bit ELF file of this machine"},
        {(dir / "missing").string(), false, std::strerror(ENOENT)},
        {dir.string(), false, std::strerror(EINVAL)},
    };
    for (const Case &c : cases) {
        std::string name;
        std::string error;
        EXPECT_EQ(plat::InternalNameOfFile(c.path, &name, &error), c.found) << c.path;
        EXPECT_EQ(c.found ? name : error, c.text) << c.path;
    }
}

TEST(LibraryLoading, OwnSymbolsOnly)
{
    void *kernel = plat::library_load(IVREL_SHARED_LIBRARY);
    void *unversioned = plat::library_load(UNVERSIONED_FIXTURE);
    void *versioned = plat::library_load(VERSIONED_FIXTURE);
    ASSERT_NE(kernel, nullptr);
    ASSERT_NE(unversioned, nullptr);
    ASSERT_NE(versioned, nullptr);
    void *kernel_table = plat::library_own_symbol(kernel, "versionList");
    EXPECT_NE(kernel_table, nullptr);
    // The loader finds the kernel's table through the library that needs it;
    // it is not that library's own.
    EXPECT_EQ(plat::library_symbol(unversioned, "versionList"), kernel_table);
    EXPECT_EQ(plat::library_own_symbol(unversioned, "versionList"), nullptr);
    EXPECT_NE(plat::library_own_symbol(unversioned, "unversioned_fixture_module"), nullptr);
    // This fixture defines a versionList of its own, so the lookup must not give the kernel's
    // table.
    void *own = plat::library_own_symbol(versioned, "versionList");
    EXPECT_NE(own, nullptr);
    EXPECT_NE(own, kernel_table);
    EXPECT_EQ(plat::library_own_symbol(versioned, "missing_name"), nullptr);
    EXPECT_EQ(plat::library_own_symbol(nullptr, "versionList"), nullptr);
}

}  // namespace

}  // namespace version_info_test
