/*
 * Passes one flag to the window for each control in kBusyControls.
 */
#include "service/busy_controls.h"

namespace fotoloom {

void setBusyControls(MainWindow &window, bool disabled) {
  for (const Control control : kBusyControls) {
    window.setDisabled(control, disabled);
  }
}

} // namespace fotoloom
