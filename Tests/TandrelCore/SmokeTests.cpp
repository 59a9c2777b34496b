#include <gtest/gtest.h>
#include "TandrelCore/DictationStore.hpp"
TEST(Smoke, Builds) { EXPECT_EQ(tandrel::DictationStore::latestSchemaVersion, 26); }
