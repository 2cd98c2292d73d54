#pragma once

struct MainView;

// This edition of the program hides the two bank frames and the menu items
// for the board calibration, the register tables other than the full one and
// the communication log. Nothing shows them again.
void ApplyEditionProfile(MainView& view);
