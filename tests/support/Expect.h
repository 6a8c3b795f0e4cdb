#pragma once

#include <gtest/gtest.h>

// Expects `statement` to throw a value equal to `expected` (of the same error type).
#define EXPECT_THROW_EQ(statement, expected)                                                     \
    do {                                                                                         \
        using ExpectedError_ = std::decay_t<decltype(expected)>;                                 \
        try {                                                                                    \
            statement;                                                                           \
            ADD_FAILURE() << "no error thrown, expected " << ::testing::PrintToString(expected); \
        } catch (const ExpectedError_& thrown_) {                                                \
            EXPECT_EQ(thrown_, expected);                                                        \
        } catch (const std::exception& other_) {                                                 \
            ADD_FAILURE() << "unexpected error: " << other_.what();                              \
        }                                                                                        \
    } while (false)
