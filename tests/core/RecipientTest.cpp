#include <gtest/gtest.h>

#include "OutgoingFixture.h"
#include "outgoing/ToEntry.h"

using namespace tolva;
using namespace tolva::testing;

TEST(ToEntry, SplitsAtTheFirstAtSignAndFillsInTheHostName) {
    struct Case {
        const char* text;
        const char* hostName;
        const char* user;
        const char* host;
    };
    const Case cases[] = {
        {"bob", "pc", "bob", "pc"},
        {"bob@", "pc", "bob", "pc"},
        {"@mx.org", "pc", "", "mx.org"},
        {"a@b@c", "pc", "a", "b@c"},
        {"Ann Lee @x", "pc", "Ann Lee ", "x"},
        {"", "pc", "", "pc"},
        {"bob", "", "bob", ""},
        {"Bob@MX.Org", "pc", "Bob", "MX.Org"},
    };
    TempProfile profile;
    for (const Case& c : cases) {
        ProfileSettings::WriteSetting("HostName", c.hostName);
        ToEntry entry(c.text);
        EXPECT_EQ(entry.user, c.user) << c.text;
        EXPECT_EQ(entry.host, c.host) << c.text;
        EXPECT_FALSE(entry.queued);
    }
}
