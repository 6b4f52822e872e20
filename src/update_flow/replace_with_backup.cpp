/*
 * Swaps the application file for new content through a backup and a hidden incoming file beside
 * it, and removes what an interrupted swap leaves behind. Both side paths come from the target's
 * file name, with "app" used when that name is not valid UTF-8. This way the cleanup finds the
 * same paths that the replacement created.
 */
#include "update_flow/replace_with_backup.h"

#include "updater/install/io_error.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::update_flow {
namespace {

bool valid_utf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three and 0x07
        // for four.
        unsigned int code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Indexed by length, these limits reject overlong forms: "\xC0\x80" decodes to 0, which is
        // below 0x80.
        static constexpr unsigned int kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

std::string file_name_or_app(const std::filesystem::path& target) {
    std::string name = target.filename().string();
    return valid_utf8(name) ? name : "app";
}

}  // namespace

std::filesystem::path backup_path_of(const std::filesystem::path& target) {
    return target.parent_path() / (file_name_or_app(target) + ".previous");
}

namespace {

std::filesystem::path incoming_path_of(const std::filesystem::path& target) {
    return target.parent_path() / ("." + file_name_or_app(target) + ".incoming");
}

}  // namespace

void remove_replacement_leftovers(const std::filesystem::path& target) {
    struct stat status{};
    // Leftovers are removed only while the target is a regular file, so a missing target keeps its
    // backup.
    if (::stat(target.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
    ::unlink(backup_path_of(target).c_str());
    ::unlink(incoming_path_of(target).c_str());
}

void replace_with_backup(const std::filesystem::path& target, std::span<const std::uint8_t> content,
                         const updater::install::StepHook& hook) {
    using updater::install::io_error;
    struct stat status{};
    if (::stat(target.c_str(), &status) != 0) throw io_error(errno);

    auto backup = backup_path_of(target);
    if (auto error = updater::install::keep_backup(target, backup)) throw io_error(error.value());
    if (hook) hook(updater::install::SwapStep::BackupMade);

    try {
        updater::install::IncomingFile incoming(incoming_path_of(target), hook);
        incoming.write(content);
        // The mode comes from the stat taken before the backup. Masking with 07777 keeps the
        // permission, set-id and sticky bits and drops the file type.
        incoming.finish(status.st_mode & 07777);
        incoming.move_to(target);
    } catch (...) {
        // Any exception from writing, finishing or moving puts the backup back if the target is
        // gone, then propagates unchanged.
        updater::install::restore_if_missing(target, backup);
        throw;
    }
    ::unlink(backup.c_str());
}

}  // namespace korvel::update_flow
