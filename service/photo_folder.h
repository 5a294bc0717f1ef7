// Where the photos go when nobody names a folder: the program's folder for
// a portable copy, the user's Pictures for an installed one.
#pragma once

#include <string>

namespace fotoloom {

// What the choice depends on; wide program paths.
struct PhotoFolderFacts {
  std::u16string override; // FOTOLOOM_DEST as an absolute path; empty: unset
  std::u16string programFolder; // the executable's (or a test's) folder
  bool programFolderWritable = false;
  bool programFolderIsSystem = false; // installed where programs are kept
  std::u16string pictures;            // the user's Pictures; empty: unknown
};

// The override when set; else the program's folder while it is writable and
// not a system location; else "Fotoloom" in Pictures; else the program's
// folder all the same (the writes then fail as they always did there).
std::u16string choosePhotoFolder(const PhotoFolderFacts &facts);

// The facts of this process and the choice made from them.
// Threads: any thread; each call asks the system afresh.
PhotoFolderFacts photoFolderFacts();
std::u16string photoFolder();

} // namespace fotoloom
