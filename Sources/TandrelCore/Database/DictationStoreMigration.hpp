#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tandrel {

// One step of a migration.
struct DictationStoreMigrationOperation {
    // The whole text runs as one script.
    struct Sql {
        std::string text;
    };
    // Adds the column only when the table lacks a column of that name.
    struct AddColumn {
        std::string table;
        std::string name;
        std::string definition;
    };
    std::variant<Sql, AddColumn> operation;
};

// The operations that bring the library to `version`, run in one transaction.
struct DictationStoreMigration {
    std::int32_t version;
    std::vector<DictationStoreMigrationOperation> operations;
};

}  // namespace tandrel
