/*
 * Recreates the SquashFS image's entries below `target` in the image's walking order, limited to
 * paths matching `pattern` when one is given: folders, regular files and symbolic links, skipping
 * other types. The first failure ends the walk and comes back as a message. remove_tree deletes
 * such a tree again.
 */
#include "extract.h"

#include "squashfs.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace korvel::runtime {
namespace {

// Reads errno when called, so it must come before close or any other call that could change it, as
// copy_file does.
std::string system_error(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// Creates the folder `relative` and those above it, below `target`.
bool make_folders(const std::string& target, const std::string& relative) {
    // For "a/b/c" this creates target/a, target/a/b, then target/a/b/c, with npos giving the whole
    // path last; existing folders are accepted.
    for (size_t at = relative.find('/'); ; at = relative.find('/', at + 1)) {
        const std::string folder = target + "/" + relative.substr(0, at);
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
        if (at == std::string::npos) return true;
    }
}

// Unlinking first and O_EXCL make an existing file or link at the path be replaced rather than
// written through; fchmod later applies the mode bits that the umask removed at open.
std::optional<std::string> copy_file(sqfs* image, sqfs_inode& inode, const std::string& path) {
    ::unlink(path.c_str());
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, inode.base.mode & 0777);
    if (out < 0) return system_error("cannot create", path);
    std::vector<char> chunk(1 << 20);
    for (sqfs_off_t at = 0; at < static_cast<sqfs_off_t>(inode.xtra.reg.file_size);) {
        sqfs_off_t size = static_cast<sqfs_off_t>(chunk.size());
        // The read sets size to the bytes it produced; zero or less before the file's end counts
        // as failure, so the loop cannot spin.
        if (::sqfs_read_range(image, &inode, at, &size, chunk.data()) != SQFS_OK || size <= 0) {
            ::close(out);
            return "the image cannot be read at " + path;
        }
        if (::write(out, chunk.data(), static_cast<size_t>(size)) != size) {
            const auto failure = system_error("cannot write", path);
            ::close(out);
            return failure;
        }
        at += size;
    }
    ::fchmod(out, inode.base.mode & 0777);
    if (::close(out) != 0) return system_error("cannot write", path);
    return std::nullopt;
}

// The first call only learns the length; the buffer has one more zeroed byte so the target text
// ends in a zero.
std::optional<std::string> copy_link(sqfs* image, sqfs_inode& inode, const std::string& path) {
    size_t size = 0;
    if (::sqfs_readlink(image, &inode, nullptr, &size) != SQFS_OK) return "the image cannot be read at " + path;
    std::vector<char> target(size + 1);
    size = target.size();
    if (::sqfs_readlink(image, &inode, target.data(), &size) != SQFS_OK) return "the image cannot be read at " + path;
    ::unlink(path.c_str());
    if (::symlink(target.data(), path.c_str()) != 0) return system_error("cannot create", path);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> extract_image(const AppImageFile& appimage, const std::string& target,
                                         const char* pattern) {
    sqfs image;
    if (::sqfs_open_image(&image, appimage.path.c_str(), static_cast<size_t>(appimage.image_offset)) != SQFS_OK)
        return "the image inside " + appimage.path + " cannot be read";
    sqfs_traverse walk;
    if (::sqfs_traverse_open(&walk, &image, ::sqfs_inode_root(&image)) != SQFS_OK) {
        ::sqfs_destroy(&image);
        return "the image inside " + appimage.path + " cannot be read";
    }
    std::optional<std::string> failure;
    sqfs_err walk_error = SQFS_OK;
    // The loop ends on failure or at the walk's end; walk_error then tells an error from a normal
    // end.
    while (!failure && ::sqfs_traverse_next(&walk, &walk_error)) {
        if (walk.dir_end) continue;
        const std::string relative = walk.path;
        const std::string path = target + "/" + relative;
        sqfs_inode inode;
        // The inode is read before the pattern test, so an unreadable entry fails the extraction
        // even when it would be skipped.
        if (::sqfs_inode_get(&image, &inode, ::sqfs_dentry_inode(&walk.entry)) != SQFS_OK) {
            failure = "the image cannot be read at " + relative;
            break;
        }
        const mode_t type = ::sqfs_mode(inode.base.inode_type) & S_IFMT;
        if (pattern && ::fnmatch(pattern, relative.c_str(), 0) != 0) continue;
        const auto slash = relative.rfind('/');
        if (slash != std::string::npos && !make_folders(target, relative.substr(0, slash))) {
            failure = system_error("cannot create the folder for", path);
        } else if (type == S_IFDIR) {
            if (::mkdir(path.c_str(), inode.base.mode & 0777) != 0 && errno != EEXIST)
                failure = system_error("cannot create", path);
        } else if (type == S_IFREG) {
            failure = copy_file(&image, inode, path);
        } else if (type == S_IFLNK) {
            failure = copy_link(&image, inode, path);
        }
    }
    if (!failure && walk_error != SQFS_OK) failure = "the image inside " + appimage.path + " cannot be read";
    ::sqfs_traverse_close(&walk);
    ::sqfs_destroy(&image);
    return failure;
}

void remove_tree(const std::string& path) {
    // FTW_DEPTH removes a folder's contents before the folder and FTW_PHYS removes links, not
    // their targets; failures are ignored and returning 0 keeps the walk going.
    const auto remove_one = [](const char* file, const struct stat*, int, FTW*) {
        ::remove(file);
        return 0;
    };
    ::nftw(path.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace korvel::runtime
