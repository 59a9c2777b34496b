#include <gtest/gtest.h>

#include <string>

#include "CorvKit/CorvErrors.hpp"

namespace tandrel {
namespace {

TEST(CorvServerError, RecognisesOnlyTheExactAuthRequiredCode) {
    EXPECT_TRUE(CorvServerError(401, "auth.required", "m").isAuthRequired());
    EXPECT_FALSE(CorvServerError(401, "AUTH.REQUIRED", "m").isAuthRequired());
    EXPECT_FALSE(CorvServerError(401, "auth.required ", "m").isAuthRequired());
}

TEST(CorvServerError, DetailsReadAsTextOnlyForScalarsAndCountInEquality) {
    const CorvServerError error(409, "c", "m",
                                {{"pid", 4242}, {"name", "x"}, {"half", 0.5}, {"three", 3.0}, {"neg", -7}, {"flag", true},
                                 {"list", CorvJSONValue::Array{}}, {"none", nullptr}, {"big", 1e300}});
    EXPECT_EQ(error.detailString("pid"), "4242");
    EXPECT_EQ(error.detailString("neg"), "-7");
    EXPECT_EQ(error.detailString("name"), "x");
    EXPECT_EQ(error.detailString("half"), "0.5");
    EXPECT_EQ(error.detailString("three"), "3.0");
    EXPECT_EQ(error.detailString("big"), "1e+300");
    for (const char* absent : {"flag", "list", "none", "missing"}) {
        EXPECT_FALSE(error.detailString(absent)) << absent;
    }
    EXPECT_NE(CorvServerError(409, "c", "m", {{"pid", 1}}), CorvServerError(409, "c", "m", {{"pid", 2}}));
    EXPECT_EQ(CorvServerError(409, "c", "m", {{"pid", 1}}), CorvServerError(409, "c", "m", {{"pid", 1}}));
}

TEST(CorvServerError, ItsDescriptionKeepsTheServersMessageOut) {
    const CorvServerError error(400, "auth.bad_mnemonic", "bad phrase: alpha beta gamma");
    EXPECT_EQ(std::string(error.what()).find("alpha"), std::string::npos);
    EXPECT_NE(std::string(error.what()).find("auth.bad_mnemonic"), std::string::npos);
}

}  // namespace
}  // namespace tandrel
