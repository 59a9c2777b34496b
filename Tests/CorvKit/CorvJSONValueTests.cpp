#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>

#include "CorvKit/CorvJSONCoding.hpp"
#include "CorvKit/CorvJSONValue.hpp"

namespace tandrel {
namespace {

CorvJSONValue read(const std::string& text) { return corvDecodeBody<CorvJSONValue>(text); }

TEST(CorvJSONValue, ClassifiesNumbersByTheirValue) {
    struct Case {
        const char* text;
        bool integer;
    };
    for (const Case& c : {Case{"9223372036854775807", true}, Case{"-9223372036854775808", true}, Case{"9223372036854775808", false},
                          Case{"3.0", true}, Case{"3e0", true}, Case{"0.5", false}, Case{"1e300", false},
                          Case{"18446744073709551616", false}}) {
        const CorvJSONValue value = read(c.text);
        EXPECT_EQ(value.isInteger(), c.integer) << c.text;
        EXPECT_EQ(value.isNumber(), !c.integer) << c.text;
    }
    EXPECT_EQ(read("9223372036854775807").intValue(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(read("3.0"), CorvJSONValue(3));
    EXPECT_EQ(corvJSONText(read("3.0").toJSON()), "3");
    EXPECT_EQ(read("9223372036854775808").doubleValue(), 9223372036854775808.0);
}

TEST(CorvJSONValue, ReadsEveryKindAndWritesItBack) {
    const CorvJSONValue value = read(R"([1, 1.5, "s/t", true, null, {"a": []}])");
    const CorvJSONValue expected = CorvJSONValue::Array{1, 1.5, "s/t", true, nullptr, CorvJSONValue::Object{{"a", CorvJSONValue::Array{}}}};
    EXPECT_EQ(value, expected);
    EXPECT_EQ(corvJSONText(value.toJSON()), R"([1,1.5,"s/t",true,null,{"a":[]}])");
    EXPECT_FALSE(read("true").intValue());
    EXPECT_FALSE(read("1").boolValue());
}

TEST(CorvJSONValue, AccessorsConvertOnlyWhatFits) {
    EXPECT_EQ(CorvJSONValue(2.0).intValue(), 2);
    EXPECT_FALSE(CorvJSONValue(2.5).intValue());
    EXPECT_FALSE(CorvJSONValue(std::nan("")).intValue());
    EXPECT_FALSE(CorvJSONValue(1e19).intValue());
    EXPECT_FALSE(CorvJSONValue(std::numeric_limits<double>::infinity()).intValue());
    EXPECT_FALSE(CorvJSONValue("2").intValue());
    EXPECT_EQ(CorvJSONValue(2).doubleValue(), 2.0);
    EXPECT_FALSE(CorvJSONValue(CorvJSONValue::Array{}).operator[]("a"));
    const CorvJSONValue object = CorvJSONValue::Object{{"n", nullptr}};
    ASSERT_TRUE(object["n"]);
    EXPECT_TRUE(object["n"]->isNull());
    EXPECT_FALSE(object["missing"]);
}

TEST(CorvJSONValue, EqualityAndHashingFollowTheValue) {
    EXPECT_NE(CorvJSONValue(3), CorvJSONValue(3.0));
    EXPECT_NE(CorvJSONValue(std::nan("")), CorvJSONValue(std::nan("")));
    EXPECT_EQ(CorvJSONValue(0.0), CorvJSONValue(-0.0));
    EXPECT_EQ(CorvJSONValue(0.0).hash(), CorvJSONValue(-0.0).hash());
    const CorvJSONValue first = read(R"({"a": 1, "b": [true, "x"]})");
    const CorvJSONValue second = read(R"({"b": [true, "x"], "a": 1})");
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::unordered_set<CorvJSONValue>({first, second}).size(), 1u);
    EXPECT_NE(read("[1, 2]"), read("[2, 1]"));
}

TEST(CorvJSONValue, ANumberJSONCannotHoldFailsTheWrite) {
    for (const double number : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        const CorvJSONValue nested = CorvJSONValue::Object{{"deep", CorvJSONValue::Array{number}}};
        EXPECT_THROW(static_cast<void>(nested.toJSON()), CorvJSONEncodingError);
    }
}

TEST(CorvJSONValue, WritesKeysSortedAndSlashesPlain) {
    const CorvJSONValue value = CorvJSONValue::Object{{"b", "a/b"}, {"a", 1}, {"C", nullptr}};
    EXPECT_EQ(corvJSONText(value.toJSON()), R"({"C":null,"a":1,"b":"a/b"})");
}

}  // namespace
}  // namespace tandrel
