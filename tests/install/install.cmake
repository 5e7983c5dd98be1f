# An installed tree works wherever it is moved: the build is installed into a temporary
# prefix, the prefix is moved, and the program and its media library are run from there.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_executable(media_probe ${CMAKE_CURRENT_LIST_DIR}/media_probe.cpp)
target_link_libraries(media_probe PRIVATE kit)
add_test(NAME install_relocated
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/install_relocated.py
                 --cmake ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --source ${CMAKE_SOURCE_DIR}
                 --libdir ${CMAKE_INSTALL_LIBDIR} --identifier ${VL_BUNDLE_IDENTIFIER}
                 --name ${VL_DISPLAY_NAME} --build-type ${VL_BUILD_TYPE}
                 --probe $<TARGET_FILE:media_probe>)
set_tests_properties(install_relocated PROPERTIES TIMEOUT 300)
