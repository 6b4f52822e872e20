# Fails when a module of SOURCE_DIR includes what its layer may not:
#   - GTK, WebKit and GLib headers only in platform/ (the build refuses them
#     elsewhere too; this names the file);
#   - the configuration stays plain values: no platform, update or app header;
#   - the update machinery (updater/, install/, files/, json/, result/) has no
#     GUI, configuration, service or app include;
#   - within it the dependencies run one way: updater/ may use install/,
#     install/ never uses updater/;
#   - the update service does not reach into the configuration or the app,
#     and knows the platform only through its interface (platform/platform.h).
set(rules
    "config|platform/|update_flow/|updater/|install/|app/|window_state/"
    "updater|platform/|config/|update_flow/|app/|window_state/"
    "install|platform/|config/|update_flow/|updater/|app/|window_state/"
    "files|platform/|config/|update_flow/|updater/|install/|app/"
    "json|platform/|config/|update_flow/|updater/|install/|app/"
    "result|platform/|config/|update_flow/|updater/|install/|app/"
    "update_flow|config/|app/|platform/gtk|platform/page|platform/relaunch|platform/startup|platform/gobject"
    "window_state|config/|update_flow/|updater/|app/|platform/gtk")
set(broken "")
file(GLOB_RECURSE sources ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
foreach(source ${sources})
    file(RELATIVE_PATH relative ${SOURCE_DIR} ${source})
    string(REGEX MATCH "^[^/]+" module "${relative}")
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line ${includes})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*" "\\1" header "${line}")
        if(NOT module STREQUAL "platform" AND header MATCHES "^(gtk|gdk|glib|gio|webkit|webkit2|libsoup|jsc|JavaScriptCore)/")
            list(APPEND broken "${relative}: ${header} (GUI headers belong to platform/)")
        endif()
        foreach(rule ${rules})
            string(REPLACE "|" ";" parts "${rule}")
            list(POP_FRONT parts rule_module)
            if(module STREQUAL rule_module)
                foreach(prefix ${parts})
                    string(FIND "${header}" "${prefix}" at)
                    if(at EQUAL 0)
                        list(APPEND broken "${relative}: ${header} (${module}/ may not include ${prefix}...)")
                    endif()
                endforeach()
            endif()
        endforeach()
    endforeach()
endforeach()
if(broken)
    list(JOIN broken "\n  " text)
    message(FATAL_ERROR "includes across the layers:\n  ${text}")
endif()
