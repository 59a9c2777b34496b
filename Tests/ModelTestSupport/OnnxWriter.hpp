#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The protobuf wire format, as far as ONNX's messages need it, and the few ONNX messages the
// generated test models are made of.
namespace tandrel::test::onnxwriter {

class Message {
public:
    Message& varint(int field, std::uint64_t value);
    Message& bytes(int field, const std::string& value);
    Message& message(int field, const Message& value) { return bytes(field, value.data_); }
    const std::string& data() const { return data_; }

private:
    void key(int field, int wireType);
    void raw(std::uint64_t value);
    std::string data_;
};

inline constexpr int floatType = 1;
inline constexpr int int64Type = 7;

Message initializer(const std::string& name, const std::vector<std::int64_t>& dims, const std::vector<float>& values);
// A named value with element type and shape; a dimension of 0 stands for the symbolic "sequence".
Message valueInfo(const std::string& name, int elementType, const std::vector<std::int64_t>& dims);
// A node without attributes; its name is the output's, so one operator may appear many times.
Message node(const std::vector<std::string>& inputs, const std::string& output, const std::string& op);
Message int64Initializer(const std::string& name, const std::vector<std::int64_t>& dims,
                         const std::vector<std::int64_t>& values);
// A node of the given name, for graphs that use one operator on the same output name pattern.
Message namedNode(const std::vector<std::string>& inputs, const std::string& output, const std::string& op,
                  const std::string& nodeName);
// A named node with one integer attribute (such as Cast's "to").
Message nodeWithIntAttribute(const std::vector<std::string>& inputs, const std::string& output, const std::string& op,
                             const std::string& nodeName, const std::string& attribute, std::int64_t value);
// Writes an IR 8, opset 17 model around `graph`.
void writeModel(const std::string& path, const Message& graph);

}  // namespace tandrel::test::onnxwriter
