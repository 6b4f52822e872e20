# Configures and builds the sanitizer tree: cmake -DSOURCE=... -DTREE=... -DTARGETS=a;b -P build_tree.cmake
execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${TREE} -G Ninja -DKORVEL_SANITIZE=ON -DKORVEL_FUZZ=OFF
            -DCMAKE_BUILD_TYPE=RelWithDebInfo
    COMMAND_ERROR_IS_FATAL ANY)
set(target_args)
foreach(target ${TARGETS})
    list(APPEND target_args --target ${target})
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${TREE} ${target_args} COMMAND_ERROR_IS_FATAL ANY)
