// The program run from a file that carries no version information.
#include "about_in_another_file.h"

namespace {

using NoVersionTest = vl::test::AboutInAnotherFileTest;

TEST_F(NoVersionTest, TheVersionLabelKeepsItsTemplateText) { EXPECT_EQ(versionLabel(), "version. "); }

}  // namespace
