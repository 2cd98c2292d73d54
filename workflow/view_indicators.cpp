/*
 * Shows link activity by setting lamp visibility flags in the view.
 */
#include "workflow/view_indicators.h"

#include "workflow/main_view.h"

void ViewIndicators::ShowTransmit() {
    m_view.ledTXD.visible = true;
}

void ViewIndicators::ShowReceive() {
    m_view.ledRXD.visible = true;
}
