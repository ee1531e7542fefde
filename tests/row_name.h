// Names each row of a parameterised table by its `name` member, so that a
// row shows by name in the results and runs alone with --gtest_filter.
#pragma once

#include <string>

#include <gtest/gtest.h>

struct RowName {
    template <typename Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
        return row.param.name;
    }
};
