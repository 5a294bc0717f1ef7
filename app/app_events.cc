/*
 * Passes the window's events on to free functions of the same names and keeps only the shut-down's
 * answer.
 */
#include "app/app_events.h"

#include "app/handlers.h"
#include "app/lifecycle.h"

namespace fotoloom {

// The qualified name matters here and below: a bare onWindowCreated() would find this member first
// and recurse without end.
void AppEvents::onWindowCreated() { fotoloom::onWindowCreated(); }

void AppEvents::onWindowDestroying() {
  threadsEnded_ = fotoloom::onWindowDestroying();
}

void AppEvents::onAnalyseClicked() { fotoloom::onAnalyseClicked(); }

void AppEvents::onListRightClick() { fotoloom::onListRightClick(); }

void AppEvents::onAboutTextPressed() { fotoloom::onAboutTextPressed(); }

void AppEvents::onDownloadSelected() { fotoloom::onDownloadSelected(); }

void AppEvents::onSizeSelected(MenuItem item) {
  fotoloom::onSizeSelected(item);
}

void AppEvents::onSignOutSelected() { fotoloom::onSignOutSelected(); }

void AppEvents::onSidecarsToggled() { fotoloom::onSidecarsToggled(); }

} // namespace fotoloom
