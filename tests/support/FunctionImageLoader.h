#pragma once

#include "kit/ui/ImageLoading.h"

#include <functional>
#include <utility>

/// An image loader made of a function with the same contract as `loadImage`.
class FunctionImageLoader : public kit::ImageLoading {
public:
    using Function = std::function<Cancel(const QUrl&, Priority, Completion)>;
    explicit FunctionImageLoader(Function function) : m_function(std::move(function)) {}
    Cancel loadImage(const QUrl& url, Priority priority, Completion completion) override {
        return m_function ? m_function(url, priority, std::move(completion)) : Cancel();
    }

private:
    Function m_function;
};
