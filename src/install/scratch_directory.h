// A private directory for the files of one installation, removed with its
// content when the installation is done unless it was told to stay.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace korvel::install {

class ScratchDirectory {
public:
    // Creates `parent`/`prefix` followed by six random letters and digits
    // (mode 0700), trying new letters while the name exists, at most 65536
    // times. Nothing when the directory could not be created.
    static std::optional<ScratchDirectory> create(const std::filesystem::path& parent, std::string_view prefix);

    ScratchDirectory(ScratchDirectory&& other) noexcept;
    ScratchDirectory& operator=(ScratchDirectory&&) = delete;
    ~ScratchDirectory();

    const std::filesystem::path& path() const { return path_; }

    // Removes the directory now (a failure is ignored).
    void remove();
    // Leaves the directory and its content on disk.
    void keep() { path_.clear(); }

private:
    explicit ScratchDirectory(std::filesystem::path path) : path_(std::move(path)) {}

    std::filesystem::path path_;
};

}  // namespace korvel::install
