/*
 * Makes movie backends by casting the entry point MediaModule resolves to Maker, whose signature
 * it must match.
 */
#include "kit/media/MovieBackend.h"

#include "kit/media/MediaModule.h"

namespace kit {

std::unique_ptr<MovieBackend> MovieBackend::create(Events events, QString* error) {
    const auto make = reinterpret_cast<Maker>(MediaModule::resolve(MakerSymbol, error));
    return make ? std::unique_ptr<MovieBackend>(make(&events)) : nullptr;
}

} // namespace kit
