#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// A small writer of ONNX model files (protobuf wire format) for generated test models.
namespace tandrel::test::onnx_writer {

// The protobuf wire format, as far as ONNX's messages need it: varints and length-delimited fields.
class Message {
public:
    Message& varint(int field, std::uint64_t value) {
        key(field, 0);
        raw(value);
        return *this;
    }
    Message& bytes(int field, const std::string& value) {
        key(field, 2);
        raw(value.size());
        data_ += value;
        return *this;
    }
    Message& message(int field, const Message& value) { return bytes(field, value.data_); }
    const std::string& data() const { return data_; }

private:
    void key(int field, int wireType) { raw(static_cast<std::uint64_t>(field) << 3 | static_cast<std::uint64_t>(wireType)); }
    void raw(std::uint64_t value) {
        do {
            const auto low = static_cast<char>(value & 0x7f);
            value >>= 7;
            data_ += static_cast<char>(low | (value != 0 ? 0x80 : 0));
        } while (value != 0);
    }
    std::string data_;
};

inline constexpr int floatType = 1;
inline constexpr int int64Type = 7;

inline Message initializer(const std::string& name, const std::vector<std::int64_t>& dims, const std::vector<float>& values) {
    Message tensor;
    for (std::int64_t dim : dims) {
        tensor.varint(1, static_cast<std::uint64_t>(dim));
    }
    tensor.varint(2, floatType).bytes(8, name);
    std::string raw(values.size() * sizeof(float), '\0');
    std::memcpy(raw.data(), values.data(), raw.size());
    return tensor.bytes(9, raw);
}

// A named value with element type and shape; a dimension of 0 stands for the symbolic "sequence".
inline Message valueInfo(const std::string& name, int elementType, const std::vector<std::int64_t>& dims) {
    Message shape;
    for (std::int64_t dim : dims) {
        shape.message(1, dim == 0 ? Message().bytes(2, "sequence") : Message().varint(1, static_cast<std::uint64_t>(dim)));
    }
    Message tensorType;
    tensorType.varint(1, static_cast<std::uint64_t>(elementType)).message(2, shape);
    return Message().bytes(1, name).message(2, Message().message(1, tensorType));
}

inline Message node(const std::vector<std::string>& inputs, const std::string& output, const std::string& op) {
    Message result;
    for (const std::string& input : inputs) {
        result.bytes(1, input);
    }
    return result.bytes(2, output).bytes(3, op + "_node").bytes(4, op);
}

inline Message int64Initializer(const std::string& name, const std::vector<std::int64_t>& dims,
                                const std::vector<std::int64_t>& values) {
    Message tensor;
    for (std::int64_t dim : dims) {
        tensor.varint(1, static_cast<std::uint64_t>(dim));
    }
    tensor.varint(2, int64Type).bytes(8, name);
    std::string raw(values.size() * sizeof(std::int64_t), '\0');
    std::memcpy(raw.data(), values.data(), raw.size());
    return tensor.bytes(9, raw);
}

// A node with an integer attribute (such as Cast's "to").
inline Message nodeWithIntAttribute(const std::vector<std::string>& inputs, const std::string& output, const std::string& op,
                                    const std::string& nodeName, const std::string& attribute, std::int64_t value) {
    Message result;
    for (const std::string& input : inputs) {
        result.bytes(1, input);
    }
    // AttributeProto: name 1, i 3, type 20 (INT = 2).
    return result.bytes(2, output).bytes(3, nodeName).bytes(4, op).message(
        5, Message().bytes(1, attribute).varint(3, static_cast<std::uint64_t>(value)).varint(20, 2));
}

inline Message namedNode(const std::vector<std::string>& inputs, const std::string& output, const std::string& op,
                         const std::string& nodeName) {
    Message result;
    for (const std::string& input : inputs) {
        result.bytes(1, input);
    }
    return result.bytes(2, output).bytes(3, nodeName).bytes(4, op);
}

// Writes a model of IR 8, opset 17 around `graph`. Throws when the file cannot be written.
void writeModel(const std::filesystem::path& file, const Message& graph);

}  // namespace tandrel::test::onnx_writer
