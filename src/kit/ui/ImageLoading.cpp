/*
 * Holds the process-wide choice of image loader and falls back to the downloader's while none is
 * set.
 */
#include "kit/ui/ImageLoading.h"

#include "kit/ui/DownloaderImageLoader.h"

namespace kit {

namespace {
ImageLoading* g_shared = nullptr;
}

ImageLoading* ImageLoading::shared() {
    return g_shared ? g_shared : &DownloaderImageLoader::shared();
}

void ImageLoading::setShared(ImageLoading* loader) {
    g_shared = loader;
}

} // namespace kit
