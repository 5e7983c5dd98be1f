# The studio walk runs once more on a real X server (Xvfb, the xcb platform): what a member
# sees is read from the X server's own screenshots there, and its pictures of every screen
# land in test-output/pictures/studios/<studio>/.
if(TARGET tst_studiolooks)
    find_program(VL_XVFB_RUN xvfb-run)
    if(VL_XVFB_RUN)
        add_test(NAME tst_studiolooks_xcb
                 COMMAND ${VL_XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                         $<TARGET_FILE:tst_studiolooks>)
        set_tests_properties(tst_studiolooks_xcb PROPERTIES
            ENVIRONMENT "QT_QPA_PLATFORM=xcb;VL_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR}/tests;VL_AUDIO_OUTPUT=silent"
            TIMEOUT 600)
    endif()
endif()
