# The audio service's test publishes its media controls and meets a screen saver on a
# private D-Bus session bus.
if(TARGET tst_audioservice)
    set(session_bus_wrapper ${CMAKE_CURRENT_LIST_DIR}/../../../support/with-session-bus.sh)
    cmake_path(NORMAL_PATH session_bus_wrapper)
    if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.29)
        set_target_properties(tst_audioservice PROPERTIES TEST_LAUNCHER ${session_bus_wrapper})
    else()
        set_target_properties(tst_audioservice PROPERTIES
            CROSSCOMPILING_EMULATOR ${session_bus_wrapper})
    endif()
endif()
