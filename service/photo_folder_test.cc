// Where the photos go when nobody names a folder.
#include "service/photo_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/codepage.h"
#include "platform/file_system.h"
#include "testing/environment.h"
#include "testing/temp_folder_test.h"

namespace {

using fotoloom::PhotoFolderFacts;

// Feeds the choice made-up facts, so neither the disk nor the environment plays a part.
TEST(PhotoFolder, PortableCopiesKeepTheirFolderInstalledOnesUsePictures) {
  struct Case {
    const char *what;
    PhotoFolderFacts facts;
    std::u16string expected;
  };
  const std::u16string program = u"\\home\\ann\\fotoloom";
  const std::u16string pictures = u"\\home\\ann\\Pictures";
  // The braces fill PhotoFolderFacts by position: override, program folder, writable, system
  // place, Pictures. The two flags are both bool, so swapping them would still compile.
  const Case cases[] = {
      {"a portable copy", {{}, program, true, false, pictures}, program},
      {"installed in a system place",
       {{}, u"\\usr\\bin", true, true, pictures},
       pictures + u"\\Fotoloom"},
      {"a folder the user cannot write",
       {{}, program, false, false, pictures},
       pictures + u"\\Fotoloom"},
      {"FOTOLOOM_DEST wins over both",
       {u"\\srv\\photos", u"\\usr\\bin", true, true, pictures},
       u"\\srv\\photos"},
      {"FOTOLOOM_DEST wins over a portable copy",
       {u"\\srv\\photos", program, true, false, pictures},
       u"\\srv\\photos"},
      {"no Pictures known", {{}, u"\\usr\\bin", true, true, {}}, u"\\usr\\bin"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fotoloom::choosePhotoFolder(c.facts), c.expected);
  }
}

// The facts come from the process: the chosen program folder, its rights
// and FOTOLOOM_DEST.
class PhotoFolderFactsTest : public fotoloom::testing::TempFolderTest {
protected:
  // The environment outlives a test, so both settings are undone here, where it also happens after
  // a failed ASSERT.
  void TearDown() override {
    platform::testing::setProgramFolder({});
    fotoloom::testing::unsetEnvironment("FOTOLOOM_DEST");
    TempFolderTest::TearDown();
  }
};

TEST_F(PhotoFolderFactsTest, ReadTheProgramFolderAndTheOverride) {
  // The folder has to exist to count as writable; "missing" below is never made and does not.
  std::filesystem::create_directories(host("program"));
  platform::testing::setProgramFolder(programPath("program"));
  PhotoFolderFacts facts = fotoloom::photoFolderFacts();
  EXPECT_EQ(facts.programFolder, widePath("program"));
  EXPECT_TRUE(facts.programFolderWritable);
  EXPECT_FALSE(facts.programFolderIsSystem);
  EXPECT_TRUE(facts.override.empty());
  EXPECT_EQ(fotoloom::photoFolder(), widePath("program"));

  // The program folder is still writable here, so this shows the override going first. Nothing
  // creates "elsewhere": the choice only names a path.
  fotoloom::testing::setEnvironment("FOTOLOOM_DEST",
                                    (root_.string() + "/elsewhere").c_str());
  EXPECT_EQ(fotoloom::photoFolder(), widePath("elsewhere"));

  platform::testing::setProgramFolder(programPath("missing"));
  // Left set, the override would hide the fall back to Pictures.
  fotoloom::testing::unsetEnvironment("FOTOLOOM_DEST");
  facts = fotoloom::photoFolderFacts();
  EXPECT_FALSE(facts.programFolderWritable);
  // With Pictures unknown the choice would be the program folder again, and the last comparison
  // would mean nothing.
  ASSERT_FALSE(facts.pictures.empty());
  EXPECT_EQ(fotoloom::photoFolder(), facts.pictures + u"\\Fotoloom");
}

} // namespace
