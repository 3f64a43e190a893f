#include <vlr/style/expression/node_arena.hpp>

#include "style/expression/expression_test_util.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vlr;
using namespace vlr::style::expression;

namespace {

std::unique_ptr<Expression> parsed(const std::string& json) {
    auto result = test::parseExpression(json);
    EXPECT_TRUE(result.expression) << json << ": " << result.errors;
    return std::move(result.expression);
}

double sumAt(const Expression& expression, float zoom) {
    EvaluationContext context;
    context.zoom = zoom;
    const EvaluationResult result = expression.evaluate(context);
    EXPECT_TRUE(result);
    return result ? *result->getIf<double>() : -1.0;
}

// Far more nodes than one chunk holds, some kept past the arena and dropped on other threads,
// some dropped inside it: the sanitizers see any node read or freed twice, or any chunk kept.
TEST(ExpressionNodeArena, NodesOutliveTheArenaAndDieOnAnyThread) {
    std::vector<std::unique_ptr<Expression>> kept;
    {
        const NodeArena arena;
        for (int i = 0; i < 3000; ++i) {
            auto expression = parsed(R"(["+", ["zoom"], )" + std::to_string(i) + "]");
            if (i % 3 != 0) {
                kept.push_back(std::move(expression));
            }
        }
    }
    for (std::size_t k = 0; k < kept.size(); k += 97) {
        EXPECT_EQ(sumAt(*kept[k], 2.0f), 2.0 + double(k / 2 * 3 + 1 + k % 2));
    }
    std::vector<std::unique_ptr<Expression>> elsewhere(
        std::make_move_iterator(kept.begin() + kept.size() / 2), std::make_move_iterator(kept.end()));
    kept.resize(kept.size() / 2);
    std::thread other([&elsewhere] { elsewhere.clear(); });
    kept.clear();
    other.join();
}

// A tree may hold nodes of an arena under nodes of the heap, and the other way round.
TEST(ExpressionNodeArena, TreesMixArenaAndHeapNodes) {
    std::unique_ptr<Expression> inner = parsed(R"(["*", ["zoom"], 2])");
    std::unique_ptr<Expression> outer;
    {
        const NodeArena arena;
        std::vector<std::unique_ptr<Expression>> inputs;
        inputs.push_back(std::move(inner));
        outer = std::make_unique<Coercion>(type::Number, std::move(inputs));
    }
    std::vector<std::unique_ptr<Expression>> inputs;
    inputs.push_back(std::move(outer));
    const auto top = std::make_unique<Coercion>(type::Number, std::move(inputs));
    EXPECT_EQ(sumAt(*top, 3.0f), 6.0);
}

// An arena that ends inside another hands the thread back to the outer one, which keeps working.
TEST(ExpressionNodeArena, NestedArenasRestoreTheOuterOne) {
    std::unique_ptr<Expression> first;
    std::unique_ptr<Expression> second;
    std::unique_ptr<Expression> third;
    {
        const NodeArena outer;
        first = parsed(R"(["+", ["zoom"], 1])");
        {
            const NodeArena inner;
            second = parsed(R"(["+", ["zoom"], 2])");
        }
        third = parsed(R"(["+", ["zoom"], 3])");
    }
    second.reset();
    EXPECT_EQ(sumAt(*first, 1.0f), 2.0);
    EXPECT_EQ(sumAt(*third, 1.0f), 4.0);
    const auto after = parsed(R"(["+", ["zoom"], 4])");
    EXPECT_EQ(sumAt(*after, 1.0f), 5.0);
}

} // namespace
