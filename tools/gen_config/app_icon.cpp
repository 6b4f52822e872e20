/*
 * Draws the icon analytically at any size. For each pixel centre it measures the coverage of a
 * rounded tile and the distance to three line segments. Mark coverage blends the two colours, and
 * tile coverage becomes alpha, giving edges about one pixel wide.
 */
#include "app_icon.h"

#include <algorithm>
#include <cmath>

namespace {

// Projects the point onto the segment, with t clamped so that points beyond an end measure to that
// endpoint. For example, p=(2,0) against (0,0)-(1,0) gives t=1 and distance 1.
double distance_to_segment(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Coverage of a rounded square of side 1 with corner radius r, at (x, y) in 0..1.
double tile_coverage(double x, double y, double r, double pixel) {
    // Clamping to the inner square [r,1-r] turns the corner test into a circle distance. Inside,
    // d=-r gives full coverage; exactly on the edge, d=0 gives 0.5.
    const double cx = std::clamp(x, r, 1 - r), cy = std::clamp(y, r, 1 - r);
    const double d = std::hypot(x - cx, y - cy) - r;
    return std::clamp(0.5 - d / pixel, 0.0, 1.0);
}

}  // namespace

std::string draw_app_icon(int size) {
    std::string rgba(static_cast<std::size_t>(size) * size * 4, '\0');
    const double pixel = 1.0 / size;
    // The mark: a "K" of three strokes.
    const double strokes[3][4] = {{0.34, 0.24, 0.34, 0.76}, {0.36, 0.52, 0.68, 0.24}, {0.45, 0.45, 0.68, 0.76}};
    const double half_width = 0.065;
    for (int j = 0; j < size; ++j) {
        for (int i = 0; i < size; ++i) {
            const double x = (i + 0.5) * pixel, y = (j + 0.5) * pixel;
            const double tile = tile_coverage(x, y, 0.2, pixel);
            double nearest = 1.0;
            for (const auto& s : strokes) nearest = std::min(nearest, distance_to_segment(x, y, s[0], s[1], s[2], s[3]));
            // Uses the same half-pixel ramp: a centre exactly half_width from the nearest stroke
            // gets 0.5.
            const double mark = std::clamp(0.5 - (nearest - half_width) / pixel, 0.0, 1.0);
            // Tile colour #18181b, mark colour #fafafa.
            const double r = 0x18 + (0xfa - 0x18) * mark, g = 0x18 + (0xfa - 0x18) * mark, b = 0x1b + (0xfa - 0x1b) * mark;
            // Pixels are stored row-major at four bytes each.
            unsigned char* p = reinterpret_cast<unsigned char*>(&rgba[(static_cast<std::size_t>(j) * size + i) * 4]);
            p[0] = static_cast<unsigned char>(std::lround(r));
            p[1] = static_cast<unsigned char>(std::lround(g));
            p[2] = static_cast<unsigned char>(std::lround(b));
            // Alpha comes from the tile alone, so any mark pixel outside the tile is transparent.
            p[3] = static_cast<unsigned char>(std::lround(255 * tile));
        }
    }
    return rgba;
}
