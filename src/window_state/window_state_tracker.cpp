/*
 * Keeps an in-memory record per tracked window label, fills it from the geometry file, applies it
 * when a window appears, and keeps it current from resize, move and close events before writing it
 * back. entries_ and followed_ are shared between the event path and save() under cache_mutex_,
 * and every platform window query runs with that lock released. load() is expected before
 * window_ready(), since restore() applies only what load() put in entries_.
 */
#include "window_state/window_state_tracker.h"

#include "files/durable_file.h"
#include "files/whole_file.h"

#include <vector>

namespace korvel::window_state {

using platform::WindowEvent;

WindowStateTracker::WindowStateTracker(platform::Platform& platform, std::optional<std::filesystem::path> config_dir,
                                       TrackerSettings settings)
    : platform_(platform), config_dir_(std::move(config_dir)), settings_(std::move(settings)) {}

bool WindowStateTracker::tracked(const std::string& label) const {
    return settings_.tracked_labels.count(label) > 0;
}

std::optional<std::string> WindowStateTracker::load() {
    if (!config_dir_) return std::nullopt;
    auto text = files::read_own_file(*config_dir_ / settings_.file_name, kMaxWindowStateBytes);
    if (!text) return std::nullopt;
    auto records = parse_window_records(*text);
    // An unparsable file's text is still handed back, and the cache is left as it was.
    if (!records) return std::move(*text);

    std::lock_guard lock(cache_mutex_);
    entries_.clear();
    for (auto& [label, record] : *records)
        if (tracked(label)) entries_[label] = Entry{record, !record.maximized};
    return std::move(*text);
}

void WindowStateTracker::window_ready(const std::string& label) {
    if (!tracked(label)) return;
    {
        std::lock_guard lock(cache_mutex_);
        if (followed_.count(label)) return;
    }
    // The stored geometry is applied before the window is followed, so the
    // moves and resizes it causes are never taken for the user's.
    if (settings_.skip_initial_restore.count(label) == 0) restore(label);
    // try_emplace keeps a loaded record and gives a new window a default one, so save() writes it
    // even if it is never moved or resized.
    std::lock_guard lock(cache_mutex_);
    entries_.try_emplace(label);
    followed_.insert(label);
}

void WindowStateTracker::restore(const std::string& label) {
    WindowRecord record;
    {
        std::lock_guard lock(cache_mutex_);
        auto it = entries_.find(label);
        if (it == entries_.end()) return;
        record = it->second.record;
    }
    auto window = platform_.find_window(label);
    if (!window) return;

    const uint32_t flags = settings_.flags;
    // Example: a maximized record with prev (100, 80) is placed at (100, 80) and then maximized,
    // so leaving the maximized state returns it there.
    const bool maximized = (flags & kMaximized) && record.maximized;
    if (flags & kPosition)
        window->set_position(maximized ? platform::Position{record.prev_x, record.prev_y}
                                       : platform::Position{record.x, record.y});
    if ((flags & kSize) && record.width > 0 && record.height > 0)
        window->set_size({record.width, record.height});
    if (maximized) window->maximize();
}

void WindowStateTracker::handle(const WindowEvent& event) {
    if (event.kind == WindowEvent::Kind::Created) {
        window_ready(event.label);
        return;
    }
    {
        std::lock_guard lock(cache_mutex_);
        if (followed_.count(event.label) == 0) return;
        if (event.kind == WindowEvent::Kind::Destroyed) {
            // Only following stops; the entry stays, so save() still writes the destroyed window's
            // last geometry.
            followed_.erase(event.label);
            return;
        }
    }

    switch (event.kind) {
        case WindowEvent::Kind::Resized:
            if (settings_.flags & kSize) record_resize(event.label, event.size);
            break;
        case WindowEvent::Kind::Moved:
            if (settings_.flags & kPosition) record_move(event.label, event.position);
            break;
        case WindowEvent::Kind::CloseRequested:
            if (auto window = platform_.find_window(event.label)) update_from_window(*window, event.label);
            break;
        default:
            break;
    }
}

void WindowStateTracker::record_resize(const std::string& label, platform::Size size) {
    // A maximized or minimized size is not the one to come back to, and a zero
    // size is never stored.
    if (size.width == 0 || size.height == 0) return;
    auto window = platform_.find_window(label);
    if (!window) return;
    const auto maximized = window->is_maximized();
    const auto minimized = window->is_minimized();
    // Either query failing also skips the event, since the size cannot be known to be the normal
    // one.
    if (!maximized || !minimized || *maximized || *minimized) return;

    std::lock_guard lock(cache_mutex_);
    auto& record = entries_[label].record;
    record.width = size.width;
    record.height = size.height;
}

void WindowStateTracker::record_move(const std::string& label, platform::Position position) {
    auto window = platform_.find_window(label);
    if (!window) return;
    const auto minimized = window->is_minimized();
    const auto maximized = window->is_maximized();
    // Moves while maximized are kept and shift the normal position into prev; moves while
    // minimized, or when a query fails, are ignored.
    if (!minimized || !maximized || *minimized) return;

    std::lock_guard lock(cache_mutex_);
    auto& entry = entries_[label];
    // Example: normal at (100, 80), then maximized to (0, 0): prev becomes (100, 80) and
    // position_is_normal false, so a second maximized move to (0, 0) leaves prev at (100, 80).
    if (entry.position_is_normal) {
        entry.record.prev_x = entry.record.x;
        entry.record.prev_y = entry.record.y;
    }
    entry.record.x = position.x;
    entry.record.y = position.y;
    entry.position_is_normal = !*maximized;
}

bool WindowStateTracker::update_from_window(platform::Window& window, const std::string& label) {
    // The queries run without the cache lock: they wait for the main loop,
    // which may itself be waiting for the lock in handle().
    const uint32_t flags = settings_.flags;
    const bool wants_geometry = flags & (kSize | kPosition);
    bool maximized = false, minimized = false;
    if (flags & (kSize | kPosition | kMaximized)) {
        const auto answer = window.is_maximized();
        if (!answer) return false;
        maximized = *answer;
    }
    if (wants_geometry) {
        const auto answer = window.is_minimized();
        if (!answer) return false;
        minimized = *answer;
    }
    if (flags & kMaximized) {
        std::lock_guard lock(cache_mutex_);
        // The maximized state is written even for a minimized window, before the geometry step may
        // return early.
        entries_[label].record.maximized = maximized;
    }
    // In either state the live size and position are not the normal ones, so the last recorded
    // values are kept.
    if (maximized || minimized) return true;

    if (flags & kSize) {
        const auto size = window.inner_size();
        if (!size) return false;
        if (size->width > 0 && size->height > 0) {
            std::lock_guard lock(cache_mutex_);
            auto& record = entries_[label].record;
            record.width = size->width;
            record.height = size->height;
        }
    }
    if (flags & kPosition) {
        const auto position = window.outer_position();
        if (!position) return false;
        std::lock_guard lock(cache_mutex_);
        auto& entry = entries_[label];
        entry.record.x = position->x;
        entry.record.y = position->y;
        entry.position_is_normal = true;
    }
    return true;
}

bool WindowStateTracker::save() {
    if (!config_dir_) return false;

    std::vector<std::string> labels;
    {
        std::lock_guard lock(cache_mutex_);
        for (const auto& [label, entry] : entries_) labels.push_back(label);
    }
    for (const auto& label : labels) {
        auto window = platform_.find_window(label);
        // A window that no longer exists keeps its cached record; a failed query aborts before
        // anything is written, so the old file stays.
        if (window && !update_from_window(*window, label)) return false;
    }

    WindowRecords records;
    {
        std::lock_guard lock(cache_mutex_);
        for (const auto& [label, entry] : entries_) records[label] = entry.record;
    }
    std::error_code error;
    std::filesystem::create_directories(*config_dir_, error);
    if (error) return false;
    // The records are copied out under the lock, then formatted and written without it.
    return files::write_file_durably(*config_dir_ / settings_.file_name, format_window_records(records)).ok();
}

}  // namespace korvel::window_state
