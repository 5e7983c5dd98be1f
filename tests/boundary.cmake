# The kit boundary: the app reaches Qt Network, SQLite and OpenSSL only through kit types
# (the kit links them privately). Fails when an app source includes one of their headers.
add_test(NAME kit_boundary
         COMMAND sh -c "! grep -rEn '#[[:space:]]*include[[:space:]]*[<\"](QtNetwork|QNetwork|QLocalSocket|QLocalServer|QSsl|QTcp|QUdp|QHostAddress|QHostInfo|sqlite3\\.h|openssl/)' src/app src/main.cpp"
         WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})

# The kit knows nothing of the app: no kit source includes an app header, reads or names one
# of the app's VL_ settings, or names the program. What the kit needs of them is handed in.
add_test(NAME kit_knows_no_app
         COMMAND sh -c "! grep -rEIn '#[[:space:]]*include[[:space:]]*\"(App|Services|Essentials|Views|Launch|Utilities)/|VL_[A-Z]' src/kit && ! grep -rIin 'vortelane' src/kit"
         WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
