/*
 * Finds the internal name stored in an ELF file without loading it: it walks the section table,
 * looks up the version section by name and searches its NUL-separated entries. InternalNameOfFile
 * opens the file and supplies its size and a reading callback to ReadInternalName, which checks
 * each range against the size before it reads. The first version section found decides the result,
 * and a failure sets *error.
 */
#include "platform/version_info.h"

#include <cerrno>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/syserr.h"

namespace plat {

namespace {

// The section's content is read up to this size; the entries are a few
// dozen bytes.
constexpr uint64_t kMaxSectionSize = 1 << 20;

// Compares with the room left instead of adding, as offset + count could wrap. Offset 90, count
// 20, size 100: 20 > 10, refused.
bool fits(uint64_t offset, uint64_t count, uint64_t size) { return offset <= size && count <= size - offset; }

bool fail(std::string *error, const char *text)
{
    *error = text;
    return false;
}

bool native_elf(const Elf64_Ehdr &header)
{
    // Header fields are used without byte swapping, so the file's byte order must be the
    // machine's.
    const bool little = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
           header.e_ident[EI_DATA] == (little ? ELFDATA2LSB : ELFDATA2MSB);
}

}  // namespace

bool ReadInternalName(const ReadAt &read, uint64_t size, std::string *name, std::string *error)
{
    Elf64_Ehdr header{};
    if (!fits(0, sizeof header, size) || !read(0, sizeof header, &header) || !native_elf(header))
        return fail(error, "The file is not a 64-bit ELF file of this machine");
    if (header.e_shoff == 0 || header.e_shentsize != sizeof(Elf64_Shdr))
        return fail(error, "The file has no section table");

    // With index below 2^32 and 64-byte entries the product stays below 2^38 and cannot wrap; a
    // wrap of the sum shows as an offset below e_shoff.
    auto section = [&](uint64_t index, Elf64_Shdr *out) {
        const uint64_t offset = header.e_shoff + index * sizeof(Elf64_Shdr);
        return index < (1ull << 32) && offset >= header.e_shoff && fits(offset, sizeof *out, size) &&
               read(offset, sizeof *out, out);
    };
    // Counts too large for the header are kept in the first section entry.
    uint64_t count = header.e_shnum;
    uint64_t names_index = header.e_shstrndx;
    if (count == 0 || names_index == SHN_XINDEX) {
        Elf64_Shdr first{};
        if (!section(0, &first))
            return fail(error, "The file's section table lies outside the file");
        if (count == 0)
            count = first.sh_size;
        if (names_index == SHN_XINDEX)
            names_index = first.sh_link;
    }
    // The product may wrap: a count of 2^58 times 64 gives 0 and passes fits, and the division
    // then refuses it.
    if (count == 0 || !fits(header.e_shoff, count * sizeof(Elf64_Shdr), size) || count > size / sizeof(Elf64_Shdr))
        return fail(error, "The file's section table lies outside the file");
    Elf64_Shdr names{};
    if (names_index >= count || !section(names_index, &names) || !fits(names.sh_offset, names.sh_size, size))
        return fail(error, "The file's section names lie outside the file");

    const std::string_view wanted = kVersionSection;
    // One byte more than the wanted name takes the NUL, so a longer name with the same beginning
    // does not match.
    std::vector<char> candidate(wanted.size() + 1);
    for (uint64_t i = 0; i < count; ++i) {
        Elf64_Shdr entry{};
        if (!section(i, &entry))
            return fail(error, "The file's section table lies outside the file");
        // The section's name, NUL included, must lie inside the name table.
        if (entry.sh_name >= names.sh_size || names.sh_size - entry.sh_name < candidate.size() ||
            !read(names.sh_offset + entry.sh_name, candidate.size(), candidate.data()) ||
            std::string_view(candidate.data(), wanted.size()) != wanted || candidate.back() != '\0')
            continue;
        // A SHT_NOBITS section occupies no bytes in the file, so there is nothing to read.
        if (entry.sh_type == SHT_NOBITS || !fits(entry.sh_offset, entry.sh_size, size))
            return fail(error, "The file's .ivrel_version section lies outside the file");
        const uint64_t length = entry.sh_size < kMaxSectionSize ? entry.sh_size : kMaxSectionSize;
        std::string content(length, '\0');
        if (length > 0 && !read(entry.sh_offset, length, content.data()))
            return fail(error, "The file's .ivrel_version section cannot be read");
        std::string_view rest(content);
        const std::string_view key = kInternalNameKey;
        while (!rest.empty()) {
            const size_t end = rest.find('\0');
            const std::string_view item = rest.substr(0, end);
            if (item.substr(0, key.size()) == key) {
                *name = std::string(item.substr(key.size()));
                return true;
            }
            // Needed to end the loop: npos + 1 is 0, so remove_prefix would take nothing off.
            if (end == std::string_view::npos)
                break;
            rest.remove_prefix(end + 1);
        }
        return fail(error, "The file's .ivrel_version section holds no InternalName");
    }
    return fail(error, "The file has no .ivrel_version section");
}

bool InternalNameOfFile(const std::string &path, std::string *name, std::string *error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = error_text(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = error_text(S_ISREG(st.st_mode) ? errno : EINVAL);
        ::close(fd);
        return false;
    }
    int read_error = 0;
    // Reads exactly count bytes or fails. pread returning 0 means the file ends earlier than fstat
    // said, which is reported as EIO.
    const ReadAt read = [&](uint64_t offset, size_t count, void *out) {
        size_t done = 0;
        while (done < count) {
            const ssize_t n =
                ::pread(fd, static_cast<char *>(out) + done, count - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                read_error = n < 0 ? errno : EIO;
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    };
    const bool found = ReadInternalName(read, static_cast<uint64_t>(st.st_size), name, error);
    ::close(fd);
    // A system error says more than the parser's general text, so it takes that text's place.
    if (!found && read_error != 0)
        *error = error_text(read_error);
    return found;
}

}  // namespace plat
