#pragma once
// Reference-counted handle to a heap object with a virtual destructor. The
// count lives in its own block; it is not atomic: handles to one object are
// copied and destroyed on one thread at a time.
#include <cstdint>
#include <new>

template <typename T>
class xSharedPtr {
public:
    // Takes ownership. A null pointer makes an empty handle without a count.
    // If the count cannot be allocated, the handle keeps the pointer uncounted
    // and never deletes the object.
    explicit xSharedPtr(T* object = nullptr)
        : object_(object), count_(object ? new (std::nothrow) int32_t(1) : nullptr) {}

    xSharedPtr(const xSharedPtr& other) : object_(other.object_), count_(other.count_) {
        if (count_) ++*count_;
    }

    xSharedPtr& operator=(const xSharedPtr&) = delete;

    ~xSharedPtr() {
        if (count_ && --*count_ == 0) {
            delete object_;
            delete count_;
            object_ = nullptr;
            count_ = nullptr;
        }
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // Number of handles sharing the object; 0 for an empty or uncounted one.
    int32_t useCount() const { return count_ ? *count_ : 0; }

private:
    T* object_;
    int32_t* count_;
};
