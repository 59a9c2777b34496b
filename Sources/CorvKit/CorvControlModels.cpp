#include "CorvKit/CorvControlModels.hpp"

#include "TandrelCore/Foundation/Overloaded.hpp"

namespace tandrel {

CorvHealth CorvHealth::fromJSON(const CorvJSONObjectReader& reader) {
    return {reader.required<std::string>("status"), reader.optional<std::string>("version"),
            reader.optional<std::string>("account"), reader.optional<std::string>("startedAt"),
            reader.optional<bool>("bootstrapping")};
}

CorvAuthStatus::Account CorvAuthStatus::Account::fromJSON(const CorvJSONObjectReader& reader) {
    return {reader.required<std::string>("id"), reader.optional<bool>("default")};
}

CorvAuthStatus CorvAuthStatus::fromJSON(const CorvJSONObjectReader& reader) {
    return {reader.required<bool>("authorized"), reader.optional<std::string>("accountId"),
            reader.optional<std::vector<Account>>("accounts")};
}

nlohmann::json CorvAuthRequest::toJSON() const {
    return std::visit(Overloaded{
                          [](const Restore& restore) {
                              CorvJSONObjectWriter writer;
                              writer.put("mnemonic", restore.mnemonic);
                              if (restore.index != 0) {
                                  writer.put("index", static_cast<std::int64_t>(restore.index));
                              }
                              return std::move(writer).json();
                          },
                          [](const Select& select) { return std::move(CorvJSONObjectWriter().put("accountId", select.accountId)).json(); },
                          [](const Generate&) { return nlohmann::json::object(); },
                      },
                      value_);
}

CorvAuthResult CorvAuthResult::fromJSON(const CorvJSONObjectReader& reader) {
    return {reader.required<std::string>("accountId"), reader.optional<bool>("created"), reader.optional<std::string>("mnemonic")};
}

}  // namespace tandrel
