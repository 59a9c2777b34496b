#pragma once

#include <gtest/gtest.h>

#include "TandrelApp/DiagnosticArtifacts/DiagnosticArtifactError.hpp"

namespace tandrel::testing {

template <typename Body>
void expectArtifactError(const DiagnosticArtifactError& expected, Body&& body) {
    try {
        body();
        ADD_FAILURE() << "expected " << expected.what();
    } catch (const DiagnosticArtifactError& error) {
        EXPECT_EQ(error, expected) << error.what();
    }
}

}  // namespace tandrel::testing
