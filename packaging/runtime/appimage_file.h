#pragma once
// The AppImage file a runtime is part of: the runtime's own ELF file, with the
// SquashFS image of the AppDir appended right after its section header table.

#include <sys/types.h>

#include <optional>
#include <string>

namespace korvel::runtime {

struct AppImageFile {
    std::string path;    // absolute, symbolic links resolved
    off_t image_offset;  // where the SquashFS image starts
};

// Reads the ELF header of the file at `path`; nothing when it is not a 64-bit ELF file.
std::optional<AppImageFile> open_appimage(const std::string& path);

// What is wrong with the image, if the file is damaged: no SquashFS image
// where the runtime ends, or a file shorter than its image says (a download
// cut short). Running such a file would end in a crash (SIGBUS) at the first
// missing byte.
std::optional<std::string> image_damage(const AppImageFile& file);

// The text stored in the ELF section `name` (up to its first zero byte); empty
// when the section is missing or unused.
std::string section_text(const AppImageFile& file, const std::string& name);

}  // namespace korvel::runtime
