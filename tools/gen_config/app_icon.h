#pragma once

#include <string>

// The application's icon, drawn at any square size: a dark rounded tile with a
// light, open folder-like mark. Returns size * size RGBA pixels.
std::string draw_app_icon(int size);
