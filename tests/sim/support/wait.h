#pragma once

#include <chrono>
#include <thread>

// Waits until done() holds, looking every few milliseconds, for at most
// timeoutMs. The result is done() at the end, so a test can assert on it.
template <typename Done> bool WaitFor(Done done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
