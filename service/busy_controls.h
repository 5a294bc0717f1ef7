// The controls that every job of the service client disables while it
// runs, so that the user cannot start a second job meanwhile.
#pragma once

#include <array>

#include "job_api/controls.h"
#include "job_api/main_window.h"

namespace fotoloom {

// In the order in which they are disabled and enabled.
inline constexpr std::array kBusyControls = {
    Control::超级列表框1, Control::标签1, Control::选择框1, Control::单选框1,
    Control::单选框2,     Control::按钮1, Control::编辑框1,
};

// Disables (true) or enables (false) every busy control. Any thread.
void setBusyControls(MainWindow &window, bool disabled);

} // namespace fotoloom
