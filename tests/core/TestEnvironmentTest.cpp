// SPDX-License-Identifier: GPL-3.0-or-later
// Tests run with folders of their own: a journal or profile in the user's real folders can
// neither change a test's outcome nor be changed by it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "TestEnvironment.h"
#include "platform/PrivateFolder.h"
#include "settings/ProfileSettings.h"

using namespace tolva;

TEST(TestEnvironment, EveryFolderOfTheUserIsTheTestsOwn) {
    ASSERT_FALSE(TestEnvironmentRoot().empty()) << "the test program ran without isolation";
    const std::string root = TestEnvironmentRoot() + "/";
    const auto under = [&](const std::string& path) { return path.rfind(root, 0) == 0; };
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                             "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        SCOPED_TRACE(name);
        const char* value = std::getenv(name);
        ASSERT_NE(value, nullptr);
        EXPECT_TRUE(under(value)) << value;
    }
    EXPECT_EQ(std::getenv("TOLVAMAIL_HOME"), nullptr);
    EXPECT_EQ(std::getenv("MAIL"), nullptr);
    // Where the program keeps journals and its profile, as the program works it out.
    EXPECT_TRUE(under(PrivateFolderPath())) << PrivateFolderPath();
    EXPECT_TRUE(under(ProfileSettings::ProfileDirectory())) << ProfileSettings::ProfileDirectory();
}
