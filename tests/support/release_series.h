// Packages of successive releases for the tests of updates that download only
// what changed: bytes that look like a compressed AppImage (no two blocks
// alike), and the next release as a rebuild that changed only its version
// would make it, with the control file zsyncmake writes for each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace korvel::testing {

// `size` bytes that no compressor could shrink, the same for the same seed.
std::string incompressible_bytes(std::size_t size, std::uint64_t seed);

// A first release: an ELF file of `size` bytes that is otherwise incompressible.
std::string first_release(std::size_t size, std::uint64_t seed);

// The package of release `version` rebuilt from `previous` with nothing but
// its version changed: the version text rewritten in place, one compressed
// piece of the program redone (about 100 KiB replaced by a few hundred bytes
// more, shifting everything after it) and the image's tables at the end
// rewritten (about 8 KiB). Where these fall depends on `version`, so that
// releases two versions apart differ in both places.
std::string next_release(const std::string& previous, int version);

// Runs zsyncmake on `package` and returns the control file it wrote
// (`package` + ".zsync"), naming `url` as where the package is.
std::filesystem::path write_control_file(const std::filesystem::path& package, const std::string& url);

}  // namespace korvel::testing
