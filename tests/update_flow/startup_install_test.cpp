/*
 * Tests the installation of a staged update at start-up: apply_staged_package checks a staged
 * package (meta, signature, the version named in its trusted comment, the version rule) and then
 * installs it over the application file or ends with NothingStaged, Refused, NotNewer or
 * NotInstallable, removing the staging folder whenever one was found. The fixture writes an old
 * application file with mode 0755 and stages packages through stage_package, signed by a key pair
 * shared across the suite. Cases with hostile staging contents run the installation on another
 * thread with a time limit, so a read that blocks on a FIFO fails the test instead of hanging it.
 * The last tests go through UpdateService, counting restarts on the fake platform and the watch
 * records written into the configuration directory, seen through inotify.
 */
#include "update_flow/startup_install.h"

#include "fakes/fake_platform.h"
#include "install/executable_install.h"
#include "install/replace_with_backup.h"
#include "install/file_fixture.h"
#include "install/package_builder.h"
#include "install/tmpfs_mount.h"
#include "support/fifo.h"
#include "support/minisign_fixture.h"
#include "support/scratch_dir.h"
#include "update_flow/staging.h"
#include "update_flow/restart_watch.h"
#include "update_flow/update_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <sys/inotify.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::update_flow {
namespace {

using install::backup_path_of;
using testing::build_tar_gz;
using testing::build_zip;
using testing::elf_bytes;
using testing::mode_of;
using testing::read_file;
using testing::to_bytes;
using testing::write_file;

// The old application's bytes; every test compares the application file against them to tell
// whether it was replaced.
const std::string kOldApp = elf_bytes(3000, 'o');

class StartupInstall : public ::testing::Test {
protected:
    // One key pair serves the whole suite; apply() passes its public key, so only packages it
    // signed are trusted.
    static void SetUpTestSuite() { key_ = new testing::MinisignKeyPair(); }
    static void TearDownTestSuite() { delete key_; }

    void SetUp() override {
        std::filesystem::create_directories(app.parent_path());
        write_file(app, kOldApp, 0755);
    }

    // Stages `package` as the download would, signed with a trusted comment
    // naming `signed_version`, and "meta.json" naming `meta_version`.
    void stage(const std::string& package, const std::string& meta_version,
               const std::string& signed_version = "") {
        // The trusted comment carries tab-separated fields; the version field is added only when
        // signed_version is given, so a case can sign with no version, the meta's version or
        // another one.
        std::string comment = "timestamp:1700000000\tfile:Korvel.AppImage";
        if (!signed_version.empty()) comment += "\tversion:" + signed_version;
        ASSERT_TRUE(stage_package(staging, {meta_version, "notes", key_->sign(package, comment)}, to_bytes(package)).ok());
    }

    // The request carries the staging folder, the application path, the trusted public key, the
    // running version, the version rule and a default-built last member; only the outcome is kept.
    StagedOutcome apply(const std::string& running = "0.2.0", updater::VersionRule rule = {}) {
        return apply_staged_package({staging, app, key_->pubkey_base64(), running, rule, {}}).outcome;
    }

    // apply(), but a read that waits on a FIFO in the staging directory is
    // released by opening its other end, and fails the test.
    StagedOutcome apply_without_hanging() {
        // The installation runs on its own thread so that a blocked open or read cannot stall the
        // test past the 20 second limit.
        auto pending = std::async(std::launch::async, [&] { return apply(); });
        if (pending.wait_for(std::chrono::seconds(20)) == std::future_status::timeout) {
            ADD_FAILURE() << "the start-up installation waited on a FIFO";
            // Opening the other end of whichever of the two files is a FIFO lets the blocked read
            // return, so pending.wait() then finishes.
            for (const auto* name : {kMetaFileName, kPackageFileName}) testing::release_fifo_reader(staging / name);
            pending.wait();
        }
        // get() rethrows any exception from apply(); it is reported, the staging folder removed so
        // the next case starts clean, and NothingStaged returned, which never equals Refused, so
        // the case also fails its outcome check.
        try {
            return pending.get();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "the start-up installation threw: " << error.what();
            std::filesystem::remove_all(staging);
            return StagedOutcome::NothingStaged;
        }
    }

    // Both the content and the mode are compared, so a rewrite with different permissions also
    // counts as a change.
    bool app_unchanged() { return read_file(app) == kOldApp && mode_of(app) == 0755; }

    // A service running 0.2.0 from `app`, its scratch folder below the root.
    ServiceSettings service_settings() {
        // The settings name no endpoints, since only the start-up installation is exercised; the
        // scratch folder is created so the service has a place for temporary files.
        ServiceSettings settings;
        settings.config_dir = config;
        settings.version = "0.2.0";
        settings.updater.pubkey = key_->pubkey_base64();
        settings.appimage = app.string();
        settings.install_environment.tmpdir = (root / "tmp").string();
        std::filesystem::create_directories(root / "tmp");
        return settings;
    }

    static inline testing::MinisignKeyPair* key_ = nullptr;
    testing::ScratchDir root;
    std::filesystem::path config = root / "config";
    std::filesystem::path staging = staging_directory(config);
    std::filesystem::path app = root / "apps" / "Korvel.AppImage";
};

// With no staged folder not even the configuration directory is created.
TEST_F(StartupInstall, NothingStagedTouchesNothing) {
    EXPECT_EQ(apply(), StagedOutcome::NothingStaged);
    EXPECT_FALSE(std::filesystem::exists(config));
    EXPECT_TRUE(app_unchanged());
}

TEST_F(StartupInstall, UnusableStagedFilesAreRefusedAndRemoved) {
    const std::string package = elf_bytes(2000, 'n');
    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    // Each case stages a valid package and then breaks one thing about it; since every refusal
    // removes the staging folder, the next case starts with none.
    std::vector<Case> cases{
        {"package.bin without meta.json",
         [&] {
             stage(package, "0.3.0");
             std::filesystem::remove(staging / kMetaFileName);
         }},
        {"empty package.bin",
         [&] {
             stage(package, "0.3.0");
             std::filesystem::resize_file(staging / kPackageFileName, 0);
         }},
        {"package.bin over 512 MiB",
         [&] {
             stage(package, "0.3.0");
             // Growing the file to one byte over kMaxStagedPackageBytes writes no data, so the
             // oversize case costs no disk space.
             std::filesystem::resize_file(staging / kPackageFileName, kMaxStagedPackageBytes + 1);
         }},
        {"meta.json without package.bin",
         [&] {
             stage(package, "0.3.0");
             std::filesystem::remove(staging / kPackageFileName);
         }},
        {"empty signature",
         [&] {
             stage(package, "0.3.0");
             write_file(staging / kMetaFileName, meta_text({"0.3.0", "", ""}));
         }},
        {"empty version",
         [&] {
             stage(package, "");
         }},
        {"meta.json that is not JSON",
         [&] {
             stage(package, "0.3.0");
             write_file(staging / kMetaFileName, "{\"version\": \"0.3.0\",");
         }},
        {"signed for 0.3.0, meta says 0.3.1", [&] { stage(package, "0.3.1", "0.3.0"); }},
        {"package altered after signing",
         [&] {
             stage(package, "0.3.0");
             write_file(staging / kPackageFileName, elf_bytes(2000, 'm'));
         }},
        {"signature by another key",
         [&] {
             testing::MinisignKeyPair other;
             ASSERT_TRUE(stage_package(staging, {"0.3.0", "", other.sign(package, "version:0.3.0")}, to_bytes(package)).ok());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        // Refusal removes the staging folder but leaves the configuration directory and the
        // application file alone.
        EXPECT_EQ(apply(), StagedOutcome::Refused);
        EXPECT_FALSE(std::filesystem::exists(staging));
        EXPECT_TRUE(std::filesystem::exists(config));
        EXPECT_TRUE(app_unchanged());
    }
}

// The start-up installation asks the same version rule as the check that
// offered the package: what the check offers is installed, nothing else.
TEST_F(StartupInstall, TheVersionRuleOfTheCheckDecides) {
    struct Case {
        const char* staged;
        const char* running;
        bool downgrades;
        StagedOutcome outcome;
    };
    // A pre-release counts as older than its release, 0.10.0 is newer than 0.9.9 by number rather
    // than by text, an older version is installed only when downgrades are allowed, and an equal
    // version is never installed.
    for (const auto& c : std::vector<Case>{{"0.3.0-beta", "0.3.0", false, StagedOutcome::NotNewer},
                                            {"0.3.0", "0.3.0-beta", false, StagedOutcome::Installed},
                                            {"0.10.0", "0.9.9", false, StagedOutcome::Installed},
                                            {"0.1.9", "0.2.0", true, StagedOutcome::Installed},
                                            {"0.2.0", "0.2.0", true, StagedOutcome::NotNewer}}) {
        SCOPED_TRACE(std::string(c.staged) + " over " + c.running + (c.downgrades ? " with downgrades" : ""));
        // An Installed case replaces the application file, so it is rewritten before each case.
        write_file(app, kOldApp, 0755);
        const std::string package = elf_bytes(2000, 'n');
        stage(package, c.staged, c.staged);
        EXPECT_EQ(apply(c.running, updater::VersionRule{c.downgrades}), c.outcome);
        EXPECT_EQ(read_file(app), c.outcome == StagedOutcome::Installed ? package : kOldApp);
        EXPECT_FALSE(std::filesystem::exists(staging));
    }
}

TEST_F(StartupInstall, NotNewerVersionsAreRemovedWithoutInstalling) {
    // Each spelling of the running version or an older one ends as NotNewer, not Refused, and the
    // folder is still removed.
    for (const char* version : {"0.2.0", "v0.2.0", "0.1.9", "0.2"}) {
        SCOPED_TRACE(version);
        stage(elf_bytes(2000, 'n'), version, version);
        EXPECT_EQ(apply("0.2.0"), StagedOutcome::NotNewer);
        EXPECT_FALSE(std::filesystem::exists(staging));
        EXPECT_TRUE(app_unchanged());
    }
}

TEST_F(StartupInstall, LeftoversOfAnInterruptedReplacementAreRemoved) {
    // As a kill after the swap leaves it: the new file in place, its backup
    // and the staged package still there; the next start finds it not newer.
    const std::string installed = elf_bytes(2000, 'n');
    // The backup holds the old file and the incoming file is a partial write, as left by an end
    // just after the swap; the record names this application, so both leftovers belong to the
    // updater.
    write_file(app, installed, 0755);
    write_file(backup_path_of(app), kOldApp, 0755);
    write_file(app.parent_path() / ".Korvel.AppImage.incoming", "partial", 0600);
    stage(installed, "0.3.0", "0.3.0");
    write_file(staging / kReplacementRecordName, app.string());
    // With 0.3.0 running the staged 0.3.0 is not newer; the clean-up still happens, leaving the
    // application file as the only entry in its directory.
    EXPECT_EQ(apply("0.3.0"), StagedOutcome::NotNewer);
    EXPECT_EQ(read_file(app), installed);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(app.parent_path()), {}), 1);
}

// Files beside the application that this updater did not record are the
// user's, whatever their names.
TEST_F(StartupInstall, UnrecordedFilesBesideTheApplicationAreKept) {
    const auto previous = backup_path_of(app);
    const auto incoming = app.parent_path() / ".Korvel.AppImage.incoming";
    struct Case {
        const char* record;
        const char* staged_version;
        StagedOutcome outcome;
    };
    // No record, or a record naming another path, means the backup and incoming names hold the
    // user's files; with a newer package and those names taken, the outcome is NotInstallable and
    // both files stay.
    for (const auto& c : {Case{"", "0.2.0", StagedOutcome::NotNewer},
                          Case{"/somewhere/else/Korvel.AppImage", "0.2.0", StagedOutcome::NotNewer},
                          Case{"", "0.3.0", StagedOutcome::NotInstallable}}) {
        SCOPED_TRACE(std::string(c.record) + " " + c.staged_version);
        write_file(previous, "the user's own file", 0644);
        write_file(incoming, "another file of the user", 0644);
        stage(elf_bytes(2000, 'n'), c.staged_version, c.staged_version);
        // A non-empty record text is written; an empty one means no record at all.
        if (*c.record) write_file(staging / kReplacementRecordName, c.record);
        EXPECT_EQ(apply("0.2.0"), c.outcome);
        EXPECT_EQ(read_file(previous), "the user's own file");
        EXPECT_EQ(read_file(incoming), "another file of the user");
        EXPECT_TRUE(app_unchanged());
        EXPECT_FALSE(std::filesystem::exists(staging));
    }
}

// Whatever is found in the staging directory, the start-up installation
// neither waits, nor follows a link, nor ends the process: the package is
// refused, the staging directory removed, and the application starts.
TEST_F(StartupInstall, HostileStagingContentIsRefusedWithoutHangingOrCrashing) {
    const std::string package = elf_bytes(2000, 'n');
    testing::ScratchDir elsewhere;
    // A separate, fully valid staging folder, so the link cases point at content that would pass
    // every check.
    const auto genuine = elsewhere / "genuine";  // a fully valid staging directory
    auto stage_genuine = [&] {
        ASSERT_TRUE(stage_package(genuine, {"0.3.0", "", key_->sign(package, "version:0.3.0")}, to_bytes(package)).ok());
    };
    // The staged file is removed first because mkfifo fails on an existing name.
    auto make_fifo = [](const std::filesystem::path& path) {
        std::filesystem::remove(path);
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    };
    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    std::vector<Case> cases{
        {"meta.json is a FIFO", [&] { stage(package, "0.3.0"); make_fifo(staging / kMetaFileName); }},
        {"package.bin is a FIFO", [&] { stage(package, "0.3.0"); make_fifo(staging / kPackageFileName); }},
        {"meta.json links to a valid one",
         [&] {
             stage(package, "0.3.0");
             stage_genuine();
             std::filesystem::remove(staging / kMetaFileName);
             std::filesystem::create_symlink(genuine / kMetaFileName, staging / kMetaFileName);
         }},
        {"package.bin links to a valid one",
         [&] {
             // The meta is copied from the genuine folder, so only the link stands between this
             // folder's package and a package that would verify.
             stage_genuine();
             stage(elf_bytes(2000, 'o'), "0.3.0");
             std::filesystem::copy_file(genuine / kMetaFileName, staging / kMetaFileName,
                                        std::filesystem::copy_options::overwrite_existing);
             std::filesystem::remove(staging / kPackageFileName);
             std::filesystem::create_symlink(genuine / kPackageFileName, staging / kPackageFileName);
         }},
        {"meta.json of 4 TiB (sparse)",
         [&] {
             stage(package, "0.3.0");
             // 1 << 42 bytes is 4 TiB, a sparse file that takes no real space but must not be read
             // whole.
             std::filesystem::resize_file(staging / kMetaFileName, std::uintmax_t(1) << 42);
         }},
        {"meta.json with 9 MiB of notes",
         [&] {
             // This meta carries a valid signature for a real package; only its size of 9 << 20
             // bytes of notes sets it apart.
             ASSERT_TRUE(stage_package(staging, {"0.3.0", std::string(9 << 20, 'n'), key_->sign(package, "version:0.3.0")},
                           to_bytes(package)).ok());
         }},
        {"meta.json nested 200000 deep",
         [&] {
             stage(package, "0.3.0");
             // 200000 nested brackets inside one object test that reading meta.json neither
             // exhausts the stack nor ends the process.
             write_file(staging / kMetaFileName, "{\"x\": " + std::string(200000, '[') + std::string(200000, ']') + "}");
         }},
        {"pending-update links to a valid staging directory",
         [&] {
             stage_genuine();
             std::filesystem::create_directories(config);
             std::filesystem::create_directory_symlink(genuine, staging);
         }},
        {"pending-update is a FIFO",
         [&] {
             std::filesystem::create_directories(config);
             make_fifo(staging);
         }},
    };
    if (::geteuid() == 0) {  // only root can give a directory away
        cases.push_back({"pending-update belongs to another user", [&] {
                             stage(package, "0.3.0", "0.3.0");
                             ASSERT_EQ(::chown(staging.c_str(), 65534, 65534), 0);
                         }});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        EXPECT_EQ(apply_without_hanging(), StagedOutcome::Refused);
        // symlink_status looks at the staging path itself, so a link left there counts as not
        // removed even when its target is gone.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(staging)));
        EXPECT_TRUE(app_unchanged());
        // The genuine package must still be intact, showing that removal did not delete through a
        // link; the folder is then removed so the next case starts without it.
        if (std::filesystem::exists(genuine)) {
            EXPECT_EQ(read_file(genuine / kPackageFileName), package);
            std::filesystem::remove_all(genuine);
        }
    }
}

// The old file is 0777 and the archive entry is 0777, yet the installed file ends as 0755.
TEST_F(StartupInstall, InstalledFileIsNeverWritableByOthers) {
    ::chmod(app.c_str(), 0777);
    stage(build_tar_gz({{"App.AppImage", elf_bytes(3000, 'n'), 0777}}), "0.3.0");
    EXPECT_EQ(apply(), StagedOutcome::Installed);
    EXPECT_EQ(mode_of(app), 0755);
}

// The trusted comment names v0.10.0 while meta.json says 0.10.0 and they are taken as the same
// version; the file's 0751 mode carries over and no backup is left beside it.
TEST_F(StartupInstall, NewerExecutableReplacesTheApplicationFile) {
    ::chmod(app.c_str(), 0751);
    const std::string package = elf_bytes(200000, 'n');
    stage(package, "0.10.0", "v0.10.0");
    EXPECT_EQ(apply("0.9.9"), StagedOutcome::Installed);
    EXPECT_EQ(read_file(app), package);
    EXPECT_EQ(mode_of(app), 0751);
    EXPECT_FALSE(std::filesystem::exists(staging));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(app.parent_path()), {}), 1);
}

TEST_F(StartupInstall, AppImageFromACompressedTar) {
    const std::string wanted = elf_bytes(70000, 'w');
    // Of the two entries only the AppImage one is installed.
    stage(build_tar_gz({{"README", "read me", 0644}, {"App.AppImage", wanted, 0755}}), "0.3.0");
    EXPECT_EQ(apply(), StagedOutcome::Installed);
    EXPECT_EQ(read_file(app), wanted);
    EXPECT_EQ(mode_of(app), 0755);
}

TEST_F(StartupInstall, PackagesWithoutALinuxExecutableAreNotInstallable) {
    // A zip with only a Windows executable, a shell script and a tar holding a 100-byte ELF named
    // app.appimage each end as NotInstallable, with staging removed and the application kept.
    for (const auto& package : {build_zip({{"setup.exe", "MZ\x90windows executable"}}),
                                std::string("#!/bin/sh\necho not an ELF file\n"),
                                build_tar_gz({{"app.appimage", elf_bytes(100, 'x')}})}) {
        stage(package, "0.3.0");
        EXPECT_EQ(apply(), StagedOutcome::NotInstallable);
        EXPECT_FALSE(std::filesystem::exists(staging));
        EXPECT_TRUE(app_unchanged());
    }
}

TEST_F(StartupInstall, UnwritableApplicationDirectoryIsNotInstallable) {
    // A tmpfs mount that can be made read-only stands in for an application directory that cannot
    // be written; the test is skipped where mounting is not possible.
    auto mount = testing::TmpfsMount::create(root / "read-only");
    if (!mount) GTEST_SKIP() << testing::kNoMountReason;
    // The application must live in the mount before it is made read-only, since afterwards nothing
    // can be written there.
    app = mount->path() / "Korvel.AppImage";
    write_file(app, kOldApp, 0755);
    ASSERT_TRUE(mount->make_read_only());

    stage(elf_bytes(2000, 'n'), "0.3.0");
    EXPECT_EQ(apply(), StagedOutcome::NotInstallable);
    EXPECT_FALSE(std::filesystem::exists(staging));
    EXPECT_TRUE(app_unchanged());
}

// The watch of the restart is armed only for a package that passed every
// check, right before the replacement, and never through a staging folder
// that is a link: a refused package never writes a watch record.
TEST_F(StartupInstall, OnlyAPackageThatPassedEveryCheckArmsTheWatch) {
    testing::FakePlatform platform;
    const ServiceSettings settings = service_settings();
    const std::string package = elf_bytes(2000, 'n');

    // Runs prepare, then watches the configuration directory for names created or moved in while a
    // fresh service installs at start-up, and returns only the watch and claim record names seen.
    const auto records_written = [&](const std::function<void()>& prepare) {
        prepare();
        // The watch is armed after prepare, so only names written by the installation itself are
        // read.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ::inotify_add_watch(watch, config.c_str(), IN_CREATE | IN_MOVED_TO);
        UpdateService service(platform, settings);
        (void)service.install_staged_update_at_startup();
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[4096];
        // The descriptor is non-blocking, so read fails once the queue is empty and the loop ends.
        for (ssize_t length; (length = ::read(watch, buffer, sizeof buffer)) > 0;) {
            // Events vary in length: each is a header followed by len bytes of name, which is how
            // far the cursor moves.
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // An event with len 0 has no name.
                const std::string name = event->len > 0 ? event->name : "";
                if (name == kWatchFileName || name == kHealthyClaimFileName || name == kRollbackClaimFileName)
                    names.push_back(name);
                at += sizeof(inotify_event) + event->len;
            }
        }
        ::close(watch);
        return names;
    };
    std::filesystem::create_directories(config);
    // A package whose trusted comment names 0.3.1 while meta.json says 0.3.0 is refused and writes
    // no record.
    EXPECT_EQ(records_written([&] { stage(package, "0.3.0", "0.3.1"); }), std::vector<std::string>{});
    EXPECT_TRUE(app_unchanged());

    const auto elsewhere = root / "elsewhere";
    // The staging folder is moved elsewhere and a link left in its place; the link is refused, no
    // record is written and the link itself is removed.
    EXPECT_EQ(records_written([&] {
                  stage(package, "0.3.0", "0.3.0");
                  std::filesystem::rename(staging, elsewhere);
                  std::filesystem::create_directory_symlink(elsewhere, staging);
              }),
              std::vector<std::string>{});
    EXPECT_TRUE(app_unchanged());
    EXPECT_FALSE(std::filesystem::exists(staging));

    // A package that passes every check writes exactly one record, the watch, and replaces the
    // application.
    EXPECT_EQ(records_written([&] { stage(package, "0.3.0", "0.3.0"); }), std::vector<std::string>{kWatchFileName});
    EXPECT_EQ(read_file(app), package);
}

TEST_F(StartupInstall, ServiceRestartsOnlyAfterAnInstallation) {
    testing::FakePlatform platform;
    UpdateService service(platform, service_settings());
    // Nothing is staged, so there is no installation and no restart.
    EXPECT_FALSE(service.install_staged_update_at_startup());
    EXPECT_EQ(platform.restarts, 0);

    // 0.2.0 equals the running version, so the staged package is removed without an installation
    // or restart.
    stage(elf_bytes(2000, 'n'), "0.2.0");
    EXPECT_FALSE(service.install_staged_update_at_startup());
    EXPECT_EQ(platform.restarts, 0);
    EXPECT_FALSE(std::filesystem::exists(staging));

    const std::string package = elf_bytes(2000, 'n');
    stage(package, "0.3.0", "0.3.0");
    // Only an actual installation asks the platform for one restart.
    EXPECT_TRUE(service.install_staged_update_at_startup());
    EXPECT_EQ(platform.restarts, 1);
    EXPECT_EQ(read_file(app), package);
    // No file named after the application with .previous appended is left beside it after the
    // installation.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(app.string() + ".previous")));
}

}  // namespace
}  // namespace korvel::update_flow
