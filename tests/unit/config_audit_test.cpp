// Cases found by comparing configuration and file search with their rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config_fixture.hpp"

namespace quorv::test {
namespace {

class ConfigAudit : public ConfigTest {
protected:
    std::vector<std::string> dirs_of(const char* path_string) {
        SearchPath sp;
        EXPECT_TRUE(vd_path_setup(sp, path_string, subdirectory_markers));
        return {sp.dirs.begin(), sp.dirs.end()};
    }
    TempDir tmp;
};

// A directory that an earlier element already named still has its whole
// subtree listed under a later "!!" element.
TEST_F(ConfigAudit, EarlierElementsDoNotHideDirectoriesBelowALaterSubtree) {
    std::string r = tmp.path();
    for (const char* d : {"/x/y/c", "/x/z", "/x/a/deep"}) make_dirs(r + d);
    struct Case {
        std::string path;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {r + "/x/y;" + r + "/x!!",
         {r + "/x/y/", r + "/x/", r + "/x/a/", r + "/x/y/", r + "/x/z/", r + "/x/a/deep/", r + "/x/y/c/"}},
        {r + "/x!;" + r + "/x!!",
         {r + "/x/", r + "/x/a/", r + "/x/y/", r + "/x/z/",
          r + "/x/", r + "/x/a/", r + "/x/y/", r + "/x/z/", r + "/x/a/deep/", r + "/x/y/c/"}},
    };
    for (const Case& c : cases) EXPECT_EQ(dirs_of(c.path.c_str()), c.expected) << c.path;
}

}  // namespace
}  // namespace quorv::test
