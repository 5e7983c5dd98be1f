# The road test: the program itself walked by pointer and key input on a real X server (Xvfb,
# xcb), inside a private D-Bus session with its own keyring, against the studio-server program.
if(TARGET tst_road AND TARGET studio-server)
    find_package(X11 REQUIRED)
    if(NOT X11_XTest_FOUND)
        message(FATAL_ERROR "the road test needs the XTEST library (libxtst-dev)")
    endif()
    target_sources(tst_road PRIVATE ${CMAKE_CURRENT_LIST_DIR}/RoadInput.cpp
                                    ${CMAKE_CURRENT_LIST_DIR}/RoadInput.h)
    target_link_libraries(tst_road PRIVATE X11::X11 X11::Xtst)
    target_compile_definitions(tst_road PRIVATE
        VL_STUDIO_SERVER_PROGRAM="$<TARGET_FILE:studio-server>"
        VL_STUDIO_DATA_DIR="${CMAKE_SOURCE_DIR}/tools/studio-server/data")
    add_dependencies(tst_road studio-server)

    set(support ${CMAKE_CURRENT_LIST_DIR}/../support)
    cmake_path(NORMAL_PATH support)
    add_test(NAME tst_road
             COMMAND ${support}/with-keyring.sh ${support}/with-xvfb.sh $<TARGET_FILE:tst_road>)
    set_tests_properties(tst_road PROPERTIES
        ENVIRONMENT "VL_AUDIO_OUTPUT=silent;VL_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR}/tests"
        TIMEOUT 600)
endif()
