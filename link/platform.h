#pragma once

#include <cstdint>
#include <functional>
#include <string>

// What the core needs from the platform besides the serial port. The UI sets
// these to Qt; tests set fakes. Every member may stay empty, which does nothing
// (the clock then reads midnight of 30 December 1899, the monotonic clock 0).

struct LocalTime {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The picture a message box shows beside its text; None shows none.
enum class MessageIcon { None, Information, Critical };

struct Platform {
    // The local date and time: log entries and the serial-number day.
    std::function<LocalTime()> now;
    // Lets pending user-interface events run (QCoreApplication::processEvents).
    std::function<void()> processEvents;
    // A modal message box with an OK button only.
    std::function<void(const std::string& text, const std::string& title, MessageIcon icon)> messageBox;
    // A modal question with Yes and No buttons, No the default: true for Yes.
    std::function<bool(const std::string& text, const std::string& title)> question;
    // A monotonic clock in milliseconds (any origin): when a reply was accepted, for the trend.
    std::function<std::int64_t()> monotonicMs;

    LocalTime Now() const { return now ? now() : LocalTime{}; }
    std::int64_t MonotonicMs() const { return monotonicMs ? monotonicMs() : 0; }
    void ProcessEvents() const {
        if (processEvents)
            processEvents();
    }
    void MessageBox(const std::string& text, const std::string& title, MessageIcon icon) const {
        if (messageBox)
            messageBox(text, title, icon);
    }
    // No one to answer: No.
    bool Ask(const std::string& text, const std::string& title) const {
        return question ? question(text, title) : false;
    }
};
