/*
 * Reads the runtime's 64-bit ELF headers to find where the appended SquashFS image begins, checks
 * that the file holds the whole image, and reads the text of a named section. Each function opens
 * its own descriptor through Fd, which closes it on return.
 */
#include "appimage_file.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace korvel::runtime {
namespace {

bool read_at(int fd, void* buffer, size_t size, off_t offset) {
    return ::pread(fd, buffer, size, offset) == static_cast<ssize_t>(size);
}

struct Fd {
    int fd;
    explicit Fd(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Fd() { if (fd >= 0) ::close(fd); }
};

// The entry size must equal sizeof(Elf64_Shdr), so that section_text can read the table as an
// array.
bool read_header(int fd, Elf64_Ehdr& header) {
    return read_at(fd, &header, sizeof header, 0) && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
           header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_shentsize == sizeof(Elf64_Shdr);
}

}  // namespace

// For example, e_shoff 8192 and 30 headers of 64 bytes put the image at 8192 + 1920 = 10112.
std::optional<AppImageFile> open_appimage(const std::string& path) {
    Fd file(path);
    Elf64_Ehdr header;
    if (file.fd < 0 || !read_header(file.fd, header)) return std::nullopt;
    // The section header table is the last part of the runtime's ELF file.
    return AppImageFile{path, static_cast<off_t>(header.e_shoff + header.e_shnum * header.e_shentsize)};
}

std::optional<std::string> image_damage(const AppImageFile& appimage) {
    Fd file(appimage.path);
    struct stat status{};
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0) return "it cannot be read";
    // The SquashFS superblock: the magic "hsqs" first, the bytes the image uses at 40.
    unsigned char superblock[48];
    if (!read_at(file.fd, superblock, sizeof superblock, appimage.image_offset) ||
        std::memcmp(superblock, "hsqs", 4) != 0)
        return "it holds no application image";
    std::uint64_t used = 0;
    // The byte count is little-endian: bytes 00 10 00 00 00 00 00 00 at 40 give 0x1000, 4096
    // bytes.
    for (int i = 7; i >= 0; --i) used = (used << 8) | superblock[40 + i];
    const auto needed = static_cast<std::uint64_t>(appimage.image_offset) + used;
    if (static_cast<std::uint64_t>(status.st_size) < needed)
        return "it is " + std::to_string(status.st_size) + " bytes long, but its image needs " + std::to_string(needed);
    return std::nullopt;
}

std::string section_text(const AppImageFile& appimage, const std::string& name) {
    Fd file(appimage.path);
    Elf64_Ehdr header;
    if (file.fd < 0 || !read_header(file.fd, header) || header.e_shstrndx >= header.e_shnum) return {};
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!read_at(file.fd, sections.data(), sections.size() * sizeof(Elf64_Shdr), header.e_shoff)) return {};
    const Elf64_Shdr& names_section = sections[header.e_shstrndx];
    std::string names(names_section.sh_size, '\0');
    if (!read_at(file.fd, names.data(), names.size(), names_section.sh_offset)) return {};
    for (const Elf64_Shdr& section : sections) {
        // Since std::string ends in a zero byte, a name running to the table's end still stops
        // there; the first match is used.
        if (section.sh_name >= names.size() || names.c_str() + section.sh_name != name) continue;
        if (section.sh_type == SHT_NOBITS) return {};
        std::string content(section.sh_size, '\0');
        if (!read_at(file.fd, content.data(), content.size(), section.sh_offset)) return {};
        // Keeps only the text before the first zero byte.
        content.resize(std::strlen(content.c_str()));
        return content;
    }
    return {};
}

}  // namespace korvel::runtime
