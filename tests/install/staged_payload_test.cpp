/*
 * Tests how `extract_payload` picks the bytes to install from a package and how
 * `is_installable_payload` accepts them. In a tar.gz or zip, the first entry in archive order
 * whose name ends in ".AppImage", ".exe" or ".msi", with exact case and a non-empty name before
 * the extension, is returned. Plain executables, archives with no such entry, an entry declaring
 * an oversized length, truncated or fake archive headers, empty input and a zip entry failing its
 * checksum all yield no payload. Installability then requires the ELF magic.
 */
#include "install/executable_install.h"
#include "install/payload.h"

#include "install/package_builder.h"

#include <gtest/gtest.h>

namespace korvel::install {
namespace {

using testing::build_tar_gz;
using testing::build_zip;
using testing::elf_bytes;
using testing::to_bytes;

// Turns the extracted bytes into a string for comparison, or nullopt when `extract_payload` gives
// nothing.
std::optional<std::string> payload_of(const std::string& package) {
    auto payload = extract_payload(to_bytes(package));
    if (!payload) return std::nullopt;
    return std::string(payload->begin(), payload->end());
}

TEST(StagedPayload, FirstMatchingArchiveEntry) {
    const auto app = elf_bytes(5000, 'a');
    EXPECT_EQ(payload_of(build_tar_gz({{"README", "read me"}, {"App.AppImage", app, 0755}, {"B.AppImage", "second"}})),
              app);
    // An entry named only ".AppImage" does not count, even beside a valid one.
    EXPECT_EQ(payload_of(build_tar_gz({{"x/.AppImage", "no extension"}, {"x/y.AppImage", app}})), app);
    // The ".exe" entry is taken even though it is not ELF, so extraction does not check the
    // payload's format.
    EXPECT_EQ(payload_of(build_zip({{"docs/", ""}, {"notes.txt", "n"}, {"setup.exe", "MZ windows"}})), "MZ windows");
    EXPECT_EQ(payload_of(build_zip({{"Korvel.AppImage", app}})), app);
    // Archive order, not extension, decides: the ".msi" listed first wins over the AppImage.
    EXPECT_EQ(payload_of(build_zip({{"tool.msi", "installer"}, {"Korvel.AppImage", app}})), "installer");
}

TEST(StagedPayload, PackageItselfWhenNoEntryQualifies) {
    for (const auto& package : {
             elf_bytes(100, 'p'),
             build_tar_gz({{"app.appimage", elf_bytes(100, 'x')}, {"README", "r"}}),
             build_zip({{"Korvel.appimage", "lower case"}, {"setup.EXE", "upper case"}}),
             testing::tar_gz_declaring_size("Big.AppImage", 536870913),
             std::string("\x1f\x8b", 2),
             std::string("PK\x03\x04", 4) + "not really a zip",
             std::string(),
         }) {
        EXPECT_EQ(payload_of(package), std::nullopt);
    }
}

TEST(StagedPayload, ZipEntryFailingItsChecksumIsNotUsed) {
    std::string zip = build_zip({{"Korvel.AppImage", std::string(4000, 'q')}});
    // Stored compression keeps the content verbatim, so a run of 'q' locates the entry's data.
    auto at = zip.find(std::string(16, 'q'));
    ASSERT_NE(at, std::string::npos);
    // Changing one data byte makes the entry fail its recorded checksum.
    zip[at + 8] = 'r';
    EXPECT_EQ(payload_of(zip), std::nullopt);
}

TEST(StagedPayload, OnlyElfExecutablesAreInstallable) {
    EXPECT_TRUE(is_installable_payload(to_bytes(elf_bytes(4, 'e'))));
    // A lone "\x7f" is refused: all four magic bytes are required.
    for (const std::string& payload : {std::string("MZ\x90"), std::string("\xd0\xcf\x11\xe0", 4), std::string("\x7f"),
                                       std::string(), std::string("#!/bin/sh\n")}) {
        EXPECT_FALSE(is_installable_payload(to_bytes(payload)));
    }
}

}  // namespace
}  // namespace korvel::install
