// Writes the application's icon as an RGBA PNG file of the given size.
//
//   korvel_icon_png --size N --out FILE

#include "app_icon.h"

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>

namespace {

// Writes the value as four bytes, most significant first, as PNG requires.
void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

// One chunk: length, type, data, CRC over type and data.
void put_chunk(std::string& out, const char type[4], const std::string& data) {
    // The length counts only the data, not the four type bytes.
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    // The CRC uses zlib's crc32 seeded with 0, over the type and the data.
    put_u32(out, static_cast<std::uint32_t>(
                     crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// Adds a filter byte to each row, compresses the rows with zlib, and wraps the result in IHDR,
// IDAT and IEND chunks. It returns an empty string if compression fails, which main reports.
std::string encode_png(int size, const std::string& rgba) {
    // Every row starts with filter type 0 (none).
    std::string rows;
    const std::size_t stride = static_cast<std::size_t>(size) * 4;
    // rows grows to size*(stride+1) bytes; for size 2 that is 2*(8+1)=18.
    for (int y = 0; y < size; ++y) {
        rows += '\0';
        rows.append(rgba, static_cast<std::size_t>(y) * stride, stride);
    }
    // compressBound gives the worst-case output size. compress2 then stores the real size in
    // packed_size, which the resize trims to.
    uLongf packed_size = compressBound(static_cast<uLong>(rows.size()));
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(rows.data()),
                  static_cast<uLong>(rows.size()), Z_BEST_COMPRESSION) != Z_OK)
        return {};
    packed.resize(packed_size);

    std::string header;
    // Width and height are both `size`, since the icon is square.
    put_u32(header, static_cast<std::uint32_t>(size));
    put_u32(header, static_cast<std::uint32_t>(size));
    header += '\x08';  // bit depth
    header += '\x06';  // colour type: RGBA
    header += '\0';    // compression: deflate
    header += '\0';    // filtering: adaptive
    header += '\0';    // no interlace

    std::string png = "\x89PNG\r\n\x1a\n";
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", packed);
    put_chunk(png, "IEND", "");
    return png;
}

int fail(const std::string& message) {
    std::cerr << "korvel_icon_png: " << message << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    int size = 0;
    std::string out_path;
    // Flags are read in pairs, so a trailing flag without a value is ignored. atoi yields 0 for a
    // non-number, which then fails the size check.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--size") size = std::atoi(value.c_str());
        else if (flag == "--out") out_path = value;
        else return fail("unknown argument " + flag);
    }
    // Only sizes from 1 to 4096 are accepted, together with an output path.
    if (size < 1 || size > 4096 || out_path.empty()) return fail("usage: korvel_icon_png --size N --out FILE");
    const std::string png = encode_png(size, draw_app_icon(size));
    if (png.empty()) return fail("cannot compress the image");
    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    out << png;
    return out ? 0 : fail("cannot write " + out_path);
}
