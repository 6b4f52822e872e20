// Build-time tool: access_table --permissions FILE --out FILE CAPABILITY...
#include "access_compiler.h"

#include <fstream>
#include <iostream>
#include <sstream>

namespace {

// Reads the whole file in binary, so the bytes reach the JSON reader unchanged. Only failing to
// open the file or the input's bad bit count as failure; an empty file yields empty text.
bool read_file(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return !in.bad();
}

// Writes the prefixed message to stderr and returns exit code 1, so main can return its result
// directly.
int fail(const std::string& message) {
    std::cerr << "access_table: " << message << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string permissions_path, out_path;
    std::vector<std::string> capability_paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A value is taken only if one follows. For example, a trailing "--out" falls through to
        // "unknown option --out".
        if ((arg == "--permissions" || arg == "--out") && i + 1 < argc) {
            (arg == "--out" ? out_path : permissions_path) = argv[++i];
        } else if (arg.rfind("--", 0) == 0) {
            return fail("unknown option " + arg);
        } else {
            // Every argument that is not an option is a capability path, in any position.
            capability_paths.push_back(arg);
        }
    }
    if (permissions_path.empty() || out_path.empty())
        return fail("usage: access_table --permissions FILE --out FILE CAPABILITY...");

    using korvel::access_tool::Source;
    // Each source is named by its path, so compile errors point at the file.
    Source permissions{permissions_path, {}};
    if (!read_file(permissions_path, permissions.text)) return fail("cannot read " + permissions_path);
    std::vector<Source> capabilities;
    for (const auto& path : capability_paths) {
        Source source{path, {}};
        if (!read_file(path, source.text)) return fail("cannot read " + path);
        capabilities.push_back(std::move(source));
    }

    const auto result = korvel::access_tool::compile_access_table(permissions, capabilities);
    if (!result.error.empty()) return fail(result.error);

    // The output is opened only after a successful compile. The check after close covers failures
    // both to open and to write.
    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    out << korvel::access_tool::render_access_table(result.table);
    out.close();
    if (!out) return fail("cannot write " + out_path);
    return 0;
}
