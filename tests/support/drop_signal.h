#pragma once
// Tells when tasks have been dropped without running: every task that should
// be dropped captures a copy of token(); once the test has let go of its own
// (release()), the signal fires when the last copy goes, that is when the
// owner of the queue has destroyed those tasks. A task that must keep
// running until then waits for dropped().
#include <future>
#include <memory>

namespace testsupport {

class DropSignal {
public:
    DropSignal() : dropped_(promise_.get_future().share()), token_(std::make_shared<Fire>(promise_)) {}

    std::shared_ptr<void> token() const { return token_; }
    void release() { token_.reset(); }
    std::shared_future<void> dropped() const { return dropped_; }

private:
    struct Fire {
        explicit Fire(std::promise<void>& promise) : promise(promise) {}
        ~Fire() { promise.set_value(); }
        std::promise<void>& promise;
    };

    std::promise<void> promise_;
    std::shared_future<void> dropped_;
    std::shared_ptr<Fire> token_;
};

}  // namespace testsupport
