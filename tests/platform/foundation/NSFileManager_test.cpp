/*
 * Exercises folder, file, attribute, move and copy operations against real paths under a sandbox
 * directory. The fixture inherits the sandbox and reaches the shared manager through one
 * reference. Failures are reported as false or an empty optional, so each test mixes successes
 * with the refusals a caller must handle. Later steps build on the files that earlier steps left
 * behind, so their order matters.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Value.h"
#include "tests/support/foundation/AppSandbox.h"

class NSFileManagerTest : public AppSandboxTest {
 protected:
  // The manager is the process-wide default object; what separates the tests is the sandbox path
  // they pass in, not the manager.
  NSFileManager& files = NSFileManager::defaultManager();
};

TEST_F(NSFileManagerTest, FoldersAreCreatedListedAndRemoved) {
  const std::string deep = sandbox.path("Documents/42/voice");
  // Documents/42 does not exist yet, so without permission to create parents the call fails. The
  // next call passes true and creates the whole chain.
  EXPECT_FALSE(files.createDirectoryAtPath(deep, false));
  EXPECT_TRUE(files.createDirectoryAtPath(deep, true));
  EXPECT_TRUE(files.createDirectoryAtPath(deep, true));  // already there counts as done
  bool isDirectory = false;
  EXPECT_TRUE(files.fileExistsAtPath(deep, &isDirectory));
  EXPECT_TRUE(isDirectory);

  // b.fast is created before a.fast, yet the listing expects name order with the folder among the
  // files, so creation order must not show through.
  ASSERT_TRUE(files.createFileAtPath(sandbox.path("Documents/42/b.fast"), std::string("b")));
  ASSERT_TRUE(files.createFileAtPath(sandbox.path("Documents/42/a.fast"), std::string("a")));
  EXPECT_EQ(files.contentsOfDirectoryAtPath(sandbox.path("Documents/42")),
            (std::vector<std::string>{"a.fast", "b.fast", "voice"}));
  // Listing a regular file gives no value, which stays distinct from the empty list of an empty
  // folder.
  EXPECT_FALSE(files.contentsOfDirectoryAtPath(sandbox.path("Documents/42/a.fast")).has_value());
  // isDirectory still holds true from the folder check, so the call must write false for a file
  // and not merely leave it alone.
  EXPECT_TRUE(files.fileExistsAtPath(sandbox.path("Documents/42/a.fast"), &isDirectory));
  EXPECT_FALSE(isDirectory);

  // Removal takes the folder with its contents. Repeating it fails because nothing is there any
  // more, unlike creation, where an existing folder counts as success.
  EXPECT_TRUE(files.removeItemAtPath(sandbox.path("Documents/42")));
  EXPECT_FALSE(files.fileExistsAtPath(deep));
  EXPECT_FALSE(files.removeItemAtPath(sandbox.path("Documents/42")));
}

TEST_F(NSFileManagerTest, FilesAreWrittenAtomicallyAndReadBack) {
  const std::string path = sandbox.path("Library/choosedImages.bin");
  const Data first(100000, 0xab);
  ASSERT_TRUE(files.createFileAtPath(path, first));
  EXPECT_EQ(files.contentsAtPath(path), first);
  // The second content is far shorter than the first 100000 bytes, so overwriting in place without
  // truncation would leave old bytes behind and fail the comparison.
  ASSERT_TRUE(files.createFileAtPath(path, std::string("short")));
  EXPECT_EQ(files.contentsAtPath(path), Values::dataFromString("short"));
  // Nothing of the temporary files stays beside it.
  EXPECT_EQ(files.contentsOfDirectoryAtPath(sandbox.path("Library")),
            (std::vector<std::string>{"Caches", "Preferences", "choosedImages.bin"}));

  const auto attributes = files.attributesOfItemAtPath(path);
  ASSERT_TRUE(attributes.has_value());
  EXPECT_EQ(attributes->size, 5u);
  EXPECT_FALSE(attributes->isDirectory);
  EXPECT_GT(attributes->modificationDate.time_since_epoch().count(), 0);

  ASSERT_TRUE(files.createFileAtPath(sandbox.path("Library/secret"), std::string("x"), 0600));
  struct stat st {};
  // The mode is read from the system itself, independently of the manager's own attributes. The
  // mask keeps just the permission bits, since st_mode also carries the file type.
  ASSERT_EQ(::stat(sandbox.path("Library/secret").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Reading gives no value for a missing path and for a folder alike. Writing does not create
  // missing parents, so no/folder/file fails.
  EXPECT_FALSE(files.contentsAtPath(sandbox.path("missing")).has_value());
  EXPECT_FALSE(files.contentsAtPath(sandbox.path("Library")).has_value());
  EXPECT_FALSE(files.createFileAtPath(sandbox.path("no/folder/file"), std::string("x")));
  EXPECT_FALSE(files.attributesOfItemAtPath(sandbox.path("missing")).has_value());
}

TEST_F(NSFileManagerTest, MoveAndCopyRefuseToOverwrite) {
  ASSERT_TRUE(files.createDirectoryAtPath(sandbox.path("tmp/src/inner"), true));
  ASSERT_TRUE(files.createFileAtPath(sandbox.path("tmp/src/inner/f"), std::string("data")));

  EXPECT_TRUE(files.copyItemAtPath(sandbox.path("tmp/src"), sandbox.path("tmp/copy")));
  EXPECT_EQ(files.contentsAtPath(sandbox.path("tmp/copy/inner/f")), Values::dataFromString("data"));
  // The destination exists from the copy above, so the second copy is refused instead of merging
  // into it.
  EXPECT_FALSE(files.copyItemAtPath(sandbox.path("tmp/src"), sandbox.path("tmp/copy")));

  // The source is still there at this point, so the refusal can only come from the existing
  // destination. The next move then succeeds, which also shows that the refused one left the
  // source in place.
  EXPECT_FALSE(files.moveItemAtPath(sandbox.path("tmp/src"), sandbox.path("tmp/copy")));
  EXPECT_TRUE(files.moveItemAtPath(sandbox.path("tmp/src"), sandbox.path("tmp/moved")));
  EXPECT_FALSE(files.fileExistsAtPath(sandbox.path("tmp/src")));
  EXPECT_EQ(files.contentsAtPath(sandbox.path("tmp/moved/inner/f")), Values::dataFromString("data"));
  EXPECT_FALSE(files.moveItemAtPath(sandbox.path("tmp/none"), sandbox.path("tmp/other")));
}
