#include <gtest/gtest.h>

#include <vector>

#include "plugin/effect_api.h"
#include "tests/support/reference_model.h"

TEST(ApplyEffect, NullContextDoesNothing) {
    EXPECT_EQ(krDLLApplyEffect(nullptr, reinterpret_cast<const EffFrame*>(8), nullptr), 1);
}
