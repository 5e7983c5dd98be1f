# Start-up maps only what the first frame needs: the program itself links none of the media
# libraries (Qt Multimedia with the codecs and the sound-server client behind it, GStreamer),
# which the kit loads with its media library the first time a video or the music plays.
add_test(NAME startup_libraries
         COMMAND sh -c "readelf -d \"$<TARGET_FILE:vortelane>\" | grep -q NEEDED && ! readelf -d \"$<TARGET_FILE:vortelane>\" | grep -E 'NEEDED.*lib(Qt6Multimedia|pulse|sndfile|gstreamer)'")
