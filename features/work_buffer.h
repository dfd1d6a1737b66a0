// Owned arrays for the extraction's tables and work vectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

// An owned array; null when it could not be obtained.
template <typename T>
using WorkBuffer = std::unique_ptr<T[]>;

// Allocates `length` uninitialised elements, or returns null (never throws).
template <typename T>
WorkBuffer<T> allocateBuffer(std::size_t length) noexcept {
    if (length > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
        return nullptr;
    }
    return WorkBuffer<T>(new (std::nothrow) T[length]);
}
