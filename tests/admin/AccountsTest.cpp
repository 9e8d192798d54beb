#include <gtest/gtest.h>
TEST(AccountsTest, Placeholder) {}
