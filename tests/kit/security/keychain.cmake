# The Secret Service keychain test runs against a real gnome-keyring inside a private D-Bus
# session, and once more with a session bus that leads nowhere.
if(TARGET tst_secretservicekeychain)
    set(keyring_wrapper ${CMAKE_CURRENT_LIST_DIR}/../../support/with-keyring.sh)
    cmake_path(NORMAL_PATH keyring_wrapper)
    # Prefixes the test's command (TEST_LAUNCHER from CMake 3.29; before that the emulator
    # property did the same for every test of the target).
    if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.29)
        set_target_properties(tst_secretservicekeychain PROPERTIES TEST_LAUNCHER ${keyring_wrapper})
    else()
        set_target_properties(tst_secretservicekeychain PROPERTIES
            CROSSCOMPILING_EMULATOR ${keyring_wrapper})
    endif()

    # Named by its file, not as a target, so that it runs without the wrapper.
    add_test(NAME tst_secretservicekeychain_noservice
             COMMAND $<TARGET_FILE:tst_secretservicekeychain> unavailableWithoutSecretService)
    set_tests_properties(tst_secretservicekeychain_noservice PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VL_KEYCHAIN_NO_SERVICE=1;DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/vl-no-bus"
        TIMEOUT 120)
endif()
