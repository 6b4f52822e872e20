#pragma once
// The folders a runtime makes in the temporary folder, and clearing the ones
// whose helper was killed before it could remove them. A mount folder
// (".mount_*") whose image server died holds a dead FUSE mount; an extracted
// AppDir (".extracted_*") is locked (flock) by its remover and by the
// application for as long as either runs, so an unlocked one is nobody's.

#include <string>

namespace korvel::runtime {

inline constexpr const char* kMountPrefix = ".mount_";
inline constexpr const char* kExtractedPrefix = ".extracted_";

// Takes the lock of the freshly made AppDir `folder`; the descriptor stays
// open, across the execution of AppRun, in the process and in its remover.
// -1 when it cannot be taken.
int lock_extracted_folder(const std::string& folder);

// Detaches the dead mounts and removes the unlocked extracted AppDirs of this
// user in `parent`; folders of other users, links and live mounts stay.
void clear_stale_folders(const std::string& parent);

}  // namespace korvel::runtime
