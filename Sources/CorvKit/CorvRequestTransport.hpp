#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "Concurrency/Task.hpp"
#include "CorvKit/CorvClient.hpp"
#include "CorvKit/CorvErrors.hpp"
#include "CorvKit/CorvJSONCoding.hpp"

// The generic request steps behind the client's operations (internal to CorvKit). Each takes the
// configuration by value, so a task never refers to the client that made it.
namespace tandrel::corv_transport {

Task<CorvHTTPAnswer> exchange(CorvClientConfiguration configuration, std::string method, std::string path, CorvQueryItems query,
                              std::optional<std::string> body);

// Decodes a 2xx body; a mismatch is CorvClientError::responseDecoding with the request path.
template <class T>
T decodeAnswer(const std::string& body, const std::string& path)
{
    try {
        return corvDecodeBody<T>(body);
    } catch (const CorvDecodingFailure& failure) {
        throw CorvClientError::responseDecoding(path, failure.what());
    }
}

template <class T>
Task<T> get(CorvClientConfiguration configuration, std::string path, CorvQueryItems query = {})
{
    CorvHTTPAnswer answer = co_await exchange(std::move(configuration), "GET", path, std::move(query), std::nullopt);
    co_return decodeAnswer<T>(answer.body, path);
}

// Writes the body first (a writing error reaches the caller and nothing is sent).
template <class Result, class Body>
Task<Result> send(CorvClientConfiguration configuration, std::string method, std::string path, Body body)
{
    std::string bytes = corvEncodeBody(body);
    CorvHTTPAnswer answer = co_await exchange(std::move(configuration), std::move(method), path, {}, std::move(bytes));
    co_return decodeAnswer<Result>(answer.body, path);
}

// For operations that return nothing: any 2xx answer, whatever its body, is success.
Task<void> requestIgnoringAnswer(CorvClientConfiguration configuration, std::string method, std::string path);

template <class Body>
Task<void> sendIgnoringAnswer(CorvClientConfiguration configuration, std::string method, std::string path, Body body)
{
    std::string bytes = corvEncodeBody(body);
    co_await exchange(std::move(configuration), std::move(method), std::move(path), {}, std::move(bytes));
}

// The result of `inner` passed through `transform`.
template <class In, class Transform>
Task<std::invoke_result_t<Transform, In>> then(Task<In> inner, Transform transform)
{
    co_return transform(co_await inner);
}

}  // namespace tandrel::corv_transport
