// Settings of the shell that users may override through the environment.
//
// Threads: any thread; each call reads the environment afresh.
#pragma once

#include <string>

namespace fotoloom {

// The maker's contact page, opened from the "关于" page: FOTOLOOM_CONTACT_PAGE
// when it holds an http or https address, else the project page. Program
// text. Other schemes are refused because the shell would open local files
// and programs just as readily.
std::string contactPageAddress();

// The profile address shown in 编辑框1 at start (UTF-8):
// FOTOLOOM_SAMPLE_PROFILE when set and not empty, else a profile page of
// the main site.
std::string sampleProfileAddress();

} // namespace fotoloom
