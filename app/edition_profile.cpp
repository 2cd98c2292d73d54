/*
 * Clears the visible flag of two frames and five menu items and leaves the rest of the view alone.
 */
#include "app/edition_profile.h"

#include "workflow/main_view.h"

void ApplyEditionProfile(MainView& view) {
    view.frameUserBank.visible = false;
    view.frameUserSetting.visible = false;
    view.mnuDeviceSet.visible = false;
    view.mnuDeviceParam.visible = false;
    view.mnuRealData.visible = false;
    view.mnuSavedSetting.visible = false;
    view.mnuLogger.visible = false;
}
