#include "ModelTestSupport/OnnxWriter.hpp"

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace tandrel::test::onnxwriter {

Message& Message::varint(int field, std::uint64_t value) {
    key(field, 0);
    raw(value);
    return *this;
}

Message& Message::bytes(int field, const std::string& value) {
    key(field, 2);
    raw(value.size());
    data_ += value;
    return *this;
}

void Message::key(int field, int wireType) {
    raw(static_cast<std::uint64_t>(field) << 3 | static_cast<std::uint64_t>(wireType));
}

void Message::raw(std::uint64_t value) {
    do {
        const auto low = static_cast<char>(value & 0x7f);
        value >>= 7;
        data_ += static_cast<char>(low | (value != 0 ? 0x80 : 0));
    } while (value != 0);
}

namespace {

Message tensor(const std::string& name, const std::vector<std::int64_t>& dims, int elementType, const void* values,
               std::size_t byteCount) {
    Message result;
    for (std::int64_t dim : dims) {
        result.varint(1, static_cast<std::uint64_t>(dim));
    }
    result.varint(2, static_cast<std::uint64_t>(elementType)).bytes(8, name);
    std::string raw(byteCount, '\0');
    std::memcpy(raw.data(), values, byteCount);
    return result.bytes(9, raw);
}

}  // namespace

Message initializer(const std::string& name, const std::vector<std::int64_t>& dims, const std::vector<float>& values) {
    return tensor(name, dims, floatType, values.data(), values.size() * sizeof(float));
}

Message int64Initializer(const std::string& name, const std::vector<std::int64_t>& dims,
                         const std::vector<std::int64_t>& values) {
    return tensor(name, dims, int64Type, values.data(), values.size() * sizeof(std::int64_t));
}

Message valueInfo(const std::string& name, int elementType, const std::vector<std::int64_t>& dims) {
    Message shape;
    for (std::int64_t dim : dims) {
        shape.message(1, dim == 0 ? Message().bytes(2, "sequence") : Message().varint(1, static_cast<std::uint64_t>(dim)));
    }
    Message tensorType;
    tensorType.varint(1, static_cast<std::uint64_t>(elementType)).message(2, shape);
    return Message().bytes(1, name).message(2, Message().message(1, tensorType));
}

Message namedNode(const std::vector<std::string>& inputs, const std::string& output, const std::string& op,
                  const std::string& nodeName) {
    Message result;
    for (const std::string& input : inputs) {
        result.bytes(1, input);
    }
    return result.bytes(2, output).bytes(3, nodeName).bytes(4, op);
}

Message node(const std::vector<std::string>& inputs, const std::string& output, const std::string& op) {
    return namedNode(inputs, output, op, output + "_node");
}

Message nodeWithIntAttribute(const std::vector<std::string>& inputs, const std::string& output, const std::string& op,
                             const std::string& nodeName, const std::string& attribute, std::int64_t value) {
    // AttributeProto: name 1, i 3, type 20 (INT = 2).
    return namedNode(inputs, output, op, nodeName)
        .message(5, Message().bytes(1, attribute).varint(3, static_cast<std::uint64_t>(value)).varint(20, 2));
}

void writeModel(const std::string& path, const Message& graph) {
    Message onnx;
    onnx.varint(1, 8).bytes(2, "velloro-tests").message(7, graph).message(8, Message().bytes(1, "").varint(2, 17));
    std::ofstream out(path, std::ios::binary);
    out << onnx.data();
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

}  // namespace tandrel::test::onnxwriter
