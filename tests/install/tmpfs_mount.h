// A small tmpfs for tests that need a second file system or a read-only one.
// Mounting needs privileges; tests skip when it is refused.
#pragma once

#include <filesystem>
#include <optional>
#include <sys/mount.h>

namespace korvel::testing {

class TmpfsMount {
public:
    // Mounts a tmpfs of a few MiB at `point` (created if missing); nothing when
    // this process may not mount.
    static std::optional<TmpfsMount> create(const std::filesystem::path& point) {
        std::filesystem::create_directories(point);
        if (::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=16m,mode=0755") != 0) return std::nullopt;
        return TmpfsMount(point);
    }

    TmpfsMount(TmpfsMount&& other) noexcept : point_(std::move(other.point_)) { other.point_.clear(); }
    TmpfsMount& operator=(TmpfsMount&&) = delete;
    ~TmpfsMount() {
        if (!point_.empty()) ::umount2(point_.c_str(), MNT_DETACH);
    }

    const std::filesystem::path& path() const { return point_; }

    // Makes the whole file system read-only, for the owner and root alike.
    bool make_read_only() {
        return ::mount("tmpfs", point_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=16m") == 0;
    }

private:
    explicit TmpfsMount(std::filesystem::path point) : point_(std::move(point)) {}

    std::filesystem::path point_;
};

inline constexpr const char* kNoMountReason =
    "mounting a tmpfs is not permitted here; this case needs a second or a read-only file system";

}  // namespace korvel::testing
