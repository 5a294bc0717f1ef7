#include "app/main_form_table.h"

#include "app/settings.h"

namespace fotoloom {

std::string startText(Control control) {
  const std::optional<std::string_view> text = formControl(control).text;
  return text ? std::string(*text) : sampleProfileAddress();
}

} // namespace fotoloom
