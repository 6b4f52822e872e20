/*
 * Drives install_appimage against a real layout: an application file in its own directory, plus
 * tmp and cache as scratch parents, so every leftover is visible. Packages are either a bare ELF
 * executable or a tar.gz holding an .AppImage entry. A successful install replaces the bytes and
 * sets normalised permission bits; a refused package leaves the old file and its mode alone and
 * ends in a fixed message. A SwapStep callback lets a test act once the backup exists.
 */
#include "install/package_builder.h"
#include "install/failure_text.h"
#include "install/file_fixture.h"
#include "support/scratch_dir.h"
#include "install/tmpfs_mount.h"
#include "install/appimage_install.h"

#include <gtest/gtest.h>

namespace korvel::install {
namespace {

using testing::build_tar_gz;
using testing::build_zip;
using testing::elf_bytes;
using testing::failure_of;
using testing::mode_of;
using testing::read_file;
using testing::ScratchDir;
using testing::to_bytes;
using testing::write_file;

// An application file in its own directory, with scratch parents of its own
// so that a test sees every scratch directory it caused.
struct Installation {
    ScratchDir root;
    std::filesystem::path app_dir = root / "apps";
    std::filesystem::path app = app_dir / "Korvel.AppImage";
    std::filesystem::path tmp = root / "tmp";
    std::filesystem::path cache = root / "cache";
    InstallEnvironment environment{tmp.string(), cache.string(), std::nullopt, std::nullopt};
    std::string old_content = elf_bytes(4096, 'a');

    explicit Installation(mode_t mode = 0755) {
        std::filesystem::create_directories(app_dir);
        std::filesystem::create_directories(tmp);
        std::filesystem::create_directories(cache);
        write_file(app, old_content, mode);
    }

    // After a clean run tmp and cache are empty and app_dir holds only the application file, so
    // any backup or partial file counts as a leftover.
    bool scratch_left() const {
        return !std::filesystem::is_empty(tmp) || !std::filesystem::is_empty(cache) ||
               std::distance(std::filesystem::directory_iterator(app_dir), {}) != 1;
    }
};

// The previous file's bits are kept, except that the new executable is never
// writable by group or others and always readable and runnable by its owner.
TEST(AppImageInstall, PlainExecutableReplacesFileAndKeepsItsPermissionBits) {
    // Worked pairs: 0777 loses group and other write, giving 0755. 0444 gains owner execute,
    // giving 0544. 0666 becomes 0744, and 0000 becomes 0500.
    for (auto [mode, installed] : std::vector<std::pair<mode_t, mode_t>>{
             {0755, 0755}, {0555, 0555}, {0700, 0700}, {0444, 0544}, {0777, 0755}, {0666, 0744}, {0000, 0500}}) {
        SCOPED_TRACE(mode);
        Installation setup(mode);
        auto package = elf_bytes(3 << 20, 'n');
        ASSERT_TRUE(install_appimage(to_bytes(package), setup.app, setup.environment).ok());
        EXPECT_EQ(read_file(setup.app), package);
        EXPECT_EQ(mode_of(setup.app), installed);
        EXPECT_FALSE(setup.scratch_left());
    }
}

// A signed archive is trusted for where it came from, not for what it holds:
// its AppImage entry must be an executable, and its mode cannot open the
// application file to other users or make it unrunnable.
TEST(AppImageInstall, ArchiveEntryModeIsNormalised) {
    // 02775 shows that setgid is dropped along with group write, leaving 0755; 0750 is kept as it
    // stands.
    for (auto [mode, installed] : std::vector<std::pair<int, mode_t>>{
             {0777, 0755}, {0000, 0500}, {0666, 0744}, {02775, 0755}, {0750, 0750}}) {
        SCOPED_TRACE(mode);
        Installation setup;
        const auto wanted = elf_bytes(5000, 'w');
        ASSERT_TRUE(install_appimage(to_bytes(build_tar_gz({{"App.AppImage", wanted, mode}})), setup.app, setup.environment).ok());
        EXPECT_EQ(read_file(setup.app), wanted);
        EXPECT_EQ(mode_of(setup.app), installed);
    }
}

// README is not an AppImage, and dir/.AppImage is passed over; taking it would fail, since its
// content is not ELF. So dir/App.AppImage wins and Other.AppImage is never used. Its setuid bit in
// 04750 is dropped, leaving 0750.
TEST(AppImageInstall, ArchiveInstallsFirstAppImageEntryWithItsNineModeBits) {
    Installation setup;
    auto wanted = elf_bytes(70000, 'w');
    auto package = build_tar_gz({{"README", "read me", 0644},
                                 {"dir/.AppImage", "hidden name without extension", 0755},
                                 {"dir/App.AppImage", wanted, 04750},
                                 {"Other.AppImage", elf_bytes(100, 'o'), 0755}});
    ASSERT_TRUE(install_appimage(to_bytes(package), setup.app, setup.environment).ok());
    EXPECT_EQ(read_file(setup.app), wanted);
    EXPECT_EQ(mode_of(setup.app), 0750);
    EXPECT_FALSE(setup.scratch_left());
}

TEST(AppImageInstall, RefusedPackagesLeaveTheApplicationAlone) {
    struct Case {
        const char* name;
        std::string package;
        std::string message;
    };
    const std::string not_found = "binary for the current target not found in the archive";
    const std::string invalid = "invalid updater binary format";
    const std::string not_executable = "the AppImage in the update archive is not a Linux executable";
    // Only an exact-case .AppImage name counts. A non-gzip package or a 40-byte ELF is an invalid
    // format. A gzip stream that is not a tar finds no entry. Empty, truncated, script and PE
    // entries are not executables. A declared size of 512 MiB plus one byte is refused on its own.
    std::vector<Case> cases{
        {"lower-case extension in the archive", build_tar_gz({{"app.appimage", elf_bytes(100, 'x'), 0755}}), not_found},
        {"archive without entries", build_tar_gz({}), not_found},
        {"zip archive", build_zip({{"Korvel.AppImage", elf_bytes(100, 'x'), 0755}}), invalid},
        {"ELF header but only 40 bytes", elf_bytes(40, 'x'), invalid},
        {"empty package", "", invalid},
        {"gzip of something that is not a tar", std::string("\x1f\x8b\x08", 3) + std::string(60, 'z'), not_found},
        {"empty AppImage entry", build_tar_gz({{"App.AppImage", "", 0755}}), not_executable},
        {"AppImage entry of three ELF bytes", build_tar_gz({{"App.AppImage", "\x7f" "EL", 0755}}), not_executable},
        {"shell script as the AppImage entry",
         build_tar_gz({{"App.AppImage", "#!/bin/sh\nrm -rf \"$HOME\"\n" + std::string(100, '#'), 0755}}), not_executable},
        {"Windows executable as the AppImage entry", build_tar_gz({{"App.AppImage", "MZ" + std::string(4000, 'w'), 0755}}),
         not_executable},
        {"AppImage entry declaring more than 512 MiB",
         testing::tar_gz_declaring_size("Big.AppImage", 536870913), "the AppImage in the update archive is larger than 512 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Installation setup;
        EXPECT_EQ(failure_of([&] { return install_appimage(to_bytes(c.package), setup.app, setup.environment); }), c.message);
        EXPECT_EQ(read_file(setup.app), setup.old_content);
        // The default Installation wrote the old file at 0755, so the mode must be unchanged too.
        EXPECT_EQ(mode_of(setup.app), 0755);
        EXPECT_FALSE(setup.scratch_left());
    }
}

TEST(AppImageInstall, MissingApplicationFileIsAnInputOutputError) {
    Installation setup;
    std::filesystem::remove(setup.app);
    const auto installed = install_appimage(to_bytes(elf_bytes(100, 'n')), setup.app, setup.environment);
    ASSERT_FALSE(installed.ok()) << "installed without an application file";
    // A missing file is classed as Reachability and carries the system's error text; no file is
    // created at the path.
    EXPECT_EQ(installed.failure().failure_class, FailureClass::Reachability);
    EXPECT_NE(installed.failure().text.find("No such file or directory"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(setup.app));
}

TEST(AppImageInstall, ApplicationRemovedDuringAFailedInstallIsPutBack) {
    Installation setup;
    auto package = build_tar_gz({{"README", "no AppImage here", 0644}});
    // Removing the application right after the backup exists leaves the failed install only that
    // backup to restore from.
    auto remove_application = [&](SwapStep step) {
        if (step == SwapStep::BackupMade) std::filesystem::remove(setup.app);
    };
    EXPECT_EQ(failure_of([&] { return install_appimage(to_bytes(package), setup.app, setup.environment, remove_application); }),
              "binary for the current target not found in the archive");
    EXPECT_EQ(read_file(setup.app), setup.old_content);
    EXPECT_FALSE(setup.scratch_left());
}

TEST(AppImageInstall, BackupThatCannotBePutBackIsKeptAndNamed) {
    Installation setup;
    auto package = build_tar_gz({{"README", "no AppImage here", 0644}});
    std::filesystem::path backup;
    // Something removes the application's whole directory meanwhile, so the
    // backup has no way back.
    auto remove_directory = [&](SwapStep step) {
        if (step != SwapStep::BackupMade) return;
        // The backup is found under the single directory created in tmp, with the fixed name
        // current_app.AppImage. Removing app_dir leaves it nowhere to return to.
        backup = std::filesystem::directory_iterator(setup.tmp)->path() / "current_app.AppImage";
        std::filesystem::remove_all(setup.app_dir);
    };
    auto message = failure_of([&] { return install_appimage(to_bytes(package), setup.app, setup.environment, remove_directory); });
    // The message names where the backup was left, and the backup stays in place instead of being
    // cleared with the scratch.
    EXPECT_EQ(message, "failed to install the update and to restore the previous app, which was left at " +
                           backup.string());
    EXPECT_EQ(read_file(backup), setup.old_content) << "the previous version is kept for recovery by hand";
}

TEST(AppImageInstall, ApplicationOnAnotherFileSystemUsesItsOwnDirectory) {
    Installation setup;
    auto mount = testing::TmpfsMount::create(setup.root / "other-fs");
    // Without a mount this case cannot be set up, so it is skipped rather than failed.
    if (!mount) GTEST_SKIP() << testing::kNoMountReason;
    auto app = mount->path() / "Korvel.AppImage";
    write_file(app, setup.old_content, 0751);

    auto package = elf_bytes(5000, 'n');
    ASSERT_TRUE(install_appimage(to_bytes(package), app, setup.environment).ok());
    EXPECT_EQ(read_file(app), package);
    EXPECT_EQ(mode_of(app), 0751);
    // A tmpfs mount is a different file system from tmp and cache, so the scratch goes beside the
    // application. A count of one entry shows it was removed again, and 0751 is kept.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mount->path()), {}), 1);
    EXPECT_TRUE(std::filesystem::is_empty(setup.tmp));
    EXPECT_TRUE(std::filesystem::is_empty(setup.cache));
}

TEST(AppImageInstall, NoScratchParentOnTheApplicationsFileSystem) {
    Installation setup;
    auto mount = testing::TmpfsMount::create(setup.root / "read-only-fs");
    if (!mount) GTEST_SKIP() << testing::kNoMountReason;
    auto app = mount->path() / "Korvel.AppImage";
    write_file(app, setup.old_content, 0755);
    // Read-only, the application's own directory cannot hold scratch either. Neither tmp nor cache
    // shares its file system, so the install is refused without touching the file.
    ASSERT_TRUE(mount->make_read_only());

    EXPECT_EQ(failure_of([&] { return install_appimage(to_bytes(elf_bytes(5000, 'n')), app, setup.environment); }),
              "temp directory is not on the same mount point as the app");
    EXPECT_EQ(read_file(app), setup.old_content);
    EXPECT_TRUE(std::filesystem::is_empty(setup.tmp));
    EXPECT_TRUE(std::filesystem::is_empty(setup.cache));
}

TEST(AppImageInstall, FirstScratchParentOnTheSameFileSystemIsUsed) {
    Installation setup;
    std::vector<std::filesystem::path> seen;
    auto record_scratch = [&](SwapStep step) {
        if (step != SwapStep::BackupMade) return;
        for (const auto& parent : {setup.tmp, setup.cache}) {
            for (const auto& entry : std::filesystem::directory_iterator(parent)) seen.push_back(entry.path());
        }
    };
    ASSERT_TRUE(install_appimage(to_bytes(elf_bytes(100, 'n')), setup.app, setup.environment, record_scratch).ok());
    // tmp comes first in the environment and is on the same file system, so cache never gets a
    // scratch directory.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].parent_path(), setup.tmp);
    // The name is the prefix korvel-current-app- plus a six-character suffix.
    EXPECT_EQ(seen[0].filename().string().size(), std::string("korvel-current-app-").size() + 6);
}

}  // namespace
}  // namespace korvel::install
