/*
 * Splits the choice of the photo folder in two: one step asks the system for the facts, the other
 * picks a folder from those facts alone, so that tests can hand it folders that need not exist.
 */
#include "service/photo_folder.h"

#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/user_folders.h"

namespace fotoloom {

std::u16string choosePhotoFolder(const PhotoFolderFacts &facts) {
  if (!facts.override.empty())
    return facts.override;
  if (facts.programFolderWritable && !facts.programFolderIsSystem)
    return facts.programFolder;
  if (!facts.pictures.empty())
    return facts.pictures + u"\\Fotoloom";
  return facts.programFolder;
}

PhotoFolderFacts photoFolderFacts() {
  PhotoFolderFacts facts;
  // Unset goes in as "" and has to stay empty, else it would win as an override.
  facts.override = platform::absoluteProgramPath(
      platform::environmentVariable("FOTOLOOM_DEST").value_or(""));
  facts.programFolder = platform::programFolderW();
  // Both checks read programFolder, so it is filled first.
  facts.programFolderWritable = platform::canWriteFolder(facts.programFolder);
  facts.programFolderIsSystem =
      platform::isSystemProgramFolder(facts.programFolder);
  facts.pictures = platform::picturesFolder();
  return facts;
}

std::u16string photoFolder() { return choosePhotoFolder(photoFolderFacts()); }

} // namespace fotoloom
