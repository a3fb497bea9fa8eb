/*
 * Checks that the status table has unique codes and names, that looking up a row's code gives back
 * its name and a non-empty text, and that the host's description combines the two.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/host_status.h"
#include "platform/status.h"

namespace {

TEST(StatusTable, EveryCodeHasOneNameAndAText) {
    int count = 0;
    const StatusInfo* table = statusTable(&count);
    ASSERT_GE(count, 17);
    std::set<Status> codes;
    std::set<std::string> names;
    for (int i = 0; i < count; ++i) {
        EXPECT_TRUE(codes.insert(table[i].code).second) << table[i].name;
        EXPECT_TRUE(names.insert(table[i].name).second) << table[i].name;
        EXPECT_STREQ(statusName(table[i].code), table[i].name);
        ASSERT_NE(statusText(table[i].code), nullptr);
        EXPECT_GT(std::string(statusText(table[i].code)).size(), 0u);
    }
    EXPECT_EQ(vorahost::describeStatus(kVoraStatus_BadHeader), "kVoraStatus_BadHeader (RUX header rejected)");
    // A code without a table entry is described by its hexadecimal value alone.
    EXPECT_EQ(vorahost::describeStatus(statusCode(0x80001234u)), "0x80001234");
    EXPECT_EQ(statusName(statusCode(0x000412C3u)), std::string("kVoraStatus_ReaderFixedAnswer"));
}

}  // namespace
