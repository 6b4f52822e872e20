// Turns src/config/application.json into C++ source, applying the build inputs
// (update key, endpoint, version) given on the command line.
//
//   korvel_gen_config --config FILE --out FILE [--pubkey B64] [--endpoint URL] [--version V]
//                     [--start-confirmation-ms N]
//   korvel_gen_config --icon-rgba SIZE --out FILE

#include "app_icon.h"
#include "json/strict_json.h"
#include "updater/endpoint_policy.h"
#include "updater/settings.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

std::string cpp_string(const std::string& text) {
    std::string out = "std::string(\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\", " + std::to_string(text.size()) + ")";
}

std::string cpp_bool(const nlohmann::json& window, const char* key, bool fallback) {
    return window.value(key, fallback) ? "true" : "false";
}

int fail(const std::string& message) {
    std::cerr << "korvel_gen_config: " << message << "\n";
    return 1;
}

bool write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    std::string config_path, out_path, pubkey, endpoint, version, start_confirmation_ms;
    int icon_size = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--config") config_path = value;
        else if (flag == "--out") out_path = value;
        else if (flag == "--pubkey") pubkey = value;
        else if (flag == "--endpoint") endpoint = value;
        else if (flag == "--version") version = value;
        else if (flag == "--start-confirmation-ms") start_confirmation_ms = value;
        else if (flag == "--icon-rgba") icon_size = std::stoi(value);
        else return fail("unknown argument " + flag);
    }
    if (out_path.empty()) return fail("--out is required");
    if (icon_size > 0) return write_file(out_path, draw_app_icon(icon_size)) ? 0 : fail("cannot write " + out_path);

    std::ifstream in(config_path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) return fail("cannot read " + config_path);
    auto read = korvel::json::read_strict(text.str());
    if (!read) return fail(config_path + ": " + read.error);
    nlohmann::json config = *read.value;

    auto& updater = config["plugins"]["updater"];
    if (!pubkey.empty()) updater["pubkey"] = pubkey;
    if (!endpoint.empty()) {
        if (!korvel::updater::is_build_endpoint(endpoint)) return fail("the update endpoint must be an https URL: " + endpoint);
        updater["endpoints"] = nlohmann::json::array({endpoint});
    }
    // The application reads this section once at start, with the same reader.
    if (const auto settings = korvel::updater::parse_updater_settings(updater.dump()); !settings)
        return fail(config_path + ": the updater section: " + settings.failure().text);
    if (!version.empty()) config["version"] = version;

    const auto& w = config.at("startWindow");
    std::ostringstream cpp;
    cpp << "// Generated from src/config/application.json by korvel_gen_config. Do not edit.\n"
        << "#include \"config/application_config.h\"\n\n"
        << "namespace korvel::config {\n\n"
        << "const ApplicationConfig& application_config() {\n"
        << "    static const ApplicationConfig config = [] {\n"
        << "        ApplicationConfig c;\n"
        << "        c.product_name = " << cpp_string(config.at("productName")) << ";\n"
        << "        c.version = " << cpp_string(config.at("version")) << ";\n"
        << "        c.identifier = " << cpp_string(config.at("identifier")) << ";\n"
        << "        c.package_name = " << cpp_string(config.at("packageName")) << ";\n"
        << "        c.description = " << cpp_string(config.at("description")) << ";\n"
        << "        c.authors = " << cpp_string(config.at("authors")) << ";\n"
        << "        auto& w = c.start_window;\n"
        << "        w.label = " << cpp_string(w.at("label")) << ";\n"
        << "        w.page = " << cpp_string(w.at("page")) << ";\n"
        << "        w.title = " << cpp_string(w.at("title")) << ";\n"
        << "        w.size = {" << w.at("width").get<double>() << ", " << w.at("height").get<double>() << "};\n";
    if (w.contains("minWidth"))
        cpp << "        w.min_size = WindowSize{" << w.at("minWidth").get<double>() << ", "
            << w.at("minHeight").get<double>() << "};\n";
    for (const char* key : {"resizable", "maximizable", "minimizable", "closable", "focused", "visible", "centered"})
        cpp << "        w." << key << " = " << cpp_bool(w, key, true) << ";\n";
    for (const auto& [directive, sources] : config.at("contentSecurityPolicy").items())
        cpp << "        c.content_security_policy[" << cpp_string(directive) << "] = " << cpp_string(sources) << ";\n";
    if (!start_confirmation_ms.empty()) {
        if (start_confirmation_ms.find_first_not_of("0123456789") != std::string::npos || start_confirmation_ms.size() > 9)
            return fail("--start-confirmation-ms takes a number of milliseconds: " + start_confirmation_ms);
        cpp << "        c.start_confirmation_ms = " << start_confirmation_ms << ";\n";
    }
    cpp << "        c.updater_settings_json = " << cpp_string(updater.dump()) << ";\n"
        << "        return c;\n"
        << "    }();\n"
        << "    return config;\n"
        << "}\n\n";

    const std::string icon = draw_app_icon(32);
    cpp << "std::string_view window_icon_rgba() {\n"
        << "    static const std::string icon = " << cpp_string(icon) << ";\n"
        << "    return icon;\n"
        << "}\n\n"
        << "}  // namespace korvel::config\n";
    return write_file(out_path, cpp.str()) ? 0 : fail("cannot write " + out_path);
}
