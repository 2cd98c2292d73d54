#pragma once

// The transmit and receive lamps of the main window. The link lights them; the
// display refresh puts them out again, so each exchange flashes them once.
class LinkIndicators {
public:
    virtual ~LinkIndicators() = default;
    virtual void ShowTransmit() = 0;
    virtual void ShowReceive() = 0;
};
