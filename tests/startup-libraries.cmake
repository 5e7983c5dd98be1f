# Start-up maps only what the first frame needs: the program itself does not link the media
# libraries (Qt Multimedia and the codecs and sound-server client behind it), which the kit
# loads with its media library the first time a video plays.
add_test(NAME startup_libraries
         COMMAND sh -c "readelf -d \"$<TARGET_FILE:vortelane>\" | grep -q NEEDED && ! readelf -d \"$<TARGET_FILE:vortelane>\" | grep -E 'NEEDED.*lib(Qt6Multimedia|pulse|sndfile)'")
