#pragma once

#include "link/link_indicators.h"

struct MainView;

// The link's lamps are ledTXD and ledRXD of the main window; the display
// refresh hides them again.
class ViewIndicators : public LinkIndicators {
public:
    explicit ViewIndicators(MainView& view) : m_view(view) {}
    void ShowTransmit() override;
    void ShowReceive() override;

private:
    MainView& m_view;
};
