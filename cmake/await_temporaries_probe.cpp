// Run at configure time (top CMakeLists.txt): exits with 1 when the compiler destroys a temporary of
// a co_await expression more often than it makes one, as GCC 12 does.
#include <coroutine>
#include <functional>
#include <utility>

namespace {
int made = 0, destroyed = 0;
struct Counted {
    Counted() { ++made; }
    // Declaring a copy constructor leaves Counted without a move constructor, so moving a lambda
    // that captured one copies it and is counted too.
    Counted(const Counted &) { ++made; }
    ~Counted() { ++destroyed; }
};
std::coroutine_handle<> pending;
struct Suspend {
    bool await_ready() { return false; }
    void await_suspend(std::coroutine_handle<> h) { pending = h; }
    void await_resume() {}
};
struct Task {
    struct promise_type {
        std::coroutine_handle<> waiter;
        Task get_return_object() { return Task{std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        struct Final {
            bool await_ready() noexcept { return false; }
            // Hands control straight to the coroutine that awaits this task. outer() has no
            // waiter, so its end returns to the loop in main.
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept
            {
                auto waiter = h.promise().waiter;
                return waiter ? waiter : std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        // Suspending at the end keeps the finished frame alive for h.done(); the destructor of
        // Task is what frees it.
        Final final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() {}
    };
    std::coroutine_handle<promise_type> h;
    explicit Task(std::coroutine_handle<promise_type> handle) : h(handle) {}
    Task(Task &&other) : h(std::exchange(other.h, {})) {}
    ~Task() { if (h) h.destroy(); }
    bool await_ready() { return h.done(); }
    void await_suspend(std::coroutine_handle<> waiter) { h.promise().waiter = waiter; }
    void await_resume() {}
};

Task waitOn(std::function<bool()> condition) { co_await Suspend{}; condition(); }
Task readOn(const Counted &) { co_await Suspend{}; }
Task outer()
{
    Counted kept;
    co_await waitOn([kept] { return true; });
    co_await readOn(Counted{});
}
} // namespace

int main()
{
    {
        // The inner block destroys task, and outer's frame with it, before the counts are
        // compared.
        Task task = outer();
        // pending is emptied before the resume because the resumed coroutine may park its next
        // handle there; clearing it afterwards would lose that handle and end the loop early.
        while (pending)
            std::exchange(pending, {}).resume();
    }
    return made == destroyed ? 0 : 1;
}
