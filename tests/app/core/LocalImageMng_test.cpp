/*
 * Covers the folder where chosen pictures, raw bytes and upload jobs are kept, together with the
 * file helpers around it. Saving hands back a local id, which is also the file's name in that
 * folder, and every later access turns the id into a path again. An id that could lead out of the
 * folder yields an empty path, which is what loading and saving rely on. Job files land beside the
 * pictures under names of their own. Each test works in a fresh sandbox and checks the files on
 * disk as well as the returned values.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include "app/core/LocalImageMng.h"
#include "app/core/NSFileManager_Vantrel.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/uikit/UIImage.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

using LocalImageStore = AppSandboxTest;

// Returns the mode bits without the file type. The struct starts zeroed and the result of stat is
// not looked at, so a missing path gives 0, which matches none of the modes expected below.
unsigned permissions(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST_F(LocalImageStore, SavedPicturesLoadBackByTheirLocalId) {
  const auto picture = UIImage::imageWithColor(UIColor(1, 0.5, 0, 1), {30, 20});
  const std::string id = LocalImageMng::saveImage(picture);
  EXPECT_EQ(id.rfind("bmrLocalResource_", 0), 0u);
  // The prefix "bmrLocalResource_" has 17 characters and a 32-character unique part follows, 49 in
  // all.
  EXPECT_EQ(id.size(), 17u + 32u);
  EXPECT_EQ(LocalImageMng::getlocalPathByLocalId(id), sandbox.path("Library/choosedImages/" + id));

  const auto loaded = LocalImageMng::loadImage(id);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->size(), CGSizeMake(30, 20));
  const UIColor pixel = loaded->colorAtPixel(10, 10);  // JPEG at quality 1.0 keeps the colour closely
  EXPECT_NEAR(pixel.red(), 1, 0.02);
  EXPECT_NEAR(pixel.green(), 0.5, 0.02);

  const Data bytes{'a', 'b', 'c'};
  const std::string raw = LocalImageMng::saveImageDt(bytes);
  EXPECT_NE(raw, id);
  EXPECT_EQ(*NSFileManager::defaultManager().contentsAtPath(LocalImageMng::getlocalPathByLocalId(raw)), bytes);
  EXPECT_FALSE(LocalImageMng::loadImage(raw)) << "bytes that are no picture load as nothing";
  // A name given by the caller is used unchanged as both id and file name, without the prefix.
  EXPECT_EQ(LocalImageMng::saveImageDt(bytes, "cfnVoice_1.mp3"), "cfnVoice_1.mp3");
  EXPECT_TRUE(NSFileManager::defaultManager().fileExistsAtPath(sandbox.path("Library/choosedImages/cfnVoice_1.mp3")));
}

TEST_F(LocalImageStore, UnknownAndForeignIdsNameNoPicture) {
  // A well-formed id gets its path whether or not the file exists, so callers have to check for
  // the file themselves.
  const std::string never = LocalImageMng::getlocalPathByLocalId("bmrLocalResource_NEVER");
  EXPECT_EQ(never, sandbox.path("Library/choosedImages/bmrLocalResource_NEVER"));
  EXPECT_FALSE(NSFileManager::defaultManager().fileExistsAtPath(never));
  EXPECT_FALSE(LocalImageMng::loadImage("bmrLocalResource_NEVER"));

  // An id from a page never reaches outside the folder.
  NSFileManager::defaultManager().createFileAtPath(sandbox.path("Library/secret.png"), std::string("x"));
  // These are a way up, an empty name, the folder itself, its parent and a nested path. Each maps
  // to an empty path. Saving still returns the id it was given but writes nothing, which the
  // unchanged secret.png confirms for the first one.
  for (const std::string id : {"../secret.png", "", ".", "..", "a/b"}) {
    EXPECT_EQ(LocalImageMng::getlocalPathByLocalId(id), "") << id;
    EXPECT_FALSE(LocalImageMng::loadImage(id)) << id;
    EXPECT_EQ(LocalImageMng::saveImageDt(Data{1}, id), id) << id;
  }
  EXPECT_EQ(*NSFileManager::defaultManager().contentsAtPath(sandbox.path("Library/secret.png")), Data{'x'});
  // Nothing to store leaves no file, and its id loads as nothing.
  const std::string empty = LocalImageMng::saveImage(nullptr);
  EXPECT_FALSE(NSFileManager::defaultManager().fileExistsAtPath(LocalImageMng::getlocalPathByLocalId(empty)));
}

TEST_F(LocalImageStore, EveryJobWriteMakesANewFileHoldingTheJobAsGiven) {
  const Value job{{"urls", {"bmrLocalResource_A"}}, {"appCode", "20000"}, {"sync", false}, {"custom", {1, 2}}};
  // The same job is written twice on purpose: file names must differ between calls, or the second
  // job would replace the first and only two files would be found.
  LocalImageMng::writeUploadFast(job);
  LocalImageMng::writeUploadFast(job);
  LocalImageMng::writeUploadFastV2({{"localId", "bmrLocalResource_A"}});
  const auto names = *NSFileManager::defaultManager().contentsOfDirectoryAtPath(LocalImageMng::createImageSavePath());
  ASSERT_EQ(names.size(), 3u);
  int first = 0;
  for (const auto& name : names) {
    // The length test comes first because size() is unsigned: for a name shorter than the 7
    // characters of ".fastV2" the subtraction would wrap to a huge position and compare would
    // throw.
    const bool v2 = name.size() > 7 && name.compare(name.size() - 7, 7, ".fastV2") == 0;
    EXPECT_EQ(name.rfind("uploadImage_", 0), 0u);
    const auto stored = FastCoder::unarchiveObjectWithFile(LocalImageMng::createImageSavePath() + "/" + name);
    ASSERT_TRUE(stored);
    if (!v2) {
      ++first;
      EXPECT_EQ(*stored, job);
    }
  }
  EXPECT_EQ(first, 2);
}

TEST_F(LocalImageStore, FolderHelpers) {
  NSFileManager& files = NSFileManager::defaultManager();
  const std::string folder = sandbox.path("Library/a/b/c");
  NSError error;
  ASSERT_TRUE(NSFileManager_Vantrel::createDirectoryAtPath(files, folder, &error));
  EXPECT_TRUE(NSFileManager_Vantrel::directoryExistAtPath(files, folder));
  EXPECT_EQ(permissions(folder), 0755u);
  // Parents created along the way get the same mode as the last folder.
  EXPECT_EQ(permissions(sandbox.path("Library/a")), 0755u);

  // An existing folder is left as it is.
  ::chmod(folder.c_str(), 0700);
  EXPECT_TRUE(NSFileManager_Vantrel::createDirectoryAtPath(files, folder));
  EXPECT_EQ(permissions(folder), 0700u);

  files.createFileAtPath(folder + "/f", std::string("1"));
  // "f" is a regular file and cannot hold a folder, so creation fails and fills in the error.
  EXPECT_FALSE(NSFileManager_Vantrel::createDirectoryAtPath(files, folder + "/f/g", &error));
  EXPECT_FALSE(error.localizedDescription.empty());
  EXPECT_FALSE(NSFileManager_Vantrel::directoryExistAtPath(files, folder + "/f"));

  NSFileManager_Vantrel::removeFileAtPath(files, folder);  // a folder stays
  EXPECT_TRUE(NSFileManager_Vantrel::directoryExistAtPath(files, folder));
  NSFileManager_Vantrel::removeFileAtPath(files, folder + "/missing");  // nothing to do
  NSFileManager_Vantrel::removeFileAtPath(files, folder + "/f");
  EXPECT_FALSE(files.fileExistsAtPath(folder + "/f"));

  files.createFileAtPath(folder + "/x", std::string("1"));
  NSFileManager_Vantrel::createDirectoryAtPath(files, folder + "/sub/deeper");
  NSFileManager_Vantrel::removeContentsAtDirectory(files, folder + "/x");  // no folder: left alone
  EXPECT_TRUE(files.fileExistsAtPath(folder + "/x"));
  // Both the file and the nested "sub/deeper" must go, while the folder itself remains.
  NSFileManager_Vantrel::removeContentsAtDirectory(files, folder);
  EXPECT_TRUE(NSFileManager_Vantrel::directoryExistAtPath(files, folder));
  EXPECT_TRUE(files.contentsOfDirectoryAtPath(folder)->empty());
  NSFileManager_Vantrel::removeAllFileAtPath(files, sandbox.path("Library/none"));  // errors ignored
}

}  // namespace
