#include "kit/ui/ImageLoading.h"

namespace kit {

namespace {
ImageLoading* g_shared = nullptr;
}

ImageLoading* ImageLoading::shared() {
    return g_shared;
}

void ImageLoading::setShared(ImageLoading* loader) {
    g_shared = loader;
}

} // namespace kit
