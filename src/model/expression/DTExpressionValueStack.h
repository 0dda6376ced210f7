#pragma once

#include <cstddef>
#include <new>
#include <utility>

#include "model/expression/DTExpressionComp.h"

// The evaluator's value stack. Its capacity is fixed when it is made (the
// RPN list's length bounds the depth) and small stacks live inside the
// object, so most evaluations allocate nothing for it.
class DTExpressionValueStack {
public:
    explicit DTExpressionValueStack(size_t capacity) : capacity_(capacity) {
        if (capacity > kInlineCount)
            items_ = static_cast<DTExpressionComp*>(::operator new(
                capacity * sizeof(DTExpressionComp), std::align_val_t(alignof(DTExpressionComp))));
    }
    ~DTExpressionValueStack() {
        popCount(size_);
        if (items_ != inlineItems())
            ::operator delete(items_, std::align_val_t(alignof(DTExpressionComp)));
    }
    DTExpressionValueStack(const DTExpressionValueStack&) = delete;
    DTExpressionValueStack& operator=(const DTExpressionValueStack&) = delete;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Pushing past the capacity is refused (false); the compiler's lists
    // never need more.
    bool push(const DTExpressionComp& comp) { return emplace(comp); }
    bool push(DTExpressionComp&& comp) { return emplace(std::move(comp)); }
    DTExpressionComp& back() { return items_[size_ - 1]; }
    DTExpressionComp& operator[](size_t i) { return items_[i]; }
    const DTExpressionComp* data() const { return items_; }
    void popCount(size_t n) {
        for (; n > 0 && size_ > 0; --n)
            items_[--size_].~DTExpressionComp();
    }

private:
    static constexpr size_t kInlineCount = 16;

    template <typename T> bool emplace(T&& comp) {
        if (size_ >= capacity_)
            return false;
        new (items_ + size_) DTExpressionComp(std::forward<T>(comp));
        ++size_;
        return true;
    }
    DTExpressionComp* inlineItems() { return reinterpret_cast<DTExpressionComp*>(inline_); }

    alignas(DTExpressionComp) unsigned char inline_[kInlineCount * sizeof(DTExpressionComp)];
    DTExpressionComp* items_ = inlineItems();
    size_t size_ = 0;
    size_t capacity_;
};
