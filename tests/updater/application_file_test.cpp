#include "updater/application_file.h"

#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace korvel::updater {
namespace {

TEST(ApplicationFile, TheAppImageWhenItNamesARegularFileElseTheRunningExecutable) {
    testing::ScratchDir dir;
    auto appimage = dir.write("Korvel.AppImage", "x");
    std::filesystem::create_symlink(appimage, dir / "link");
    auto running = std::filesystem::read_symlink("/proc/self/exe");

    EXPECT_EQ(application_file(appimage.string()), appimage);
    // The link is what the user starts and what an update replaces.
    EXPECT_EQ(application_file((dir / "link").string()), dir / "link");
    EXPECT_EQ(application_file((dir / "missing").string()), running);
    EXPECT_EQ(application_file(dir.path().string()), running);
    EXPECT_EQ(application_file(std::string()), running);
    EXPECT_EQ(application_file(std::nullopt), running);

    // A relative APPIMAGE names the same file after the working folder changed.
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const auto relative = application_file(std::string("Korvel.AppImage"));
    std::filesystem::current_path(before);
    EXPECT_EQ(relative, appimage);
}

}  // namespace
}  // namespace korvel::updater
