#pragma once

class QLabel;

// While the operator waits for a step, the pointer says so: a busy cursor over
// the program's windows (the arrow with the hourglass, so the menus and the
// other windows can still be used). Set on every rendering; it changes the
// cursor only when the state changes, and gives it back when it goes.
class BusyCursor {
public:
    BusyCursor() = default;
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
    ~BusyCursor();

    void Set(bool busy);
    bool IsSet() const { return m_set; }

private:
    bool m_set = false;
};

// A note squeezed into what room a bar leaves it shows its whole text once,
// as a tool tip over it, when its window first appears with it cut; the tool
// tip stays its text afterwards.
void ShowWholeOnceWhenCut(QLabel* label);
