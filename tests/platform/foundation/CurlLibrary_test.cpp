#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/foundation/LoadedLibraries.h"

namespace {

// libcurl's libraries are not loaded with the process but at the URL layer's first call: in a fresh
// process (the style re-runs this test alone), nothing has it mapped until a call, which then works.
TEST(CurlLibraryDeathTest, LibcurlIsLoadedAtTheFirstCall) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (libraryMapped("libcurl.so")) std::exit(1);
        CURLU* url = curl_url();
        if (!url) std::exit(2);
        const bool parsed = curl_url_set(url, CURLUPART_URL, "https://example.test/a?b=1", 0) == CURLUE_OK;
        char* host = nullptr;
        const bool read = parsed && curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
                          std::string(host) == "example.test";
        curl_free(host);
        curl_url_cleanup(url);
        std::exit(read && libraryMapped("libcurl.so") ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
