#pragma once

#include <QFunctionPointer>
#include <QString>

namespace kit {

/// The library that holds the players built on GStreamer. It is loaded the
/// first time one of them is made, so that starting the app maps none of their libraries (the
/// codecs and the sound server's client among them). It is looked for at a place relative to
/// the program's folder that the build fixes (the build folder has the same layout as an
/// installed tree). Safe to use from any thread.
namespace MediaModule {

/// The entry point `symbol` of the library (loaded on the first call and kept for the life of
/// the process), or null with the reason in `error`.
QFunctionPointer resolve(const char* symbol, QString* error = nullptr);

} // namespace MediaModule

} // namespace kit
