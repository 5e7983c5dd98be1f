# The kit boundary: the app reaches Qt Network, SQLite and OpenSSL only through kit types
# (the kit links them privately). Fails when an app source includes one of their headers.
add_test(NAME kit_boundary
         COMMAND sh -c "! grep -rEn '#[[:space:]]*include[[:space:]]*[<\"](QtNetwork|QNetwork|QLocalSocket|QLocalServer|QSsl|QTcp|QUdp|QHostAddress|QHostInfo|sqlite3\\.h|openssl/)' src/app src/main.cpp"
         WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
